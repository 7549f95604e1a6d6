// A target on a full disk: the build fails with a clear message naming the
// file, records it in the crash log, and leaves the earlier outputs as they were.
#include "tests/TestUtil.h"
#include "tests/faults/FaultTestUtil.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <random>

using namespace faults;

namespace {

// A small tmpfs mounted on a folder of the test, unmounted at the end.
class TSmallDisk {
public:
  explicit TSmallDisk(const std::string& Folder) : FFolder(Folder) {
    fs::create_directories(Folder);
    if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=2m") == 0)
      FMounted = true;
    else
      FError = std::strerror(errno);
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  const std::string& Error() const { return FError; }

private:
  std::string FFolder, FError;
  bool FMounted = false;
};

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

}  // namespace

TEST(FullDisk, BuildFailsClearlyAndKeepsEarlierOutputs) {
  TTempDir Dir;
  TCurrentDir Here(Dir.Dir());
  TSmallDisk Disk(Dir / "disk");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << Disk.Error() << "); needs root";
  ASSERT_EQ(Microres({"sample", Dir.Dir()}).Status, 0);
  const std::string Target = Dir / "disk/target";
  const TRun First = Microres({"build", "--target", Target});
  ASSERT_EQ(First.Status, 0) << First.Err;
  const std::map<std::string, std::string> Before = FilesUnder(Target);

  // A file that cannot be compressed and does not fit on what is left.
  std::string Noise(3 << 20, '\0');
  std::mt19937 Random(7);
  for (char& C : Noise) C = static_cast<char>(Random());
  PutFile(Dir / "client/Map/big.map", Noise);
  ASSERT_EQ(Microres({"list", "add", "Map/big.map"}).Status, 0);

  const TRun Full = Microres({"build", "--target", Target});
  EXPECT_EQ(Full.Status, 1);
  EXPECT_TRUE(Has(Full.Err, "big.map.z")) << Full.Err;
  EXPECT_TRUE(Has(Full.Err, std::strerror(ENOSPC))) << Full.Err;
  EXPECT_TRUE(Has(GetFile(Dir / "!OrvoExceptionLog.txt"), "big.map.z"));
  ExpectSameFiles(FilesUnder(Target), Before);
}
