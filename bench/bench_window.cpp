// Measures the window's share of a scan: the per-file procedure on 100,000 synthetic records
// (appending to FFiles and to the list while its redrawing is suspended), the end of the scan
// (the list shown with all rows, the count logged) and one full repaint of the list.
// Usage: QT_QPA_PLATFORM=offscreen vorrelin_bench_window [RECORDS]
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <cstdio>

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

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

  QVector<TVideoFileInfo> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    TVideoFileInfo info;
    info.FileNameNoExt = QStringLiteral("(%1)SF%2").arg(i % 97).arg(1000000000 + i);
    info.ExpressNo = QStringLiteral("SF%1").arg(1000000000 + i);
    info.FullPath = QStringLiteral("/srv/clips/2024/%1/%2.mp4").arg(i / 1000).arg(info.FileNameNoExt);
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
        round + 1, count, perFileNs / 1e6, double(perFileNs) / count, endNs / 1e6,
        paintNs / 1e6);
  }
  return 0;
}
