/*
 * Drives the merge dialog on a form built by the GUI fixture, using the fixture's stub dialog
 * service in place of real file pickers. One test checks that each browse action writes the stub's
 * chosen folder into its own edit. The other tests press save and wait for the form's runner to go
 * idle. A valid parts folder, made by splitting a generated WZL library, must merge back into a
 * library whose stored records equal the source. A missing folder must produce the error text in
 * the log pane and in the exception log file, and create no output.
 */
#include "gui/MergeForm.h"
#include "support/Platform.h"
#include "parts/WzlSpliter.h"
#include "tests/gui/GuiFixture.h"
#include "tests/parts/PartsTestUtil.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

namespace {

using MergeDialog = TGuiFixture;

}  // namespace

TEST_F(MergeDialog, BrowseButtonsFillTheEditThatWasClicked) {
  auto Form = NewForm();
  // The dialog gets the form, the stub and the form's runner; a browse action returns whatever the
  // stub's ChosenFolder holds at the moment it is triggered.
  TfrmMerge Dialog(Form.get(), Dialogs, Form->Runner());
  EXPECT_EQ(Dialog.windowTitle().toStdString(), "frmMerge");
  EXPECT_EQ(Dialog.size(), QSize(441, 106));
  EXPECT_EQ(Dialog.btn_Save->text().toStdString(), "btn_Save");
  Dialogs.ChosenFolder = "/parts/hat";
  // The first action of each line edit is its browse button, and triggering it must fill only that
  // edit, so edt_Dir stays empty.
  Dialog.edt_TargetFile->actions().first()->trigger();
  EXPECT_TRUE(Dialog.edt_Dir->text().isEmpty());
  EXPECT_EQ(Dialog.edt_TargetFile->text().toStdString(), "/parts/hat");
  Dialogs.ChosenFolder = "/parts/items";
  Dialog.edt_Dir->actions().first()->trigger();
  EXPECT_EQ(Dialog.edt_Dir->text().toStdString(), "/parts/items");
  Dialogs.ChosenFolder.clear();  // cancelled
  // With the choice cleared, the edit keeps "/parts/items" instead of being emptied.
  Dialog.edt_Dir->actions().first()->trigger();
  EXPECT_EQ(Dialog.edt_Dir->text().toStdString(), "/parts/items");
}

TEST_F(MergeDialog, MergesEveryPartOfAFolderIntoALibrary) {
  std::filesystem::create_directories(T / "src");
  WriteWzlLibrary(T / "src/hat.wzl", TSizes(8, 40000));
  // Splitting the 8-image library writes the parts folder T/parts/hat that the dialog merges
  // below; 0 is the split's success result.
  ASSERT_EQ(TWzlSpliter(*OpenLibrary(T / "src/hat.wzl")).SaveToDir(T / "parts/"), 0);

  auto Form = NewForm();
  TfrmMerge Dialog(Form.get(), Dialogs, Form->Runner());
  Dialog.edt_Dir->setText(QString::fromStdString(T / "parts/hat"));
  Dialog.edt_TargetFile->setText(QString::fromStdString(T / "out"));
  Dialog.btn_Save->click();
  // The menu item is held disabled while the merge job is pending on the runner, and WaitIdle must
  // see it re-enabled once the job finishes.
  EXPECT_FALSE(Form->MI_MergeFile->isEnabled());
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_TRUE(Form->MI_MergeFile->isEnabled());
  EXPECT_TRUE(LogLines(*Form).isEmpty());
  // Stored records are compared, not whole files, so the check is that the merged library holds
  // exactly the source's records.
  EXPECT_EQ(StoredRecordsOf(T / "out/hat.wzl"), StoredRecordsOf(T / "src/hat.wzl"));
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
}

TEST_F(MergeDialog, AMissingPartFolderReachesTheLogPaneAndTheCrashLog) {
  auto Form = NewForm();
  TfrmMerge Dialog(Form.get(), Dialogs, Form->Runner());
  Dialog.edt_Dir->setText(QString::fromStdString(T / "no-such-parts"));
  Dialog.edt_TargetFile->setText(QString::fromStdString(T / "out"));
  Dialog.btn_Save->click();
  // On this path the save button itself stays disabled until the failed job ends.
  EXPECT_FALSE(Dialog.btn_Save->isEnabled());
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_TRUE(Dialog.btn_Save->isEnabled());
  EXPECT_EQ(LogLines(*Form), QStringList{QString::fromUtf8("[错误] : 文件夹不存在无法合并")});
  // The exception log is searched for the message after Utf8ToAnsi conversion, with a \r\n line
  // end.
  EXPECT_NE(GetFile(T / "!OrvoExceptionLog.txt").find(Utf8ToAnsi("Exception Message:文件夹不存在无法合并\r\n")),
            std::string::npos);
  // A failed merge must not create the target folder.
  EXPECT_FALSE(std::filesystem::exists(T / "out"));
}
