#pragma once
// TCP sockets on 127.0.0.1 for the tests' own servers and for ports on which
// connections must be refused, the same on every system: TSocket is the
// system's socket (a descriptor, or Winsock's SOCKET), CloseSocket closes one,
// WaitReadable waits for one, and SendFlags keeps a send to a peer that went
// from raising SIGPIPE where there is one. Winsock is started once, before the
// first socket.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <string>

#ifdef _WIN32
using TSocket = SOCKET;
constexpr TSocket NoSocket = INVALID_SOCKET;
constexpr int SendFlags = 0;  // Windows has no SIGPIPE
constexpr int ShutBoth = SD_BOTH;
inline void CloseSocket(TSocket Socket) { ::closesocket(Socket); }
inline bool StartSockets() {
  static const bool Started = [] {
    WSADATA Data;
    return ::WSAStartup(MAKEWORD(2, 2), &Data) == 0;
  }();
  return Started;
}
#else
using TSocket = int;
constexpr TSocket NoSocket = -1;
constexpr int SendFlags = MSG_NOSIGNAL;
constexpr int ShutBoth = SHUT_RDWR;
inline void CloseSocket(TSocket Socket) { ::close(Socket); }
inline bool StartSockets() { return true; }
#endif

// True when Socket has something to read (or a connection to accept, or its
// peer closed) within Milliseconds.
inline bool WaitReadable(TSocket Socket, int Milliseconds) {
#ifdef _WIN32
  WSAPOLLFD Wait{Socket, POLLRDNORM, 0};
  return ::WSAPoll(&Wait, 1, Milliseconds) > 0;
#else
  pollfd Wait{Socket, POLLIN, 0};
  return ::poll(&Wait, 1, Milliseconds) > 0;
#endif
}

// Binds a new socket to a free loopback port (listening on it when Listen)
// and tells the port. Raises std::runtime_error when that fails.
inline TSocket BindLoopback(bool Listen, int& Port) {
  const TSocket Socket = StartSockets() ? ::socket(AF_INET, SOCK_STREAM, 0) : NoSocket;
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof Addr;
  if (Socket == NoSocket || ::bind(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 ||
      (Listen && ::listen(Socket, 16) != 0) || ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
    if (Socket != NoSocket) CloseSocket(Socket);
    throw std::runtime_error("cannot bind a loopback port");
  }
  Port = ntohs(Addr.sin_port);
  return Socket;
}

// A loopback port bound by this object and never listened on: a connection
// to it is refused for as long as the object lives, and no other program can
// take the port meanwhile.
class TClosedPort {
public:
  TClosedPort() { FSocket = BindLoopback(false, FPort); }
  ~TClosedPort() { CloseSocket(FSocket); }
  TClosedPort(const TClosedPort&) = delete;
  TClosedPort& operator=(const TClosedPort&) = delete;

  int Port() const { return FPort; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }

private:
  TSocket FSocket = NoSocket;
  int FPort = 0;
};
