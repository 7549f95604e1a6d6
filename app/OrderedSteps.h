#pragma once
// Runs the steps of one category (one per list entry) side by side on a few
// worker threads, and shows what they report on the calling thread in list
// order: a step's lines appear once every earlier step has shown its own, so
// the log, the file bars and the outputs never depend on the number of
// workers. The byte progress is the sum of what the steps under way have
// reported so far: its readings follow the workers and their timing, and only
// the last one (every byte done) does not.
//
// Steps start largest first, so every worker stays busy to the end; one
// worker takes them in list order. Steps with the same key (entries that write
// the same output) run one after another in list order. When a step fails,
// its lines are shown, no step after it starts, the steps after it that are
// running stop at their next CheckStop, and its error leaves RunOrdered once
// the steps before it are shown; the lines of later steps are not shown. The
// caller's Pump runs while it waits and may raise (a stop request): then every
// running step stops at its next CheckStop. Whatever a stopped step writes is
// whole or absent. The workers are always joined before RunOrdered returns.
#include <cstdint>
#include <functional>
#include <string>

// What one step reports, written from its worker thread.
class TStepReport {
public:
  virtual ~TStepReport() = default;
  virtual void Line(const std::string& Text) = 0;
  // A message box about a failure, shown in its place among the lines.
  virtual void ErrorMessage(const std::string& Text) = 0;
  // Bytes of the step's work done since the last call.
  virtual void Progress(int64_t Bytes) = 0;
  // Raises EOrvoAbort once the run is being given up (a failure before this
  // step, or a stop): a step calls it between files it writes.
  virtual void CheckStop() = 0;
};

struct TOrderedSteps {
  std::size_t Count = 0;
  int Jobs = 1;
  std::function<int64_t(std::size_t)> Weight;      // start order: heaviest first
  std::function<std::string(std::size_t)> Key;     // same key: one after another
  std::function<bool(std::size_t)> Marker;         // no work, only its Begin and End
  std::function<void(std::size_t, TStepReport&)> Run;  // on a worker
  // On the calling thread:
  std::function<void(std::size_t)> Begin;  // before the step's first line
  std::function<void(const std::string&)> Line;
  std::function<void(const std::string&)> ErrorMessage;
  std::function<void(std::size_t)> End;   // after the step's last line, when it succeeded
  std::function<void(int64_t)> Progress;  // bytes done of all steps so far
  std::function<void()> Pump;             // while waiting; may raise
};

void RunOrdered(const TOrderedSteps& Steps);

// The number of workers when none is asked for: the machine's cores.
int DefaultJobs();
