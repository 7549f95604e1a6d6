/*
 * Tests the package builder and reader end to end. A fixture lays out a target folder with two
 * library descriptions and two .z files and builds a compressed package from the file list. The
 * tests then either inflate and parse its body with the test utility, or load it back with
 * TMiniResFilePackage and query its tables by file name, in any case and with either separator. A
 * load keeps its tables only with the build's password, unless password checking is off. Damaged
 * bodies must throw EOrvoError and leave the reader uninited and empty.
 * BuildAllMiniResourceEmptyFile runs after a load, writes placeholders under the current folder
 * and refuses names that leave it.
 */
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/PasswordCodec.h"
#include "support/Platform.h"
#include "support/TextUtil.h"
#include "tests/TestUtil.h"
#include "tests/package/PackageTestUtil.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <map>

namespace {

// The digest strings only need to be 32 characters long and to differ. WavMD5 goes into both the
// ogg .z header and the Hat description, so Wav\005.ogg and Data\Hat report the same digest.
const std::string MapMD5 = "11111111111111111111111111111111";
const std::string WavMD5 = "22222222222222222222222222222222";

// A target folder with two libraries and two .z files, and the package of it.
struct TTargetFixture {
  // Owns the temporary folder that every fixture path is built from, through T.Dir() or T /
  // relative; it lives as long as the fixture.
  TTempDir T;
  std::string Root;  // the target folder as the package step names it
  // Full backslash paths under Root, handed to BuildPackage as they stand; tests append to or
  // replace this list before calling Build.
  std::vector<std::string> Files;
  // Filled by the builder's warning callback and never cleared, so it collects warnings across
  // every Build on this fixture.
  std::vector<std::string> Warnings;

  TTargetFixture() {
    // Root ends with a backslash, and a package name is what follows Root in a listed path: Root +
    // "Map\0.map.z" is stored as "Map\0.map".
    Root = T.Dir() + "target\\";
    // Items is a WZL library of 5 images in two parts ending at images 1 and 4; Hat is a DATA
    // library of 3 images in one part, carrying WavMD5.
    PutFile(T / "target/Data/Items/Items.MiniData", DescriptionBytes(wWZL, 5, {1, 4}));
    PutFile(T / "target/Data/Hat/Hat.MiniData", DescriptionBytes(wDATA, 3, {2}, WavMD5));
    PutFile(T / "target/Map/0.map.z", ZFileBytes(MapMD5));
    PutFile(T / "target/Wav/005.ogg.z", ZFileBytes(WavMD5));
    // The body tests expect descriptions and digests in the same order as the files are listed
    // here.
    Files = {Root + "Data\\Items\\Items.MiniData", Root + "Data\\Hat\\Hat.MiniData", Root + "Map\\0.map.z",
             Root + "Wav\\005.ogg.z"};
  }
  // Build writes this file, and Body and the load tests read it back.
  std::string Package() const { return T.Dir() + "target/MiniVer.OrvoVer"; }
  void Build(const std::string& Password = "secret") {
    TMiniResFilePackage P;
    P.SetRoot(Root);
    // The lambda captures this, so warnings land in the fixture's vector; the builder must not
    // outlive the fixture.
    P.SetOnWarning([this](const std::string& Line) { Warnings.push_back(Line); });
    // ASSERT_TRUE inside a void member returns only from Build, not from the calling test, which
    // then goes on to read the package.
    ASSERT_TRUE(P.BuildPackage(Files, Package(), Password));
  }
  // Inflates and parses the package with the test utility rather than with TMiniResFilePackage's
  // own loader, so the layout is checked on its own.
  TPackageBody Body() const { return ReadPackageBody(InflatePackage(GetFile(Package()))); }
};

// Compresses at Z_BEST_SPEED instead of level 9. compress2 overwrites Size with the bytes it
// actually wrote, and the resize trims the buffer from the bound down to that.
std::string FastCompressed(const std::string& Bytes) {
  uLongf Size = compressBound(static_cast<uLong>(Bytes.size()));
  std::string Packed(Size, '\0');
  compress2(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Bytes.data()),
            static_cast<uLong>(Bytes.size()), Z_BEST_SPEED);
  Packed.resize(Size);
  return Packed;
}

// Gathers every name and digest the package reports into a sorted map, so whole tables compare
// regardless of iteration order; a repeated name keeps its last digest.
std::map<std::string, std::string> FileMD5s(const TMiniResFilePackage& P) {
  std::map<std::string, std::string> All;
  P.EachFileMD5([&](const std::string& Name, const std::string& MD5) { All[Name] = MD5; });
  return All;
}

}  // namespace

TEST(MiniResFilePackage, EmptyListGivesTwoZeroCountsAndThePasswordBlock) {
  TTempDir T;
  // Both a real password and the empty one must give the same 106-byte layout.
  for (const std::string Password : {"secret", ""}) {
    TMiniResFilePackage P;
    ASSERT_TRUE(P.BuildPackage({}, T / "MiniVer.OrvoVer", Password));
    const std::string Packed = GetFile(T / "MiniVer.OrvoVer");
    EXPECT_EQ(Packed.substr(0, 2), "\x78\xDA");  // zlib at level 9
    const std::string Body = InflatePackage(Packed);
    // Two 4-byte counts of 0, then two bytes holding 0x60 (96, the block's length), then the
    // 96-byte password block: 4 + 4 + 2 + 96 = 106.
    ASSERT_EQ(Body.size(), 4u + 4 + 2 + 96);
    EXPECT_EQ(Body.substr(0, 10), std::string("\0\0\0\0\0\0\0\0\x60\0", 10));
    // The block decodes back to the MD5 text of the password, even when the password is empty.
    EXPECT_EQ(DecodeSource(Body.substr(10)), GetStrMD5(Password));

    TMiniResFilePackage Reader;
    // A reader given the same password must init; the password is streamed into the failure
    // message so a failure shows which one.
    Reader.LoadPackageFromFile(T / "MiniVer.OrvoVer", Password);
    EXPECT_TRUE(Reader.Inited()) << Password;
  }
}

TEST(MiniResFilePackage, BodyHoldsDescriptionsWholeAndDigestsUnderRelativeNames) {
  TTargetFixture F;
  F.Files.push_back(F.Root + "Map\\missing.map.z");       // not there: left out silently
  // A missing description is dropped in the same way as the missing .z file.
  F.Files.push_back(F.Root + "Data\\Gone\\Gone.MiniData");
  F.Files.push_back(F.Root + "readme.txt");                // neither kind: not looked at
  F.Build();
  const TPackageBody Body = F.Body();
  // Only the two existing descriptions remain, in list order. Each is named by its folder relative
  // to Root, not by its .MiniData file.
  ASSERT_EQ(Body.Descriptions.size(), 2u);
  EXPECT_EQ(Body.Descriptions[0].Name, "Data\\Items");
  // Content is the description file's bytes, unchanged.
  EXPECT_EQ(Body.Descriptions[0].Content, GetFile(F.T / "target/Data/Items/Items.MiniData"));
  EXPECT_EQ(Body.Descriptions[1].Name, "Data\\Hat");
  ASSERT_EQ(Body.Digests.size(), 2u);
  // Digest names drop the .z extension and keep the rest of the relative path as listed.
  EXPECT_EQ(Body.Digests[0].Name, "Map\\0.map");
  EXPECT_EQ(Body.Digests[0].Content, MapMD5);
  EXPECT_EQ(Body.Digests[1].Name, "Wav\\005.ogg");
  // Missing files and files of other kinds raise no warning.
  EXPECT_TRUE(F.Warnings.empty());

  // Only one kind listed: the other count is 0.
  F.Files = {F.Root + "Map\\0.map.z"};
  // Rebuilding overwrites the same package file, so Body sees only the second build.
  F.Build();
  EXPECT_EQ(F.Body().Descriptions.size(), 0u);
  EXPECT_EQ(F.Body().Digests.size(), 1u);
}

TEST(MiniResFilePackage, UnreadableFilesAreLeftOutWithAWarningEach) {
  TTargetFixture F;
  // A valid 5-image WZL description cut down to its first 47 bytes.
  PutFile(F.T / "target/Data/Bad/Bad.MiniData", DescriptionBytes(wWZL, 5, {1, 4}).substr(0, 47));
  // Cut to 35 bytes, shorter than the 36-byte .z header that ZFileBytes writes.
  PutFile(F.T / "target/Map/short.map.z", ZFileBytes(MapMD5).substr(0, 35));
  // Long enough, but its leading bytes are not the .z header.
  PutFile(F.T / "target/Map/foreign.map.z", "PK" + std::string(60, 'x'));
  // A description lying directly in Root, not inside a library folder of its own, is also refused
  // with a warning.
  PutFile(F.T / "target/Loose.MiniData", DescriptionBytes(wWZL, 1, {0}));
  // A folder whose name ends in .z is listed like a file.
  std::filesystem::create_directories(F.T / "target/Map/folder.z");
  for (const char* Rel : {"Data\\Bad\\Bad.MiniData", "Map\\short.map.z", "Map\\foreign.map.z", "Loose.MiniData",
                          "Map\\folder.z"})
    F.Files.push_back(F.Root + Rel);
  F.Build();
  // The four good entries still go in, and each bad entry is dropped alone.
  EXPECT_EQ(F.Body().Descriptions.size(), 2u);
  EXPECT_EQ(F.Body().Digests.size(), 2u);
  ASSERT_EQ(F.Warnings.size(), 4u);  // the folder is no file: left out silently
  for (const char* Name : {"Bad.MiniData", "short.map.z", "foreign.map.z", "Loose.MiniData"}) {
    bool Named = false;
    // Matches by substring, so this checks only that each file name appears in some warning, not
    // the wording or the order.
    for (const std::string& W : F.Warnings) Named = Named || W.find(Name) != std::string::npos;
    EXPECT_TRUE(Named) << Name;
  }
}

TEST(MiniResFilePackage, LoadsTablesAndAnswersLookups) {
  TTargetFixture F;
  F.Build("secret");
  TMiniResFilePackage P;
  P.SetRoot(F.Root);
  P.LoadPackageFromFile(F.Package(), "secret");
  ASSERT_TRUE(P.Inited());
  // .z entries come back with upper-cased names, while library names keep their case. A library's
  // digest is the MD5 inside its description.
  EXPECT_EQ(FileMD5s(P), (std::map<std::string, std::string>{{"MAP\\0.MAP", MapMD5},
                                                             {"WAV\\005.OGG", WavMD5},
                                                             {"Data\\Items", LibraryMD5},
                                                             {"Data\\Hat", WavMD5}}));
  std::map<std::string, int32_t> Images;
  // EachImage yields one entry per library, with the image count taken from its description.
  P.EachImage([&](const std::string& Name, TImageFilePartInfo& Info) { Images[Name] = Info.ImageCount(); });
  EXPECT_EQ(Images, (std::map<std::string, int32_t>{{"Data\\Items", 5}, {"Data\\Hat", 3}}));

  // IncludeFile accepts a full path under Root or a relative name, in any case and with either
  // separator, and takes the name without .z.
  EXPECT_TRUE(P.IncludeFile(F.Root + "Map\\0.map"));
  EXPECT_TRUE(P.IncludeFile("map/0.MAP"));
  EXPECT_FALSE(P.IncludeFile(F.Root + "Map\\1.map"));
  // The answer is the library's stored format, whatever extension is asked, as the lookups with
  // .data and .Data below show.
  EXPECT_EQ(P.IncludeImageFile(F.Root + "data\\items.wzl"), wWZL);
  EXPECT_EQ(P.IncludeImageFile("Data\\Hat.Data"), wDATA);
  EXPECT_EQ(P.IncludeImageFile("Data\\Other.wzl"), wNone);
  // A .wav query answers which stored sound form exists; only the ogg .z was packaged here.
  EXPECT_EQ(P.IncludeSoundFile("Wav\\005.wav"), sfOgg);
  EXPECT_EQ(P.IncludeSoundFile("Wav\\006.wav"), sfNone);

  for (const char* Name : {"data\\items.wzl", "Data\\Items.data", "Data/ITEMS.Wzl"}) {
    TImageFilePartInfo* Info = nullptr;
    // On success, Info points into the package's own table entry.
    ASSERT_TRUE(P.TryGetImagePartInfo(Name, Info)) << Name;
    EXPECT_EQ(Info->FileName(), "Data\\Items");
    // Two parts, from the part ends {1, 4} that the fixture wrote.
    EXPECT_EQ(Info->PartCount(), 2);
  }
  TImageFilePartInfo* None = nullptr;
  EXPECT_FALSE(P.TryGetImagePartInfo("Data\\Missing.wzl", None));
  // A failed lookup leaves the pointer as it was.
  EXPECT_EQ(None, nullptr);
}

TEST(MiniResFilePackage, SoundFormsAreTriedInTheOrderWavMp3Ogg) {
  TTargetFixture F;
  PutFile(F.T / "target/Wav/005.mp3.z", ZFileBytes(MapMD5));
  F.Files.push_back(F.Root + "Wav\\005.mp3.z");
  F.Build();
  TMiniResFilePackage P;
  P.LoadPackageFromFile(F.Package(), "secret");
  // With both mp3 and ogg packaged, mp3 wins even for an .ogg query. The answer follows a fixed
  // order of forms, not the extension asked.
  EXPECT_EQ(P.IncludeSoundFile("Wav\\005.wav"), sfMp3);
  EXPECT_EQ(P.IncludeSoundFile("WAV\\005.OGG"), sfMp3);
}

TEST(MiniResFilePackage, PasswordDecidesWhetherTheTablesStay) {
  TTargetFixture F;
  F.Build("secret");
  TMiniResFilePackage Wrong;
  // After a wrong password the tables are empty, so every lookup below answers as for an empty
  // package.
  Wrong.LoadPackageFromFile(F.Package(), "guess");
  EXPECT_FALSE(Wrong.Inited());
  EXPECT_TRUE(FileMD5s(Wrong).empty());
  EXPECT_FALSE(Wrong.IncludeFile("Map\\0.map"));
  TImageFilePartInfo* Info = nullptr;
  EXPECT_FALSE(Wrong.TryGetImagePartInfo("Data\\Items.wzl", Info));
  EXPECT_EQ(Wrong.IncludeSoundFile("Wav\\005.wav"), sfNone);

  TMiniResFilePackage Any;
  // With checking off, even an empty password loads, and PasswordMatches accepts any text.
  Any.SetCheckPassword(false);
  Any.LoadPackageFromFile(F.Package(), "");
  EXPECT_TRUE(Any.Inited());
  EXPECT_TRUE(Any.PasswordMatches("anything"));

  TMiniResFilePackage Missing;
  // A missing package file does not throw here; the reader just stays uninited.
  Missing.LoadPackageFromFile(F.T / "no/such/MiniVer.OrvoVer", "secret");
  EXPECT_FALSE(Missing.Inited());
}

// The library folder DATA\X and the file DATA\X.z both map to the name DATA\X, and the loader
// refuses that clash.
TEST(MiniResFilePackage, LibraryNamedLikeAZFileStopsTheLoad) {
  TTempDir T;
  PutFile(T / "t/DATA/X/X.MiniData", DescriptionBytes(wWZL, 1, {0}));
  PutFile(T / "t/DATA/X.z", ZFileBytes(MapMD5));
  TMiniResFilePackage P;
  P.SetRoot(T.Dir() + "t\\");
  // The build result is not asserted; only the load is expected to fail.
  P.BuildPackage({T.Dir() + "t\\DATA\\X\\X.MiniData", T.Dir() + "t\\DATA\\X.z"}, T / "p", "");
  TMiniResFilePackage Reader;
  EXPECT_THROW(Reader.LoadPackageFromFile(T / "p", ""), EOrvoError);
  EXPECT_FALSE(Reader.Inited());
}

TEST(MiniResFilePackage, DamagedPackagesAreRefusedWithoutReadingPastTheBody) {
  TPackageBody Good;
  Good.Descriptions.push_back({"Data\\Items", DescriptionBytes(wWZL, 5, {1, 4})});
  Good.Digests.push_back({"Map\\0.map", MapMD5});
  // The password block of the empty password, matching the "" passed to every load below.
  Good.PasswordBlock = EncodeSource(GetStrMD5(""));
  const std::string Body = PackageBodyBytes(Good);
  // The description count (4), the entry's content and name lengths (8) and its 10-character name
  // come first, then the content; the digest count follows that.
  const std::size_t DigestCountAt = 4 + 8 + 10 + Good.Descriptions[0].Content.size();
  // Returns a copy of Body with Bytes written over it at At; the copy keeps Body's length.
  auto With = [&](std::size_t At, const std::string& Bytes) {
    std::string B = Body;
    B.replace(At, Bytes.size(), Bytes);
    return B;
  };
  // 4 + 8 + 10 reaches the description content. 40 more skips its 4-byte magic, 32-character MD5
  // and image count, landing on the part count.
  std::string DescriptionCut = Body;
  DescriptionCut[4 + 8 + 10 + 40] = '\x09';  // the description's part count beyond its bytes
  // With(0) overwrites the description count, With(4) the entry's content length, With(8) its name
  // length and With(22) the description's magic. DigestCountAt + 4 is the digest entry's length.
  const struct {
    const char* Name;
    std::string Packed;
  } Cases[] = {
      {"empty file", ""},
      {"not zlib", "this is no zlib stream"},
      {"zlib cut short", CompressPackageBody(Body).substr(0, 20)},
      {"body cut inside an entry", CompressPackageBody(Body.substr(0, 30))},
      {"body without password block", CompressPackageBody(Body.substr(0, Body.size() - 98))},
      {"huge description count", CompressPackageBody(With(0, "\xff\xff\xff\x7f"))},
      {"negative description count", CompressPackageBody(With(0, "\xfe\xff\xff\xff"))},
      {"negative name length", CompressPackageBody(With(8, "\xff\xff\xff\xff"))},
      {"description length past the end", CompressPackageBody(With(4, std::string("\0\0\0\x10", 4)))},
      {"digest of 31 characters", CompressPackageBody(With(DigestCountAt + 4, "\x1f"))},
      {"description not a description", CompressPackageBody(With(22, "XXXX"))},
      {"damaged description", CompressPackageBody(DescriptionCut)},
      {"body beyond the limit", FastCompressed(std::string(MaxPackageBodySize + 1, '\0'))},
  };
  // Each case gets a fresh reader. It must throw and also stay uninited with empty tables, so
  // nothing from a failed load survives.
  for (const auto& C : Cases) {
    TMiniResFilePackage P;
    TMemoryStream Stream(C.Packed);
    EXPECT_THROW(P.LoadPackageFromStream(Stream, ""), EOrvoError) << C.Name;
    EXPECT_FALSE(P.Inited()) << C.Name;
    EXPECT_TRUE(FileMD5s(P).empty()) << C.Name;
  }
  TMiniResFilePackage P;
  TMemoryStream Stream(CompressPackageBody(Body));
  // The undamaged body loads, so each refusal above comes from its damage alone.
  P.LoadPackageFromStream(Stream, "");
  EXPECT_TRUE(P.Inited());

  // An empty package file is refused with zlib's own message.
  TTempDir T;
  PutFile(T / "MiniVer.OrvoVer", "");
  try {
    TMiniResFilePackage().LoadPackageFromFile(T / "MiniVer.OrvoVer", "");
    FAIL() << "no error";
  } catch (const EOrvoError& E) {
    EXPECT_STREQ(E.what(), "buffer error");
  }
}

TEST(MiniResFilePackage, PreparationCreatesFoldersAndPlaceholdersInsideTheCurrentFolder) {
  TTargetFixture F;
  // The dotted library Items.old lies beside Items and must get a placeholder of its own.
  PutFile(F.T / "target/Data/Items.old/Items.old.MiniData", DescriptionBytes(wWZL, 2, {1}));
  F.Files.push_back(F.Root + "Data\\Items.old\\Items.old.MiniData");
  F.Build();
  std::filesystem::create_directories(F.T / "client");
  // Placeholders are written relative to the current folder, so client is made current before
  // loading and preparing.
  TCurrentDir Here(F.T / "client");
  TMiniResFilePackage P;
  P.LoadPackageFromFile(F.Package(), "secret");
  TImageFilePartInfo* Old = nullptr;
  ASSERT_TRUE(P.TryGetImagePartInfo("Data\\Items.old.wzl", Old));
  EXPECT_EQ(Old->ImageCount(), 2);
  // Writes a placeholder for each library under its package name, with the extension of its
  // format: .wzl and .wzx for WZL, .data for DATA.
  P.BuildAllMiniResourceEmptyFile();
  for (const char* Made : {"Data/Items.wzl", "Data/Items.wzx", "Data/Hat.data", "Data/Items.old.wzl"})
    EXPECT_TRUE(std::filesystem::is_regular_file(F.T / ("client/" + std::string(Made)))) << Made;
  // The .wzx of the 2-image Items.old is a 48-byte header plus a 4-byte entry per image: 48 + 2 ×
  // 4.
  EXPECT_EQ(GetFile(F.T / "client/Data/Items.old.wzx").size(), 48u + 8);
}

TEST(MiniResFilePackage, PreparationRefusesNamesLeavingTheCurrentFolder) {
  // Parent steps, a rooted path, a drive path and a drive-relative path.
  for (const char* Bad : {"..\\evil", "Data\\..\\..\\evil", "/tmp/evil", "C:\\evil", "C:evil"}) {
    TTempDir T;
    TPackageBody Body;
    Body.Descriptions.push_back({"Data\\Good", DescriptionBytes(wWZL, 1, {0})});
    // The bad name comes after a valid one.
    Body.Descriptions.push_back({Bad, DescriptionBytes(wWZL, 1, {0})});
    Body.PasswordBlock = EncodeSource(GetStrMD5(""));
    std::filesystem::create_directories(T / "client");
    TCurrentDir Here(T / "client");
    TMiniResFilePackage P;
    TMemoryStream Stream(CompressPackageBody(PackageBodyBytes(Body)));
    P.LoadPackageFromStream(Stream, "");
    ASSERT_TRUE(P.Inited());
    // The load accepted these names; the refusal comes only when preparing.
    EXPECT_THROW(P.BuildAllMiniResourceEmptyFile(), EOrvoError) << Bad;
    EXPECT_TRUE(std::filesystem::is_empty(T / "client")) << Bad;  // nothing made, not even the good one
    // Nothing lands beside client either, where ..\evil would point.
    EXPECT_FALSE(std::filesystem::exists(T / "evil.wzl")) << Bad;
  }
}

TEST(MiniResFilePackage, PreparationFolderThatCannotBeMadeIsReported) {
  TTargetFixture F;
  F.Build();
  std::filesystem::create_directories(F.T / "client");
  // A plain file named Data stands where the placeholders need a Data folder.
  PutFile(F.T / "client/Data", "a file where the folder should be");
  TCurrentDir Here(F.T / "client");
  TMiniResFilePackage P;
  P.LoadPackageFromFile(F.Package(), "secret");
  try {
    P.BuildAllMiniResourceEmptyFile();
    FAIL() << "no error";
  } catch (const EOrvoError& E) {
    // The message names the folder as .\Data\, relative to the current folder.
    EXPECT_STREQ(E.what(), "创建预备文件夹:.\\Data\\ 失败");
  }
}

namespace {

// Little-endian bytes of a signed 32-bit value, as the format tables give them.
std::string Le32(int32_t Value) {
  // Writes the lowest byte first, so Le32(96) begins with 0x60. Casting to uint32_t keeps the
  // shifts defined for negative values.
  std::string Bytes(4, '\0');
  for (int I = 0; I < 4; ++I) Bytes[I] = static_cast<char>((static_cast<uint32_t>(Value) >> (8 * I)) & 0xFF);
  return Bytes;
}

}  // namespace

// One package body written out here from the format's tables, not by the
// project's writer: counts, entries of content length, name length, name and
// content, then the password block. The reader takes it as the tables say,
// and the writer produces the same bytes before its password block.
TEST(MiniResFilePackage, BodyFromTheFormatTablesIsReadAndWrittenAlike) {
  // Any 32 characters serve as the description's MD5.
  const std::string MD5 = "0123456789ABCDEF0123456789ABCDEF";
  // A WZL description: magic EE BB CC FF, MD5, 5 images, 2 parts, ends 1 and 4.
  const std::string Description = std::string("\xEE\xBB\xCC\xFF", 4) + MD5 + Le32(5) + Le32(2) + Le32(1) + Le32(4);
  // The test asserts the 96-byte size it relies on for the block.
  const std::string Password = EncodeSource(GetStrMD5("pw"));
  ASSERT_EQ(Password.size(), 96u);
  // One description entry: content length, name length 10, the name, then the content. One digest
  // entry: length 32, name length 9, the name, then the digest. Then 0x60 and the block.
  const std::string Body = Le32(1) + Le32(static_cast<int32_t>(Description.size())) + Le32(10) + "Data\\Items" +
                           Description + Le32(1) + Le32(32) + Le32(9) + "Map\\0.map" + MapMD5 +
                           std::string("\x60\x00", 2) + Password;
  TTempDir T;
  {
    uLongf Size = compressBound(static_cast<uLong>(Body.size()));
    std::string Packed(Size, '\0');
    // Level 9, and the call's result is checked against Z_OK.
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Body.data()),
                        static_cast<uLong>(Body.size()), 9),
              Z_OK);
    Packed.resize(Size);
    PutFile(T / "Literal.OrvoVer", Packed);
  }
  TMiniResFilePackage Reader;
  Reader.LoadPackageFromFile(T / "Literal.OrvoVer", "pw");
  ASSERT_TRUE(Reader.Inited());
  // The library reports the MD5 inside its description, and the digest's name comes back
  // upper-cased.
  EXPECT_EQ(FileMD5s(Reader), (std::map<std::string, std::string>{{"Data\\Items", MD5}, {"MAP\\0.MAP", MapMD5}}));
  TImageFilePartInfo* Info = nullptr;
  ASSERT_TRUE(Reader.TryGetImagePartInfo("data\\items.wzl", Info));
  EXPECT_EQ(Info->ImageCount(), 5);
  EXPECT_EQ(Info->PartCount(), 2);

  PutFile(T / "target/Data/Items/Items.MiniData", Description);
  PutFile(T / "target/Map/0.map.z", ZFileBytes(MapMD5));
  TMiniResFilePackage Writer;
  Writer.SetRoot(T.Dir() + "target\\");
  // Writes the same two files as the literal body, under the same relative names.
  ASSERT_TRUE(Writer.BuildPackage({T.Dir() + "target\\Data\\Items\\Items.MiniData", T.Dir() + "target\\Map\\0.map.z"},
                                  T / "target/MiniVer.OrvoVer", "pw"));
  const std::string Written = InflatePackage(GetFile(T / "target/MiniVer.OrvoVer"));
  ASSERT_EQ(Written.size(), Body.size());
  // Everything before the password block must match byte for byte; the block itself is compared
  // only after decoding.
  EXPECT_EQ(Written.substr(0, Body.size() - 96), Body.substr(0, Body.size() - 96));
  EXPECT_EQ(DecodeSource(Written.substr(Body.size() - 96)), GetStrMD5("pw"));
}

// Library names may hold dots: Items and Items.old, Pot.v2 and Pot.v3 are
// libraries of their own, each stored and found under its whole name, while a
// lookup by a library file name drops that file's one extension.
TEST(MiniResFilePackage, DottedLibraryNamesStayApartAndAreFoundByTheirFileNames) {
  const struct {
    const char* Name;  // the library's folder under the target: its name in the package
    TWZLDATAFormat Format;
    int32_t Images;  // tells the libraries apart
  } Libraries[] = {
      {"Data\\Items", wWZL, 2},     {"Data\\Items.old", wWZL, 3}, {"Data\\Pot", wDATA, 4},
      {"Data\\Pot.v2", wDATA, 5},   {"Data\\Pot.v3", wDATA, 6},   {"Data\\a.b.c", wDATA, 7},
      {"Data\\MiXed.Old", wWZL, 8}, {"Top", wWZL, 9},
  };
  TTempDir T;
  const std::string Root = T.Dir() + "target\\";
  std::vector<std::string> Files;
  for (const auto& L : Libraries) {
    // Turns the package name into a forward-slash folder whose last component is the .MiniData
    // stem: Data\Items.old gives Data/Items.old/Items.old.MiniData.
    const std::string Folder = StringReplaceAll(L.Name, "\\", "/");
    const std::string Stem = std::filesystem::path(Folder).filename().string();
    // Each library is one part, ending at its last image.
    PutFile(T / ("target/" + Folder + "/" + Stem + ".MiniData"), DescriptionBytes(L.Format, L.Images, {L.Images - 1}));
    Files.push_back(Root + L.Name + "\\" + Stem + ".MiniData");
  }
  TMiniResFilePackage Writer;
  Writer.SetRoot(Root);
  ASSERT_TRUE(Writer.BuildPackage(Files, T / "MiniVer.OrvoVer", ""));
  std::vector<std::string> Stored;
  for (const TPackageEntry& E : ReadPackageBody(InflatePackage(GetFile(T / "MiniVer.OrvoVer"))).Descriptions)
    Stored.push_back(E.Name);
  ASSERT_EQ(Stored.size(), std::size(Libraries));
  // Stored names keep all their dots and follow the list order.
  for (std::size_t I = 0; I < Stored.size(); ++I) EXPECT_EQ(Stored[I], Libraries[I].Name);

  TMiniResFilePackage P;
  P.SetRoot(Root);
  TMemoryStream Stream(GetFile(T / "MiniVer.OrvoVer"));
  P.LoadPackageFromStream(Stream, "");
  ASSERT_TRUE(P.Inited());
  std::map<std::string, int32_t> Images;
  P.EachImage([&](const std::string& Name, TImageFilePartInfo& Info) { Images[Name] = Info.ImageCount(); });
  // No two dotted names collapse into a single entry.
  EXPECT_EQ(Images.size(), std::size(Libraries));
  const std::map<std::string, std::string> MD5s = FileMD5s(P);
  for (const auto& L : Libraries) {
    EXPECT_EQ(Images[L.Name], L.Images) << L.Name;
    EXPECT_EQ(MD5s.count(L.Name), 1u) << L.Name;
  }

  // A lookup drops only the last extension, then matches whole library names without regard to
  // case. Data\Items.old finds Items, and Pot.v4.data finds nothing rather than falling back to
  // Pot.
  const struct {
    const char* FileName;  // a library file name relative to the client folder
    int32_t Images;        // of the library found; 0: none
  } Lookups[] = {
      {"Data\\Items.wzl", 2},        {"data/ITEMS.WZL", 2},      {"Data\\Items", 2},
      {"Data\\Items.old.wzl", 3},    {"DATA\\items.OLD.Wzl", 3}, {"Data\\Items.old", 2},
      {"Data\\Pot.data", 4},         {"Data\\Pot.v2.data", 5},   {"data\\pot.V3.DATA", 6},
      {"Data\\Pot.v4.data", 0},      {"Data\\a.b.c.data", 7},    {"Data\\a.b.data", 0},
      {"Data\\mixed.old.wzl", 8},    {"Data\\MiXed.wzl", 0},     {"top.wzl", 9},
      {"Data\\Items.old.new.wzl", 0},
  };
  for (const auto& L : Lookups) {
    SCOPED_TRACE(L.FileName);
    TImageFilePartInfo* Info = nullptr;
    ASSERT_EQ(P.TryGetImagePartInfo(L.FileName, Info), L.Images != 0);
    // Expected format comes from the library found, or wNone when none is found.
    const TWZLDATAFormat Expected = Info == nullptr ? wNone : Info->Format();
    if (Info != nullptr) {
      EXPECT_EQ(Info->ImageCount(), L.Images);
    }
    // IncludeImageFile must agree with TryGetImagePartInfo, both for the full path under Root and
    // for the relative name.
    EXPECT_EQ(P.IncludeImageFile(Root + L.FileName), Expected);
    EXPECT_EQ(P.IncludeImageFile(L.FileName), Expected);
  }
}
