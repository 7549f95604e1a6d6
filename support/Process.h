#pragma once
// Running another program and taking what it prints. Part of the platform layer.
#include <string>
#include <vector>

struct TProcessResult {
  int ExitCode = -1;  // -1 when the program could not be started or was killed
  std::string Out, Err;
};

// Runs Args[0] (looked up in PATH) with the rest as its arguments, its
// standard input empty, and waits for it to end.
TProcessResult RunProcess(const std::vector<std::string>& Args);
