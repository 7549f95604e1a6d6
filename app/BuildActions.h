#pragma once
// The operator's actions: one operation per button of the builder window.
// Sender is true when the operator started the action, false when the full
// build runs it as one of its steps. Inputs are read from the window services
// once, when the outermost action starts, and hold for the whole action.
#include "app/WindowServices.h"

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

  void BuildCompressedFiles(const std::string& SubDir, const std::string& Label, const std::vector<std::string>& List);
  void Log(const std::string& Text);
  std::vector<std::string> EntriesWhere(bool (*Rule)(const std::string& UpperExt)) const;

  TWindowServices& FServices;
  TProgress FTotal;
  TProgress FMini;
  int FDepth = 0;
  TBuildInputs FInputs;
  std::vector<std::string> FFileList;
};
