#pragma once
// A loopback HTTP server for timeout tests: it accepts every connection and
// answers only a request for MiniVer.OrvoVer, with the bytes it was given;
// every other request (and that one too, when no bytes were given) stays
// without an answer until the server goes.
#include "tests/LoopbackSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class THangingServer {
public:
  explicit THangingServer(std::string Package = "") : FPackage(std::move(Package)) {
    FListen = BindLoopback(true, FPort);
    FThread = std::thread([this] { Loop(); });
  }
  ~THangingServer() {
    FStop = true;
    FThread.join();
    for (const int Fd : FHeld) ::close(Fd);
    ::close(FListen);
  }
  THangingServer(const THangingServer&) = delete;
  THangingServer& operator=(const THangingServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }

private:
  void Loop() {
    while (!FStop) {
      pollfd Wait{FListen, POLLIN, 0};
      if (::poll(&Wait, 1, 50) <= 0) continue;
      const int Fd = ::accept(FListen, nullptr, nullptr);
      if (Fd < 0) continue;
      std::string Request(4096, '\0');
      pollfd Read{Fd, POLLIN, 0};
      const ssize_t Got = ::poll(&Read, 1, 1000) > 0 ? ::recv(Fd, Request.data(), Request.size(), 0) : 0;
      Request.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
      if (!FPackage.empty() && Request.find("/MiniVer.OrvoVer ") != std::string::npos) {
        const std::string Answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(FPackage.size()) +
                                   "\r\nConnection: close\r\n\r\n" + FPackage;
        ::send(Fd, Answer.data(), Answer.size(), MSG_NOSIGNAL);
        ::close(Fd);
      } else {
        FHeld.push_back(Fd);
      }
    }
  }

  std::string FPackage;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::vector<int> FHeld;
  std::thread FThread;
};
