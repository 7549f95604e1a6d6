#pragma once
// A loopback TCP proxy that stands for a slow line between a client and a
// server: every connection's first byte from the server reaches the client
// Latency after it came, and all bytes from the server share one line of
// BitsPerSecond. Bytes towards the server pass at once. It tells how many
// connections it accepted, how many bytes it delivered and when the first
// connection came and the last byte left.
#include "tests/LoopbackSocket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TShapingProxy {
public:
  using TClock = std::chrono::steady_clock;

  TShapingProxy(int ServerPort, std::chrono::milliseconds Latency, double BitsPerSecond)
      : FServerPort(ServerPort), FLatency(Latency), FBitsPerSecond(BitsPerSecond) {
    FListen = BindLoopback(true, FPort);
    FAccepter = std::thread([this] { AcceptLoop(); });
  }
  ~TShapingProxy() {
    FStop = true;
    FAccepter.join();
    {
      std::lock_guard<std::mutex> Guard(FLock);
      for (const int Fd : FSockets) ::shutdown(Fd, SHUT_RDWR);
    }
    for (std::thread& Thread : FRelays) Thread.join();
    for (const int Fd : FSockets) ::close(Fd);
    ::close(FListen);
  }
  TShapingProxy(const TShapingProxy&) = delete;
  TShapingProxy& operator=(const TShapingProxy&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }
  int Connections() const { return FConnections; }
  int64_t BytesDelivered() const { return FDelivered; }
  // From the first connection to the last byte delivered.
  double BusySeconds() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FConnections == 0 ? 0.0 : std::chrono::duration<double>(FLastByte - FFirstConnection).count();
  }

private:
  void AcceptLoop() {
    while (!FStop) {
      pollfd Wait{FListen, POLLIN, 0};
      if (::poll(&Wait, 1, 20) <= 0) continue;
      const int Client = ::accept(FListen, nullptr, nullptr);
      if (Client < 0) continue;
      const int Server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in Addr{};
      Addr.sin_family = AF_INET;
      Addr.sin_port = htons(static_cast<uint16_t>(FServerPort));
      Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(Server, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
        ::close(Client);
        ::close(Server);
        continue;
      }
      std::lock_guard<std::mutex> Guard(FLock);
      if (FConnections++ == 0) FFirstConnection = TClock::now();
      FSockets.push_back(Client);
      FSockets.push_back(Server);
      FRelays.emplace_back([this, Client, Server] { Relay(Client, Server, false); });
      FRelays.emplace_back([this, Client, Server] { Relay(Server, Client, true); });
    }
  }

  // Copies From to To until From ends; bytes from the server go over the line.
  void Relay(int From, int To, bool FromServer) {
    std::vector<char> Buffer(8192);
    bool First = true;
    for (;;) {
      const ssize_t Got = ::recv(From, Buffer.data(), Buffer.size(), 0);
      if (Got <= 0) break;
      if (FromServer) {
        if (First) std::this_thread::sleep_for(FLatency);
        First = false;
        std::this_thread::sleep_until(Reserve(static_cast<std::size_t>(Got)));
      }
      if (::send(To, Buffer.data(), static_cast<std::size_t>(Got), MSG_NOSIGNAL) != Got) break;
      if (FromServer) {
        FDelivered += Got;
        std::lock_guard<std::mutex> Guard(FLock);
        FLastByte = TClock::now();
      }
    }
    ::shutdown(To, SHUT_WR);
  }

  // The time at which Bytes have passed the shared line, queued after every
  // byte reserved before them.
  TClock::time_point Reserve(std::size_t Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    const auto Start = std::max(TClock::now(), FLineFree);
    FLineFree = Start + std::chrono::duration_cast<TClock::duration>(
                            std::chrono::duration<double>(static_cast<double>(Bytes) * 8 / FBitsPerSecond));
    return FLineFree;
  }

  const int FServerPort;
  const std::chrono::milliseconds FLatency;
  const double FBitsPerSecond;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::atomic<int64_t> FDelivered{0};
  mutable std::mutex FLock;
  TClock::time_point FLineFree{}, FFirstConnection{}, FLastByte{};
  std::vector<int> FSockets;
  std::vector<std::thread> FRelays;
  std::thread FAccepter;
};
