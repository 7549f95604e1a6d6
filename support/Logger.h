#pragma once
// Diagnostic lines written to dated UTF-16LE files without making the caller
// wait for the disk. A TLogger stamps each line with the local time and a level
// tag, hands it to an optional callback and queues it; the writer thread
// (support/LoggerThread.h) appends the queued lines to the logger's file. The
// file is created, with its byte-order mark, only when the first line reaches
// it, and is held open until the logger is freed. File errors drop lines; they
// never reach the caller.
#include "support/Streams.h"
#include "support/Platform.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum TLogLevel : uint8_t { llMessage, llFatal, llError, llWarning, llDebug };

// Receives each line with time stamp and tag but without line end, on the
// thread that logged it.
using TLogEvent = void (*)(const std::string& AMsg, TLogLevel ALevel);

class TLoggerThread;

class TLogger {
public:
  // Files go to APath (created if missing) named APrefixFileName + creation
  // time + "_PID" + tick count + ".log". The first form registers with the
  // process's writer (LoggerThread) when it runs; the second with AThread
  // (none when null).
  TLogger(std::string_view APath, std::string_view APrefixFileName);
  TLogger(std::string_view APath, std::string_view APrefixFileName, TLoggerThread* AThread);
  // Unregisters, writes the lines no writer pass has taken yet, closes the file.
  ~TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Formats, calls back and queues one line; safe from any thread.
  void Log(std::string_view AMsg, TLogLevel ALevel);
  void SetCallBack(TLogEvent cb) { FCallBack = cb; }

  // The default logger of the running writer; ignored while none runs.
  static void AddLog(std::string_view AMsg, TLogLevel ALevel);
  static void LogInfo(std::string_view AMsg) { AddLog(AMsg, llMessage); }
  static void LogError(std::string_view AMsg) { AddLog(AMsg, llError); }
  static void LogWarning(std::string_view AMsg) { AddLog(AMsg, llWarning); }
  static void LogDebug(std::string_view AMsg) { AddLog(AMsg, llDebug); }
  static void SetLogCallBack(TLogEvent cb);

private:
  friend class TLoggerThread;
  // Writer side: appends the queued lines to the file. Runs on one thread at a
  // time (the writer's pass, or the destructor once unregistered).
  void FlushQueue();
  void OpenLogFile();
  std::string BuildLogFileName() const;
  // Forgets the writer at its shutdown and closes the file.
  void Detach();

  TLocalTime FLogDate;
  std::string FPrefixFileName;
  std::string FPath;
  std::string FLogFile;
  std::mutex FLogsLock;
  std::vector<std::string> FLogs;  // finished lines as UTF-16LE bytes
  std::vector<std::string> FList;
  std::unique_ptr<TFileStream> FLogFileStream;
  std::atomic<TLogEvent> FCallBack{nullptr};
  TLoggerThread* FThread = nullptr;  // guarded by WriterLifetimeLock()
};
