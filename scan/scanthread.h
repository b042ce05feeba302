// TScanThread: the scan worker. Walks one folder tree on its own thread, gathers the facts of
// every video file and hands each record, then the total, to the thread that created it (the UI
// thread) through synchronous hand-overs: the worker blocks until the procedure has run there,
// and an exception thrown by the procedure is rethrown in the worker.
//
// Thread-safety: create, start, stop and delete it on the UI thread. The procedures run on the
// UI thread. The stop request is the only thing shared without a hand-over.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>

#include "scan/videofileinfo.h"

namespace vorrelin {

class TScanThread : public QThread {
  Q_OBJECT

 public:
  using TOnFile = std::function<void(const TVideoFileInfo&)>;
  using TOnFinished = std::function<void(qint32)>;
  using TOnTerminate = std::function<void()>;

  // Created suspended; the owner sets the termination notice, then calls start(). Both
  // procedures are required.
  TScanThread(QString ADir, TOnFile AOnFile, TOnFinished AOnFinished);
  // Owners free finished workers. A running one is stopped and waited for, its hand-overs run
  // meanwhile; never free it from inside one of its own procedures.
  ~TScanThread() override;

  // The termination notice, run on the UI thread after the body has ended and before the thread
  // counts as finished. An empty function removes it.
  void SetOnTerminate(TOnTerminate AOnTerminate);

  // The stop request: the body is skipped if it has not started, else it stops before its next
  // file.
  void Terminate();
  bool Terminated() const;

  // Runs the hand-overs of this worker that wait for the UI thread. For owners that wait for the
  // worker on the UI thread without returning to the event loop.
  void RunPendingHandOvers();

  const QString& Dir() const { return FDir; }

  // The error that ended the body, if any; held here and reported nowhere. Read it after the
  // worker has finished.
  std::exception_ptr FatalException() const;

 protected:
  void run() override;

 private:
  void Execute();
  void SyncFile(const TVideoFileInfo& AInfo);
  void SyncFinished(qint32 ATotal);
  // Runs AProc on the UI thread and waits for it; rethrows what it threw. On the UI thread
  // itself it runs at once.
  void Synchronize(const std::function<void()>& AProc);
  // UI thread: runs the hand-over waiting in the mailbox, if any. With ALinger it then waits a
  // little for the next one, so that a scan's stream of hand-overs does not pay a sleep and a
  // wake-up of both threads per file.
  void DrainHandOvers(bool ALinger);

  const QString FDir;
  const TOnFile FOnFile;
  const TOnFinished FOnFinished;
  TOnTerminate FOnTerminate;  // read and written on the UI thread only
  std::atomic<bool> FTerminated{false};
  std::exception_ptr FFatalException;  // written by the worker, read once it has finished

  // The hand-over mailbox: one request at a time, since the worker blocks in each. The worker
  // sets FProc and raises FRequested, and posts a call to DrainHandOvers unless the UI thread is
  // looking at the mailbox already (FDraining); the UI thread claims the request, runs it, sets
  // FError and makes FAnswered equal.
  const std::function<void()>* FProc = nullptr;
  std::exception_ptr FError;
  std::atomic<quint32> FRequested{0};
  std::atomic<quint32> FAnswered{0};
  quint32 FClaimed = 0;  // the last request the UI thread took up; UI thread only
  std::atomic<bool> FDraining{false};
  // The CPUs the two threads last ran on: spinning for the other thread pays only across CPUs.
  std::atomic<int> FWorkerCpu{-1};
  std::atomic<int> FUiCpu{-1};
};

}  // namespace vorrelin
