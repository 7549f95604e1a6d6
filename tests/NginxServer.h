#pragma once
// A real nginx serving a folder on 127.0.0.1 for end-to-end tests: a port of
// its own, a temporary prefix and a configuration written here. The server is
// stopped when the object goes, also when a test fails. Tests that need it
// skip (MICRORES_SKIP_WITHOUT_NGINX) where nginx is not installed, and on
// Windows, whose programs cannot start the Linux server (there
// scripts/windows-crosscheck.sh runs the micro-client against nginx). A port
// on which nothing answers is one the test holds itself (TClosedPort).
#include "tests/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32

#define MICRORES_SKIP_WITHOUT_NGINX()                                                              \
  GTEST_SKIP() << "nginx runs on Linux only: a Windows program cannot start it (the cross-check " \
                  "of dev.sh windows runs this micro-client against it)"

// What the tests name of the server; they skip before making one.
class TNginxServer {
public:
  explicit TNginxServer(const std::string&, const std::string& = "", const std::string& = "", const std::string& = "") {
    throw std::runtime_error("nginx runs on Linux only");
  }
  int Port() const { return 0; }
  std::string Url() const { return {}; }
  static bool Available() { return false; }
};

#else

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

// Skips the running test where no nginx is installed (./dev.sh installs it).
#define MICRORES_SKIP_WITHOUT_NGINX()                                             \
  if (!TNginxServer::Available()) GTEST_SKIP() << "nginx is not installed here " \
                                                  "(./dev.sh installs it)"

class TNginxServer {
public:
  // Serves Root (a folder) at http://127.0.0.1:<Port()>/, or over https with
  // the certificate and key files given; ServerLines go into the server block.
  explicit TNginxServer(const std::string& Root, const std::string& CertFile = "", const std::string& KeyFile = "",
                        const std::string& ServerLines = "")
      : FTls(!CertFile.empty()) {
    FPrefix = std::filesystem::temp_directory_path() /
              ("microres-nginx-" + std::to_string(::getpid()) + "-" + std::to_string(Counter()++));
    std::filesystem::create_directories(FPrefix / "logs");
    for (int Attempt = 0; Attempt < 5 && FPid <= 0; ++Attempt) {
      FPort = FreePort();
      WriteConfig(Root, CertFile, KeyFile, ServerLines);
      Start();
    }
    if (FPid <= 0) throw std::runtime_error("nginx did not start; see " + (FPrefix / "logs/error.log").string());
  }
  ~TNginxServer() {
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      int Status = 0;
      ::waitpid(FPid, &Status, 0);
    }
    std::error_code Ec;
    std::filesystem::remove_all(FPrefix, Ec);
  }
  TNginxServer(const TNginxServer&) = delete;
  TNginxServer& operator=(const TNginxServer&) = delete;

  int Port() const { return FPort; }
  std::string Url() const {
    return (FTls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(FPort) + "/";
  }
  static bool Available() { return std::filesystem::exists(Binary()); }

private:
  static std::string Binary() { return "/usr/sbin/nginx"; }
  static int& Counter() {
    static int N = 0;
    return N;
  }

  static int FreePort() {
    int Port = 0;
    CloseSocket(BindLoopback(false, Port));
    return Port;
  }

  void WriteConfig(const std::string& Root, const std::string& CertFile, const std::string& KeyFile,
                   const std::string& ServerLines) {
    const std::string P = FPrefix.string();
    std::ofstream Conf(FPrefix / "nginx.conf");
    if (::geteuid() == 0) Conf << "user root;\n";
    Conf << "worker_processes 1;\npid " << P << "/nginx.pid;\nerror_log " << P << "/logs/error.log;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
         << "  client_body_temp_path " << P << "/body;\n  proxy_temp_path " << P << "/proxy;\n"
         << "  fastcgi_temp_path " << P << "/fastcgi;\n  uwsgi_temp_path " << P << "/uwsgi;\n"
         << "  scgi_temp_path " << P << "/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << FPort << (FTls ? " ssl" : "") << ";\n    root " << Root << ";\n";
    if (FTls) Conf << "    ssl_certificate " << CertFile << ";\n    ssl_certificate_key " << KeyFile << ";\n";
    Conf << ServerLines << "  }\n}\n";
  }

  void Start() {
    const std::string Conf = (FPrefix / "nginx.conf").string(), Prefix = FPrefix.string() + "/";
    const char* Argv[] = {"nginx", "-p", Prefix.c_str(), "-c", Conf.c_str(), "-g", "daemon off;", nullptr};
    pid_t Pid = 0;
    if (::posix_spawn(&Pid, Binary().c_str(), nullptr, nullptr, const_cast<char**>(Argv), environ) != 0) return;
    // Ready when the port answers; gone when nginx exited (a port taken meanwhile).
    for (int I = 0; I < 100; ++I) {
      int Status = 0;
      if (::waitpid(Pid, &Status, WNOHANG) == Pid) return;
      if (PortAnswers()) {
        FPid = Pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }

  bool PortAnswers() const {
    const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(static_cast<uint16_t>(FPort));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
    ::close(Fd);
    return Ok;
  }

  bool FTls = false;
  std::filesystem::path FPrefix;
  int FPort = 0;
  pid_t FPid = 0;
};

#endif
