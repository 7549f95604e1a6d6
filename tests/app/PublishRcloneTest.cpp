/*
 * Publishes a built target folder through rclone to a WebDAV server that rclone itself serves on
 * loopback, once into a folder of the remote and once into its root. TWebDavServer forks the
 * server over a temporary folder and points the remote orvoweb: at it through environment
 * variables, which PlanPublish and RunPublish then use through TRcloneDest. The test compares the
 * served tree with the target after a first publish, then plans again to see that a change in
 * content alone is picked up. It is skipped when the rclone command does not run.
 */
#include "app/Publish.h"
#include "app/PublishRclone.h"
#include "tests/LoopbackSocket.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// True only when `rclone version` exits with status 0.
bool HaveRclone() { return std::system("rclone version >/dev/null 2>&1") == 0; }

// Makes one TCP connect to the loopback port; true once something is accepting there.
bool Accepts(int Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_port = htons(static_cast<uint16_t>(Port));
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
  ::close(Fd);
  return Ok;
}

// A WebDAV server (rclone serve webdav) on loopback over a folder, and the
// remote "orvoweb:" configured for it through the environment.
class TWebDavServer {
public:
  // The port comes from BindLoopback, and its socket is closed so the child can bind the same
  // port.
  explicit TWebDavServer(const std::string& Root, const std::string& Config) {
    int Port = 0;
    ::close(BindLoopback(false, Port));
    const std::string Addr = "127.0.0.1:" + std::to_string(Port);
    // The child replaces itself with the rclone server; _exit(127) ends it if exec fails, so it
    // never goes on to run test code.
    FPid = ::fork();
    if (FPid == 0) {
      ::execlp("rclone", "rclone", "serve", "webdav", Root.c_str(), "--addr", Addr.c_str(), "--config", Config.c_str(),
               "-q", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setenv("RCLONE_CONFIG", Config.c_str(), 1);
    ::setenv("RCLONE_CONFIG_ORVOWEB_TYPE", "webdav", 1);
    ::setenv("RCLONE_CONFIG_ORVOWEB_URL", ("http://" + Addr).c_str(), 1);
    ::setenv("RCLONE_CONFIG_ORVOWEB_VENDOR", "other", 1);
    // Polls up to 200 times, 50 ms apart (about 10 s), and goes on silently if the port never
    // answers.
    for (int I = 0; I < 200 && !Accepts(Port); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Stops and reaps the server, then clears the variables so later code sees no orvoweb remote.
  ~TWebDavServer() {
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
    for (const char* Name : {"RCLONE_CONFIG", "RCLONE_CONFIG_ORVOWEB_TYPE", "RCLONE_CONFIG_ORVOWEB_URL",
                             "RCLONE_CONFIG_ORVOWEB_VENDOR"})
      ::unsetenv(Name);
  }

private:
  pid_t FPid = -1;
};

// Maps each regular file's path relative to Dir, with native separators, to its bytes.
std::map<std::string, std::string> TreeOf(const std::string& Dir) {
  std::map<std::string, std::string> Tree;
  for (const auto& E : fs::recursive_directory_iterator(Dir))
    if (E.is_regular_file()) Tree[fs::relative(E.path(), Dir).string()] = GetFile(E.path().string());
  return Tree;
}

}  // namespace

// The same publish through rclone to a server on loopback: into a folder of
// the remote (staged beside it) and into the remote's root (staged inside it).
TEST(PublishRclone, PublishesThroughAWebDavServerInTheSameOrderAndByContent) {
  if (!HaveRclone()) GTEST_SKIP() << "rclone is not installed";
  const struct {
    const char* Remote;
    const char* Folder;  // under the served root
  } Cases[] = {{"orvoweb:site/root", "site/root/"}, {"orvoweb:", ""}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Remote);
    TTempDir T;
    // Web is where the remote's files land inside the served folder.
    const std::string Target = T / "target/", Served = T / "served/", Web = Served + C.Folder;
    PutFile(Target + "Data/hat/hat.wzl0", std::string(300, 'a'));
    PutFile(Target + "Data/hat/hat.MiniData", "description");
    PutFile(Target + "Map/0.map.z", "map zero");
    PutFile(Target + "MiniVer.OrvoVer", "package one");
    PutFile(Target + "web.config", "<configuration/>");
    // index.html is not in the target and stays after publishing. Wav/old.wav.z is reported as
    // stale and is gone after the first run.
    PutFile(Web + "index.html", "the site's page");
    PutFile(Web + "Wav/old.wav.z", "stale");
    PutFile(T / "rclone.conf", "");
    const TWebDavServer Server(Served, T / "rclone.conf");

    TRcloneDest Dest(C.Remote);
    TPublishPlan Plan = PlanPublish(Target, Dest);
    // All five target files are new to the remote.
    EXPECT_EQ(Plan.Changed.size(), 5u);
    EXPECT_EQ(Plan.Stale, std::vector<std::string>{"Wav\\old.wav.z"});
    RunPublish(Plan, Target, Dest, true, [](const std::string&) {});
    std::map<std::string, std::string> Expected = TreeOf(Target);
    Expected["index.html"] = "the site's page";
    EXPECT_EQ(TreeOf(Web), Expected);
    if (*C.Folder != '\0') {
      // Staging beside the remote folder must leave no extra file in the served tree.
      EXPECT_EQ(TreeOf(Served).size(), Expected.size());  // no staging folder left
    }

    // Nothing changed: nothing to copy; one file of the same size changed: that file.
    EXPECT_TRUE(PlanPublish(Target, Dest).Changed.empty());
    // "map zero" and "map ZERO" are both 8 bytes, so only a content comparison can find the
    // change.
    PutFile(Target + "Map/0.map.z", "map ZERO");
    Plan = PlanPublish(Target, Dest);
    ASSERT_EQ(Plan.Changed.size(), 1u);
    EXPECT_EQ(Plan.Changed[0].Name, "Map\\0.map.z");
    RunPublish(Plan, Target, Dest, false, [](const std::string&) {});
    EXPECT_EQ(GetFile(Web + "Map/0.map.z"), "map ZERO");
  }
}
