// The main window, driven for real under the offscreen platform: real folder trees in temporary
// folders, the real scan worker, the real update run; only the modal dialogs and the shell are
// answered by the test (TTestDialogs).
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/application.h"
#include "app/dialogs.h"
#include "app/filesmodel.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/errors.h"
#include "scan/scanthread.h"
#include "scan/videofacts.h"

using namespace vorrelin;

namespace {

// The first command-line argument the window sees (given to the application object in main).
const char kFirstArgument[] = " /nowhere/clips x ";
// The one warning text a refused scan must produce; scanRejectsInvalidFolder expects
// FDialogs->Warnings to hold exactly this entry and nothing else.
const char kInvalidFolderText[] = "请先选择有效的视频文件夹。";

// Answers the dialogs from queues (an empty queue or a null text means "cancelled") and records
// every call.
class TTestDialogs : public IDialogs {
 public:
  // Answer queues, used front first: each dialog call takes one entry, and a call on an empty
  // queue counts as cancelled.
  QStringList FileAnswers, FolderAnswers;
  // Records of every call, in call order, so a test can compare the whole list at once, for
  // example two proposals after two folder browses.
  QStringList FileInitials, FolderProposals, Warnings, Errors, OpenedFolders;

  // Keeps the initial text exactly as the window passed it; browseDatabase expects the untrimmed
  // edit text " /data/old.db " here.
  std::optional<QString> OpenDbFile(QWidget*, const QString& AInitial) override {
    FileInitials << AInitial;
    return Next(FileAnswers);
  }
  // Keeps the proposed folder as passed; browseFolder expects a null proposal while the edit names
  // a missing folder, and the folder itself once it exists.
  std::optional<QString> ChooseFolder(QWidget*, const QString& AProposed) override {
    FolderProposals << AProposed;
    return Next(FolderAnswers);
  }
  // Message calls only record their text and never block, so a test can run code that reports and
  // check the list afterwards.
  void Warning(QWidget*, const QString& AText) override { Warnings << AText; }
  void Error(QWidget*, const QString& AText) override { Errors << AText; }
  void OpenFolder(const QString& AFolder) override { OpenedFolders << AFolder; }

 private:
  // An empty queue gives a null QString, which becomes std::nullopt; a null entry in the queue
  // also means cancel, while an empty but non-null entry is returned as an answer.
  static std::optional<QString> Next(QStringList& AQueue) {
    const QString answer = AQueue.isEmpty() ? QString() : AQueue.takeFirst();
    if (answer.isNull()) return std::nullopt;
    return answer;
  }
};

// Creates the parent folders first, then an empty file; an open failure marks the test failed with
// the path as message.
void Touch(const QString& APath) {
  QDir().mkpath(QFileInfo(APath).path());
  QFile file(APath);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(APath));
}

// Each Log call adds one line, so splitting on newlines gives one element per entry with its time
// stamp still in front.
QStringList LogLines(const TfrmMain& AWindow) {
  return AWindow.memLog->toPlainText().split(QLatin1Char('\n'));
}

// Log lines without their "hh:nn:ss  " stamp.
QStringList LogTexts(const TfrmMain& AWindow) {
  // Dropping the first ten characters removes the eight-character stamp and its two blanks, e.g.
  // "09:05:03  abc" becomes "abc".
  QStringList texts;
  for (const QString& line : LogLines(AWindow)) texts << line.mid(10);
  return texts;
}

// True only once a worker exists and its thread has finished; qWaitFor keeps processing events
// meanwhile, so the worker's queued hand-overs reach the window before this returns, and after 30
// seconds it gives false.
bool WaitForWorkerEnd(const TfrmMain& AWindow) {
  return QTest::qWaitFor([&] { return AWindow.ScanThread() && AWindow.ScanThread()->isFinished(); },
                         30000);
}

// Snapshot of everything a refused scan must leave alone: log, status, bar range and value, row
// count, button states and record count.
struct TWindowState {
  QString Log, Status;
  int PbMin, PbMax, PbValue, Rows;
  bool ScanEnabled, BackupEnabled;
  qsizetype Files;

  explicit TWindowState(const TfrmMain& AWindow)
      : Log(AWindow.memLog->toPlainText()),
        Status(AWindow.lblStatus->text()),
        PbMin(AWindow.pb->minimum()),
        PbMax(AWindow.pb->maximum()),
        PbValue(AWindow.pb->value()),
        Rows(AWindow.lvFiles->model()->rowCount()),
        ScanEnabled(AWindow.btnScan->isEnabled()),
        BackupEnabled(AWindow.btnOpenBackup->isEnabled()),
        Files(AWindow.Files().size()) {}
  // Member-wise comparison, so a change in any one of the snapshot values makes two states differ.
  bool operator==(const TWindowState&) const = default;
};

// Runs AInspect on the next modal dialog once it is open; AInspect closes it (it is rejected
// afterwards if it is still open, so that a failed check cannot hang the test).
void WhenModalOpens(std::function<void(QWidget*)> AInspect) {
  // The timer lives on the heap and polls, because the dialog call that follows blocks in its own
  // event loop and only that loop can fire it.
  auto* timer = new QTimer;
  // The timer stops and deletes itself before AInspect runs, so the check runs on one modal only
  // even when AInspect itself opens nothing further.
  QObject::connect(timer, &QTimer::timeout, [timer, AInspect] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      AInspect(modal);
      // A failed QVERIFY inside AInspect returns early without closing the dialog; rejecting it
      // here lets the blocking call return.
      if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
        dialog->reject();
    }
  });
  // Started before the test makes its blocking call, so the first tick can come from inside the
  // dialog's loop.
  timer->start(10);
}

// Throws from its event handler, as a faulty handler of the window would.
class TThrowingObject : public QObject {
 public:
  // Called only for QEvent::User events; whatever it throws leaves event(), and defaultErrorReport
  // expects the text of that exception to end up in FDialogs->Errors.
  std::function<void()> Throw;
  bool event(QEvent* AEvent) override {
    if (AEvent->type() == QEvent::User) Throw();
    return QObject::event(AEvent);
  }
};

}  // namespace

// Each test builds its window through NewWindow, on fresh test dialogs from init, and cleanup
// destroys the window before those dialogs go away.
class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  // Created in init, registered with SetDialogsForTesting and deleted in cleanup after being
  // unregistered.
  TTestDialogs* FDialogs = nullptr;
  // Owned here so that cleanup can destroy the window even when a test ends early on a failed
  // check.
  std::unique_ptr<TfrmMain> FWindow;
  // One temporary folder for the whole run: files from earlier tests stay, so each test uses its
  // own subfolder names.
  QTemporaryDir FTemp;

  // Assigning destroys any earlier window of the same test before the new one is returned.
  TfrmMain& NewWindow() {
    FWindow = std::make_unique<TfrmMain>();
    return *FWindow;
  }
  QString TempPath(const QString& AName) const { return FTemp.filePath(AName); }
  // Scans AFolderText and waits until the worker has finished.
  void Scan(TfrmMain& AWindow, const QString& AFolderText) {
    AWindow.edtVideoDir->setText(AFolderText);
    AWindow.btnScan->click();
    QVERIFY(WaitForWorkerEnd(AWindow));
  }
  // A folder with three clips (one four levels down) and a text file.
  QString ClipsFolder(const QString& AName) {
    // Three of the four files are clips: the uppercase extension and the four-deep folder are
    // expected to be found, the text file is not.
    const QString folder = TempPath(AName);
    Touch(folder + "/a.mp4");
    Touch(folder + "/sub/b.mkv");
    Touch(folder + "/notes.txt");
    Touch(folder + "/d1/d2/d3/d4/c.MP4");
    return folder;
  }

 private Q_SLOTS:
  // A fixed clock and separator make every log stamp read "09:05:03", so tests can compare whole
  // lines.
  void initTestCase() {
    QVERIFY(FTemp.isValid());
    SetTimeSeparator(QLatin1Char(':'));
    SetClockForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 5, 3)); });
  }
  // A fresh recorder per test, so its answer queues and records start empty.
  void init() {
    FDialogs = new TTestDialogs;
    SetDialogsForTesting(FDialogs);
  }
  // The window goes first, because its destructor waits for a running worker whose hand-overs may
  // still report through the registered dialogs; the separator is reset because
  // logStampUsesTimeSeparator changes it.
  void cleanup() {
    FWindow.reset();
    SetDialogsForTesting(nullptr);
    delete FDialogs;
    SetTimeSeparator(QLatin1Char(':'));
  }

  // The video folder edit must show the first argument as given, blanks included; the log starts
  // with exactly two lines.
  void startUpState() {
    TfrmMain& w = NewWindow();
    QCOMPARE(w.windowTitle(), QStringLiteral("Vorrelin"));
    QCOMPARE(w.size(), QSize(960, 640));
    QCOMPARE(w.edtDbPath->text(), QCoreApplication::applicationDirPath() + "/main.db");
    QCOMPARE(w.edtVideoDir->text(), QString::fromUtf8(kFirstArgument));
    const QStringList lines = LogLines(w);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral(
                           "09:05:03  提示：默认数据库路径为程序同目录下的 main.db，可自行修改。"));
    // The second start-up line has the stamp followed by eight blanks: the usual two plus six more
    // before its text.
    QVERIFY(lines[1].startsWith(QStringLiteral("09:05:03") + QString(8, QLatin1Char(' ')) +
                                QStringLiteral("“扫描并更新”：")));
    QCOMPARE(w.lblStatus->text(), QStringLiteral("就绪"));
    QVERIFY(w.btnScan->isEnabled() && w.btnOpenBackup->isEnabled());
    QCOMPARE(w.pb->minimum(), 0);
    QCOMPARE(w.pb->maximum(), 100);
    QCOMPARE(w.pb->value(), 0);
    QVERIFY(!w.Scanning());
    QVERIFY(w.ScanThread() == nullptr);
    QCOMPARE(w.lvFiles->model()->rowCount(), 0);
    QVERIFY(w.memLog->isReadOnly());
    QCOMPARE(w.font().families().value(0), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(w.font().pointSize(), 9);
    QCOMPARE(w.memLog->font().families().value(0), QStringLiteral("Consolas"));
    QCOMPARE(w.memLog->font().pixelSize(), 12);
  }

  // Walks the focus chain from the database edit, keeping only widgets that take Tab focus, and
  // stops when the chain wraps round or eight widgets are collected.
  void tabOrder() {
    TfrmMain& w = NewWindow();
    const QList<QWidget*> expected = {w.edtDbPath, w.btnBrowseDb,   w.edtVideoDir, w.btnBrowseDir,
                                      w.btnScan,   w.btnOpenBackup, w.lvFiles,     w.memLog};
    QList<QWidget*> chain{w.edtDbPath};
    for (QWidget* next = w.edtDbPath->nextInFocusChain();
         next != w.edtDbPath && chain.size() < expected.size(); next = next->nextInFocusChain())
      if (next->focusPolicy() & Qt::TabFocus) chain << next;
    QCOMPARE(chain, expected);
    QCOMPARE(w.pb->focusPolicy(), Qt::NoFocus);
  }

  // Column titles and initial widths in order, whole-row single selection, no editing and no
  // sorting.
  void listColumns() {
    TfrmMain& w = NewWindow();
    const QStringList headers = {"文件名(无扩展名)", "单号",    "路径", "大小",
                                 "时长(秒)",         "创建时间"};
    const QList<int> widths = {220, 150, 320, 90, 80, 160};
    QAbstractItemModel* model = w.lvFiles->model();
    QCOMPARE(model->columnCount(), 6);
    for (int column = 0; column < 6; ++column) {
      QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), headers[column]);
      QCOMPARE(w.lvFiles->header()->sectionSize(column), widths[column]);
    }
    QCOMPARE(w.lvFiles->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(w.lvFiles->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(w.lvFiles->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!w.lvFiles->isSortingEnabled());
  }

  // Edits stretch, browse buttons keep to the right edge, the list fills the middle, the bottom
  // panel keeps 150 pixels with its 14-pixel bar.
  void layoutFollowsResize() {
    // At 960 by 640 the list height is 640 - 136 - 150 = 354; after the resize it is 800 - 136 -
    // 150 = 514, and the edits grow by the 240 extra pixels, 758 to 998.
    TfrmMain& w = NewWindow();
    w.show();
    QCOMPARE(w.edtDbPath->geometry(), QRect(90, 8, 758, 25));
    QCOMPARE(w.btnBrowseDir->geometry(), QRect(858, 46, 75, 26));
    QCOMPARE(w.lvFiles->geometry(), QRect(0, 136, 960, 354));
    w.resize(1200, 800);
    QCOMPARE(w.edtDbPath->geometry(), QRect(90, 8, 998, 25));
    QCOMPARE(w.edtVideoDir->geometry(), QRect(90, 48, 998, 25));
    QCOMPARE(w.btnBrowseDb->geometry(), QRect(1098, 6, 75, 26));
    QCOMPARE(w.btnBrowseDir->geometry(), QRect(1098, 46, 75, 26));
    QCOMPARE(w.btnScan->geometry(), QRect(12, 8, 110, 28));
    QCOMPARE(w.lvFiles->geometry(), QRect(0, 136, 1200, 514));
    QCOMPARE(w.pnlBottom->geometry(), QRect(0, 650, 1200, 150));
    QCOMPARE(w.pb->geometry(), QRect(0, 0, 1200, 14));
    QCOMPARE(w.memLog->geometry(), QRect(0, 14, 1200, 136));
  }

  void logStampUsesTimeSeparator() {
    TfrmMain& w = NewWindow();
    w.Log(QStringLiteral("abc"));
    QCOMPARE(LogLines(w).last(), QStringLiteral("09:05:03  abc"));
    // The log keeps its newest line in view.
    for (int i = 0; i < 100; ++i) w.Log(QString::number(i));
    const QScrollBar* bar = w.memLog->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The separator is read at each Log call, so the next stamp already uses the dot.
    SetTimeSeparator(QLatin1Char('.'));
    w.Log(QStringLiteral("abc"));
    QCOMPARE(LogLines(w).last(), QStringLiteral("09.05.03  abc"));
    // A change of the regional settings makes the window read the separator again.
    SetTimeSeparator(QLatin1Char('#'));
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&w, &change);
    // Sending the locale-change event makes the window read the separator again, replacing the '#'
    // set just before.
    QVERIFY(TimeSeparator() != QLatin1Char('#'));
  }

  // '@' stands for the temporary folder; "a file" names a file instead of a folder, and "missing"
  // a folder that does not exist.
  void scanRejectsInvalidFolder_data() {
    QTest::addColumn<QString>("folderText");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral(" \t ");
    QTest::newRow("a file") << QStringLiteral("@/file.mp4");
    QTest::newRow("missing") << QStringLiteral("@/no such folder");
  }
  // A cleared database path makes the earlier scan's update run stop at its database check, so
  // only the refused scan is observed.
  void scanRejectsInvalidFolder() {
    QFETCH(QString, folderText);
    Touch(TempPath("file.mp4"));
    folderText.replace(QLatin1Char('@'), FTemp.path());
    TfrmMain& w = NewWindow();
    w.edtDbPath->clear();
    Scan(w, ClipsFolder("invalid-earlier"));  // an earlier scan whose results must stay
    const TWindowState before(w);
    TScanThread* const earlier = w.ScanThread();
    w.edtVideoDir->setText(folderText);
    w.btnScan->click();
    QCOMPARE(FDialogs->Warnings, QStringList{kInvalidFolderText});
    QVERIFY(TWindowState(w) == before);
    QVERIFY(!w.Scanning());
    // A refusal releases the finished earlier worker and leaves no worker pointer, while the rows
    // and records stay as they were.
    QVERIFY(w.ScanThread() != earlier);  // the finished worker has been released
    QVERIFY(w.ScanThread() == nullptr);
  }

  // Leading and trailing blanks and tabs are trimmed before the folder reaches the worker and the
  // start line in the log.
  void scanTrimsFolder() {
    const QString folder = TempPath("trim");
    QDir().mkpath(folder);
    TfrmMain& w = NewWindow();
    Scan(w, QStringLiteral("  ") + folder + QStringLiteral("\t "));
    QCOMPARE(w.ScanThread()->Dir(), folder);
    QVERIFY(LogTexts(w).contains(QStringLiteral("开始扫描：") + folder));
  }

  // With no clips the bar ends at 1 of 1 rather than 0 of 0, and only the start and end lines are
  // logged.
  void scanWithoutClips() {
    const QString folder = TempPath("noclips");
    Touch(folder + "/notes.txt");
    Touch(folder + "/README");
    TfrmMain& w = NewWindow();
    const int linesBefore = LogLines(w).size();
    Scan(w, folder);
    QCOMPARE(w.lblStatus->text(), QStringLiteral("扫描完成，共 0 个视频"));
    QCOMPARE(LogTexts(w).mid(linesBefore),
             (QStringList{QStringLiteral("开始扫描：") + folder,
                          QStringLiteral("扫描完成，共找到 0 个视频文件。")}));
    QCOMPARE(w.pb->maximum(), 1);
    QCOMPARE(w.pb->value(), 1);
    QVERIFY(w.btnScan->isEnabled() && w.btnOpenBackup->isEnabled());
    QVERIFY(!w.Scanning());
    QCOMPARE(w.lvFiles->model()->rowCount(), 0);
  }

  // With a blank database path the failure line shows the trimmed, empty path inside the brackets,
  // and the bar ends at the clip count, 3 of 3.
  void scanWithClips() {
    const QString folder = ClipsFolder("clips");
    TfrmMain& w = NewWindow();
    w.edtDbPath->setText(QStringLiteral("  "));  // the update run stops at its database check
    const int linesBefore = LogLines(w).size();
    Scan(w, folder);
    QCOMPARE(LogTexts(w).mid(linesBefore),
             (QStringList{QStringLiteral("开始扫描：") + folder,
                          QStringLiteral("扫描完成，共找到 3 个视频文件。"),
                          QStringLiteral("更新失败：数据库文件不存在（）")}));
    QCOMPARE(w.lblStatus->text(), QStringLiteral("更新失败：数据库不存在"));
    QVERIFY(w.btnScan->isEnabled() && w.btnOpenBackup->isEnabled());
    QCOMPARE(w.pb->maximum(), 3);
    QCOMPARE(w.pb->value(), 3);

    // Rows and records in delivery order, each row showing its record.
    const QVector<TVideoFileInfo>& files = w.Files();
    QAbstractItemModel* model = w.lvFiles->model();
    QCOMPARE(files.size(), 3);
    QCOMPARE(model->rowCount(), 3);
    QStringList paths;
    for (int row = 0; row < 3; ++row) {
      const TVideoFileInfo& info = files[row];
      paths << info.FullPath;
      QCOMPARE(model->index(row, 0).data().toString(), info.FileNameNoExt);
      QCOMPARE(model->index(row, 1).data().toString(), info.ExpressNo);
      QCOMPARE(model->index(row, 2).data().toString(), info.FullPath);
      QCOMPARE(model->index(row, 3).data().toString(), FormatFileSize(info.SizeBytes));
      QCOMPARE(model->index(row, 4).data().toString(), QString::number(info.DurationSec));
      QCOMPARE(model->index(row, 5).data().toString(),
               FormatDateTime(kListTimePattern, info.CreateTime));
    }
    paths.sort();
    QCOMPARE(paths, (QStringList{folder + "/a.mp4", folder + "/d1/d2/d3/d4/c.MP4",
                                 folder + "/sub/b.mkv"}));
  }

  // The second scan must clear the first one's rows and records before it logs its start line.
  void secondScanReplacesFirst() {
    const QString first = ClipsFolder("first");
    const QString second = TempPath("second");
    Touch(second + "/only.webm");
    TfrmMain& w = NewWindow();
    w.edtDbPath->clear();
    Scan(w, first);
    QCOMPARE(w.Files().size(), 3);
    // When the scan announces itself, the first scan's rows and records are gone already.
    int rowsAtStart = -1;
    qsizetype filesAtStart = -1;
    QMetaObject::Connection hook = connect(w.memLog, &QPlainTextEdit::textChanged, this, [&] {
      if (rowsAtStart < 0 &&
          w.memLog->toPlainText().contains(QStringLiteral("开始扫描：") + second)) {
        rowsAtStart = w.lvFiles->model()->rowCount();
        filesAtStart = w.Files().size();
      }
    });
    Scan(w, second);
    // Disconnected so the hook, which refers to locals of this test, cannot run after they are
    // gone.
    disconnect(hook);
    QCOMPARE(rowsAtStart, 0);
    QCOMPARE(filesAtStart, 0);
    QCOMPARE(w.Files().size(), 1);
    QCOMPARE(w.Files()[0].FullPath, second + "/only.webm");
    QCOMPARE(w.lvFiles->model()->rowCount(), 1);
  }

  void scanPressedWhileScanning() {
    const QString folder = TempPath("busy");
    // Fifty files keep the worker busy long enough for the checks made right after the click.
    for (int i = 0; i < 50; ++i) Touch(folder + QStringLiteral("/clip%1.mp4").arg(i));
    TfrmMain& w = NewWindow();
    w.edtDbPath->clear();
    w.edtVideoDir->setText(folder);
    w.btnScan->click();
    TScanThread* const worker = w.ScanThread();
    QVERIFY(worker && w.Scanning());
    QVERIFY(!w.btnScan->isEnabled() && !w.btnOpenBackup->isEnabled());
    // A range of 0 to 0 turns the bar into a busy indicator while the file count is unknown.
    QCOMPARE(w.pb->maximum(), 0);  // marquee
    QCOMPARE(w.lblStatus->text(), QStringLiteral("正在扫描..."));
    const QString logBefore = w.memLog->toPlainText();
    // Called directly because the disabled button ignores click(); a second scan must neither
    // start a worker nor log anything.
    w.btnScanClick();
    QCOMPARE(w.ScanThread(), worker);
    QCOMPARE(w.memLog->toPlainText(), logBefore);

    // A press during the update run, while the worker still waits in its last hand-over, does
    // nothing either.
    bool pressed = false;
    // The press is queued so it runs from the event loop while the update run is still going, not
    // from inside the log change itself.
    connect(w.memLog, &QPlainTextEdit::textChanged, this, [&] {
      if (!pressed && w.memLog->toPlainText().contains(QStringLiteral("更新失败"))) {
        pressed = true;
        QMetaObject::invokeMethod(&w, &TfrmMain::btnScanClick, Qt::QueuedConnection);
      }
    });
    QVERIFY(WaitForWorkerEnd(w));
    QVERIFY(pressed);
    QCOMPARE(w.ScanThread(), worker);
    QCOMPARE(w.memLog->toPlainText().count(QStringLiteral("开始扫描：")), 1);
    QVERIFY(FDialogs->Warnings.isEmpty());
    QCOMPARE(w.Files().size(), 50);
  }

  // Closing stops the worker; its end may still be handled, but no database work happens.
  void closeDuringScan() {
    // Three hundred files keep the scan running after the first record arrives, so the close lands
    // mid-scan.
    const QString folder = TempPath("closing");
    for (int i = 0; i < 300; ++i) Touch(folder + QStringLiteral("/clip%1.mp4").arg(i));
    const QString dbPath = TempPath("closing-db/main.db");
    Touch(dbPath);
    TfrmMain& w = NewWindow();
    w.show();
    w.edtDbPath->setText(dbPath);
    QString log;
    QPlainTextEdit* const memLog = w.memLog;
    // The log is copied on every change because the edit is destroyed with the window before the
    // checks.
    connect(memLog, &QPlainTextEdit::textChanged, this, [&] { log = memLog->toPlainText(); });
    w.edtVideoDir->setText(folder);
    w.btnScan->click();
    QVERIFY(QTest::qWaitFor([&] { return !w.Files().isEmpty(); }, 30000));
    QVERIFY(w.Scanning());
    QVERIFY(w.close());
    QVERIFY(w.IsDestroying());
    // The missing Backup folder beside the database shows that no update run began.
    FWindow.reset();  // waits for the worker, running its hand-overs
    QVERIFY(log.contains(QStringLiteral("开始扫描：")));
    QVERIFY(!log.contains(QStringLiteral("开始更新")));
    QVERIFY(!log.contains(QStringLiteral("更新失败")));
    QVERIFY(!QFileInfo::exists(TempPath("closing-db/Backup")));
  }

  // A close during the update run takes effect when the run has returned.
  void closeDuringUpdateRun_data() {
    // closeAtLine is the log text at which the close is queued; finalStatus is the status the run
    // must still reach.
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<QString>("closeAtLine");
    QTest::addColumn<QString>("finalStatus");
    QTest::newRow("missing database") << false << QStringLiteral("更新失败：数据库文件不存在")
                                      << QStringLiteral("更新失败：数据库不存在");
    QTest::newRow("database") << true << QStringLiteral("开始更新")
                              << QStringLiteral("更新完成：新增 1 / 跳过 0");
  }
  void closeDuringUpdateRun() {
    QFETCH(bool, withDatabase);
    QFETCH(QString, closeAtLine);
    QFETCH(QString, finalStatus);
    // A separate folder per data row, since files stay in the temporary folder between rows.
    const QString folder = TempPath(QStringLiteral("closing-run-%1").arg(withDatabase));
    Touch(folder + "/a.mp4");
    const QString dbPath = folder + "-db/main.db";
    if (withDatabase) Touch(dbPath);  // an empty file is an empty SQLite database
    TfrmMain& w = NewWindow();
    w.show();
    w.edtDbPath->setText(withDatabase ? dbPath : QString());
    bool requested = false, hiddenDuringRun = false;
    // hiddenDuringRun turns true if any log change after the queued close finds the window hidden,
    // which would mean the close took effect before the run returned.
    connect(w.memLog, &QPlainTextEdit::textChanged, this, [&] {
      if (requested && !w.isVisible()) hiddenDuringRun = true;
      if (!requested && w.memLog->toPlainText().contains(closeAtLine)) {
        requested = true;
        QMetaObject::invokeMethod(&w, &QWidget::close, Qt::QueuedConnection);
      }
    });
    Scan(w, folder);
    QVERIFY(requested);
    QVERIFY(!hiddenDuringRun);
    QCOMPARE(w.lblStatus->text(), finalStatus);  // the run went on to its end
    QVERIFY(w.btnScan->isEnabled());
    QVERIFY(!w.isVisible());
    QVERIFY(w.IsDestroying());
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  void openBackupFolder_data() {
    // A trimmed database path gives a Backup folder beside the database file; a bare file name
    // gives a bare "Backup" relative to the working folder.
    QTest::addColumn<QString>("dbText");          // '@' stands for the temporary folder
    QTest::addColumn<QString>("expectedFolder");  // empty: nothing is opened
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks") << QStringLiteral("  ") << QString();
    QTest::newRow("beside the database")
        << QStringLiteral("@/x/main.db") << QStringLiteral("@/x/Backup");
    QTest::newRow("trimmed") << QStringLiteral(" @/y/z/main.db\t")
                             << QStringLiteral("@/y/z/Backup");
    QTest::newRow("bare name") << QStringLiteral("main.db") << QStringLiteral("Backup");
  }
  void openBackupFolder() {
    QFETCH(QString, dbText);
    QFETCH(QString, expectedFolder);
    dbText.replace(QLatin1Char('@'), FTemp.path());
    expectedFolder.replace(QLatin1Char('@'), FTemp.path());
    // A fresh working folder makes a bare "Backup" land somewhere checkable; it is restored before
    // any check can end the test early.
    const QString cwd = QDir::currentPath();
    QTemporaryDir work;
    QVERIFY(QDir::setCurrent(work.path()));
    TfrmMain& w = NewWindow();
    w.edtDbPath->setText(dbText);
    w.btnOpenBackup->click();
    const bool bareBackupExists = QFileInfo(work.filePath("Backup")).isDir();
    QDir::setCurrent(cwd);
    // With a blank path nothing is opened and no bare Backup folder is created either.
    if (expectedFolder.isEmpty()) {
      QVERIFY(FDialogs->OpenedFolders.isEmpty());
      QVERIFY(!bareBackupExists);
      return;
    }
    QCOMPARE(FDialogs->OpenedFolders, QStringList{expectedFolder});
    if (expectedFolder == QStringLiteral("Backup"))
      QVERIFY(bareBackupExists);
    else
      QVERIFY(QFileInfo(expectedFolder).isDir());
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  // The folder cannot be created: the error leaves the handler and reaches the default error
  // report; the window stays open and usable.
  void openBackupFolderFailure_data() {
    // The expected report is the system message, CR LF, then the failing path in square brackets.
    QTest::addColumn<QString>("dbText");
    QTest::addColumn<QString>("expectedError");
    QTest::newRow("below a file") << QStringLiteral("@/plain.txt/main.db")
                                  << QStringLiteral("Not a directory\r\n[@/plain.txt/Backup]");
    QTest::newRow("NUL in path") << QStringLiteral("@/a") + QChar(0) + QStringLiteral("b/main.db")
                                 << QStringLiteral("Invalid characters in path\r\n[@/a") +
                                        QChar(0) + QStringLiteral("b]");
  }
  void openBackupFolderFailure() {
    QFETCH(QString, dbText);
    QFETCH(QString, expectedError);
    Touch(TempPath("plain.txt"));
    dbText.replace(QLatin1Char('@'), FTemp.path());
    expectedError.replace(QLatin1Char('@'), FTemp.path());
    TfrmMain& w = NewWindow();
    // A real mouse click on an exposed window sends the press through normal event delivery, so
    // the exception from the handler reaches the default report.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.edtDbPath->setText(dbText);
    QTest::mouseClick(w.btnOpenBackup, Qt::LeftButton);
    QCOMPARE(FDialogs->Errors, QStringList{expectedError});
    QVERIFY(FDialogs->OpenedFolders.isEmpty());
    QVERIFY(w.isVisible());
    // A second click with a creatable path proves the window still works after the report.
    w.edtDbPath->setText(TempPath("after/main.db"));
    QTest::mouseClick(w.btnOpenBackup, Qt::LeftButton);
    QCOMPARE(FDialogs->OpenedFolders, QStringList{TempPath("after/Backup")});
  }

  // The real dialogs carry the texts, filters and buttons the operator is shown.
  void systemDialogs() {
    // The real dialog class; each inspector is queued with WhenModalOpens before the call that
    // blocks on the dialog.
    TSystemDialogs dialogs;
    QStringList seen;
    WhenModalOpens([&](QWidget* AModal) {
      auto* dialog = qobject_cast<QFileDialog*>(AModal);
      QVERIFY(dialog);
      // Collects the title, both name filters and the selected filter in one list for a single
      // comparison.
      seen << dialog->windowTitle() << dialog->nameFilters() << dialog->selectedNameFilter();
      QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
      QCOMPARE(dialog->selectedFiles().value(0), TempPath("x.db"));
      dialog->reject();
    });
    // A rejected file dialog must give no answer.
    QCOMPARE(dialogs.OpenDbFile(nullptr, TempPath("x.db")), std::optional<QString>());
    QCOMPARE(seen, (QStringList{"选择数据库文件", "SQLite 数据库 (*.db)", "所有文件 (*)",
                                "SQLite 数据库 (*.db)"}));

    // Confirming the folder the dialog opened at returns it.
    QTemporaryDir proposed;
    WhenModalOpens([&](QWidget* AModal) {
      auto* dialog = qobject_cast<QFileDialog*>(AModal);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("选择视频保存文件夹"));
      QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
      QCOMPARE(dialog->directory().absolutePath(), proposed.path());
      static_cast<QDialog*>(dialog)->accept();  // as the OK button does
    });
    QCOMPARE(dialogs.ChooseFolder(nullptr, proposed.path()).value_or(QStringLiteral("<none>")),
             proposed.path());

    // The lambda captures warning by reference, which stays valid because each dialog is opened
    // and closed within its own loop pass.
    for (const bool warning : {true, false}) {
      WhenModalOpens([&](QWidget* AModal) {
        auto* box = qobject_cast<QMessageBox*>(AModal);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), warning ? QStringLiteral("Warning") : QStringLiteral("Error"));
        QCOMPARE(box->icon(), warning ? QMessageBox::Warning : QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QCOMPARE(box->text(), QStringLiteral("text"));
        box->accept();
      });
      if (warning)
        dialogs.Warning(nullptr, QStringLiteral("text"));
      else
        dialogs.Error(nullptr, QStringLiteral("text"));
    }
  }

  // Three kinds of thrown value: an EError reports its message, a standard exception its what()
  // text, and anything else a fixed fallback text.
  void defaultErrorReport() {
    TThrowingObject object;
    QEvent event(QEvent::User);
    object.Throw = [] { throw EError(kEInOutError, QStringLiteral("disk gone")); };
    QVERIFY(QCoreApplication::sendEvent(&object, &event));
    object.Throw = [] { throw std::runtime_error("boom"); };
    QCoreApplication::sendEvent(&object, &event);
    object.Throw = [] { throw 42; };
    QCoreApplication::sendEvent(&object, &event);
    QCOMPARE(FDialogs->Errors, (QStringList{QStringLiteral("disk gone"), QStringLiteral("boom"),
                                            QStringLiteral("Unknown exception")}));
  }

  // Cancel leaves the text as it was; a double-click in the edit also browses, and an answer in
  // folders that do not exist is taken as is.
  void browseDatabase() {
    TfrmMain& w = NewWindow();
    w.edtDbPath->setText(QStringLiteral(" /data/old.db "));
    w.btnBrowseDb->click();  // cancelled
    QCOMPARE(FDialogs->FileInitials, QStringList{QStringLiteral(" /data/old.db ")});
    QCOMPARE(w.edtDbPath->text(), QStringLiteral(" /data/old.db "));
    FDialogs->FileAnswers.append(TempPath("not/there/new.db"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseDClick(w.edtDbPath, Qt::LeftButton);
    QCOMPARE(FDialogs->FileInitials.size(), 2);
    QCOMPARE(w.edtDbPath->text(), TempPath("not/there/new.db"));
  }

  // While the edit names a missing folder the proposal is null; once the folder exists, it is
  // proposed as typed.
  void browseFolder() {
    const QString existing = TempPath("browse");
    QDir().mkpath(existing);
    TfrmMain& w = NewWindow();
    w.edtVideoDir->setText(QStringLiteral("/no/such/folder"));
    w.btnBrowseDir->click();  // cancelled
    QCOMPARE(w.edtVideoDir->text(), QStringLiteral("/no/such/folder"));
    w.edtVideoDir->setText(existing);
    FDialogs->FolderAnswers.append(TempPath("chosen"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseDClick(w.edtVideoDir, Qt::LeftButton);
    QCOMPARE(FDialogs->FolderProposals, (QStringList{QString(), existing}));
    QCOMPARE(w.edtVideoDir->text(), TempPath("chosen"));
  }

  // The reduced record of an unreadable file shows the zero point of the time values.
  void zeroCreationTimeRow() {
    // A record with default values: no size, duration, number or creation time set.
    TVideoFileInfo info;
    info.FileNameNoExt = QStringLiteral("broken");
    info.FullPath = QStringLiteral("/clips/broken.mp4");
    const QVector<TVideoFileInfo> files{info};
    TFilesModel model(files);
    QCOMPARE(model.rowCount(), 1);
    // An unset creation time prints as 1899-12-30 00:00:00, the zero point of the time values.
    QCOMPARE(model.index(0, 5).data().toString(), QStringLiteral("1899-12-30 00:00:00"));
    QCOMPARE(model.index(0, 4).data().toString(), QStringLiteral("0"));
    QCOMPARE(model.index(0, 1).data().toString(), QString());
    QCOMPARE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable, Qt::NoItemFlags);
  }
};

// The test arguments go to QTest unchanged, while the application gets its own list with the first
// argument the window reads.
int main(int argc, char** argv) {
  // The window reads its first argument from the application object.
  char firstArgument[sizeof kFirstArgument];
  // Copied into a writable buffer because the application object takes a non-const argv, and the
  // buffer outlives it since both live in main.
  std::memcpy(firstArgument, kFirstArgument, sizeof kFirstArgument);
  char* appArgv[] = {argv[0], firstArgument, nullptr};
  int appArgc = 2;
  TApplication app(appArgc, appArgv);
  // Closing a test window must not end the run, so quitting on the last window is turned off.
  app.setQuitOnLastWindowClosed(false);
  TestMainWindow test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
