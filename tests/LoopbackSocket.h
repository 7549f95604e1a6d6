#pragma once
// A TCP socket on a free port of 127.0.0.1, for the tests' own servers and for
// ports on which connections must be refused.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// Binds a new socket to a free loopback port (listening on it when Listen)
// and tells the port. Raises std::runtime_error when that fails.
inline int BindLoopback(bool Listen, int& Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof Addr;
  if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 ||
      (Listen && ::listen(Fd, 16) != 0) || ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
    if (Fd >= 0) ::close(Fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  Port = ntohs(Addr.sin_port);
  return Fd;
}
