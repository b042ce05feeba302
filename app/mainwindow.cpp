#include "app/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "app/application.h"
#include "app/dialogs.h"
#include "app/filesmodel.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/paths.h"
#include "core/text.h"
#include "db/companion.h"
#include "db/expresstable.h"
#include "db/updaterun.h"
#include "scan/scanthread.h"

namespace vorrelin {

namespace {

// Client-area geometry of the window's layout, in pixels.
constexpr int kClientWidth = 960;
constexpr int kClientHeight = 640;
constexpr int kTopHeight = 92;
constexpr int kBtnsHeight = 44;
constexpr int kBottomHeight = 150;
constexpr int kBarHeight = 14;
constexpr int kEditLeft = 90;
constexpr int kEditRightGap = 112;    // from the edit's right edge to the panel's
constexpr int kBrowseRightGap = 102;  // from the browse button's left edge to the panel's

// Draws the cells' grid lines, in the colour the style gives table grids.
class TGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    const QStyle* style = AOption.widget ? AOption.widget->style() : QApplication::style();
    const QColor color =
        QColor::fromRgba(QRgb(style->styleHint(QStyle::SH_Table_GridLineColor, &AOption)));
    APainter->save();
    APainter->setPen(color);
    const QRect& r = AOption.rect;
    APainter->drawLine(r.topRight(), r.bottomRight());
    APainter->drawLine(r.bottomLeft(), r.bottomRight());
    APainter->restore();
  }
};

QPushButton* NewButton(QWidget* AParent, const QString& AText, QRect AGeometry) {
  auto* button = new QPushButton(AText, AParent);
  button->setGeometry(AGeometry);
  button->setAutoDefault(false);
  return button;
}

QLabel* NewLabel(QWidget* AParent, const QString& AText, QRect AGeometry) {
  auto* label = new QLabel(AText, AParent);
  label->setGeometry(AGeometry);
  return label;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* AOwner) : QWidget(AOwner) {
  BuildControls();

  edtDbPath->setText(JoinPath(QCoreApplication::applicationDirPath(), QStringLiteral("main.db")));
  // The first argument as received: neither trimmed nor checked until a scan starts.
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() > 1) edtVideoDir->setText(arguments.at(1));

  Log(QStringLiteral("提示：默认数据库路径为程序同目录下的 main.db，可自行修改。"));
  Log(
      QStringLiteral("      “扫描并更新”：扫描完成后会自动结束 brennoc.exe，"
                     "备份到同目录 Backup 文件夹并写入数据库。"));
}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::BuildControls() {
  setWindowTitle(QStringLiteral("Vorrelin"));
  QFont uiFont;
  uiFont.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
  uiFont.setPointSize(9);
  setFont(uiFont);

  pnlTop = new QWidget(this);
  lblDb = NewLabel(pnlTop, QStringLiteral("数据库文件："), {8, 12, 72, 17});
  edtDbPath = new QLineEdit(pnlTop);
  btnBrowseDb = NewButton(pnlTop, QStringLiteral("选择..."), {858, 6, 75, 26});
  lblDir = NewLabel(pnlTop, QStringLiteral("视频文件夹："), {8, 52, 72, 17});
  edtVideoDir = new QLineEdit(pnlTop);
  btnBrowseDir = NewButton(pnlTop, QStringLiteral("选择..."), {858, 46, 75, 26});

  pnlBtns = new QWidget(this);
  btnScan = NewButton(pnlBtns, QStringLiteral("扫描并更新"), {12, 8, 110, 28});
  btnOpenBackup = NewButton(pnlBtns, QStringLiteral("打开备份目录"), {132, 8, 110, 28});
  lblStatus = NewLabel(pnlBtns, QString(), {260, 14, 24, 17});

  lvFiles = new QTreeView(this);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setItemsExpandable(false);
  lvFiles->setUniformRowHeights(true);  // keeps 100,000 rows cheap to lay out
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setSortingEnabled(false);
  lvFiles->setAllColumnsShowFocus(true);
  lvFiles->setItemDelegate(new TGridDelegate(lvFiles));
  FFilesModel = new TFilesModel(FFiles, this);
  lvFiles->setModel(FFilesModel);
  QHeaderView* header = lvFiles->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setSectionsClickable(false);
  for (int column = 0; column < FFilesModel->columnCount(); ++column)
    header->resizeSection(column, TFilesModel::ColumnWidth(column));

  pnlBottom = new QWidget(this);
  pb = new QProgressBar(pnlBottom);
  pb->setRange(0, 100);
  pb->setValue(0);
  pb->setTextVisible(false);
  pb->setFocusPolicy(Qt::NoFocus);
  memLog = new QPlainTextEdit(pnlBottom);
  memLog->setReadOnly(true);
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memLog->setFocusPolicy(Qt::StrongFocus);
  QFont logFont;
  logFont.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                       QStringLiteral("Liberation Mono"),
                       QStringLiteral("WenQuanYi Micro Hei Mono")});
  logFont.setStyleHint(QFont::TypeWriter);
  logFont.setPixelSize(12);
  memLog->setFont(logFont);

  // Keyboard order: the top panel's edits and buttons, the two action buttons, the list, the log.
  QWidget::setTabOrder(edtDbPath, btnBrowseDb);
  QWidget::setTabOrder(btnBrowseDb, edtVideoDir);
  QWidget::setTabOrder(edtVideoDir, btnBrowseDir);
  QWidget::setTabOrder(btnBrowseDir, btnScan);
  QWidget::setTabOrder(btnScan, btnOpenBackup);
  QWidget::setTabOrder(btnOpenBackup, lvFiles);
  QWidget::setTabOrder(lvFiles, memLog);

  const auto onClick = [this](QPushButton* AButton, void (TfrmMain::*AHandler)()) {
    connect(AButton, &QPushButton::clicked, this,
            [this, AHandler] { RunEventHandler([&] { (this->*AHandler)(); }); });
  };
  onClick(btnBrowseDb, &TfrmMain::btnBrowseDbClick);
  onClick(btnBrowseDir, &TfrmMain::btnBrowseDirClick);
  onClick(btnScan, &TfrmMain::btnScanClick);
  onClick(btnOpenBackup, &TfrmMain::btnOpenBackupClick);
  edtDbPath->installEventFilter(this);
  edtVideoDir->installEventFilter(this);

  SetStatus(QStringLiteral("就绪"));
  resize(kClientWidth, kClientHeight);
  AlignControls();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Panels aligned to the top and bottom, the list in between; the edits stretch and the browse
// buttons keep their distance from the right edge.
void TfrmMain::AlignControls() {
  const int w = width();
  const int h = height();
  pnlTop->setGeometry(0, 0, w, kTopHeight);
  edtDbPath->setGeometry(kEditLeft, 8, qMax(0, w - kEditLeft - kEditRightGap), 25);
  btnBrowseDb->move(w - kBrowseRightGap, 6);
  edtVideoDir->setGeometry(kEditLeft, 48, qMax(0, w - kEditLeft - kEditRightGap), 25);
  btnBrowseDir->move(w - kBrowseRightGap, 46);
  pnlBtns->setGeometry(0, kTopHeight, w, kBtnsHeight);
  const int bottomTop = qMax(kTopHeight + kBtnsHeight, h - kBottomHeight);
  lvFiles->setGeometry(0, kTopHeight + kBtnsHeight, w, bottomTop - kTopHeight - kBtnsHeight);
  pnlBottom->setGeometry(0, bottomTop, w, kBottomHeight);
  pb->setGeometry(0, 0, w, kBarHeight);
  memLog->setGeometry(0, kBarHeight, w, kBottomHeight - kBarHeight);
}

void TfrmMain::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  AlignControls();
}

void TfrmMain::changeEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::LocaleChange) RefreshTimeSeparator();
  QWidget::changeEvent(AEvent);
}

// A close during the update run waits for the run's end (UpdateDatabase closes then); any other
// close ends the program, and an update run reached after it does nothing.
void TfrmMain::closeEvent(QCloseEvent* AEvent) {
  if (FInUpdateRun) {
    FCloseRequested = true;
    AEvent->ignore();
    return;
  }
  FDestroying = true;
  AEvent->accept();
}

bool TfrmMain::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AEvent->type() == QEvent::MouseButtonDblClick) {
    if (AWatched == edtDbPath) RunEventHandler([this] { btnBrowseDbClick(); });
    if (AWatched == edtVideoDir) RunEventHandler([this] { btnBrowseDirClick(); });
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmMain::Log(const QString& AText) {
  // A CR LF inside the text starts a new line of the log.
  memLog->appendPlainText(FormatDateTime(kLogTimePattern, ToDateTime(NowLocal())) +
                          QStringLiteral("  ") + AText);
  QScrollBar* bar = memLog->verticalScrollBar();
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
}

void TfrmMain::SetStatus(const QString& AText) {
  lblStatus->setText(AText);
  lblStatus->adjustSize();
}

void TfrmMain::SetProgressRange(int AMin, int AMax) {
  // Qt shows an empty range as a busy bar; the normal style asks for an empty bar instead.
  pb->setRange(AMin, AMax > AMin ? AMax : AMin + 1);
}

void TfrmMain::SetProgressPosition(int APosition) { pb->setValue(APosition); }

void TfrmMain::SetButtonsEnabled(bool AEnabled) {
  btnScan->setEnabled(AEnabled);
  btnOpenBackup->setEnabled(AEnabled);
}

void TfrmMain::ShowError(const QString& AText) {
  // The box wants the ordinary cursor, not the update run's busy one.
  if (FInUpdateRun) QApplication::restoreOverrideCursor();
  Dialogs().Error(this, AText);
  if (FInUpdateRun) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TfrmMain::ProcessEvents() { QCoreApplication::processEvents(); }

void TfrmMain::UpdateDatabase() {
  FInUpdateRun = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ::vorrelin::UpdateDatabase(*this, FFiles, edtDbPath->text());  // never throws
  QApplication::restoreOverrideCursor();
  FInUpdateRun = false;
  if (FCloseRequested) {
    FCloseRequested = false;
    close();
  }
}

void TfrmMain::EnsureExpressTable(QSqlDatabase& AConnection) {
  ::vorrelin::EnsureExpressTable(AConnection, *this);
}

void TfrmMain::StopCompanionServer() { ::vorrelin::StopCompanionServer(*this); }

void TfrmMain::btnBrowseDbClick() {
  if (const auto file = Dialogs().OpenDbFile(this, edtDbPath->text())) edtDbPath->setText(*file);
}

void TfrmMain::btnBrowseDirClick() {
  const QString text = edtVideoDir->text();
  const QString proposed = FolderExists(text) ? text : QString();
  if (const auto folder = Dialogs().ChooseFolder(this, proposed)) edtVideoDir->setText(*folder);
}

void TfrmMain::btnOpenBackupClick() {
  const QString dbPath = TrimText(edtDbPath->text());
  if (dbPath.isEmpty()) return;
  const QString folder = BackupFolderOf(dbPath);
  ForceFolders(folder);
  Dialogs().OpenFolder(folder);
}

void TfrmMain::btnScanClick() {
  if (FScanning) return;
  if (FScanThread) {
    if (!FScanThread->isFinished()) return;
    FScanThread.reset();
  }
  const QString folder = TrimText(edtVideoDir->text());
  if (folder.isEmpty() || !FolderExists(folder)) {
    Dialogs().Warning(this, QStringLiteral("请先选择有效的视频文件夹。"));
    return;
  }

  FFilesModel->Clear([this] { FFiles.clear(); });
  FFilesModel->BeginUpdate();
  FScanning = true;
  SetButtonsEnabled(false);
  pb->setRange(0, 0);  // marquee
  pb->setValue(0);
  SetStatus(QStringLiteral("正在扫描..."));
  Log(QStringLiteral("开始扫描：") + folder);

  FScanThread = std::make_unique<TScanThread>(
      folder, [this](const TVideoFileInfo& AInfo) { ScanFileArrived(AInfo); },
      [this](qint32 ATotal) { ScanFinished(ATotal); });
  FScanThread->SetOnTerminate([this] { ScanThreadTerminate(); });
  FScanThread->start();
}

// Runs once per file during a scan: no painting, no logging, no event processing.
void TfrmMain::ScanFileArrived(const TVideoFileInfo& AInfo) {
  FFiles.append(AInfo);
  FFilesModel->RowAppended();
}

void TfrmMain::ScanFinished(qint32 ATotal) {
  ResumeListRedraw();
  FillProgressBar(ATotal);
  SetStatus(QStringLiteral("扫描完成，共 %1 个视频").arg(ATotal));
  Log(QStringLiteral("扫描完成，共找到 ") + QString::number(ATotal) +
      QStringLiteral(" 个视频文件。"));
  FScanning = false;
  if (ATotal <= 0) {
    SetButtonsEnabled(true);
    return;
  }
  // Runs to its end here, while the worker waits in this hand-over.
  UpdateDatabase();
}

// Handles the end of a scan whose end-of-scan procedure never ran.
void TfrmMain::ScanThreadTerminate() {
  if (!FScanning) return;
  FillProgressBar(pb->maximum());
  pb->repaint();
  ResumeListRedraw();
  SetStatus(QStringLiteral("扫描已结束"));
  Log(QStringLiteral("扫描线程结束。"));
  FScanning = false;
  SetButtonsEnabled(true);
}

void TfrmMain::ResumeListRedraw() {
  try {
    FFilesModel->EndUpdate();
  } catch (...) {
    // The rows stay as they are; the scan's end is handled all the same.
  }
}

void TfrmMain::FillProgressBar(int AMax) {
  const int max = AMax <= 0 ? 1 : AMax;
  pb->setRange(0, max);
  pb->setValue(max);
}

// Stops the worker and waits for it without a time limit, running its hand-overs meanwhile (its
// procedures may still run; an update run reached now returns at once).
void TfrmMain::FormDestroy() {
  FDestroying = true;
  if (FScanThread) {
    FScanThread->SetOnTerminate({});
    FScanThread->Terminate();
    while (!FScanThread->isFinished()) {
      FScanThread->RunPendingHandOvers();
      QThread::msleep(10);
    }
    FScanThread.reset();
  }
  FFilesModel->Clear([this] { FFiles.clear(); });
}

}  // namespace vorrelin
