/*
 * Tests TSourceHashes, a record on disk of source files' MD5s that lets a later build skip reading
 * unchanged files. An instance loads the record from its path, answers MD5Of for each source and
 * counts in Reused how many answers came from the record; Save writes the record back. The rehash
 * flag ignores what was recorded. The third argument is passed as 0 in most tests; with the
 * default, a file only seconds old is read again and not recorded. The tests change files while
 * keeping their size or time, damage the record, and run whole builds through TBuildActions.
 */
#include "app/BuildActions.h"
#include "app/SourceHashes.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "tests/TestGuards.h"
#include "tests/TestUtil.h"
#include "tests/app/FakeServices.h"
#include "tests/parts/PartsTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The digest expected for a missing file: the MD5 of no bytes, as the ZFile tests pair it with
// empty contents.
const char* const EmptyMD5 = "D41D8CD98F00B204E9800998ECF8427E";

// File times move in ticks of the kernel's clock; a change made within the
// tick of the earlier write could keep the status-change time.
void PassClockTick() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// Points the user's cache folder somewhere else while it lives, through the
// variable it comes from on this system.
class TCacheFolder {
public:
#ifdef _WIN32
  // TEnvSetting holds the variable at Folder for as long as this object lives.
  explicit TCacheFolder(const std::string& Folder) : FSetting("LOCALAPPDATA", Folder) {}
#else
  explicit TCacheFolder(const std::string& Folder) : FSetting("XDG_CACHE_HOME", Folder) {}
#endif

private:
  TEnvSetting FSetting;
};

struct THashFixture {
  TTempDir T;
  std::string Record = T / "cache/record.txt";
  std::string Source = T / "client/Map/0.map";
  THashFixture() { PutFile(Source, "the first map"); }
  // Digests Source through a record loaded from disk, then saves the record;
  // answers how many lookups the record answered.
  int DigestOnce(bool Rehash = false) {
    // A margin of 0 lets a file written moments ago be remembered, so a second DigestOnce can
    // reuse its entry.
    TSourceHashes Hashes(Record, Rehash, 0);
    EXPECT_EQ(Hashes.MD5Of(Source), GetFileMD5(Source));
    Hashes.Save();
    return Hashes.Reused();
  }
};

}  // namespace

TEST(SourceHashes, AnUnchangedFileIsAnsweredFromTheRecord) {
  THashFixture F;
  // The first run has no record to draw on; later runs reuse the one entry until --rehash. A
  // rehash still saves a record that the next run uses.
  EXPECT_EQ(F.DigestOnce(), 0);
  EXPECT_EQ(F.DigestOnce(), 1);
  EXPECT_EQ(F.DigestOnce(), 1);
  EXPECT_EQ(F.DigestOnce(true), 0);  // --rehash reads it again
  EXPECT_EQ(F.DigestOnce(), 1);
}

TEST(SourceHashes, EveryChangeOfTheFileIsNoticed) {
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Change;
  } Cases[] = {
      {"same size, modification time put back",
       [](const std::string& P) {
         // Same 13-byte length and the old modification time, so neither size nor mtime shows the
         // change. PassClockTick above keeps the status-change time from matching as well.
         const auto Time = fs::last_write_time(P);
         PutFile(P, "the other map");
         fs::last_write_time(P, Time);
       }},
      {"grown", [](const std::string& P) { PutFile(P, "the first map, longer"); }},
      {"replaced by a renamed copy",
       [](const std::string& P) {
         // Same bytes, size and time, but another file put in its place, which the record must
         // still notice.
         PutFile(P + ".new", "the first map");
         fs::last_write_time(P + ".new", fs::last_write_time(P));
         fs::rename(P + ".new", P);
       }},
      {"removed", [](const std::string& P) { fs::remove(P); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    THashFixture F;
    F.DigestOnce();
    PassClockTick();
    C.Change(F.Source);
    TSourceHashes Hashes(F.Record, false, 0);
    // A removed file gets the digest of no bytes.
    EXPECT_EQ(Hashes.MD5Of(F.Source), fs::exists(F.Source) ? GetFileMD5(F.Source) : EmptyMD5);
    EXPECT_EQ(Hashes.Reused(), 0);
  }
}

TEST(SourceHashes, AFileWrittenJustBeforeItWasReadIsReadAgainNextTime) {
  THashFixture F;
  for (int Build = 0; Build < 2; ++Build) {
    // The default margin: a source written just now is not trusted, so both builds read it and
    // nothing gets recorded.
    TSourceHashes Hashes(F.Record);  // the real margin: the file is seconds old at most
    EXPECT_EQ(Hashes.MD5Of(F.Source), GetFileMD5(F.Source));
    Hashes.Save();
    EXPECT_EQ(Hashes.Reused(), 0);
  }
  EXPECT_FALSE(fs::exists(F.Record));  // nothing worth keeping
}

TEST(SourceHashes, ADamagedRecordCostsOnlyAFullHash) {
  THashFixture F;
  F.DigestOnce();
  const std::string Good = GetFile(F.Record);
  // The record's first line is taken as its header and the rest as the single entry line.
  const std::string Header = Good.substr(0, Good.find('\n') + 1);
  const std::string Line = Good.substr(Header.size());
  const std::string Damaged[] = {
      "",
      "another program's file\n" + Line,
      Header + Line.substr(0, Line.size() - 1),          // cut short
      Header + "md5!" + Line.substr(4),                  // not an MD5 text
      Header + Line.substr(0, 33) + "-1" + Line.substr(Line.find('\t', 33)),  // a negative device
      Header + Line.substr(0, 33) + "99999999999999999999999" + Line.substr(Line.find('\t', 33)),
      Header + std::string(5000, '\t') + "\n",
      Header + std::string("\0\0\0\n", 4),
  };
  for (const std::string& Text : Damaged) {
    SCOPED_TRACE(Text);
    PutFile(F.Record, Text);
    TSourceHashes Hashes(F.Record, false, 0);
    // Every damaged record is ignored rather than failing: the digest is still right and nothing
    // counts as reused.
    EXPECT_EQ(Hashes.MD5Of(F.Source), GetFileMD5(F.Source));
    EXPECT_EQ(Hashes.Reused(), 0);
    Hashes.Save();
    // After the one full hash, Save replaces the damaged text with exactly the good record.
    EXPECT_EQ(GetFile(F.Record), Good);  // written again whole
  }
}

TEST(SourceHashes, AMissingFileDigestsAsEmptyAndIsNotRemembered) {
  THashFixture F;
  TSourceHashes Hashes(F.Record, false, 0);
  EXPECT_EQ(Hashes.MD5Of(F.T / "client/none.map"), EmptyMD5);
  Hashes.Save();
  // Missing files leave no entry, so a record with nothing worth keeping is never written.
  EXPECT_FALSE(fs::exists(F.Record));
}

TEST(SourceHashes, TheRecordIsNamedAfterTheClientAndTargetFolders) {
  TTempDir T;
  const TCacheFolder Cache(T / "cache");
  // TCacheFolder points the cache at T/cache, so the record lands under cache/microres/sources/.
  const std::string A = TSourceHashes::RecordFileFor(T / "client/", T / "target/");
  EXPECT_EQ(DisplayPath(A).rfind(DisplayPath(T / "cache/microres/sources/"), 0), 0u) << A;
  // Paths are normalised first: a ".." step, doubled slashes and a missing trailing slash all give
  // the same record name.
  EXPECT_EQ(TSourceHashes::RecordFileFor(T / "client", T.Dir() + "x/../target"), A);
  EXPECT_EQ(TSourceHashes::RecordFileFor(T.Dir() + "/client//", T / "target"), A);
  EXPECT_NE(TSourceHashes::RecordFileFor(T / "client/", T / "target2/"), A);
  EXPECT_NE(TSourceHashes::RecordFileFor(T / "client2/", T / "target/"), A);
}

// A build takes the MD5 of every library and file from the record: a record
// that says otherwise makes it build them again, --rehash reads the truth.
TEST(SourceHashes, TheBuildTakesItsMD5sFromTheRecord) {
  TTempDir T;
  const TCacheFolder Cache(T / "cache");
  // A fixed tick count during the builds, reset at the end of the test.
  SetTickCountSource([] { return 5000u; });
  fs::create_directories(T / "client/Data");
  WriteWzlLibrary(T / "client/Data/hat.wzl", TSizes(3, 1000));
  PutFile(T / "client/Map/0.map", "map");
  TFakeServices Services;
  Services.Inputs.ClientPath = T.Dir() + "client/";
  Services.Inputs.TargetText = T.Dir() + "target/";
  Services.List = {"Data\\hat.wzl", "Map\\0.map"};
  // Sources seconds old are remembered (see AFileWrittenJustBeforeItWasReadIsReadAgainNextTime).
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  TBuildActions(Services).btn_BuilderMiniClientFileClick(true);
  const std::string Record =
      NativePath(TSourceHashes::RecordFileFor(Services.Inputs.ClientPath, Services.Inputs.TargetText));
  std::string Text = GetFile(Record);
  ASSERT_NE(Text.find(GetFileMD5(T / "client/Map/0.map")), std::string::npos);
  ASSERT_NE(Text.find(GetFileMD5(T / "client/Data/hat.wzl")), std::string::npos);

  auto Count = [&Services](const std::string& Start) {
    int N = 0;
    for (const std::string& L : Services.Log) N += L.rfind(Start, 0) == 0;
    return N;
  };
  Services.Log.clear();
  TBuildActions(Services).btn_BuilderMiniClientFileClick(true);
  // The second build finds the library and the map up to date from their recorded MD5s.
  EXPECT_EQ(Count("[文件无需更新]"), 1);
  EXPECT_EQ(Count("[地图文件无需更新:]"), 1);

  for (const std::string& Source : {T / "client/Map/0.map", T / "client/Data/hat.wzl"}) {
    const std::string MD5 = GetFileMD5(Source);
    // Puts 32 'A's in place of each true digest in the record; the build then believes both
    // sources changed.
    Text.replace(Text.find(MD5), 32, std::string(32, 'A'));
  }
  PutFile(Record, Text);
  Services.Log.clear();
  TBuildActions(Services).btn_BuilderMiniClientFileClick(true);
  EXPECT_EQ(Count("[文件无需更新]"), 0);
  EXPECT_EQ(Count("[地图文件无需更新:]"), 0);
  // Bytes 4 to 35 of a .z file hold the source MD5 it was built from, so the rebuilt map carries
  // the recorded digest, not the real one.
  EXPECT_EQ(GetFile(T / "target/Map/0.map.z").substr(4, 32), std::string(32, 'A'));

  Services.Log.clear();
  TBuildActions Rehash(Services);
  Rehash.SetRehash(true);
  Rehash.btn_BuilderMiniClientFileClick(true);
  EXPECT_EQ(Count("[文件无需更新]"), 0);
  // --rehash reads the file itself, and the header gets its true MD5.
  EXPECT_EQ(GetFile(T / "target/Map/0.map.z").substr(4, 32), GetFileMD5(T / "client/Map/0.map"));
  SetTickCountSource({});
}
