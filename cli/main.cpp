/*
 * Prepares the console and returns the status of RunMicrores run on the program's arguments with
 * the standard streams.
 */
#include "cli/Commands.h"
#include "support/Platform.h"

#include <iostream>

int main(int Argc, char** Argv) {
  std::ios::sync_with_stdio(false);
  PrepareConsole();
  const std::vector<std::string> Args = ProgramArguments(Argc, Argv);
  const int Status = RunMicrores(Args, std::cout, std::cerr);
  std::cout.flush();
  return Status;
}
