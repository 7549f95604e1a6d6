// The order in which a cut, a build and a merge put their files on the disk,
// read from the system calls of the microres program (traced with strace):
// nothing that names a file (a description, the package) and no name that
// says "up to date" (a .z file) is renamed into place before the bytes it
// stands for were flushed, and a merge's journal is on the disk for as long
// as the library holds bytes that are not.
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/faults/FaultTestUtil.h"

#include <cstdlib>
#include <fstream>
#include <regex>

using namespace faults;

namespace {

// One system call: where its line (or its "unfinished" line) and its end
// stand in the trace, and the paths it names.
struct TCall {
  std::string Name;
  std::vector<std::string> Paths;  // an fd's path (strace -y) or the quoted paths
  bool Ok = false;                 // returned 0 or more
  std::size_t Start = 0, End = 0;
};

bool EndsWith(const std::string& Text, const std::string& Tail) {
  return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

std::string FolderOf(const std::string& Path) { return Path.substr(0, Path.rfind('/')); }

class TTrace {
public:
  // Runs microres with Args under strace, from the current folder.
  explicit TTrace(const std::vector<std::string>& Args) {
    const std::string Out = fs::absolute("trace.txt").string();
    // LeakSanitizer cannot run under a tracer: a sanitized program is traced without it.
    std::string Command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -y -qq -o '" + Out +
                          "' -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,write,pwrite64 '" +
                          ProgramFolder() + "microres'";
    for (const std::string& A : Args) Command += " '" + A + "'";
    Status = std::system((Command + " >/dev/null 2>&1").c_str());
    Parse(Out);
  }

  int Status = -1;
  std::vector<TCall> Calls;

  std::vector<const TCall*> Named(const std::string& Name) const {
    std::vector<const TCall*> Found;
    for (const TCall& C : Calls)
      if (C.Name == Name || (Name == "rename" && C.Name.rfind("rename", 0) == 0)) Found.push_back(&C);
    return Found;
  }
  // Renames that succeeded, whose target passes Where.
  std::vector<const TCall*> Renames(const std::function<bool(const std::string&)>& Where) const {
    std::vector<const TCall*> Found;
    for (const TCall* C : Named("rename"))
      if (C->Ok && C->Paths.size() == 2 && Where(C->Paths[1])) Found.push_back(C);
    return Found;
  }
  // A flush of the file system that began after Before ended and ended before After began.
  bool SyncfsBetween(const TCall& Before, const TCall& After) const {
    for (const TCall* S : Named("syncfs"))
      if (S->Ok && S->Start > Before.End && S->End < After.Start) return true;
    return false;
  }
  // A call Name on Path that ended before Call began (and, with From, began after From).
  bool FlushedBefore(const std::string& Name, const std::string& Path, std::size_t Before, std::size_t From = 0) const {
    for (const TCall* F : Named(Name))
      if (F->Ok && F->Start >= From && F->End < Before && !F->Paths.empty() && F->Paths[0] == Path) return true;
    return false;
  }

private:
  void Parse(const std::string& File) {
    std::ifstream In(File);
    static const std::regex Line(R"(^(\d+) +(?:<\.\.\. (\w+) resumed>(.*)|(\w+)\((.*))$)");
    static const std::regex Fd(R"(^\d+<([^>]*)>)");
    static const std::regex Result(R"(\) += (-?)\d+[^)]*$)");
    static const std::regex Quoted(R"re("((?:[^"\\]|\\.)*)")re");
    std::map<std::string, std::size_t> Pending;  // pid: its unfinished call
    std::string Text;
    for (std::size_t At = 0; std::getline(In, Text); ++At) {
      std::smatch M;
      if (!std::regex_match(Text, M, Line)) continue;
      const std::string Pid = M[1];
      std::string Rest;
      std::size_t Index;
      if (M[2].matched) {
        if (!Pending.count(Pid)) continue;
        Index = Pending[Pid];
        Pending.erase(Pid);
        Rest = M[3];
      } else {
        TCall Call;
        Call.Name = M[4];
        Call.Start = At;
        const std::string Args = M[5];
        std::smatch P;
        if (std::regex_search(Args, P, Fd)) {
          Call.Paths.push_back(P[1]);
        } else {
          for (std::sregex_iterator It(Args.begin(), Args.end(), Quoted), End; It != End; ++It)
            Call.Paths.push_back((*It)[1]);
        }
        Calls.push_back(Call);
        Index = Calls.size() - 1;
        if (Args.find("<unfinished ...>") != std::string::npos) {
          Pending[Pid] = Index;
          continue;
        }
        Rest = Args;
      }
      Calls[Index].End = At;
      std::smatch R;
      Calls[Index].Ok = std::regex_search(Rest, R, Result) && R[1].str() != "-";
    }
  }
};

bool IsPartFile(const std::string& Path) {
  static const std::regex Part(R"(.*\.(wzl|data)\d+$)", std::regex::icase);
  return std::regex_match(Path, Part);
}

// A description is renamed into place only once every part file renamed into
// its folder before it is on the disk, and its own rename is flushed with the
// folder; no part file of its folder follows it.
void ExpectDescriptionsAfterTheirParts(const TTrace& T) {
  const auto Descriptions = T.Renames([](const std::string& P) { return EndsWith(P, ".MiniData"); });
  ASSERT_FALSE(Descriptions.empty());
  for (const TCall* D : Descriptions) {
    SCOPED_TRACE(D->Paths[1]);
    const std::string Folder = FolderOf(D->Paths[1]);
    int Parts = 0;
    for (const TCall* P : T.Renames([&](const std::string& Path) { return IsPartFile(Path) && FolderOf(Path) == Folder; })) {
      ++Parts;
      if (P->Start > D->Start) {
        ADD_FAILURE() << P->Paths[1] << " renamed after its description";
      } else {
        EXPECT_TRUE(T.SyncfsBetween(*P, *D)) << P->Paths[1] << " not flushed before its description";
      }
    }
    EXPECT_GT(Parts, 0);
    EXPECT_TRUE(T.FlushedBefore("fsync", Folder, SIZE_MAX, D->End)) << "the description's rename is not flushed";
  }
}

// Every .z file's bytes are flushed before its name appears.
void ExpectZFilesFlushedBeforeTheirNames(const TTrace& T) {
  const auto ZFiles = T.Renames([](const std::string& P) { return EndsWith(P, ".z"); });
  ASSERT_FALSE(ZFiles.empty());
  for (const TCall* Z : ZFiles)
    EXPECT_TRUE(T.FlushedBefore("fdatasync", Z->Paths[0], Z->Start)) << Z->Paths[1];
}

// The package is renamed into place once every file renamed before it is on
// the disk, and its own rename is flushed with its folder.
void ExpectPackageAfterAllItNames(const TTrace& T) {
  const auto Packages = T.Renames([](const std::string& P) { return EndsWith(P, "/MiniVer.OrvoVer"); });
  ASSERT_EQ(Packages.size(), 1u);
  const TCall& Package = *Packages[0];
  for (const TCall* R : T.Renames([](const std::string& P) { return !EndsWith(P, "web.config"); })) {
    if (R != &Package && R->End < Package.Start) {
      EXPECT_TRUE(T.SyncfsBetween(*R, Package)) << R->Paths[1] << " not flushed before the package";
    }
  }
  EXPECT_TRUE(T.FlushedBefore("fsync", FolderOf(Package.Paths[1]), SIZE_MAX, Package.End));
}

class TDiskOrder : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_FAIL() << "strace is needed (./dev.sh installs it)";
    ASSERT_EQ(Microres({"sample", Dir.Dir()}).Status, 0);
  }
  TTempDir Dir;
  TCurrentDir Here{Dir.Dir()};
};

}  // namespace

TEST_F(TDiskOrder, ACutFlushesItsPartsBeforeTheirDescriptionAndThePackage) {
  const TTrace T({"images"});
  ASSERT_EQ(T.Status, 0);
  ExpectDescriptionsAfterTheirParts(T);
  ExpectPackageAfterAllItNames(T);
}

TEST_F(TDiskOrder, ABuildFlushesEveryOutputBeforeWhatNamesIt) {
  const TTrace T({"build", "--jobs", "2"});
  ASSERT_EQ(T.Status, 0);
  ExpectDescriptionsAfterTheirParts(T);
  ExpectZFilesFlushedBeforeTheirNames(T);
  ExpectPackageAfterAllItNames(T);
}

// Every write to the library or its index comes after the journal and its
// name were flushed; the journal goes only after those writes were flushed.
TEST_F(TDiskOrder, AMergeKeepsItsJournalOnTheDiskUntilItsPartsAre) {
  ASSERT_EQ(Microres({"build"}).Status, 0);
  for (const char* Library : {"Hat", "Prizes"}) {
    SCOPED_TRACE(Library);
    const TTrace T({"merge", Dir / ("target/Data/" + std::string(Library)), Dir / "merged"});
    ASSERT_EQ(T.Status, 0);
    const auto IsLibraryFile = [](const std::string& P) {
      return P.find("/merged/") != std::string::npos && P.find(".~orvo") == std::string::npos;
    };
    std::size_t JournalFlushed = SIZE_MAX, FolderFlushed = SIZE_MAX;
    std::map<std::string, std::size_t> Unflushed;  // file: its first write since its last flush
    int Journals = 0, Writes = 0;
    for (const TCall& C : T.Calls) {
      if (C.Paths.empty() || !C.Ok) continue;
      const std::string& P = C.Paths[0];
      if (C.Name == "fdatasync" && EndsWith(P, ".~orvo-merge")) JournalFlushed = C.End;
      if (C.Name == "fsync" && EndsWith(P, "/merged")) FolderFlushed = C.End;
      if ((C.Name == "write" || C.Name == "pwrite64") && IsLibraryFile(P)) {
        ++Writes;
        EXPECT_TRUE(JournalFlushed < C.Start && FolderFlushed < C.Start) << "unguarded write to " << P;
        Unflushed.try_emplace(P, C.Start);
      }
      if (C.Name == "fdatasync" && IsLibraryFile(P)) Unflushed.erase(P);
      if (C.Name == "unlink" && EndsWith(P, ".~orvo-merge")) {
        ++Journals;
        EXPECT_TRUE(Unflushed.empty()) << "journal removed before " << Unflushed.begin()->first << " was flushed";
        JournalFlushed = FolderFlushed = SIZE_MAX;
      }
    }
    EXPECT_EQ(Journals, 1);  // the whole merge is one run
    EXPECT_GT(Writes, Journals);
    fs::remove_all(Dir / "merged");
  }
}
