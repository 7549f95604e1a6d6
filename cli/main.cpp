#include "cli/Commands.h"

#include <iostream>

int main(int Argc, char** Argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> Args(Argv + 1, Argv + Argc);
  const int Status = RunMicrores(Args, std::cout, std::cerr);
  std::cout.flush();
  return Status;
}
