#include "scan/scanthread.h"

namespace vorrelin {

TScanThread::TScanThread(QString ADir, TOnFile AOnFile, TOnFinished AOnFinished)
    : FDir(std::move(ADir)), FOnFile(std::move(AOnFile)), FOnFinished(std::move(AOnFinished)) {}
TScanThread::~TScanThread() { wait(); }
void TScanThread::SetOnTerminate(TOnTerminate AOnTerminate) { FOnTerminate = std::move(AOnTerminate); }
void TScanThread::Terminate() { FTerminated = true; requestInterruption(); }
bool TScanThread::Terminated() const { return FTerminated; }
void TScanThread::RunPendingHandOvers() {}
void TScanThread::run() {}
void TScanThread::Execute() {}
void TScanThread::SyncFile(const TVideoFileInfo&) {}
void TScanThread::SyncFinished(qint32) {}
void TScanThread::Synchronize(const std::function<void()>&) {}

}  // namespace vorrelin
