/*
 * Implements TWindowServices by storing each call's data in public members, which tests set
 * beforehand or inspect afterwards. Dialog and list queries return whatever the test put in
 * Chosen, List and Selected, so an empty Chosen acts as a cancelled file dialog.
 */
#pragma once
// Window services that record what the operations show, for the tests.
#include "app/WindowServices.h"

class TFakeServices : public TWindowServices {
public:
  std::vector<std::string> Log, Messages, ErrorMessages, List, Chosen, Memo;
  std::vector<int> Selected;
  TBuildInputs Inputs;
  int InputReads = 0;
  // Holds the last Done and Total reported for each bar: row 0 for pbTotal, row 1 for any other
  // kind.
  int Bars[2][2] = {{0, 0}, {0, 0}};

  void AppendLogLine(const std::string& Text) override { Log.push_back(Text); }
  void ProgressChanged(TProgressBarKind Bar, int Done, int Total) override {
    int* B = Bars[Bar == TProgressBarKind::pbTotal ? 0 : 1];
    B[0] = Done;
    B[1] = Total;
  }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  void ShowErrorMessage(const std::string& Text) override { ErrorMessages.push_back(Text); }
  void ProcessMessages() override {}
  // Both arguments are ignored.
  std::vector<std::string> ChooseFiles(const std::string&, const std::string&) override { return Chosen; }
  std::vector<std::string> GetListItems() override { return List; }
  void SetListItems(const std::vector<std::string>& Items) override { List = Items; }
  std::vector<int> GetSelectedItems() override { return Selected; }
  void SetFileListMemo(const std::vector<std::string>& Lines) override { Memo = Lines; }
  // Counts reads so tests can check that an action reads its inputs once.
  TBuildInputs ReadInputs() override {
    ++InputReads;
    return Inputs;
  }
};
