#include "scan/scanthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <exception>

#include "core/paths.h"
#include "scan/folderwalk.h"
#include "scan/mediaduration.h"
#include "scan/videofacts.h"

namespace vorrelin {

namespace {

// Fills AInfo with the facts of the file at APath, in the order the facts are gathered. Throws
// when one of them fails; AInfo is then partly filled.
void FillRecord(const QString& APath, TVideoFileInfo& AInfo) {
  AInfo.FileNameNoExt = NameWithoutExt(APath);
  AInfo.ExpressNo = ExtractExpressNo(AInfo.FileNameNoExt);
  AInfo.FullPath = APath;
  AInfo.SizeBytes = GetFileSizeBytes(APath);
  AInfo.CreateTime = GetFileCreateTime(APath);
  AInfo.DurationSec = GetVideoDuration(APath);
}

// The record of a file whose facts could not be gathered: its name and path, nothing else.
void ReduceRecord(const QString& APath, TVideoFileInfo& AInfo) {
  AInfo = TVideoFileInfo();
  AInfo.FileNameNoExt = NameWithoutExt(APath);
  AInfo.FullPath = APath;
}

}  // namespace

TScanThread::TScanThread(QString ADir, TOnFile AOnFile, TOnFinished AOnFinished)
    : FDir(std::move(ADir)), FOnFile(std::move(AOnFile)), FOnFinished(std::move(AOnFinished)) {}

TScanThread::~TScanThread() {
  if (isRunning()) {
    // The owner normally frees only finished workers. A running one is stopped, and its
    // hand-overs keep being run while it ends, since it may be blocked in one.
    FOnTerminate = nullptr;
    Terminate();
    if (QThread::currentThread() == thread()) {
      while (!wait(QDeadlineTimer(10))) RunPendingHandOvers();
    } else {
      wait();
    }
  }
}

void TScanThread::SetOnTerminate(TOnTerminate AOnTerminate) {
  FOnTerminate = std::move(AOnTerminate);
}

void TScanThread::Terminate() {
  FTerminated = true;
  requestInterruption();
}

bool TScanThread::Terminated() const { return FTerminated; }

void TScanThread::RunPendingHandOvers() {
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

std::exception_ptr TScanThread::FatalException() const { return FFatalException; }

void TScanThread::run() {
  // QThread::start clears its own interruption flag, so a stop requested before the start is
  // read from FTerminated.
  if (!FTerminated) {
    try {
      Execute();
    } catch (...) {
      FFatalException = std::current_exception();
    }
  }
  // The termination notice, read on the UI thread so that the owner can remove it there without
  // a race. The thread counts as finished only after it has returned.
  try {
    Synchronize([this] {
      if (FOnTerminate) FOnTerminate();
    });
  } catch (...) {
    if (!FFatalException) FFatalException = std::current_exception();
  }
}

void TScanThread::Execute() {
  bool finishDelivered = false;
  const auto steps = [&] {
    if (Terminated()) return;
    if (!FolderExists(FDir)) {
      SyncFinished(0);
      finishDelivered = true;
      return;
    }
    const QStringList paths = ListVideoFiles(FDir);
    const qint32 total = qint32(paths.size());
    TVideoFileInfo info;
    for (const QString& path : paths) {
      if (Terminated()) break;
      try {
        FillRecord(path, info);
      } catch (...) {
        ReduceRecord(path, info);
      }
      SyncFile(info);  // its error ends the body
    }
    SyncFinished(total);  // the total walked, also after a stop
    finishDelivered = true;
  };
  // The end guard: the owner learns of every ending of the scan, also one by an error; an error
  // of this second notice is ignored, the first error goes on.
  const auto endGuard = [&] {
    if (finishDelivered) return;
    try {
      SyncFinished(0);
    } catch (...) {
    }
  };
  try {
    steps();
  } catch (...) {
    endGuard();
    throw;
  }
  endGuard();
}

void TScanThread::SyncFile(const TVideoFileInfo& AInfo) {
  Synchronize([this, info = AInfo] { FOnFile(info); });
}

void TScanThread::SyncFinished(qint32 ATotal) {
  Synchronize([this, ATotal] { FOnFinished(ATotal); });
}

void TScanThread::Synchronize(const std::function<void()>& AProc) {
  if (QThread::currentThread() == thread()) {
    AProc();
    return;
  }
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      this,
      [&AProc, &error] {
        try {
          AProc();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

}  // namespace vorrelin
