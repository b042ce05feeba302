/*
 * Runs one headless import. It checks the trimmed folder, starts the scan worker, and runs the
 * event loop until the worker's terminate callback quits it. In a dry run each found file is
 * printed as a tab-separated record; otherwise it is collected. The finished callback then runs
 * the database update on the collected files, so only a non-dry scan that found files touches the
 * database. The exit code signals failure only when that update ran and its view reports failure.
 */
#include "cli/importer.h"

#include <QCoreApplication>
#include <QVector>
#include <memory>

#include "cli/console.h"
#include "cli/consolerunview.h"
#include "core/datetime.h"
#include "core/paths.h"
#include "core/text.h"
#include "db/updaterun.h"
#include "scan/scanthread.h"
#include "scan/videofacts.h"

namespace vorrelin {

namespace {

// The six texts of the window's list columns, tab separated.
QString RecordLine(const TVideoFileInfo& AInfo) {
  const QChar tab = QLatin1Char('\t');
  return AInfo.FileNameNoExt + tab + AInfo.ExpressNo + tab + AInfo.FullPath + tab +
         FormatFileSize(AInfo.SizeBytes) + tab + QString::number(AInfo.DurationSec) + tab +
         FormatDateTime(kListTimePattern, AInfo.CreateTime);
}

QString FoundProgress(qsizetype ACount) {
  return QStringLiteral("正在扫描... %1").arg(ACount);
}

}  // namespace

int RunImport(const TImportOptions& AOptions) {
  TConsole console;
  const QString folder = TrimText(AOptions.Folder);
  if (folder.isEmpty() || !FolderExists(folder)) {
    console.ErrLine(QStringLiteral("请先选择有效的视频文件夹。"));
    return kExitUsage;
  }
  const QString dbPath =
      AOptions.HasDbPath ? AOptions.DbPath
                         : JoinPath(QCoreApplication::applicationDirPath(), QStringLiteral("main.db"));
  TConsoleRunView view(console);
  // The dry run keeps stdout for the records; its log goes to stderr.
  const auto log = [&](const QString& AText) {
    if (AOptions.DryRun) console.ErrLine(TConsole::Stamped(AText));
    else view.Log(AText);
  };

  QVector<TVideoFileInfo> files;
  bool updateRan = false;
  qsizetype found = 0;
  const auto onFile = [&](const TVideoFileInfo& AInfo) {
    ++found;
    if (AOptions.DryRun) console.OutLine(RecordLine(AInfo));
    else files.append(AInfo);
    // Testing first keeps the count text from being built for every file.
    if (console.ProgressDue()) console.Progress(FoundProgress(found));
  };
  const auto onFinished = [&](qint32 ATotal) {
    console.ClearProgress();
    log(QStringLiteral("扫描完成，共找到 ") + QString::number(ATotal) + QStringLiteral(" 个视频文件。"));
    if (ATotal > 0 && !AOptions.DryRun) {
      updateRan = true;
      UpdateDatabase(view, files, dbPath);
      console.ClearProgress();
    }
  };

  log(QStringLiteral("开始扫描：") + folder);
  auto worker = std::make_unique<TScanThread>(folder, onFile, onFinished);
  worker->SetOnTerminate([] { QCoreApplication::quit(); });
  worker->start();
  console.Progress(FoundProgress(0), true);  // the walk lists the whole tree before the first file
  QCoreApplication::exec();
  // The worker is waited for before it is destroyed, because a QThread must not be destroyed while
  // it runs.
  worker->wait();
  worker.reset();
  console.ClearProgress();
  console.Flush();
  return updateRan && view.Failed() ? kExitUpdateFailed : kExitOk;
}

}  // namespace vorrelin
