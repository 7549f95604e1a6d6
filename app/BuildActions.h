#pragma once
// The operator's actions: one operation per button of the builder window.
// Sender is true when the operator started the action, false when the full
// build runs it as one of its steps. Inputs are read from the window services
// once, when the outermost action starts, and hold for the whole action.
// Within a category, entries are built side by side on Jobs workers; what the
// window sees (log lines, file bars, messages) and the bytes written do not
// depend on Jobs. The byte progress (WorkProgress) moves as the workers go, so
// only its end does not.
// The MD5 of every source is remembered between actions that write the
// target (see TSourceHashes), so an unchanged file is not read again.
#include "app/OrderedSteps.h"
#include "app/SourceHashes.h"
#include "app/WindowServices.h"
#include "support/MD5Text.h"
#include "support/Platform.h"

#include <functional>
#include <memory>

#include <string>
#include <vector>

// A bar that never shows more done than its total.
class TProgress {
public:
  TProgress(TWindowServices& Services, TProgressBarKind Kind) : FServices(Services), FKind(Kind) {}
  void SetTotal(int Total);  // also sets the number done to 0
  void SetDone(int Done);
  void StepIt();

private:
  void Show();
  TWindowServices& FServices;
  TProgressBarKind FKind;
  int FTotal = 0;
  int FDone = 0;
};

class TBuildActions {
public:
  explicit TBuildActions(TWindowServices& Services);
  // Workers per category (at least 1); the machine's cores unless set.
  void SetJobs(int Jobs);
  // Digests every source again instead of taking remembered MD5s.
  void SetRehash(bool Rehash) { FRehash = Rehash; }

  void btn_BuildDataResClick(bool Sender);
  void btn_BuildMapResClick(bool Sender);
  void btn_BuildWavClick(bool Sender);
  void btn_DoOtherFilesClick(bool Sender);
  void btn_PackageMiniDataClick(bool Sender);
  void btn_BuilderMiniClientFileClick(bool Sender);
  void btn_AddFileClick(bool Sender);
  void btn_DelFileClick(bool Sender);
  void btn_ListFileToTreeClick(bool Sender);
  void btn1Click(bool Sender);

private:
  // Reads the inputs when no action is running yet; checks the target text
  // when the action writes under it.
  class TActionScope {
  public:
    TActionScope(TBuildActions& Owner, bool WritesTarget);
    ~TActionScope();

  private:
    TBuildActions& FOwner;
  };

  void Log(const std::string& Text);
  // The source MD5 lookup of the running action; empty outside one.
  TFileMD5Source SourceMD5() const;
  // One category as steps for the workers. Open runs before the first step
  // is shown (it sets the file bar), Close after the last one's lines; End
  // after a step that succeeded. A plan owns whatever its functions use.
  struct TCategoryPlan {
    std::function<void()> Open;
    std::vector<int64_t> Sizes;  // the bytes each step shows as done
    int64_t CostPerByte = 1;     // weighs the steps against other categories' for the start order
    std::function<std::string(std::size_t)> Key;
    std::function<void(std::size_t, TStepReport&)> Run;
    std::function<void(std::size_t)> End;
    std::function<void()> Close;
  };
  using TPlan = std::shared_ptr<TCategoryPlan>;
  TPlan PlanImages(const std::vector<std::string>& Entries);
  TPlan PlanCompressedFiles(const std::string& SubDir, const std::string& Label, const std::vector<std::string>& List);
  // Runs the plans' steps side by side, shown in order (see RunOrdered); a
  // later category's files may be built while an earlier one is still shown.
  void RunPlans(const std::vector<TPlan>& Plans);
  std::vector<std::string> EntriesWhere(bool (*Rule)(const std::string& UpperExt)) const;

  TWindowServices& FServices;
  TProgress FTotal;
  TProgress FMini;
  int FDepth = 0;
  int FJobs;
  bool FRehash = false;
  std::unique_ptr<TSourceHashes> FHashes;  // while an action that writes the target runs
  std::unique_ptr<TNameCacheScope> FNames;
  TBuildInputs FInputs;
  std::vector<std::string> FFileList;
};
