#include "app/OrderedSteps.h"

#include "support/EOrvoError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <exception>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TItem {
  bool IsError;
  std::string Text;
};

struct TSlot {
  std::vector<TItem> Items;
  bool Done = false;
  std::exception_ptr Error;
  std::size_t Next = SIZE_MAX;  // the step with the same key that waits for this one
};

class TRun {
public:
  explicit TRun(const TOrderedSteps& Steps) : S(Steps), FSlots(Steps.Count), FByWeight(Steps.Jobs > 1 && Steps.Weight) {
    std::map<std::string, std::size_t> LastOfKey;
    FLeft = S.Count;
    for (std::size_t I = 0; I < S.Count; ++I) {
      if (S.Marker && S.Marker(I)) {
        FSlots[I].Done = true;
        --FLeft;
        continue;
      }
      const std::string Key = S.Key ? S.Key(I) : std::string();
      bool Waits = false;
      if (!Key.empty()) {
        auto [It, New] = LastOfKey.try_emplace(Key, I);
        if (!New) {
          FSlots[It->second].Next = I;
          It->second = I;
          Waits = true;
        }
      }
      if (!Waits) FReady.emplace(FByWeight ? S.Weight(I) : 0, -static_cast<int64_t>(I));
    }
  }

  // Starts the workers. Once the run exists, its end stops and joins every
  // worker started, also when a later one cannot start.
  void Start() {
    const int Workers = static_cast<int>(std::min<std::size_t>(std::max(S.Jobs, 1), S.Count));
    FWorkers.reserve(static_cast<std::size_t>(Workers));
    for (int W = 0; W < Workers; ++W) FWorkers.emplace_back([this](std::stop_token Stop) { Work(Stop); });
  }

  // Running steps stop at their next CheckStop; waiting workers wake and leave.
  ~TRun() {
    {
      std::lock_guard<std::mutex> Lock(FLock);
      FStopping = true;
    }
    FWorkCv.notify_all();
    for (std::jthread& T : FWorkers) T.request_stop();
  }

  void Show() {
    for (std::size_t Head = 0; Head < S.Count; ++Head) {
      if (S.Begin) S.Begin(Head);
      std::size_t Shown = 0;
      for (;;) {
        std::vector<TItem> New;
        bool Done;
        {
          std::unique_lock<std::mutex> Lock(FLock);
          TSlot& Slot = FSlots[Head];
          if (Shown == Slot.Items.size() && !Slot.Done)
            FHeadCv.wait_for(Lock, std::chrono::milliseconds(100));
          New.assign(Slot.Items.begin() + static_cast<std::ptrdiff_t>(Shown), Slot.Items.end());
          Shown = Slot.Items.size();
          Done = Slot.Done;
        }
        for (const TItem& Item : New) {
          const auto& Show = Item.IsError ? S.ErrorMessage : S.Line;
          if (Show) Show(Item.Text);
        }
        if (S.Progress) S.Progress(FBytes.load());
        if (Done) break;
        if (S.Pump) S.Pump();
      }
      if (FSlots[Head].Error) std::rethrow_exception(FSlots[Head].Error);
      if (S.End) S.End(Head);
    }
  }

private:
  class TReport : public TStepReport {
  public:
    TReport(TRun& Run, std::size_t Index, std::stop_token Stop) : R(Run), I(Index), FStop(std::move(Stop)) {}
    void Line(const std::string& Text) override { Add({false, Text}); }
    void ErrorMessage(const std::string& Text) override { Add({true, Text}); }
    void Progress(int64_t Bytes) override { R.FBytes += Bytes; }
    // A step after a failed one is never shown: it ends at once.
    void CheckStop() override {
      if (FStop.stop_requested() || R.FFailedAt.load() < I) throw EOrvoAbort();
    }

  private:
    void Add(TItem Item) {
      {
        std::lock_guard<std::mutex> Lock(R.FLock);
        R.FSlots[I].Items.push_back(std::move(Item));
      }
      R.FHeadCv.notify_all();
    }
    TRun& R;
    std::size_t I;
    std::stop_token FStop;
  };

  void Work(const std::stop_token& Stop) {
    for (;;) {
      std::size_t I;
      {
        std::unique_lock<std::mutex> Lock(FLock);
        FWorkCv.wait(Lock, [this] { return FStopping || FLeft == 0 || !FReady.empty(); });
        if (FStopping || FLeft == 0) return;
        I = static_cast<std::size_t>(-FReady.top().second);
        FReady.pop();
        --FLeft;
        // Steps after a failed one are never shown: they do not start.
        if (I > FFailedAt.load()) continue;
      }
      TReport Report(*this, I, Stop);
      std::exception_ptr Error;
      try {
        S.Run(I, Report);
      } catch (...) {
        Error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> Lock(FLock);
        TSlot& Slot = FSlots[I];
        Slot.Done = true;
        Slot.Error = Error;
        if (Error && I < FFailedAt.load()) FFailedAt = I;
        if (Slot.Next != SIZE_MAX) FReady.emplace(FByWeight ? S.Weight(Slot.Next) : 0, -static_cast<int64_t>(Slot.Next));
      }
      FHeadCv.notify_all();
      FWorkCv.notify_all();
    }
  }

  const TOrderedSteps& S;
  std::vector<TSlot> FSlots;
  const bool FByWeight;  // one worker takes the steps in list order, as they are shown
  std::priority_queue<std::pair<int64_t, int64_t>> FReady;  // (weight, -index): heaviest, then earliest
  std::size_t FLeft = 0;
  std::atomic<std::size_t> FFailedAt{SIZE_MAX};  // the first step that failed; written under FLock
  std::mutex FLock;
  // Waiting workers wake for the flag, not for the stop token: the wait on a
  // token registers a stop callback, and with the Windows compiler's library
  // the end of that callback can be missed, leaving the worker waiting for
  // ever and the run never joined.
  bool FStopping = false;
  std::condition_variable FWorkCv;
  std::condition_variable FHeadCv;
  std::atomic<int64_t> FBytes{0};
  std::vector<std::jthread> FWorkers;  // last: stopped and joined before the rest goes
};

}  // namespace

void RunOrdered(const TOrderedSteps& Steps) {
  if (Steps.Count == 0) return;
  TRun Run(Steps);
  Run.Start();
  Run.Show();
}

int DefaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }
