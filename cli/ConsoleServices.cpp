/*
 * Sends log lines and message boxes to the output stream, and errors and one self-overwriting
 * progress line to the error stream. ProgressChanged and WorkProgress record bar counts and byte
 * totals and redraw through ShowProgress. ShowProgress draws only when the error stream is a
 * terminal. Every text write first calls EndProgressLine, so text never lands in the middle of a
 * drawn bar. A TConsoleStop sets up an interrupt handler that raises a shared flag, and
 * ProcessMessages turns that flag into EOrvoAbort.
 */
#include "cli/ConsoleServices.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <atomic>
#include <cstdio>

namespace {

// Set by OnInterrupt and read by ProcessMessages. Each TConsoleStop clears it when it starts and
// when it ends, so one Ctrl-C counts only within one stop scope.
std::atomic<bool> StopRequested{false};

void OnInterrupt() { StopRequested = true; }

// "12.3 MiB"
std::string Mebibytes(int64_t Bytes) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.1f MiB", static_cast<double>(Bytes) / 1048576.0);
  return Text;
}

// "1:05" or "1:02:05"
std::string Clock(int64_t Seconds) {
  char Text[32];
  // 3725 seconds gives "1:02:05". 65 seconds gives "1:05", with the minutes unpadded below an
  // hour.
  if (Seconds >= 3600)
    std::snprintf(Text, sizeof Text, "%lld:%02lld:%02lld", static_cast<long long>(Seconds / 3600),
                  static_cast<long long>(Seconds / 60 % 60), static_cast<long long>(Seconds % 60));
  else
    std::snprintf(Text, sizeof Text, "%lld:%02lld", static_cast<long long>(Seconds / 60),
                  static_cast<long long>(Seconds % 60));
  return Text;
}

}  // namespace

TConsoleStop::TConsoleStop() {
  // Cleared before the handler goes in, so a request left over from an earlier scope cannot abort
  // the new one at once.
  StopRequested = false;
  SetInterruptHandler(OnInterrupt);
}

TConsoleStop::~TConsoleStop() {
  SetInterruptHandler(nullptr);
  StopRequested = false;
}

TConsoleServices::TConsoleServices(TBuildInputs Inputs, std::vector<std::string> List, std::ostream& Out,
                                   std::ostream& Err)
    : FInputs(std::move(Inputs)), FList(std::move(List)), FOut(Out), FErr(Err), FShowProgress(ErrorOutputIsTerminal()) {}

TConsoleServices::~TConsoleServices() { EndProgressLine(); }

void TConsoleServices::EndProgressLine() {
  if (!FProgressShown) return;
  // A carriage return followed by erase-to-end-of-line wipes the drawn bar, so the next text
  // starts at column zero.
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

void TConsoleServices::ProcessMessages() {
  if (StopRequested) throw EOrvoAbort();
}

void TConsoleServices::ProgressChanged(TProgressBarKind Bar, int Done, int Total) {
  // pbTotal fills row 0 and any other bar fills row 1. Each row holds done, then total.
  const int Which = Bar == TProgressBarKind::pbTotal ? 0 : 1;
  FBars[Which][0] = Done;
  FBars[Which][1] = Total;
  ShowProgress();
}

void TConsoleServices::WorkProgress(int64_t Done, int64_t Total) {
  const TClock::time_point Now = TClock::now();
  // A zero count or a changed total means new work, so the rate clock restarts.
  if (Done == 0 || Total != FBytesTotal) FBytesStart = Now;
  FBytesDone = Done;
  FBytesTotal = Total;
  // Often enough to move, seldom enough not to flood the terminal.
  if (Done == 0 || Done == Total || Now - FLastShown >= std::chrono::milliseconds(200)) ShowProgress();
}

std::string TConsoleServices::ProgressLine() const {
  // Integer percent in 64 bits, and 0 for a zero total. For example, 3 of 8 gives 37.
  const auto Percent = [](int64_t D, int64_t T) { return T > 0 ? D * 100 / T : 0; };
  char Line[256];
  std::snprintf(Line, sizeof Line, "build %d/%d %lld%%  files %d/%d %lld%%", FBars[0][0], FBars[0][1],
                static_cast<long long>(Percent(FBars[0][0], FBars[0][1])), FBars[1][0], FBars[1][1],
                static_cast<long long>(Percent(FBars[1][0], FBars[1][1])));
  std::string Text = Line;
  if (FBytesTotal > 0) {
    Text += "  " + Mebibytes(FBytesDone) + " of " + Mebibytes(FBytesTotal);
    const double Seconds = std::chrono::duration<double>(TClock::now() - FBytesStart).count();
    // The rate waits for half a second and some bytes, which avoids a zero divisor. For example,
    // 30 MiB of 90 after 10 s gives 3.0 MiB/s, and 60/3 + 0.5 truncates to 20 s, shown as "0:20".
    if (Seconds >= 0.5 && FBytesDone > 0) {
      const double Rate = static_cast<double>(FBytesDone) / Seconds;
      Text += "  " + Mebibytes(static_cast<int64_t>(Rate)) + "/s  " +
              Clock(static_cast<int64_t>(static_cast<double>(FBytesTotal - FBytesDone) / Rate + 0.5)) + " left";
    }
  }
  return Text;
}

void TConsoleServices::ShowProgress() {
  if (!FShowProgress) return;
  FLastShown = TClock::now();
  FErr << "\r\033[K" << ProgressLine() << std::flush;
  FProgressShown = true;
}

// Both arguments are ignored. The answer is whatever SetChosenFiles stored, and it is empty until
// then.
std::vector<std::string> TConsoleServices::ChooseFiles(const std::string&, const std::string&) { return FChosen; }
