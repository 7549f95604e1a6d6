#include "cli/ConsoleServices.h"

#include <unistd.h>

#include <cstdio>

TConsoleServices::TConsoleServices(TBuildInputs Inputs, std::vector<std::string> List, std::ostream& Out,
                                   std::ostream& Err)
    : FInputs(std::move(Inputs)), FList(std::move(List)), FOut(Out), FErr(Err), FShowProgress(::isatty(2) == 1) {}

TConsoleServices::~TConsoleServices() { EndProgressLine(); }

void TConsoleServices::EndProgressLine() {
  if (!FProgressShown) return;
  FErr << "\r\033[K" << std::flush;
  FProgressShown = false;
}

void TConsoleServices::AppendLogLine(const std::string& Text) {
  EndProgressLine();
  FOut << Text << '\n' << std::flush;
}

void TConsoleServices::ShowMessage(const std::string& Text) { AppendLogLine(Text); }

void TConsoleServices::ShowErrorMessage(const std::string& Text) {
  EndProgressLine();
  FErr << Text << '\n' << std::flush;
}

void TConsoleServices::ProgressChanged(TProgressBarKind Bar, int Done, int Total) {
  const int Which = Bar == TProgressBarKind::pbTotal ? 0 : 1;
  FBars[Which][0] = Done;
  FBars[Which][1] = Total;
  if (!FShowProgress) return;
  char Line[128];
  const auto Percent = [](int D, int T) { return T > 0 ? D * 100 / T : 0; };
  std::snprintf(Line, sizeof Line, "\r\033[Kbuild %d/%d %d%%  files %d/%d %d%%", FBars[0][0], FBars[0][1],
                Percent(FBars[0][0], FBars[0][1]), FBars[1][0], FBars[1][1], Percent(FBars[1][0], FBars[1][1]));
  FErr << Line << std::flush;
  FProgressShown = true;
}

std::vector<std::string> TConsoleServices::ChooseFiles(const std::string&, const std::string&) { return FChosen; }
