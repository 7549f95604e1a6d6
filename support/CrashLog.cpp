/*
 * Appends one crash record per call. The stack comes from the EOrvoError itself when the error is
 * one, and otherwise from the logger's own caller at logging time. The lock keeps records from
 * different threads from interleaving.
 */
#include "support/CrashLog.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex CrashLogLock;
const char* const CrashLogName = ".\\!OrvoExceptionLog.txt";

}  // namespace

void WriteExceptionLog(const void* /*Sender*/, const std::exception& E, std::vector<std::string>* StackCopy) {
  std::lock_guard<std::mutex> Guard(CrashLogLock);
  const auto* Own = dynamic_cast<const EOrvoError*>(&E);
  const std::vector<std::string> Stack = Own != nullptr ? Own->StackLines() : CurrentStackLines();

  std::string Record;
  Record += "===Start,Time  " + DateTimeText(NowLocal()) + "==========\r\n";
  Record += std::string("Exception Message:") + E.what() + "\r\n";
  Record += "--------------------------\r\n";
  Record += "Stack list:\r\n";
  for (const std::string& Line : Stack) Record += Line + "\r\n";

  std::FILE* File = std::fopen(NativePath(CrashLogName).c_str(), "ab");
  // When the log cannot be opened, nothing is written and StackCopy is left untouched.
  if (File == nullptr) return;
  if (StackCopy != nullptr) *StackCopy = Stack;
  const std::string Bytes = Utf8ToAnsi(Record);
  std::fwrite(Bytes.data(), 1, Bytes.size(), File);
  std::fclose(File);
}
