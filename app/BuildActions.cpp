/*
 * Carries out the builder window's actions. Each button handler opens a TActionScope: the
 * outermost scope reads the inputs and the file list once, and for actions that write the target
 * it opens the source MD5 record, which is saved when that scope ends. Build actions pick list
 * entries by upper-cased extension and turn them into category plans. RunPlans flattens every plan
 * into one indexed stream of steps, bracketed by opening and closing markers, and runs that stream
 * through RunOrdered. The two TProgress bars clamp what they show and report each change to the
 * window services.
 */
#include "app/BuildActions.h"

#include "app/FileHelpers.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <algorithm>

// ---- TProgress ----

void TProgress::SetTotal(int Total) {
  // A negative total is shown as 0, and the done count restarts so a new total never shows
  // leftover progress.
  FTotal = std::max(Total, 0);
  FDone = 0;
  Show();
}

void TProgress::SetDone(int Done) {
  // Clamped to 0..FTotal, so StepIt past the total stays at the total, and with a total of 0 every
  // value shows as 0.
  FDone = std::clamp(Done, 0, FTotal);
  Show();
}

void TProgress::StepIt() { SetDone(FDone + 1); }

void TProgress::Show() { FServices.ProgressChanged(FKind, FDone, FTotal); }

// ---- categories ----

namespace {

// Each rule receives the extension with its dot, already upper-cased by EntriesWhere, so ".wzl"
// and ".WZL" both match.
bool IsImage(const std::string& E) { return E == ".WZL" || E == ".DATA"; }
bool IsMap(const std::string& E) { return E == ".MAP"; }
bool IsSound(const std::string& E) { return E == ".WAV" || E == ".OGG" || E == ".MP3"; }
// Takes everything the other three rules reject, including entries with no extension, so the four
// categories split the list with no overlap.
bool IsOther(const std::string& E) { return !IsImage(E) && !IsMap(E) && !IsSound(E); }

}  // namespace

// ---- TActionScope ----

TBuildActions::TActionScope::TActionScope(TBuildActions& Owner, bool WritesTarget) : FOwner(Owner) {
  // Only the outermost scope sets up state; nested scopes, such as the full build calling the
  // listing, only count depth and reuse the inputs already read.
  if (FOwner.FDepth++ > 0) return;
  try {
    FOwner.FNames = std::make_unique<TNameCacheScope>();
    FOwner.FInputs = FOwner.FServices.ReadInputs();
    FOwner.FFileList = FOwner.FServices.GetListItems();
    // A trailing separator is added only when the client path is set, so an empty path stays
    // empty.
    if (!FOwner.FInputs.ClientPath.empty())
      FOwner.FInputs.ClientPath = IncludeTrailingBackslash(FOwner.FInputs.ClientPath);
    if (WritesTarget) {
      // Writing actions need a target, and this check runs before anything is touched under it.
      if (FOwner.FInputs.TargetText.empty()) throw EOrvoError("目标文件夹没有设置");
      FOwner.FInputs.TargetText = IncludeTrailingBackslash(FOwner.FInputs.TargetText);
      RemoveKilledRunFiles(FOwner.FInputs.TargetText);
      // The MD5 record is chosen by the client and target paths, and FRehash makes it digest
      // sources again instead of taking remembered values.
      FOwner.FHashes = std::make_unique<TSourceHashes>(
          TSourceHashes::RecordFileFor(FOwner.FInputs.ClientPath, FOwner.FInputs.TargetText), FOwner.FRehash);
    }
  } catch (...) {
    // On failure the depth is undone so a later action starts fresh; the destructor does not run
    // because construction failed, and the exception reaches the caller.
    FOwner.FNames.reset();
    --FOwner.FDepth;
    throw;
  }
}

TBuildActions::TActionScope::~TActionScope() {
  // Only the outermost scope's end frees the name cache and saves the MD5 record, so a nested
  // action's end never saves midway.
  if (--FOwner.FDepth > 0) return;
  FOwner.FNames.reset();
  if (FOwner.FHashes) FOwner.FHashes->Save();
  FOwner.FHashes.reset();
}

// ---- TBuildActions ----

TBuildActions::TBuildActions(TWindowServices& Services)
    : FServices(Services),
      FTotal(Services, TProgressBarKind::pbTotal),
      FMini(Services, TProgressBarKind::pbMini),
      FJobs(DefaultJobs()) {}

// A request for fewer than one worker is raised to one.
void TBuildActions::SetJobs(int Jobs) { FJobs = std::max(Jobs, 1); }

void TBuildActions::RunPlans(const std::vector<TPlan>& Plans) {
  // Every plan gives a marker before its steps and one after them.
  struct TIndex {
    const TCategoryPlan* Plan;
    std::size_t Step;  // SIZE_MAX: the opening marker, SIZE_MAX - 1: the closing one
  };
  // Both marker values lie above any real step index, so Step >= Closing tells a marker from a
  // step.
  const std::size_t Opening = SIZE_MAX, Closing = SIZE_MAX - 1;
  std::vector<TIndex> Index;
  int64_t Total = 0;
  // For two plans with 2 and 1 steps, Index becomes [open A, A0, A1, close A, open B, B0, close
  // B], and Total is the sum of the three step sizes.
  for (const TPlan& P : Plans) {
    Index.push_back({P.get(), Opening});
    for (std::size_t I = 0; I < P->Sizes.size(); ++I) {
      Index.push_back({P.get(), I});
      Total += P->Sizes[I];
    }
    Index.push_back({P.get(), Closing});
  }
  FServices.WorkProgress(0, Total);
  TOrderedSteps Run;
  Run.Count = Index.size();
  Run.Jobs = FJobs;
  // RunOrdered treats markers as already done; they exist so that Begin fires when the display
  // reaches a category's start and end.
  Run.Marker = [&Index](std::size_t I) { return Index[I].Step >= Closing; };
  Run.Weight = [&Index](std::size_t I) {
    const TIndex& X = Index[I];
    // The start-order weight is bytes times cost per byte: a 1000-byte compressed file weighs
    // 30000, while a 1000-byte library weighs 1000.
    return X.Step >= Closing ? 0 : X.Plan->Sizes[X.Step] * X.Plan->CostPerByte;
  };
  Run.Key = [&Index](std::size_t I) {
    const TIndex& X = Index[I];
    // Steps that share a non-empty key run one after another, while an empty key sets no such
    // limit.
    return X.Step >= Closing || !X.Plan->Key ? std::string() : X.Plan->Key(X.Step);
  };
  Run.Run = [&Index](std::size_t I, TStepReport& Report) { Index[I].Plan->Run(Index[I].Step, Report); };
  // Begin runs on the showing thread in index order: the opening marker resets the file bar to the
  // plan's step count and calls Open, and each step moves the bar by one.
  Run.Begin = [&](std::size_t I) {
    const TIndex& X = Index[I];
    if (X.Step == Opening) {
      FMini.SetTotal(static_cast<int>(X.Plan->Sizes.size()));
      if (X.Plan->Open) X.Plan->Open();
    } else if (X.Step == Closing) {
      if (X.Plan->Close) X.Plan->Close();
    } else {
      FMini.StepIt();
    }
  };
  Run.End = [&Index](std::size_t I) {
    const TIndex& X = Index[I];
    // End is called only for real steps, and only after success, because RunOrdered rethrows a
    // failed step's error before calling End.
    if (X.Step < Closing && X.Plan->End) X.Plan->End(X.Step);
  };
  Run.Line = [this](const std::string& Text) { Log(Text); };
  Run.ErrorMessage = [this](const std::string& Text) { FServices.ShowErrorMessage(Text); };
  // Done bytes are capped at Total, since steps may report more than their listed sizes.
  Run.Progress = [this, Total](int64_t Done) { FServices.WorkProgress(std::min(Done, Total), Total); };
  Run.Pump = [this] { FServices.ProcessMessages(); };
  RunOrdered(Run);
}

TFileMD5Source TBuildActions::SourceMD5() const {
  // Outside a writing action there is no record, so the empty function makes the compress step
  // read the file's MD5 itself.
  if (!FHashes) return {};
  // The lambda captures a raw pointer, so the lookup is valid only while the scope that owns
  // FHashes lives.
  return [Hashes = FHashes.get()](const std::string& Path, const std::function<void(int64_t)>& Progress) {
    return Hashes->MD5Of(Path, Progress);
  };
}

void TBuildActions::Log(const std::string& Text) { FServices.AppendLogLine(DisplayPath(Text)); }

std::vector<std::string> TBuildActions::EntriesWhere(bool (*Rule)(const std::string&)) const {
  std::vector<std::string> Entries;
  for (const std::string& E : FFileList)
    if (Rule(UpperCase(ExtractFileExt(E)))) Entries.push_back(E);
  return Entries;
}

void TBuildActions::btn_BuildDataResClick(bool Sender) {
  // A true Sender also packages and shows the done message; false skips both, leaving packaging to
  // the caller.
  TActionScope Scope(*this, true);
  RunPlans({PlanImages(EntriesWhere(IsImage))});
  if (Sender) {
    btn_PackageMiniDataClick(true);
    FServices.ShowMessage("完成");
  }
}

void TBuildActions::btn_BuildMapResClick(bool Sender) {
  TActionScope Scope(*this, true);
  RunPlans({PlanCompressedFiles("Map", "地图文件", EntriesWhere(IsMap))});
  if (Sender) {
    btn_PackageMiniDataClick(true);
    FServices.ShowMessage("完成!");
  }
}

void TBuildActions::btn_BuildWavClick(bool Sender) {
  TActionScope Scope(*this, true);
  RunPlans({PlanCompressedFiles("Wav", "音频文件", EntriesWhere(IsSound))});
  if (Sender) {
    btn_PackageMiniDataClick(true);
    FServices.ShowMessage("完成");
  }
}

void TBuildActions::btn_DoOtherFilesClick(bool Sender) {
  TActionScope Scope(*this, true);
  RunPlans({PlanCompressedFiles("", "其他文件", EntriesWhere(IsOther))});
  if (Sender) {
    btn_PackageMiniDataClick(true);
    FServices.ShowMessage("完成！");
  }
}

void TBuildActions::btn_BuilderMiniClientFileClick(bool /*Sender*/) {
  TActionScope Scope(*this, true);
  const uint32_t Start = GetTickCount32();
  // The total bar has five steps: the listing, plus one per category, each stepped by that
  // category's wrapped Close.
  FTotal.SetTotal(5);
  FTotal.SetDone(0);
  // This nested scope makes the listing reuse this action's inputs instead of reading them again.
  btn_ListFileToTreeClick(false);
  FTotal.StepIt();
  // The four categories run as one stream of files, so the workers stay busy
  // across their ends; each category's lines and bars come as on their own.
  std::vector<TPlan> Plans = {PlanImages(EntriesWhere(IsImage)), PlanCompressedFiles("Map", "地图文件", EntriesWhere(IsMap)),
                              PlanCompressedFiles("Wav", "音频文件", EntriesWhere(IsSound)),
                              PlanCompressedFiles("", "其他文件", EntriesWhere(IsOther))};
  for (TPlan& P : Plans)
    P->Close = [this, Close = P->Close] {
      Close();
      FTotal.StepIt();
    };
  RunPlans(Plans);
  // Packaging runs once, after all four categories.
  btn_PackageMiniDataClick(true);
  FServices.ShowMessage("处理完成 : " + GetDurationText(GetTickCount32() - Start));
}

void TBuildActions::btn_AddFileClick(bool /*Sender*/) {
  // This action does not write the target, so there is no target check; the scope supplies the
  // client path, used as the dialog's start folder and stripped from picked paths.
  TActionScope Scope(*this, false);
  const std::vector<std::string> Chosen =
      FServices.ChooseFiles(FInputs.ClientPath, "资源文件|*.wzl;*.data|音频文件|*.wav;*.mp3;*.ogg|地图文件|*.map|所有文件|*.*");
  if (Chosen.empty()) return;
  std::vector<std::string> Items = FServices.GetListItems();
  // Every occurrence of the client path is removed from each picked path, so a file outside the
  // client folder keeps its full path.
  for (const std::string& Path : Chosen) Items.push_back(StringReplaceAll(Path, FInputs.ClientPath, ""));
  FServices.SetListItems(Items);
}

void TBuildActions::btn_DelFileClick(bool /*Sender*/) {
  std::vector<std::string> Items = FServices.GetListItems();
  std::vector<int> Selected = FServices.GetSelectedItems();
  // Indices are sorted in descending order with duplicates removed, so each erase leaves the lower
  // indices valid; selections 1, 3, 3 erase index 3 and then index 1.
  std::sort(Selected.rbegin(), Selected.rend());
  Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
  for (int Index : Selected)
    if (Index >= 0 && Index < static_cast<int>(Items.size())) Items.erase(Items.begin() + Index);
  FServices.SetListItems(Items);
}

namespace {

// Sorted without regard to case, duplicates (compared the same way) dropped.
std::vector<std::string> SortedCaseless(std::vector<std::string> List) {
  // stable_sort keeps the first-seen spelling first among names that differ only in case, and
  // unique then keeps that spelling.
  std::stable_sort(List.begin(), List.end(),
                   [](const std::string& A, const std::string& B) { return UpperCase(A) < UpperCase(B); });
  List.erase(std::unique(List.begin(), List.end(), [](const std::string& A, const std::string& B) { return SameText(A, B); }),
             List.end());
  return List;
}

void AddAs(std::vector<std::string>& Into, const std::vector<std::string>& Found, const char* NewExt) {
  // A null NewExt keeps the found path as is; otherwise X.Data, for example, becomes X.wzl.
  for (const std::string& Path : Found) Into.push_back(NewExt != nullptr ? ChangeFileExt(Path, NewExt) : Path);
}

}  // namespace

void TBuildActions::btn_ListFileToTreeClick(bool /*Sender*/) {
  TActionScope Scope(*this, false);
  const TMessagePump Pump = [this] { FServices.ProcessMessages(); };
  std::vector<std::string> Libraries, Found;
  // Both .Data and .wzl files are listed under the .wzl name, so a library present in both forms
  // appears once after SortedCaseless.
  FindFiles(FInputs.SourceText + "Data", "*.Data", Found, true, Pump);
  FindFiles(FInputs.SourceText + "Data", "*.wzl", Found, true, Pump);
  AddAs(Libraries, Found, ".wzl");
  std::vector<std::string> Lines = SortedCaseless(Libraries);
  for (std::string& Line : Lines) Line = DisplayPath(Line);
  FServices.SetFileListMemo(Lines);
}

void TBuildActions::btn1Click(bool /*Sender*/) {
  TActionScope Scope(*this, false);
  const TMessagePump Pump = [this] { FServices.ProcessMessages(); };
  const std::string Src = FInputs.SourceText;
  std::vector<std::string> All;
  const struct {
    const char* Folder;
    const char* Mask;
    const char* NewExt;
  } Searches[] = {{"Data", "*.wil", ".wzl"}, {"Data", "*.wzl", ".wzl"}, {"Wav", "*.wav", nullptr},
                  {"Wav", "*.lst", nullptr}, {"Map", "*.map", nullptr}};
  for (const auto& S : Searches) {
    std::vector<std::string> Found;
    FindFiles(Src + S.Folder, S.Mask, Found, true, Pump);
    AddAs(All, Found, S.NewExt);
  }
  std::vector<std::string> Lines = SortedCaseless(All);
  for (std::string& Line : Lines) Line = DisplayPath(Line);
  FServices.SetFileListMemo(Lines);
}
