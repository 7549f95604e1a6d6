#include "support/Logger.h"

#include "support/EOrvoError.h"
#include "support/LoggerThread.h"
#include "support/TextUtil.h"

#include <cstdio>

namespace {

const char* const LevelTags[] = {"[I] ", "[F] ", "[E]", "[W] ", "[D] "};

std::string LevelTag(TLogLevel ALevel) {
  return ALevel < std::size(LevelTags) ? LevelTags[ALevel] : "";
}

// "[yy-mm-dd hh:mm:ss]"
std::string TimeStamp(const TLocalTime& T) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "[%02d-%02d-%02d %02d:%02d:%02d]", T.Year % 100, T.Month, T.Day, T.Hour,
                T.Minute, T.Second);
  return Text;
}

// A stream on an existing log file, which is first created holding only the
// byte-order mark when missing. Raises EOrvoError when the file cannot be
// created or another writer holds it.
std::unique_ptr<TFileStream> OpenForAppend(const std::string& FileName) {
  if (!FileExists(FileName)) WriteFileAtomic(FileName, "\xFF\xFE");
  return std::make_unique<TFileStream>(FileName, TFileMode::fmOpenWriteDenyWrite);
}

}  // namespace

TLogger::TLogger(std::string_view APath, std::string_view APrefixFileName) : TLogger(APath, APrefixFileName, nullptr) {
  std::lock_guard<std::mutex> Lifetime(WriterLifetimeLock());
  if (TLoggerThread* Thread = LoggerThread.load()) {
    Thread->Register(this);
    FThread = Thread;
  }
}

TLogger::TLogger(std::string_view APath, std::string_view APrefixFileName, TLoggerThread* AThread)
    : FLogDate(NowLocal()),
      FPrefixFileName(APrefixFileName),
      FPath(APath.empty() ? std::string() : IncludeTrailingBackslash(APath)) {
  try {
    if (!FPath.empty()) ForceDirectories(FPath);
  } catch (const EOrvoError&) {
    // Every line of this logger will be dropped when it cannot be written.
  }
  FLogFile = BuildLogFileName();
  if (AThread != nullptr) {
    std::lock_guard<std::mutex> Lifetime(WriterLifetimeLock());
    AThread->Register(this);
    FThread = AThread;
  }
}

TLogger::~TLogger() {
  {
    std::lock_guard<std::mutex> Lifetime(WriterLifetimeLock());
    if (FThread != nullptr) FThread->Unregister(this);
    FThread = nullptr;
  }
  FlushQueue();
}

void TLogger::Log(std::string_view AMsg, TLogLevel ALevel) {
  std::string Line = TimeStamp(NowLocal()) + LevelTag(ALevel);
  Line += AMsg;
  if (const TLogEvent CallBack = FCallBack.load()) CallBack(Line, ALevel);
  Line += "\r\n";
  std::string Entry = Utf8ToUtf16LEBytes(Line);
  std::lock_guard<std::mutex> Guard(FLogsLock);
  FLogs.push_back(std::move(Entry));
}

std::string TLogger::BuildLogFileName() const {
  char Stamp[64];
  std::snprintf(Stamp, sizeof Stamp, "%04d-%02d-%02d_%02d_%02d_%02d_PID%u.log", FLogDate.Year, FLogDate.Month,
                FLogDate.Day, FLogDate.Hour, FLogDate.Minute, FLogDate.Second, GetTickCount32());
  return FPath + FPrefixFileName + Stamp;
}

void TLogger::OpenLogFile() {
  try {
    FLogFileStream = OpenForAppend(FLogFile);
    return;
  } catch (const EOrvoError&) {
    // Held by another writer or not creatable: go on under a fresh name.
  }
  FLogDate = NowLocal();
  FLogFile = BuildLogFileName();
  FLogFileStream = OpenForAppend(FLogFile);
}

void TLogger::FlushQueue() {
  {
    std::lock_guard<std::mutex> Guard(FLogsLock);
    FList.swap(FLogs);
  }
  for (const std::string& Entry : FList) {
    try {
      if (FLogFileStream == nullptr) OpenLogFile();
      FLogFileStream->Seek(0, TSeekOrigin::soEnd);
      FLogFileStream->WriteBuffer(Entry);
    } catch (...) {
      // The line is dropped; the next one tries again.
    }
  }
  FList.clear();
}

void TLogger::Detach() {
  FThread = nullptr;
  FLogFileStream.reset();
}

void TLogger::AddLog(std::string_view AMsg, TLogLevel ALevel) {
  const TWriterUse Use;
  if (TLoggerThread* Thread = Use.Writer()) Thread->Default().Log(AMsg, ALevel);
}

void TLogger::SetLogCallBack(TLogEvent cb) {
  const TWriterUse Use;
  if (TLoggerThread* Thread = Use.Writer()) Thread->Default().SetCallBack(cb);
}
