#pragma once
// A loopback HTTP server for timeout tests: it accepts every connection and
// answers only a request for MiniVer.OrvoVer, with the bytes it was given;
// every other request (and that one too, when no bytes were given) stays
// without an answer until the server goes.
#include "tests/LoopbackSocket.h"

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
    for (const TSocket Held : FHeld) CloseSocket(Held);
    CloseSocket(FListen);
  }
  THangingServer(const THangingServer&) = delete;
  THangingServer& operator=(const THangingServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }

private:
  void Loop() {
    while (!FStop) {
      if (!WaitReadable(FListen, 50)) continue;
      const TSocket Connection = ::accept(FListen, nullptr, nullptr);
      if (Connection == NoSocket) continue;
      std::string Request(4096, '\0');
      const int Got = WaitReadable(Connection, 1000)
                          ? static_cast<int>(::recv(Connection, Request.data(), static_cast<int>(Request.size()), 0))
                          : 0;
      Request.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
      if (!FPackage.empty() && Request.find("/MiniVer.OrvoVer ") != std::string::npos) {
        const std::string Answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(FPackage.size()) +
                                   "\r\nConnection: close\r\n\r\n" + FPackage;
        ::send(Connection, Answer.data(), static_cast<int>(Answer.size()), SendFlags);
        CloseSocket(Connection);
      } else {
        FHeld.push_back(Connection);
      }
    }
  }

  std::string FPackage;
  TSocket FListen = NoSocket;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::vector<TSocket> FHeld;
  std::thread FThread;
};
