/*
 * Drives the builder's main window through its widgets and checks what it shows, saves and writes,
 * with every dialog answered from the fixture's recorded answers. Each test makes a form with
 * NewForm, fills the fields and the file list directly, clicks a button or triggers a menu
 * command, then waits for the runner to go idle before it reads the log pane, the recorded dialogs
 * or the files in the temporary folder. The build test also runs the command-line build on the
 * same client and compares both logs and both output trees. The last tests close or destroy the
 * window while a build of many maps is still running.
 */
#include "cli/Commands.h"
#include "gui/PartsProgressBar.h"
#include "support/Platform.h"
#include "tests/TestGuards.h"
#include "tests/gui/GuiFixture.h"
#include "tests/parts/PartsTestUtil.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

using MainForm = TGuiFixture;

const char* const EmptyConfig =
    "<TMiniResBuilderConfig>\r\n\t<ClientPath/>\r\n\t<TargetPath/>\r\n\t<FileList>(TStringList)</FileList>\r\n"
    "\t<PassWord/>\r\n</TMiniResBuilderConfig>\r\n";

// The buttons a running action must disable; ActionsEnabled compares each of them with one
// expected state.
std::vector<QWidget*> ActionButtons(const TForm1& F) {
  return {F.btn_BuildDataRes, F.btn_BuildMapRes,     F.btn_BuildWav,       F.btn_DoOtherFiles, F.btn_BuilderMiniClientFile,
          F.btn_AddFile,      F.btn_DelFile,         F.btn_PackageMiniData, F.btn_ListFileToTree, F.btn1};
}

// True when every action button and the merge command are enabled (or all disabled).
bool ActionsEnabled(const TForm1& F, bool Enabled) {
  // Returns on the first widget out of step, so a half-disabled window counts neither as enabled
  // nor as disabled.
  for (QWidget* W : ActionButtons(F))
    if (W->isEnabled() != Enabled) return false;
  return F.MI_MergeFile->isEnabled() == Enabled && F.MI_PublishDryRun->isEnabled() == Enabled;
}

// Relative path -> bytes of every file below Dir.
std::map<std::string, std::string> TreeOf(const std::string& Dir) {
  std::map<std::string, std::string> Tree;
  // Keys are paths relative to Dir, so trees built under different roots compare equal when their
  // files match.
  for (const auto& E : std::filesystem::recursive_directory_iterator(Dir))
    if (E.is_regular_file()) Tree[std::filesystem::relative(E.path(), Dir).string()] = GetFile(E.path().string());
  return Tree;
}

}  // namespace

TEST_F(MainForm, FirstStartWritesTheEmptyConfigAndShowsTheTitle) {
  auto Form = NewForm();
  EXPECT_EQ(GetFile(T / "Config.xml"), EmptyConfig);
  EXPECT_EQ(Form->windowTitle().toStdString(), "Orvo游戏引擎微端资源构建器-版本: 2022.05.08");
  for (QLineEdit* Edit : {Form->lbledt_Src, Form->lbledt_Target, Form->lbledt_Password}) EXPECT_TRUE(Edit->text().isEmpty());
  EXPECT_EQ(Form->lst_FileName->count(), 0);
  EXPECT_TRUE(Dialogs.ErrorMessages.isEmpty());
  // Destroying the form saves the config again; unchanged fields must give the same bytes as the
  // first start.
  Form.reset();
  EXPECT_EQ(GetFile(T / "Config.xml"), EmptyConfig);
}

TEST_F(MainForm, ControlsCarryTheirCaptionsAndPlaces) {
  auto Form = NewForm();
  Form->show();
  EXPECT_EQ(Form->centralWidget()->size(), QSize(753, 712));
  const struct {
    QPushButton* Button;
    const char* Caption;
    QRect Place;
  } Buttons[] = {
      {Form->btn_Src, "选择", {636, 13, 53, 22}},
      {Form->btn_Target, "选择", {636, 41, 53, 21}},
      {Form->btn_AddFile, "+", {672, 5, 30, 18}},
      {Form->btn_DelFile, "-", {704, 5, 27, 18}},
      {Form->btn_BuildDataRes, "构建图片文件资源", {21, 47, 124, 25}},
      {Form->btn_BuildMapRes, "构建地图资源", {151, 47, 129, 25}},
      {Form->btn_BuildWav, "构建声音资源", {286, 47, 129, 25}},
      {Form->btn_DoOtherFiles, "构建其他文件", {421, 47, 121, 25}},
      {Form->btn_BuilderMiniClientFile, "构建所有文件", {612, 43, 117, 32}},
  };
  // Each failure names the button by its object name, so a wrong entry is easy to find.
  for (const auto& B : Buttons) {
    EXPECT_EQ(B.Button->text().toStdString(), B.Caption) << B.Button->objectName().toStdString();
    EXPECT_EQ(B.Button->geometry(), B.Place) << B.Button->objectName().toStdString();
    EXPECT_TRUE(B.Button->isVisible());
  }
  const struct {
    QLineEdit* Edit;
    const char* Label;
    int Y;
  } Fields[] = {{Form->lbledt_Src, "客户端目录:", 15}, {Form->lbledt_Target, "目标文件夹:", 42}, {Form->lbledt_Password, "微端密码:", 74}};
  for (const auto& F : Fields) {
    EXPECT_EQ(F.Edit->geometry().topLeft(), QPoint(85, F.Y));
    EXPECT_EQ(F.Edit->width(), 545);
    bool Found = false;
    // A field's caption is found as a label in the same parent whose buddy is that field.
    for (const QLabel* L : F.Edit->parentWidget()->findChildren<QLabel*>())
      Found = Found || (L->buddy() == F.Edit && L->text().toStdString() == F.Label);
    EXPECT_TRUE(Found) << F.Label;
  }
  EXPECT_EQ(Form->grp_FileList->title().toStdString(), "支持微端传输文件列表");
  EXPECT_EQ(Form->grp_FileList->height(), 267);
  EXPECT_EQ(Form->pnl1->height(), 79);
  EXPECT_EQ(Form->lst_FileName->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(Form->Progress_Total->text().toStdString(), "0/0 0%");
  EXPECT_FALSE(Form->grp_TestFunction->isVisible());
  EXPECT_FALSE(Form->mm_FileList->isVisible());
  // The merge command is reachable from a visible menu.
  EXPECT_EQ(Form->MI_Menu->title().toStdString(), "菜单");
  EXPECT_TRUE(Form->MI_Menu->menuAction()->isVisible());
  EXPECT_TRUE(Form->menuBar()->isVisible());
  EXPECT_EQ(Form->MI_MergeFile->text().toStdString(), "合并分解的文件");
  EXPECT_TRUE(Form->MI_MergeFile->isEnabled());
}

TEST_F(MainForm, FieldsAndListSurviveARestart) {
  {
    auto Form = NewForm();
    Dialogs.ChosenFolder = "/games/client";
    Form->btn_Src->click();
    // A chosen folder without a trailing separator gets "/" appended; the next choice already ends
    // in one and is kept unchanged.
    EXPECT_EQ(Form->lbledt_Src->text().toStdString(), "/games/client/");
    EXPECT_EQ(Dialogs.AskedTitle.toStdString(), "选择客户端目录");
    EXPECT_EQ(Dialogs.AskedStartFolder.toStdString(), "/");
    Dialogs.ChosenFolder = "/games/target/";
    Form->btn_Target->click();
    EXPECT_EQ(Form->lbledt_Target->text().toStdString(), "/games/target/");
    Dialogs.ChosenFolder.clear();  // cancelled: the field keeps its text
    Form->btn_Target->click();
    EXPECT_EQ(Form->lbledt_Target->text().toStdString(), "/games/target/");
    // A typed folder is what the next build uses, so it is what is kept.
    Form->lbledt_Target->setText("/typed/target/");
    Form->lbledt_Password->setText(QString::fromUtf8("密码 & <x>"));
    Form->lst_FileName->addItems({"Data\\hat.wzl", QString::fromUtf8("Map\\地图.map"), "readme"});
  }
  // This second form reads the Config.xml that the first wrote when it was destroyed; the
  // password's & and < check that the XML escaping survives the round trip.
  auto Form = NewForm();
  EXPECT_EQ(Form->lbledt_Src->text().toStdString(), "/games/client/");
  EXPECT_EQ(Form->lbledt_Target->text().toStdString(), "/typed/target/");
  EXPECT_EQ(Form->lbledt_Password->text().toStdString(), "密码 & <x>");
  EXPECT_EQ(ListItems(*Form), QStringList({"Data\\hat.wzl", QString::fromUtf8("Map\\地图.map"), "readme"}));
}

TEST_F(MainForm, PlusAddsChosenFilesAndMinusRemovesTheSelectedOnes) {
  auto Form = NewForm();
  const std::string Client = T.Dir() + "client/";
  Form->lbledt_Src->setText(Q(Client));
  Dialogs.ChosenFiles = {Q(Client + "Data/hat.wzl"), Q(Client + "Map/0.map"), "/elsewhere/x.ini"};
  Form->btn_AddFile->click();
  ASSERT_TRUE(WaitIdle(*Form));
  // Files under the client folder are listed relative to it with backslashes; a file outside it
  // keeps its whole path, with every slash turned into a backslash.
  EXPECT_EQ(ListItems(*Form), QStringList({"Data\\hat.wzl", "Map\\0.map", "\\elsewhere\\x.ini"}));
  EXPECT_EQ(Dialogs.AskedStartFolder, Q(Client));
  EXPECT_EQ(Dialogs.AskedFilter.toStdString(),
            "资源文件 (*.wzl *.data);;音频文件 (*.wav *.mp3 *.ogg);;地图文件 (*.map);;所有文件 (*)");

  Dialogs.ChosenFiles.clear();  // cancelled
  Form->btn_AddFile->click();
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_EQ(Form->lst_FileName->count(), 3);

  // Removing items 0 and 2 together must leave only the middle item.
  Form->lst_FileName->item(0)->setSelected(true);
  Form->lst_FileName->item(2)->setSelected(true);
  Form->btn_DelFile->click();
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_EQ(ListItems(*Form), QStringList({"Map\\0.map"}));
  EXPECT_TRUE(LogLines(*Form).isEmpty());
}

TEST_F(MainForm, ABuildFromTheWindowMatchesTheCommandLineBuild) {
  // Durations read as 0, so logs and messages are reproducible.
  const TFakeTicks Frozen([] { return 7u; });
  const std::vector<std::string> List = {"Data\\hat.wzl", "Data\\Items.data", "Map\\3.map", "MAP\\sub\\0.MAP",
                                         "Wav\\005.wav", "Wav\\1.Mp3", "Config\\x.ini", "readme"};
  for (const char* File : {"Map/3.map", "MAP/sub/0.MAP", "Wav/005.wav", "Wav/1.Mp3", "Config/x.ini", "readme"})
    PutFile(T / ("client/" + std::string(File)), std::string("bytes of ") + File);
  std::filesystem::create_directories(T / "client/Data");
  WriteWzlLibrary(T / "client/Data/hat.wzl", TSizes(6, 30000));
  WriteDataLibrary(T / "client/Data/Items.data", 1, TSizes(5, 30000));
  const std::string Client = T.Dir() + "client/";

  TMiniResBuilderConfig Cli;
  Cli.ClientPath = Client;
  Cli.TargetPath = T.Dir() + "cli/";
  Cli.PassWord = "orvo";
  Cli.FileList = List;
  // The command-line build reads the same fields and list from a saved config, so both builds
  // start from identical settings.
  Cli.SaveToXMLFile(T / "cli.xml");
  std::ostringstream Out, Err;
  ASSERT_EQ(RunMicrores({"build", "--config", T / "cli.xml"}, Out, Err), 0) << Err.str();

  auto Form = NewForm();
  Form->show();
  Form->lbledt_Src->setText(Q(Client));
  // Both trees are read relative to their own root, so the window must add the missing separator
  // for the layouts to match.
  Form->lbledt_Target->setText(Q(T.Dir() + "gui"));  // typed without the trailing separator
  Form->lbledt_Password->setText("orvo");
  for (const std::string& Entry : List) Form->lst_FileName->addItem(Q(Entry));

  bool DisabledWhileRunning = false;
  qsizetype LinesShownBeforeTheEnd = 0;
  // Runs when the final message box is shown: it records whether the actions are still disabled,
  // processes pending events so that queued log lines reach the pane, then counts those lines.
  Dialogs.OnMessage = [&](const QString&) {
    DisabledWhileRunning = ActionsEnabled(*Form, false);
    QApplication::processEvents();
    LinesShownBeforeTheEnd = LogLines(*Form).size();
  };
  Form->btn_BuilderMiniClientFile->click();
  // Checked before any event is processed: the click itself must disable the actions.
  EXPECT_TRUE(ActionsEnabled(*Form, false));
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_TRUE(ActionsEnabled(*Form, true));
  EXPECT_TRUE(DisabledWhileRunning);

  // The console prints the final message box as its last line.
  QStringList CliLines = QString::fromStdString(Out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(CliLines.isEmpty());
  // takeLast removes the console's message-box line, so the remaining console lines can be
  // compared with the log pane line for line.
  EXPECT_EQ(QStringList{CliLines.takeLast()}, Dialogs.Messages);
  EXPECT_EQ(LogLines(*Form), CliLines);
  // Equal counts mean every log line was already shown before the final message appeared.
  EXPECT_EQ(LinesShownBeforeTheEnd, CliLines.size());
  EXPECT_EQ(Form->Progress_Total->text().toStdString(), "5/5 100%");

  auto GuiTree = TreeOf(T / "gui"), CliTree = TreeOf(T / "cli");
  EXPECT_EQ(GuiTree.size(), CliTree.size());
  for (auto* Tree : {&GuiTree, &CliTree})
    if (Tree->count("MiniVer.OrvoVer")) (*Tree)["MiniVer.OrvoVer"] = "(encrypted with a fresh nonce)";
  EXPECT_EQ(GuiTree, CliTree);
  for (const char* File : {"Data/hat/hat.MiniData", "Data/Items/Items.data0", "Map/3.map.z", "MiniVer.OrvoVer", "web.config"})
    EXPECT_TRUE(GuiTree.count(File)) << File;
}

TEST_F(MainForm, ThePublishDryRunListsChangesAndClientDownloadsAndCopiesNothing) {
  // Both copies of the map hold 8 bytes that differ only in case, so the dry run reports the map
  // as changed; MiniVer.OrvoVer exists only in the target.
  PutFile(T / "target/Map/0.map.z", "map zero");
  PutFile(T / "target/MiniVer.OrvoVer", "package");
  PutFile(T / "web/Map/0.map.z", "map ZERO");
  auto Form = NewForm();
  Form->lbledt_Target->setText(Q(T / "target"));
  Dialogs.ChosenFolder = Q(T / "web");
  Form->MI_PublishDryRun->trigger();
  ASSERT_TRUE(WaitIdle(*Form));
  const QStringList Lines = LogLines(*Form);
  EXPECT_TRUE(Lines.contains("changed  Map/0.map.z                                     8 bytes")) << Lines.join("\n").toStdString();
  EXPECT_TRUE(Lines.contains("What every client downloads because of it:"));
  // A dry run copies nothing: the package file stays absent and the web map keeps its old bytes.
  EXPECT_FALSE(std::filesystem::exists(T / "web/MiniVer.OrvoVer"));
  EXPECT_EQ(GetFile(T / "web/Map/0.map.z"), "map ZERO");

  // Log size before a cancelled run; cancelling must add no line.
  const int Before = static_cast<int>(LogLines(*Form).size());
  Dialogs.ChosenFolder.clear();  // cancelled: nothing runs
  Form->MI_PublishDryRun->trigger();
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_EQ(LogLines(*Form).size(), Before);
}

TEST_F(MainForm, AFailedActionIsNamedInTheLogPaneAndWrittenToTheCrashLog) {
  PutFile(T / "client/Map/0.map", "map");
  // A plain file stands where the target folder should be created, so the map build fails there.
  PutFile(T / "blocker", "a file where the target folder should be");
  auto Form = NewForm();
  Form->lbledt_Src->setText(Q(T / "client/"));
  Form->lbledt_Target->setText(Q(T / "blocker/"));
  Form->lst_FileName->addItem("Map\\0.map");
  Form->btn_BuildMapRes->click();
  ASSERT_TRUE(WaitIdle(*Form));

  const QStringList Log = LogLines(*Form);
  ASSERT_FALSE(Log.isEmpty());
  const std::string Last = Log.last().toStdString(), Prefix = "[错误] : ";
  // rfind with position 0 tests whether Last starts with Prefix.
  ASSERT_EQ(Last.rfind(Prefix, 0), 0u) << Last;
  const std::string Message = Last.substr(Prefix.size());
  EXPECT_NE(Message.find("blocker"), std::string::npos) << Message;
  const std::string CrashLog = GetFile(T / "!OrvoExceptionLog.txt");
  // The crash log must hold the same message as the log pane, followed by CRLF.
  EXPECT_NE(CrashLog.find("Exception Message:" + Message + "\r\n"), std::string::npos) << CrashLog;
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
  EXPECT_TRUE(Dialogs.ErrorMessages.isEmpty());
  EXPECT_TRUE(ActionsEnabled(*Form, true));
}

TEST_F(MainForm, AConfigThatCannotBeLoadedIsShownAndNeverOverwritten) {
  const std::string Broken = "<TMiniResBuilderConfig><ClientPath>unclosed";
  PutFile(T / "Config.xml", Broken);
  {
    auto Form = NewForm();
    // The load error is shown exactly once and starts with the file name.
    ASSERT_EQ(Dialogs.ErrorMessages.size(), 1);
    EXPECT_EQ(Dialogs.ErrorMessages[0].left(11).toStdString(), "Config.xml:");
    EXPECT_EQ(Form->windowTitle().toStdString(), "微端资源构建器");
    EXPECT_TRUE(LogLines(*Form).join('\n').contains(QString::fromUtf8("不会保存")));
    // Without the crash-log handler, a failed action is shown in a box.
    Form->btn_BuildMapRes->click();
    ASSERT_TRUE(WaitIdle(*Form));
    ASSERT_EQ(Dialogs.ErrorMessages.size(), 2);
    // The config was not loaded, so the target field is empty and the build stops with this
    // message shown in a box.
    EXPECT_EQ(Dialogs.ErrorMessages[1].toStdString(), "目标文件夹没有设置");
    EXPECT_FALSE(std::filesystem::exists(T / "!OrvoExceptionLog.txt"));
    Form->lbledt_Password->setText("typed");
  }
  // Neither the typed password nor the window's destruction may overwrite a config that failed to
  // load.
  EXPECT_EQ(GetFile(T / "Config.xml"), Broken);
}

namespace {

// Twenty maps of 5000 bytes each give the build many files at which it can stop.
const int ManyMaps = 20;

// A client of many map files, listed in the form.
void FillManyMaps(TTempDir& T, TForm1& Form) {
  for (int I = 0; I < ManyMaps; ++I) {
    const std::string Name = std::to_string(I) + ".map";
    // Each map is filled with a different letter ('a' for 0 up to 't' for 19), so no two files
    // have the same bytes.
    PutFile(T / ("client/Map/" + Name), std::string(5000, static_cast<char>('a' + I)));
    Form.lst_FileName->addItem(QString::fromStdString("Map\\" + Name));
  }
  Form.lbledt_Src->setText(QString::fromStdString(T / "client/"));
  Form.lbledt_Target->setText(QString::fromStdString(T / "target/"));
}

int CountFiles(const std::string& Dir) {
  // A missing folder counts as zero files, so a stop before the Map folder exists still satisfies
  // EXPECT_LT.
  if (!std::filesystem::exists(Dir)) return 0;
  // Counts the direct entries of Dir only, without descending into subfolders.
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()));
}

}  // namespace

TEST_F(MainForm, ClosingDuringAnActionStopsItAtTheNextFileThenCloses) {
  auto Form = NewForm();
  Form->show();
  FillManyMaps(T, *Form);
  // The worker waits for its inputs until the event loop runs, so the close
  // request comes before it has built anything.
  Form->btn_BuilderMiniClientFile->click();
  // While the action runs the window refuses the first close and stays visible, then hides itself
  // once the worker has stopped.
  EXPECT_FALSE(Form->close());
  EXPECT_TRUE(Form->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 20000));
  EXPECT_FALSE(Form->Runner().Running());
  EXPECT_TRUE(LogLines(*Form).contains(QString::fromUtf8("操作已停止")));
  // The build must not report its maps as finished, and the package file must not be written.
  EXPECT_FALSE(LogLines(*Form).join('\n').contains(QString::fromUtf8("地图文件文件完毕")));
  EXPECT_LT(CountFiles(T / "target/Map"), ManyMaps);
  EXPECT_FALSE(std::filesystem::exists(T / "target/MiniVer.OrvoVer"));
  EXPECT_TRUE(Dialogs.Messages.isEmpty());
  EXPECT_FALSE(std::filesystem::exists(T / "!OrvoExceptionLog.txt"));
}

TEST_F(MainForm, DestroyingTheWindowDuringAnActionWaitsForItAndSaves) {
  {
    auto Form = NewForm();
    FillManyMaps(T, *Form);
    Form->btn_BuilderMiniClientFile->click();
  }
  // The form was destroyed inside the block, so by now the action has stopped with fewer maps
  // written than listed.
  EXPECT_LT(CountFiles(T / "target/Map"), ManyMaps);
  TMiniResBuilderConfig Saved;
  Saved.LoadFromXMLFile(T / "Config.xml");
  // The saved target keeps the trailing separator it was typed with, and the list keeps all twenty
  // maps.
  EXPECT_EQ(Saved.TargetPath, T / "target/");
  EXPECT_EQ(Saved.FileList.size(), static_cast<std::size_t>(ManyMaps));
}
