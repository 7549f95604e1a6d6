/*
 * Runs the process's log writer and manages the global handle to it. The thread in Execute wakes
 * on the event or after each interval and has FlushAllLoggers write every registered logger's
 * queue under FLogsLock. The destructor asks for a last pass, joins the thread, then detaches the
 * remaining loggers. StartLogging publishes a new writer in LoggerThread. StopLogging takes it
 * away under WriterLifetimeLock, waits until WriterUsers reaches zero, and only then deletes it.
 */
#include "support/LoggerThread.h"

#include "support/OldLogs.h"

#include <algorithm>

std::atomic<TLoggerThread*> LoggerThread{nullptr};

namespace {

std::atomic<int> WriterUsers{0};

}  // namespace

std::mutex& WriterLifetimeLock() {
  static std::mutex Lock;
  return Lock;
}

TWriterUse::TWriterUse() {
  ++WriterUsers;
  // The count goes up before the load. So a use that sees the writer is already counted when
  // StopLogging, after its exchange, starts polling WriterUsers.
  FWriter = LoggerThread.load();
}

TWriterUse::~TWriterUse() { --WriterUsers; }

TLoggerThread::TLoggerThread(std::string_view ALogPath, std::chrono::milliseconds AInterval)
    : FInterval(AInterval), FDefault(std::make_unique<TLogger>(ALogPath, "", this)), FThread([this] { Execute(); }) {}

TLoggerThread::~TLoggerThread() {
  FTerminated = true;
  SetEvent();
  FThread.join();
  {
    // The lifetime lock is taken before FLogsLock, in the same order as a TLogger destructor that
    // unregisters. A logger either unregisters first or later finds FThread already null.
    std::lock_guard<std::mutex> Lifetime(WriterLifetimeLock());
    std::lock_guard<std::mutex> Guard(FLogsLock);
    for (TLogger* Logger : FLogs) Logger->Detach();
    FLogs.clear();
  }
  // The default logger was detached above, so its destructor only writes its own leftover lines.
  FDefault.reset();
}

void TLoggerThread::Execute() {
  for (;;) {
    WaitForEvent();
    // Read before the pass: every line logged before the stop request is in it.
    const bool Last = FTerminated;
    FlushAllLoggers();
    if (Last) break;
  }
}

void TLoggerThread::FlushAllLoggers() {
  std::lock_guard<std::mutex> Guard(FLogsLock);
  for (TLogger* Logger : FLogs) Logger->FlushQueue();
}

void TLoggerThread::Register(TLogger* ALogger) {
  std::lock_guard<std::mutex> Guard(FLogsLock);
  FLogs.push_back(ALogger);
}

void TLoggerThread::Unregister(TLogger* ALogger) {
  std::lock_guard<std::mutex> Guard(FLogsLock);
  FLogs.erase(std::remove(FLogs.begin(), FLogs.end(), ALogger), FLogs.end());
}

void TLoggerThread::WaitForEvent() {
  std::unique_lock<std::mutex> Guard(FEventLock);
  // The predicate covers a SetEvent that came before the wait, and spurious wake-ups.
  FEventSignal.wait_for(Guard, FInterval, [this] { return FEventSet; });
  FEventSet = false;
}

void TLoggerThread::SetEvent() {
  std::lock_guard<std::mutex> Guard(FEventLock);
  FEventSet = true;
  FEventSignal.notify_one();
}

void StartLogging(std::string_view ABaseFolder) {
  if (LoggerThread.load() != nullptr) return;
  // For example, "C:\App" gives "C:\App\Log\", and an empty folder gives the relative "Log\".
  const std::string LogPath = (ABaseFolder.empty() ? std::string() : IncludeTrailingBackslash(ABaseFolder)) + "Log\\";
  LoggerThread = new TLoggerThread(LogPath);
  DeleteOldLogs(LogPath);
}

void StopLogging() {
  TLoggerThread* Thread = nullptr;
  {
    std::lock_guard<std::mutex> Lifetime(WriterLifetimeLock());
    Thread = LoggerThread.exchange(nullptr);
  }
  // A use that began before the exchange may still hold the writer; uses
  // that begin after it find none.
  while (WriterUsers.load() != 0) std::this_thread::yield();
  // The destructor runs the final pass, which writes lines logged before the exchange.
  delete Thread;
}
