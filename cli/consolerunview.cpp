/*
 * Adapts the run view to the console: log lines go stamped to stdout at once, progress positions
 * become a throttled count line, and status and errors are kept so that Failed can judge the run.
 */
#include "cli/consolerunview.h"

#include <QCoreApplication>

namespace vorrelin {

void TConsoleRunView::Log(const QString& AText) {
  FConsole.OutLine(TConsole::Stamped(AText), true);
}

void TConsoleRunView::SetStatus(const QString& AText) { FStatus = AText; }

void TConsoleRunView::SetProgressRange(int AMin, int AMax) {
  FMin = AMin;
  FMax = AMax;
}

void TConsoleRunView::SetProgressPosition(int APosition) {
  FPosition = APosition;
  // At the end of the range the text is forced, so the final count shows despite the throttle.
  if (!FConsole.ProgressDue(FPosition >= FMax)) return;
  FConsole.Progress(QStringLiteral("正在更新数据库... %1/%2").arg(FPosition - FMin).arg(FMax - FMin),
                    FPosition >= FMax);
}

void TConsoleRunView::ShowError(const QString& AText) {
  FErrorShown = true;
  FConsole.ErrLine(AText);
}

void TConsoleRunView::ProcessEvents() { QCoreApplication::processEvents(); }

bool TConsoleRunView::Failed() const {
  return FErrorShown || FStatus.startsWith(QStringLiteral("更新失败"));
}

}  // namespace vorrelin
