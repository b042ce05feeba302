// One scan and update run through the real window, timed from the click on btnScan to the end of
// the update run (the worker finished), with the longest pauses of the UI thread's event loop.
// A 10 ms timer measures the gaps between its ticks; each long gap is reported with what the
// window was doing when it began and when it ended (scanning, or the last log line).
// Usage: QT_QPA_PLATFORM=offscreen vorrelin_bench_window_run TREE DB
// Prints "total_ms N", "scan_ms N", "max_stall_ms N", "max_stall_scan_insert_ms N", then the
// stalls of 100 ms and more.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "app/application.h"
#include "app/mainwindow.h"
#include "scan/scanthread.h"

using namespace vorrelin;

namespace {

struct TStall {
  qint64 AtMs, Ms;
  QString From, To;
};

// Where the window is: the scan with its row count, or the last log line without its time.
QString Phase(const TfrmMain& AWindow) {
  if (AWindow.Scanning()) return QStringLiteral("scan, %1 rows").arg(AWindow.Files().size());
  return AWindow.memLog->document()->lastBlock().text().mid(10);
}

// The inserts are the stretch after the stored paths were counted, up to the result line.
bool InInsertsOrScan(const QString& AFrom) {
  return AFrom.startsWith(QLatin1String("scan")) ||
         AFrom.startsWith(QStringLiteral("数据库现有"));
}

}  // namespace

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorrelin_bench_window_run TREE DB\n");
    return 2;
  }
  TfrmMain window;
  window.edtDbPath->setText(QString::fromLocal8Bit(argv[2]));
  window.edtVideoDir->setText(QString::fromLocal8Bit(argv[1]));
  window.show();
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  qint64 lastTick = 0, scanEnd = -1, end = -1;
  QString lastPhase;
  std::vector<TStall> stalls;
  TStall worst{0, 0, {}, {}}, worstCounted{0, 0, {}, {}};
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    const QString phase = Phase(window);
    const TStall stall{lastTick, now - lastTick, lastPhase, phase};
    if (stall.Ms > worst.Ms) worst = stall;
    if (InInsertsOrScan(lastPhase) && stall.Ms > worstCounted.Ms) worstCounted = stall;
    if (stall.Ms >= 100) stalls.push_back(stall);
    if (scanEnd < 0 && !window.Scanning()) scanEnd = now;
    lastTick = now;
    lastPhase = phase;
  });

  QTimer::singleShot(0, [&] {
    clock.start();
    window.btnScan->click();
    lastPhase = Phase(window);
    ticker.start(10);
    QObject::connect(window.ScanThread(), &QThread::finished, &app, [&] {
      end = clock.elapsed();
      ticker.stop();
      QCoreApplication::quit();
    });
  });
  QCoreApplication::exec();

  std::printf("rows %lld\n", (long long)window.Files().size());
  std::printf("total_ms %lld\nscan_ms %lld\n", end, scanEnd);
  std::printf("max_stall_ms %lld\nmax_stall_scan_insert_ms %lld\n", worst.Ms, worstCounted.Ms);
  for (const TStall& s : stalls)
    std::printf("stall %lld ms at %lld ms: from [%s] to [%s]\n", s.Ms, s.AtMs,
                qPrintable(s.From), qPrintable(s.To));
  std::printf("log:\n%s\n", qPrintable(window.memLog->toPlainText()));
  return 0;
}
