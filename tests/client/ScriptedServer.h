#pragma once
// A loopback HTTP/1.1 server whose every answer a test scripts: the script
// gets each request's path, query and how many times that path was asked
// for, and answers with a status, headers and a body, which may be cut off
// (the connection closes) or stall (nothing more is sent until the server
// goes) half-way. Connections are kept open between requests. It counts the
// connections it accepted.
#include "tests/LoopbackSocket.h"

#include <zlib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TScriptedRequest {
  std::string Path;   // as sent, without the query
  std::string Query;  // after "?", empty when none
  int Count = 0;      // 1 for the first request of Path
};

struct TScriptedAnswer {
  enum TEnd { eWhole, eCutHalfway, eStallHalfway };
  int Status = 200;
  std::string Headers;  // extra header lines, each ending in "\r\n"
  std::string Body;
  TEnd End = eWhole;
};

// An answer of Status alone, with no body.
inline TScriptedAnswer StatusOnly(int Status) {
  TScriptedAnswer Answer;
  Answer.Status = Status;
  return Answer;
}

// The body compressed as gzip (Content-Encoding: gzip).
inline std::string GzipBytes(const std::string& Data) {
  z_stream Z{};
  deflateInit2(&Z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string Out(deflateBound(&Z, Data.size()) + 32, '\0');
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  Z.avail_in = static_cast<uInt>(Data.size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

class TScriptedServer {
public:
  using TScript = std::function<TScriptedAnswer(const TScriptedRequest&)>;

  explicit TScriptedServer(TScript Script) : FScript(std::move(Script)) {
    FListen = BindLoopback(true, FPort);
    FAccepter = std::thread([this] { AcceptLoop(); });
  }
  ~TScriptedServer() {
    FStop = true;
    FAccepter.join();
    {
      std::lock_guard<std::mutex> Guard(FLock);
      for (const TSocket Connection : FOpen) ::shutdown(Connection, ShutBoth);
    }
    for (std::thread& Thread : FConnections) Thread.join();
    CloseSocket(FListen);
  }
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }
  int Accepted() const { return FAccepted; }

private:
  void AcceptLoop() {
    while (!FStop) {
      if (!WaitReadable(FListen, 50)) continue;
      const TSocket Connection = ::accept(FListen, nullptr, nullptr);
      if (Connection == NoSocket) continue;
      ++FAccepted;
      std::lock_guard<std::mutex> Guard(FLock);
      FOpen.push_back(Connection);
      FConnections.emplace_back([this, Connection] { Serve(Connection); });
    }
  }

  // Answers the requests of one connection until the client closes it, an
  // answer ends it or the server goes.
  void Serve(TSocket Connection) {
    std::string In;
    char Buffer[4096];
    for (;;) {
      std::size_t End;
      while ((End = In.find("\r\n\r\n")) == std::string::npos) {
        const int Got = static_cast<int>(::recv(Connection, Buffer, sizeof Buffer, 0));
        if (Got <= 0) return Close(Connection);
        In.append(Buffer, static_cast<std::size_t>(Got));
      }
      const std::string Line = In.substr(0, In.find("\r\n"));
      In.erase(0, End + 4);
      const std::size_t From = Line.find(' '), To = Line.rfind(' ');
      std::string Target = From != std::string::npos && To > From ? Line.substr(From + 1, To - From - 1) : "/";
      TScriptedRequest Request;
      const std::size_t Query = Target.find('?');
      Request.Path = Target.substr(0, Query);
      if (Query != std::string::npos) Request.Query = Target.substr(Query + 1);
      {
        std::lock_guard<std::mutex> Guard(FLock);
        Request.Count = ++FCounts[Request.Path];
      }
      const TScriptedAnswer Answer = FScript(Request);
      const std::string Head = "HTTP/1.1 " + std::to_string(Answer.Status) + " Scripted\r\nContent-Length: " +
                               std::to_string(Answer.Body.size()) + "\r\n" + Answer.Headers + "\r\n";
      const std::size_t Sent = Answer.End == TScriptedAnswer::eWhole ? Answer.Body.size() : Answer.Body.size() / 2;
      const std::string Out = Head + Answer.Body.substr(0, Sent);
      if (::send(Connection, Out.data(), static_cast<int>(Out.size()), SendFlags) != static_cast<int>(Out.size()))
        return Close(Connection);
      if (Answer.End == TScriptedAnswer::eCutHalfway) return Close(Connection);
      if (Answer.End == TScriptedAnswer::eStallHalfway) {
        while (!FStop && ::recv(Connection, Buffer, sizeof Buffer, 0) > 0) {
        }
        return Close(Connection);
      }
    }
  }

  void Close(TSocket Connection) {
    std::lock_guard<std::mutex> Guard(FLock);
    std::erase(FOpen, Connection);
    CloseSocket(Connection);
  }

  TScript FScript;
  TSocket FListen = NoSocket;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAccepted{0};
  std::mutex FLock;
  std::map<std::string, int> FCounts;
  std::vector<TSocket> FOpen;
  std::vector<std::thread> FConnections;
  std::thread FAccepter;
};
