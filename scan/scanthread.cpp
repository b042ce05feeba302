#include "scan/scanthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <exception>
#include <sched.h>
#include <utility>

#include "core/paths.h"
#include "scan/folderwalk.h"
#include "scan/mediaduration.h"
#include "scan/videofacts.h"

namespace vorrelin {

namespace {

// How long the worker spins for the UI thread's answer before it sleeps, how long the UI thread
// waits for the next hand-over after one, and the longest run of hand-overs it serves before it
// returns to its event loop (painting, input). Spinning costs a little CPU for a much shorter
// scan: a sleep and a wake-up of each thread per file cost more than the file's facts.
constexpr std::chrono::microseconds kWorkerSpin{50};
constexpr std::chrono::microseconds kUiLinger{100};
constexpr std::chrono::milliseconds kUiBurst{8};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spinning only pays while the other thread runs on another CPU; on the same CPU it would only
// keep the other thread from running.
inline bool OnOtherCpu(const std::atomic<int>& AOtherCpu) {
  return AOtherCpu.load(std::memory_order_relaxed) != ::sched_getcpu();
}

// Fills AInfo with the facts of the file at APath, in the order the facts are gathered. Throws
// when one of them fails; AInfo is then partly filled.
void FillRecord(const QString& APath, TVideoFileInfo& AInfo) {
  AInfo.FileNameNoExt = NameWithoutExt(APath);
  AInfo.ExpressNo = ExtractExpressNo(AInfo.FileNameNoExt);
  AInfo.FullPath = APath;
  GetFileSizeAndCreateTime(APath, AInfo.SizeBytes, AInfo.CreateTime);  // one statx for both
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

void TScanThread::RunPendingHandOvers() { DrainHandOvers(false); }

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
  FProc = &AProc;
  FError = nullptr;
  FWorkerCpu.store(::sched_getcpu(), std::memory_order_relaxed);
  const quint32 request = FRequested.load(std::memory_order_relaxed) + 1;
  FRequested.store(request);  // sequentially consistent, paired with DrainHandOvers' last look
  if (!FDraining.load())
    QMetaObject::invokeMethod(this, [this] { DrainHandOvers(true); }, Qt::QueuedConnection);
  // The answer usually comes within microseconds: a short spin saves a sleep and a wake-up.
  const auto spinUntil = std::chrono::steady_clock::now() + kWorkerSpin;
  quint32 answered = FAnswered.load(std::memory_order_acquire);
  for (int i = 1; answered != request; ++i) {
    if (i % 64 == 0 &&
        (std::chrono::steady_clock::now() > spinUntil || !OnOtherCpu(FUiCpu))) {
      FAnswered.wait(answered, std::memory_order_acquire);
    } else {
      CpuRelax();
    }
    answered = FAnswered.load(std::memory_order_acquire);
  }
  if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
}

void TScanThread::DrainHandOvers(bool ALinger) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point burstEnd = Clock::now() + kUiBurst;
  Clock::time_point lingerEnd = Clock::time_point::min();
  FDraining.store(true);
  FUiCpu.store(::sched_getcpu(), std::memory_order_relaxed);
  for (int i = 1;; ++i) {
    const quint32 request = FRequested.load(std::memory_order_acquire);
    // A procedure that processes events may enter here again; the request it serves is claimed
    // already and must not run twice.
    if (request != FClaimed) {
      FClaimed = request;
      try {
        (*FProc)();
      } catch (...) {
        FError = std::current_exception();
      }
      FAnswered.store(request, std::memory_order_release);
      FAnswered.notify_one();
      if (ALinger) lingerEnd = std::min(Clock::now() + kUiLinger, burstEnd);
      continue;
    }
    if (i % 64 != 0 || (ALinger && Clock::now() < lingerEnd && OnOtherCpu(FWorkerCpu))) {
      CpuRelax();
      continue;
    }
    // The last look: the worker raises FRequested before it reads FDraining, so either it posts
    // a new call or this look finds its request.
    FDraining.store(false);
    if (FRequested.load() == FClaimed) return;
    FDraining.store(true);
  }
}

}  // namespace vorrelin
