#include "app/application.h"

#include <stdexcept>

#include "app/dialogs.h"
#include "core/errors.h"

namespace vorrelin {

TApplication::TApplication(int& AArgc, char** AArgv) : QApplication(AArgc, AArgv) {
  setApplicationName(QStringLiteral("Vorrelin"));
}

bool TApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown exception"));
  }
  // The event counts as handled: the handler that failed has ended.
  return true;
}

void TApplication::ShowException(const std::exception& AError) {
  QString kind, message;
  DescribeError(AError, kind, message);
  Dialogs().Error(activeWindow(), message);
}

}  // namespace vorrelin
