#pragma once
// The log writer: one thread that, every interval (3 seconds) and once more
// when it stops, appends the queued lines of every registered logger to that
// logger's file. It owns the default logger; other loggers register and
// unregister themselves and stay owned by their creators.
#include "support/Logger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

class TLoggerThread {
public:
  // Creates the default logger (folder ALogPath, no prefix) and starts the thread.
  explicit TLoggerThread(std::string_view ALogPath,
                         std::chrono::milliseconds AInterval = std::chrono::milliseconds(3000));
  // Wakes the thread for a last pass and waits for it to end; then detaches
  // every registered logger, closing its file, and frees the default logger.
  ~TLoggerThread();
  TLoggerThread(const TLoggerThread&) = delete;
  TLoggerThread& operator=(const TLoggerThread&) = delete;

  TLogger& Default() { return *FDefault; }
  // One pass over the registered loggers in registration order; any thread may
  // run it (passes never overlap).
  void FlushAllLoggers();

private:
  friend class TLogger;
  void Register(TLogger* ALogger);
  void Unregister(TLogger* ALogger);
  void Execute();
  // Waits until the event is set or the interval has passed; resets the event.
  void WaitForEvent();
  void SetEvent();

  const std::chrono::milliseconds FInterval;
  std::mutex FLogsLock;
  std::vector<TLogger*> FLogs;
  std::mutex FEventLock;
  std::condition_variable FEventSignal;
  bool FEventSet = false;
  std::atomic<bool> FTerminated{false};
  std::unique_ptr<TLogger> FDefault;
  std::thread FThread;
};

// The process's writer: set by StartLogging, null before it and after StopLogging.
extern std::atomic<TLoggerThread*> LoggerThread;

// Guards the tie between loggers and writers: held while a logger registers
// or unregisters itself, while a writer detaches its loggers, and while
// StopLogging takes the writer away, so no logger reaches a freed writer.
std::mutex& WriterLifetimeLock();

// A use of the process's writer by a class-level operation: while it lasts,
// StopLogging waits before freeing the writer it took away. Callers never
// wait for each other, and a stop never waits for callers that come later.
class TWriterUse {
public:
  TWriterUse();
  ~TWriterUse();
  TWriterUse(const TWriterUse&) = delete;
  TWriterUse& operator=(const TWriterUse&) = delete;
  // The running writer, or null.
  TLoggerThread* Writer() const { return FWriter; }

private:
  TLoggerThread* FWriter;
};

// Program start-up: starts the writer with the default logger writing to
// ABaseFolder + "Log\" and deletes old logs there. Ignored while a writer runs.
void StartLogging(std::string_view ABaseFolder = ProgramFolder());
// Program end: clears LoggerThread, then stops the writer after its last pass.
void StopLogging();
