// TfrmMain: the program's one window. It holds the two inputs (database path, video folder),
// runs a scan on a TScanThread, lists the clips found in FFiles and lvFiles, and starts the update
// run at the end of a scan that found files. The database steps themselves live in db/; the
// window is their IRunView (log, status, progress bar, buttons, error box).
//
// Thread-safety: UI thread only. The worker reaches the window only through its synchronous
// hand-overs, which run here on the UI thread.
#pragma once

#include <QVector>
#include <QWidget>
#include <memory>

#include "db/runview.h"
#include "scan/videofileinfo.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSqlDatabase;
class QTreeView;

namespace vorrelin {

class TFilesModel;
class TScanThread;

class TfrmMain : public QWidget, public IRunView {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* AOwner = nullptr);
  ~TfrmMain() override;

  // The components, in layout order; owned by the window through Qt's parent links.
  QWidget* pnlTop;
  QLabel* lblDb;
  QLineEdit* edtDbPath;
  QPushButton* btnBrowseDb;
  QLabel* lblDir;
  QLineEdit* edtVideoDir;
  QPushButton* btnBrowseDir;
  QWidget* pnlBtns;
  QPushButton* btnScan;
  QPushButton* btnOpenBackup;
  QLabel* lblStatus;
  QTreeView* lvFiles;
  QWidget* pnlBottom;
  QProgressBar* pb;
  QPlainTextEdit* memLog;
  // FDWait and FDDriverLink have no counterpart here: the busy cursor of the update run is set
  // by UpdateDatabase itself, and SQLite comes with Qt SQL's QSQLITE driver.

  // The records of the last scan, in delivery order.
  const QVector<TVideoFileInfo>& Files() const { return FFiles; }
  bool Scanning() const { return FScanning; }
  TScanThread* ScanThread() const { return FScanThread.get(); }

  // The database steps, run with this window as their view.
  void UpdateDatabase();
  void EnsureExpressTable(QSqlDatabase& AConnection);
  void StopCompanionServer();

  // IRunView. Log appends "hh:nn:ss", two blanks and AText to memLog, scrolls to it and
  // processes pending events (the worker's hand-overs among them).
  void Log(const QString& AText) override;
  void SetStatus(const QString& AText) override;
  void SetProgressRange(int AMin, int AMax) override;
  void SetProgressPosition(int APosition) override;
  void SetButtonsEnabled(bool AEnabled) override;
  void ShowError(const QString& AText) override;
  void ProcessEvents() override;
  bool IsDestroying() const override { return FDestroying; }

 public Q_SLOTS:
  void btnBrowseDbClick();
  void btnBrowseDirClick();
  void btnScanClick();
  // Creates the backup folder of the database path when missing and has the shell open it.
  // Throws EError when the folder cannot be created; the default error report shows it.
  void btnOpenBackupClick();

 protected:
  void resizeEvent(QResizeEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void BuildControls();
  void AlignControls();
  // The worker's procedures: one record, then the total.
  void ScanFileArrived(const TVideoFileInfo& AInfo);
  void ScanFinished(qint32 ATotal);
  void ScanThreadTerminate();
  void ResumeListRedraw();
  void FillProgressBar(int AMax);
  void FormDestroy();

  QVector<TVideoFileInfo> FFiles;
  std::unique_ptr<TScanThread> FScanThread;
  bool FScanning = false;
  TFilesModel* FFilesModel = nullptr;
  bool FDestroying = false;
  bool FInUpdateRun = false;     // UpdateDatabase is on the stack
  bool FCloseRequested = false;  // a close arrived during the update run

  friend class TfrmMainBench;
};

}  // namespace vorrelin
