/*
 * Tests the .data package reader TWMPackageImages against files written by TDataWriter and files
 * laid out by hand. A file starts with an 80-byte encrypted header. Records follow, each an info
 * record and a payload, with the info record encrypted in record versions 1 and 2. A table of
 * 32-bit offsets comes last, where 0 and -1 mark empty and missing entries. Every test calls
 * SetFileName and then Initialize before any query. The tests cover per-version read-back, header
 * round trips, record sizes bounded by the file, a zero table offset, damaged headers, the
 * password registry, new and missing files, and ReLoad.
 */
#include "imagelib/DataWriter.h"
#include "imagelib/PackageImages.h"
#include "support/EOrvoError.h"
#include "support/PasswordCodec.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <cstring>
#include <filesystem>

namespace {

class TDataLibraryTest : public TImageLibTest {
protected:
  // Images of every payload kind with an empty and a missing entry.
  std::string WriteMixed(uint16_t Version) {
    // Putting the version in the name lets a loop over versions keep one file per version.
    const std::string Name = Dir / ("Mixed" + std::to_string(Version) + ".data");
    TDataWriter Writer(Name, Version, "Mixed title", "pw");
    // Seven entries: 0, 2, 3, 5 and 6 hold images, 1 is empty (offset 0) and 4 is missing (offset
    // -1); the index and size checks in the tests rely on this layout.
    Writer.AddImage(MakeImage(7, 5, 8, 1), TDataPayload::dpZlib);
    Writer.AddEntry(0);
    Writer.AddImage(MakeImage(6, 4, 16, 2), TDataPayload::dpZlibOther);
    Writer.AddImage(MakeImage(5, 3, 32, 3), TDataPayload::dpZlib);
    Writer.AddEntry(-1);
    Writer.AddImage(MakeImage(4, 6, 32, 4), TDataPayload::dpPng);
    Writer.AddImage(MakeImage(3, 2, 24, 5), TDataPayload::dpPng);
    // Commit places the offset table at the end of the file, which is why the tests expect
    // IndexOffSet to equal the file size minus 7 * 4.
    Writer.Commit();
    return Name;
  }

  // A file made by hand: header, offset table at 80 with one entry, an info
  // record at RecordAt, the whole file FileSize bytes long.
  std::string WriteByHand(uint16_t Version, int32_t RecordAt, uint32_t PayloadLength, int64_t FileSize) {
    TPackDataHeader Header{};
    Header.ImageCount = 1;
    // With one entry, the table sits right after the 80-byte header, and its single offset is the
    // RecordAt value written next.
    Header.IndexOffSet = 80;
    Header.XVersion = Version;
    TMemoryStream Bytes;
    TWMPackageImages::WriteHeader(Bytes, Header);
    Bytes.WriteValue(RecordAt);
    TDataImageInfo Info{};
    Info.Width = 10;
    Info.Height = 5;
    Info.BitCount = 8;
    Info.Length = PayloadLength;
    std::string Record(reinterpret_cast<const char*>(&Info), sizeof Info);
    // Versions 1 and 2 store the info record encrypted with their own password; any other version
    // keeps it plain, so version 3 reaches the reader as an unknown record version.
    if (Version == 1 || Version == 2)
      Record = EncryptBuffer(&Info, sizeof Info, Version == 1 ? DataRecordPasswordV1 : DataRecordPasswordV2);
    // The buffer first grows to hold the whole record, even when FileSize is smaller, so replace
    // can write it; the next resize then cuts the file to FileSize and may cut the record short.
    Bytes.Bytes().resize(static_cast<std::size_t>(std::max<int64_t>(FileSize, RecordAt + Record.size())));
    Bytes.Bytes().replace(static_cast<std::size_t>(RecordAt), Record.size(), Record);
    Bytes.Bytes().resize(static_cast<std::size_t>(FileSize));
    const std::string Name = Dir / "Hand.data";
    PutFile(Name, Bytes.Bytes());
    return Name;
  }

  TTempDir Dir;
};

// Joining the fields with | lets one comparison check title, count, table offset, version and
// password together.
std::string HeaderText(const TPackDataHeader& H) {
  return ShortString(H.Title, sizeof H.Title) + "|" + std::to_string(H.ImageCount) + "|" +
         std::to_string(H.IndexOffSet) + "|" + std::to_string(H.XVersion) + "|" +
         ShortString(H.Password, sizeof H.Password);
}

}  // namespace

TEST_F(TDataLibraryTest, EachVersionReadsBackHeaderAndRecords) {
  for (uint16_t Version : {0, 1, 2}) {
    const std::string Name = WriteMixed(Version);
    const std::string Bytes = GetFile(Name);
    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    const TPackDataHeader& H = Lib.DataHeader();
    EXPECT_EQ(ShortString(H.Title, sizeof H.Title), "Mixed title");
    EXPECT_EQ(ShortString(H.Password, sizeof H.Password), "pw");
    EXPECT_EQ(H.XVersion, Version);
    ASSERT_EQ(Lib.ImageCount(), 7);
    // The table of 7 four-byte entries fills the last 28 bytes of the file.
    EXPECT_EQ(H.IndexOffSet, static_cast<int32_t>(Bytes.size()) - 7 * 4);
    // The first record starts right after the 80-byte header.
    EXPECT_EQ(Lib.GetIndex(0), 80);
    EXPECT_EQ(Lib.GetIndex(1), 0);
    EXPECT_EQ(Lib.GetIndex(4), -1);
    // Each record reaches to the next one; the last to the offset table.
    const int32_t Records[] = {0, 2, 3, 5, 6};
    for (std::size_t K = 0; K < std::size(Records); ++K) {
      const int32_t I = Records[K];
      // A record's size is the distance to the next present record, or to the table for the last
      // one, so the empty and missing entries in between are skipped.
      const int32_t End = K + 1 < std::size(Records) ? Lib.GetIndex(Records[K + 1]) : H.IndexOffSet;
      // The position is set to 5 before the call and checked after it, so GetImgDataSize must
      // leave the stream where it found it.
      Lib.FileStream()->SetPosition(5);
      EXPECT_EQ(Lib.GetImgDataSize(I), End - Lib.GetIndex(I)) << "version " << Version << " image " << I;
      EXPECT_EQ(Lib.FileStream()->Position(), 5);
    }
    // A pass over every image sizes them alike.
    const std::function<int32_t(int32_t)> SizeOf = Lib.RecordSizer();
    for (int32_t I = -1; I <= Lib.ImageCount(); ++I)
      EXPECT_EQ(SizeOf(I), Lib.GetImgDataSize(I)) << "version " << Version << " image " << I;
    // Empty, missing and out-of-range entries all size as 0.
    for (int32_t I : {-1, 1, 4, 7}) EXPECT_EQ(Lib.GetImgDataSize(I), 0) << I;
    int32_t W = 0, Ht = 0, Px = 0, Py = 0;
    // Image 5 is the 4 x 6 image; its width, height and offsets come from its info record.
    EXPECT_TRUE(Lib.GetImgSize(5, W, Ht, Px, Py));
    EXPECT_EQ(W, 4);
    EXPECT_EQ(Ht, 6);
    EXPECT_EQ(Px, MakeImage(4, 6, 32, 4).Px);
    EXPECT_EQ(Py, MakeImage(4, 6, 32, 4).Py);
  }
}

TEST_F(TDataLibraryTest, WriteHeaderThenReadFileHeaderRoundTrips) {
  TPackDataHeader Header{};
  PutShortString(Header.Title, sizeof Header.Title, "Title");
  PutShortString(Header.Password, sizeof Header.Password, "0123456789abcdefXYZ");  // cut to 17
  Header.ImageCount = 12345;
  Header.IndexOffSet = 84;
  Header.XVersion = 2;
  // The 100-byte 'z' stream shows that WriteHeader writes exactly 80 bytes and leaves the rest
  // untouched.
  TMemoryStream Stream(std::string(100, 'z'));
  TWMPackageImages::WriteHeader(Stream, Header);
  EXPECT_EQ(Stream.Position(), 80);
  EXPECT_EQ(Stream.Bytes().substr(80), std::string(20, 'z'));
  const std::string FirstBlock = Stream.Bytes().substr(0, 80);
  const TPackDataHeader Read = TWMPackageImages::ReadFileHeader(Stream);
  EXPECT_EQ(Stream.Position(), 80);
  // Comparing the whole struct with memcmp means every byte, including those after the short
  // strings, survives the round trip.
  EXPECT_EQ(std::memcmp(&Read, &Header, sizeof Header), 0);
  // The password field holds a length byte and 17 characters, so only "0123456789abcdefX" is kept.
  EXPECT_EQ(HeaderText(Read), "Title|12345|84|2|0123456789abcdefX");
  // This second write starts at offset 0 even though the stream now sits at 80, otherwise the
  // first 80 bytes could not differ.
  TWMPackageImages::WriteHeader(Stream, Header);
  EXPECT_NE(Stream.Bytes().substr(0, 80), FirstBlock);  // a fresh nonce every time

  TMemoryStream Short(std::string(79, 'a'));
  // A stream of fewer than 80 bytes throws instead of yielding a partial header.
  EXPECT_THROW(TWMPackageImages::ReadFileHeader(Short), EOrvoError);
}

TEST_F(TDataLibraryTest, ImageDataSizeNeedsOnlyTheInfoRecordInsideTheFile) {
  struct Case {
    uint16_t Version;
    int64_t FileSize;
    int32_t Size;
  };
  // Records start at 1000 with a 500-byte payload. Plain records take 14 bytes, so a 1014-byte
  // file sizes to 14 + 500 = 514, and at 1013 bytes the record is cut and sizes to 0. Encrypted
  // records take 22 bytes (522 at 1022, 0 at 1021). Version 3 sizes to 0 whatever the length. The
  // payload itself never needs to be in the file.
  const Case Cases[] = {
      {0, 1014, 514}, {0, 1013, 0}, {1, 1022, 522}, {2, 1022, 522}, {2, 1021, 0}, {3, 2000, 0},
  };
  for (const Case& C : Cases) {
    TWMPackageImages Lib;
    Lib.SetFileName(WriteByHand(C.Version, 1000, 500, C.FileSize));
    Lib.Initialize();
    EXPECT_EQ(Lib.GetImgDataSize(0), C.Size) << C.Version << " " << C.FileSize;
    int32_t W = 1, H = 1;
    // GetImgSize still returns true for an unreadable record, but reports width 0.
    EXPECT_TRUE(Lib.GetImgSize(0, W, H));
    EXPECT_EQ(W, C.Size != 0 ? 10 : 0) << C.Version << " " << C.FileSize;
  }
  TWMPackageImages Lib;
  // Here the 14-byte record is complete, but its payload length is 0xFFFFFFF0.
  Lib.SetFileName(WriteByHand(0, 1000, 0xFFFFFFF0u, 1014));
  Lib.Initialize();
  EXPECT_EQ(Lib.GetImgDataSize(0), 0);  // beyond a 32-bit size
}

TEST_F(TDataLibraryTest, ZeroIndexOffsetReadsTheTableFrom72) {
  const std::string Name = WriteMixed(0);
  {
    // The header is rewritten in place with table offset 0 and count 3, while the rest of the file
    // stays as written.
    TFileStream File(Name, TFileMode::fmOpenReadWrite);
    TPackDataHeader Header = TWMPackageImages::ReadFileHeader(File);
    Header.IndexOffSet = 0;
    Header.ImageCount = 3;
    TWMPackageImages::WriteHeader(File, Header);
  }
  const std::string Bytes = GetFile(Name);
  TWMPackageImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  EXPECT_EQ(Lib.DataHeader().IndexOffSet, 72);
  ASSERT_EQ(Lib.ImageCount(), 3);
  // The expected offsets are read raw from bytes 72, 76 and 80, so they overlap the last header
  // bytes and the first record.
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(static_cast<uint32_t>(Lib.GetIndex(I)), Le32(Bytes, 72 + 4 * I));
}

TEST_F(TDataLibraryTest, DamagedFilesStayInsideTheFile) {
  const std::string Name = WriteMixed(1);
  const std::string Bytes = GetFile(Name);
  // Each Rewrite starts again from the original bytes, so every change is tested on its own and
  // not on top of the previous one.
  const auto Rewrite = [&](auto Change) {
    TMemoryStream Stream(Bytes);
    TPackDataHeader Header = TWMPackageImages::ReadFileHeader(Stream);
    Change(Header);
    TWMPackageImages::WriteHeader(Stream, Header);
    PutFile(Name, Stream.Bytes());
  };

  // A file shorter than the header makes Initialize throw and leaves ImageCount at -1.
  PutFile(Name, Bytes.substr(0, 79));
  {
    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    EXPECT_THROW(Lib.Initialize(), EOrvoError);
    EXPECT_EQ(Lib.ImageCount(), -1);
  }
  // A table offset one byte past the end of the file, or a negative one, is rejected the same way.
  for (int32_t Offset : {static_cast<int32_t>(Bytes.size()) + 1, -8}) {
    Rewrite([&](TPackDataHeader& H) { H.IndexOffSet = Offset; });
    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    EXPECT_THROW(Lib.Initialize(), EOrvoError) << Offset;
    EXPECT_EQ(Lib.ImageCount(), -1);
  }
  // A negative count is read as zero images.
  Rewrite([](TPackDataHeader& H) { H.ImageCount = -5; });
  {
    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    EXPECT_EQ(Lib.ImageCount(), 0);
  }
  // With a huge count, the reader must not allocate a table of that size: memory grows by under 1
  // KiB, entry 0 still reads 80, and entries past the real table read as 0.
  Rewrite([](TPackDataHeader& H) { H.ImageCount = 0x7FFFFFFF; });
  {
    const uint64_t Before = ResourceMemSize();
    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    EXPECT_EQ(Lib.ImageCount(), 0x7FFFFFFF);
    EXPECT_LT(ResourceMemSize() - Before, 1024u);
    EXPECT_EQ(Lib.GetIndex(0), 80);
    EXPECT_EQ(Lib.GetIndex(0x7FFFFFFE), 0);
    EXPECT_EQ(Lib.GetImgDataSize(0x7FFFFFFE), 0);
  }
  // Unknown record version: nothing is read from the records.
  Rewrite([](TPackDataHeader& H) { H.XVersion = 7; });
  {
    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    // W starts at 3 to show that GetImgSize overwrites it with 0.
    int32_t W = 3, H = 3, Px = 0, Py = 0;
    EXPECT_EQ(Lib.GetImgDataSize(0), 0);
    EXPECT_TRUE(Lib.GetImgSize(0, W, H));
    EXPECT_EQ(W, 0);
    EXPECT_EQ(Lib.GetCachedImage(0, Px, Py), nullptr);
  }
}

TEST_F(TDataLibraryTest, PasswordComesFromTheRegistry) {
  const std::string Name = WriteMixed(0);
  // A password registered for the file name takes the place of the header's "pw".
  ImageLibManager->AddPassWord(Name, "secret");
  TWMPackageImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  EXPECT_EQ(Lib.PassWord(), "secret");
  EXPECT_FALSE(Lib.IsEncrypt());
}

TEST_F(TDataLibraryTest, NewAndMissingFiles) {
  const std::string Name = Dir / "New.data";
  // A new file is only the 80-byte header and reads back as an empty library.
  TWMPackageImages::CreateNewFile(Name, 8);
  EXPECT_EQ(std::filesystem::file_size(Name), 80u);
  TWMPackageImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  EXPECT_EQ(Lib.ImageCount(), 0);
  EXPECT_TRUE(Lib.Empty());

  TWMPackageImages Missing;
  Missing.SetFileName(Dir / "Missing.data");
  // A missing file does not throw on Initialize; the count stays -1.
  Missing.Initialize();
  EXPECT_EQ(Missing.ImageCount(), -1);
}

TEST_F(TDataLibraryTest, ReLoadFollowsANewImageCount) {
  const std::string Name = Dir / "Grow.data";
  // Each call rewrites the whole file as version 2 with Count images.
  const auto Write = [&](int Count) {
    TDataWriter Writer(Name, 2);
    for (int I = 0; I < Count; ++I) Writer.AddImage(MakeImage(4, 4, 16, I), TDataPayload::dpZlib);
    Writer.Commit();
  };
  Write(2);
  TWMPackageImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  int32_t Px, Py;
  ASSERT_NE(Lib.GetCachedImage(1, Px, Py), nullptr);
  Write(5);
  // ReLoad rereads the header and table, so the count follows the file up and down, and cached
  // images past the new count are gone.
  Lib.ReLoad();
  EXPECT_EQ(Lib.ImageCount(), 5);
  EXPECT_NE(Lib.GetCachedImage(4, Px, Py), nullptr);
  Write(1);
  Lib.ReLoad();
  EXPECT_EQ(Lib.ImageCount(), 1);
  EXPECT_EQ(Lib.GetCachedImage(4, Px, Py), nullptr);
  EXPECT_NE(Lib.GetCachedImage(0, Px, Py), nullptr);
  std::filesystem::remove(Name);
  // Once the file is removed, ReLoad throws; Finalize then releases the library.
  EXPECT_THROW(Lib.ReLoad(), EOrvoError);
  Lib.Finalize();
}
