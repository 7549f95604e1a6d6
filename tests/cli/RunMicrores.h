#pragma once
// One call of the microres program in this process, with what it printed.
#include "cli/Commands.h"

#include <sstream>
#include <string>
#include <vector>

struct TRun {
  int Status;
  std::string Out, Err;
};

inline TRun Microres(const std::vector<std::string>& Args) {
  std::ostringstream Out, Err;
  const int Status = RunMicrores(Args, Out, Err);
  return {Status, Out.str(), Err.str()};
}
