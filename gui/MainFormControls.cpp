// The builder window's controls: captions, sizes and places.
#include "gui/MainForm.h"
#include "gui/PartsProgressBar.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Sets the Qt object name so the control can be looked up by name with findChild, and returns the
// same pointer so creation and naming fit in one expression.
template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// Places the button at fixed pixel coordinates inside Parent, where no layout manages it.
QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption, int X, int Y, int W, int H) {
  auto* B = Named(new QPushButton(QString::fromUtf8(Caption), Parent), Name);
  B->setGeometry(X, Y, W, H);
  return B;
}

// An edit field at X, Y with its label on the left.
QLineEdit* LabelledEdit(QWidget* Parent, const char* Name, const char* LabelName, const char* Caption, int Y,
                        QLabel*& Label) {
  // All edits share one column starting at x 85. The label spans 0 to 82, right-aligned, which
  // leaves a 3-pixel gap before the edit.
  const int X = 85, Width = 545, Height = 21;
  auto* Edit = Named(new QLineEdit(Parent), Name);
  Edit->setGeometry(X, Y, Width, Height);
  Label = Named(new QLabel(QString::fromUtf8(Caption), Parent), LabelName);
  Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label->setGeometry(0, Y, X - 3, Height);
  // The buddy lets the label's mnemonic move keyboard focus into the edit.
  Label->setBuddy(Edit);
  return Edit;
}

QPlainTextEdit* Memo(QWidget* Parent, const char* Name) {
  auto* M = Named(new QPlainTextEdit(Parent), Name);
  // Lines never wrap and both scroll bars always show, so long log lines and paths stay on one
  // line.
  M->setLineWrapMode(QPlainTextEdit::NoWrap);
  M->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  M->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return M;
}

}  // namespace

void TForm1::CreateControls() {
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setWindowTitle(QString::fromUtf8("微端资源构建器"));

  // The splitter holds the path fields above and the list, log and bars below, and neither pane
  // can be collapsed away.
  rzspltr_PathAndLog = Named(new QSplitter(Qt::Vertical, this), "rzspltr_PathAndLog");
  rzspltr_PathAndLog->setHandleWidth(4);
  rzspltr_PathAndLog->setChildrenCollapsible(false);
  setCentralWidget(rzspltr_PathAndLog);

  auto* PathPane = Named(new QWidget(rzspltr_PathAndLog), "pnl_Path");
  // A minimum of 100 keeps all three fields visible: the last one starts at y 74 and is 21 high,
  // so it ends at 95.
  PathPane->setMinimumHeight(100);
  lbledt_Src = LabelledEdit(PathPane, "lbledt_Src", "lbl_Src", "客户端目录:", 15, lbl_Src);
  btn_Src = Button(PathPane, "btn_Src", "选择", 636, 13, 53, 22);
  lbledt_Target = LabelledEdit(PathPane, "lbledt_Target", "lbl_Target", "目标文件夹:", 42, lbl_Target);
  btn_Target = Button(PathPane, "btn_Target", "选择", 636, 41, 53, 21);
  lbledt_Password = LabelledEdit(PathPane, "lbledt_Password", "lbl_Password", "微端密码:", 74, lbl_Password);

  auto* LowerPane = Named(new QWidget(rzspltr_PathAndLog), "pnl_Lower");
  auto* LowerLayout = new QVBoxLayout(LowerPane);
  LowerLayout->setContentsMargins(0, 0, 0, 0);
  LowerLayout->setSpacing(0);

  grp_FileList = Named(new QGroupBox(QString::fromUtf8("支持微端传输文件列表"), LowerPane), "grp_FileList");
  grp_FileList->setFixedHeight(267);
  auto* ListLayout = new QVBoxLayout(grp_FileList);
  ListLayout->setContentsMargins(2, 2, 2, 2);
  lst_FileName = Named(new QListWidget(grp_FileList), "lst_FileName");
  lst_FileName->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListLayout->addWidget(lst_FileName);
  // The + and - buttons are not added to ListLayout, so they sit above the list at fixed
  // coordinates on the group box.
  btn_AddFile = Button(grp_FileList, "btn_AddFile", "+", 672, 5, 30, 18);
  btn_DelFile = Button(grp_FileList, "btn_DelFile", "-", 704, 5, 27, 18);
  LowerLayout->addWidget(grp_FileList);

  mm_log = Memo(LowerPane, "mm_log");
  mm_log->setReadOnly(true);
  mm_log->setMinimumHeight(60);
  // A stretch factor of 1 gives the log all spare height, while the list group and the bar panel
  // keep fixed heights.
  LowerLayout->addWidget(mm_log, 1);

  pnl1 = Named(new QWidget(LowerPane), "pnl1");
  // A height of 79 fits two 19-pixel bars with 2 pixels of spacing (40 in all) and the build
  // buttons below them, which reach down to 75.
  pnl1->setFixedHeight(79);
  auto* BarLayout = new QVBoxLayout(pnl1);
  BarLayout->setContentsMargins(0, 0, 0, 0);
  BarLayout->setSpacing(2);
  Progress_Total = Named(new TPartsProgressBar(pnl1), "Progress_Total");
  Progress_Mini = Named(new TPartsProgressBar(pnl1), "Progress_Mini");
  for (TPartsProgressBar* Bar : {Progress_Total, Progress_Mini}) {
    Bar->setFixedHeight(19);
    BarLayout->addWidget(Bar);
  }
  // The stretch keeps the bars at the top of the panel, leaving room below for the buttons placed
  // by coordinates.
  BarLayout->addStretch(1);
  btn_BuildDataRes = Button(pnl1, "btn_BuildDataRes", "构建图片文件资源", 21, 47, 124, 25);
  btn_BuildMapRes = Button(pnl1, "btn_BuildMapRes", "构建地图资源", 151, 47, 129, 25);
  btn_BuildWav = Button(pnl1, "btn_BuildWav", "构建声音资源", 286, 47, 129, 25);
  btn_DoOtherFiles = Button(pnl1, "btn_DoOtherFiles", "构建其他文件", 421, 47, 121, 25);
  btn_BuilderMiniClientFile = Button(pnl1, "btn_BuilderMiniClientFile", "构建所有文件", 612, 43, 117, 32);
  LowerLayout->addWidget(pnl1);

  // Test actions, not shown in normal use.
  grp_TestFunction = Named(new QGroupBox(QStringLiteral("grp_TestFunction"), LowerPane), "grp_TestFunction");
  grp_TestFunction->setGeometry(464, 273, 265, 193);
  btn_PackageMiniData = Button(grp_TestFunction, "btn_PackageMiniData", "打包MiniData文件", 8, 20, 249, 25);
  btn_ListFileToTree = Button(grp_TestFunction, "btn_ListFileToTree", "列举客户端文集到列表", 8, 50, 249, 25);
  btn1 = Button(grp_TestFunction, "btn1", "列举所有文件", 8, 80, 249, 25);
  // The test group is created with its buttons, so they exist and can be connected, but it stays
  // hidden.
  grp_TestFunction->hide();

  // The initial split gives 111 pixels to the path pane and 597 to the lower pane.
  rzspltr_PathAndLog->setSizes({111, 597});

  mm_FileList = Memo(this, "mm_FileList");
  mm_FileList->setPlainText(QStringLiteral("mm_FileList"));
  mm_FileList->setGeometry(200, 109, 586, 340);
  // mm_FileList is a hidden child of the window itself, outside the splitter.
  mm_FileList->hide();

  // The merge command's menu is shown so that the operator can reach it.
  MI_Menu = menuBar()->addMenu(QString::fromUtf8("菜单"));
  MI_Menu->setObjectName(QStringLiteral("MI_Menu"));
  MI_MergeFile = MI_Menu->addAction(QString::fromUtf8("合并分解的文件"));
  MI_MergeFile->setObjectName(QStringLiteral("MI_MergeFile"));
  MI_PublishDryRun = MI_Menu->addAction(QString::fromUtf8("发布预演（只列出变化，不复制）..."));
  MI_PublishDryRun->setObjectName(QStringLiteral("MI_PublishDryRun"));

  // The menu bar's height is added so that the area below it keeps its 712 pixels.
  resize(753, 712 + menuBar()->sizeHint().height());
}
