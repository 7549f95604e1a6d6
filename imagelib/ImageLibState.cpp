/*
 * Holds the state all image libraries share: a byte counter kept atomic so any thread may add or
 * subtract, and two routines that stay empty until set.
 */
#include "imagelib/ImageLibState.h"

#include <atomic>

namespace {

std::atomic<uint64_t> MemSize{0};
TTraceSink TraceSink;
TFileAccessErrorHook FileAccessErrorHook;

}  // namespace

uint64_t ResourceMemSize() { return MemSize.load(); }

void AddMemSize(uint64_t Size) { MemSize += Size; }

void DecMemSize(uint64_t Size) { MemSize -= Size; }

void TraceMessage(const std::string& Text) {
  if (TraceSink) TraceSink(Text);
}

void SetTraceSink(TTraceSink Sink) { TraceSink = std::move(Sink); }

void SetFileAccessErrorHook(TFileAccessErrorHook Hook) { FileAccessErrorHook = std::move(Hook); }

// The message is built only when a hook is set.
void ReportFileAccessError(const std::string& FileName) {
  if (FileAccessErrorHook)
    FileAccessErrorHook("无法访问文件 : " + FileName + " 。该文件可能被其他程序占用 或者被禁止读取！");
}
