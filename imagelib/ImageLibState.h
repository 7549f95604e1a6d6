#pragma once
// State shared by all image libraries of the process: the count of bytes held
// by texture-cache entries and slot arrays, the routine that receives the
// libraries' diagnostic texts, and the hook told about files that cannot be
// opened. Both routines are empty by default (texts are dropped).
#include <cstdint>
#include <functional>
#include <string>

uint64_t ResourceMemSize();
void AddMemSize(uint64_t Size);
void DecMemSize(uint64_t Size);

// Hands a diagnostic text to the trace sink (dropped when none is set).
void TraceMessage(const std::string& Text);
using TTraceSink = std::function<void(const std::string& Text)>;
void SetTraceSink(TTraceSink Sink);

// Receives "无法访问文件 : <name> 。该文件可能被其他程序占用 或者被禁止读取！" when a
// library file exists but cannot be opened.
using TFileAccessErrorHook = std::function<void(const std::string& Text)>;
void SetFileAccessErrorHook(TFileAccessErrorHook Hook);
void ReportFileAccessError(const std::string& FileName);
