// Measures the window's share of a scan.
// Synthetic records: the per-file procedure on RECORDS records (appending to FFiles and to the
// list while its redrawing is suspended), the end of the scan (the list shown with all rows, the
// count logged) and one full repaint of the list.
// --tree: a real scan of a generated tree of RECORDS empty .mp4 files, once with a bare worker
// whose procedures do nothing and once through the window, with the longest pause of the UI
// thread's event loop during the window's scan.
// Usage: QT_QPA_PLATFORM=offscreen vorrelin_bench_window [RECORDS] [--tree]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "scan/scanthread.h"

#include "app/application.h"
#include "app/filesmodel.h"
#include "app/mainwindow.h"

namespace vorrelin {

// Reaches the worker's procedures the way the worker's hand-overs do.
class TfrmMainBench {
 public:
  static void StartScanDisplay(TfrmMain& AWindow) {
    AWindow.FFilesModel->Clear([&] { AWindow.FFiles.clear(); });
    AWindow.FFilesModel->BeginUpdate();
    AWindow.FScanning = true;
  }
  static void File(TfrmMain& AWindow, const TVideoFileInfo& AInfo) {
    AWindow.ScanFileArrived(AInfo);
  }
  static void Finished(TfrmMain& AWindow, qint32 ATotal) { AWindow.ScanFinished(ATotal); }
};

}  // namespace vorrelin

using namespace vorrelin;

namespace {

// RECORDS empty clips, 1000 to a folder.
QString MakeTree(const QTemporaryDir& ADir, int ACount) {
  const QString root = ADir.filePath(QStringLiteral("tree"));
  for (int i = 0; i < ACount; ++i) {
    const QString folder = root + QStringLiteral("/d%1").arg(i / 1000);
    if (i % 1000 == 0) QDir().mkpath(folder);
    QFile(folder + QStringLiteral("/(%1)SF%2.mp4").arg(i % 7).arg(1000000000 + i))
        .open(QIODevice::WriteOnly);
  }
  return root;
}

void RunUntilFinished(const TScanThread& AWorker) {
  while (!AWorker.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

int BenchTree(int ACount) {
  QTemporaryDir dir;
  const QString root = MakeTree(dir, ACount);
  std::printf("tree of %d empty .mp4 files in %d folders\n", ACount, (ACount + 999) / 1000);
  for (int round = 0; round < 2; ++round) {
    QElapsedTimer timer;
    timer.start();
    qint32 total = -1;
    TScanThread bare(
        root, [](const TVideoFileInfo&) {}, [&](qint32 ATotal) { total = ATotal; });
    bare.start();
    RunUntilFinished(bare);
    const qint64 bareMs = timer.elapsed();

    TfrmMain window;
    window.edtDbPath->clear();  // the update run stops at its missing-database check
    window.show();
    QCoreApplication::processEvents();
    qint64 longestPauseMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestPauseMs = qMax(longestPauseMs, sinceTick.restart()); });
    window.edtVideoDir->setText(root);
    timer.restart();
    sinceTick.start();
    ticker.start(5);
    window.btnScan->click();
    RunUntilFinished(*window.ScanThread());
    const qint64 windowMs = timer.elapsed();
    ticker.stop();
    std::printf(
        "round %d: bare worker %lld ms (total %d); through the window %lld ms (%lld rows); "
        "window's share %lld ms; longest pause of the event loop %lld ms\n",
        round + 1, bareMs, total, windowMs, (long long)window.Files().size(), windowMs - bareMs,
        longestPauseMs);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
  if (argc > 2 && QByteArray(argv[2]) == "--tree") return BenchTree(count);

  QVector<TVideoFileInfo> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    TVideoFileInfo info;
    info.FileNameNoExt = QStringLiteral("(%1)SF%2").arg(i % 97).arg(1000000000 + i);
    info.ExpressNo = QStringLiteral("SF%1").arg(1000000000 + i);
    info.FullPath =
        QStringLiteral("/srv/clips/2024/%1/%2.mp4").arg(i / 1000).arg(info.FileNameNoExt);
    info.SizeBytes = 1024LL * 1024 * (1 + i % 300);
    info.DurationSec = 5 + i % 600;
    info.CreateTime = 45000.25 + i / 86400.0;
    records.append(info);
  }

  TfrmMain window;
  window.edtDbPath->clear();  // the update run then stops at its missing-database check
  window.show();
  QCoreApplication::processEvents();

  for (int round = 0; round < 3; ++round) {
    TfrmMainBench::StartScanDisplay(window);
    QElapsedTimer timer;
    timer.start();
    for (const TVideoFileInfo& info : records) TfrmMainBench::File(window, info);
    const qint64 perFileNs = timer.nsecsElapsed();

    timer.restart();
    TfrmMainBench::Finished(window, count);
    const qint64 endNs = timer.nsecsElapsed();

    window.lvFiles->scrollToBottom();
    timer.restart();
    window.lvFiles->viewport()->repaint();
    const qint64 paintNs = timer.nsecsElapsed();

    std::printf(
        "round %d: %d records: per-file procedure %.1f ms in all (%.0f ns per file); "
        "end of scan %.1f ms; one repaint of the list %.1f ms\n",
        round + 1, count, perFileNs / 1e6, double(perFileNs) / count, endNs / 1e6, paintNs / 1e6);
  }
  return 0;
}
