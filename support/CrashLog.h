#pragma once
// The crash log ".\!OrvoExceptionLog.txt" in the current folder: one record per
// error that escaped an operator action, with the stack captured where the
// error was raised. Records are written whole under a process-wide lock, in
// the ANSI code page, lines ended by CR LF. Failures to write are dropped.
#include <exception>
#include <string>
#include <vector>

void WriteExceptionLog(const void* Sender, const std::exception& E, std::vector<std::string>* StackCopy = nullptr);
