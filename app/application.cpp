/*
 * Catches exceptions that escape event delivery in notify() and reports them. ShowCurrentException
 * rethrows the active exception to read its message into an error box.
 */
#include "app/application.h"

#include "app/dialogs.h"
#include "core/errors.h"

namespace vorrelin {

TApplication::TApplication(int& AArgc, char** AArgv) : QApplication(AArgc, AArgv) {
  setApplicationName(QStringLiteral("Vorrelin"));
}

bool TApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (...) {
    ShowCurrentException();
  }
  // The event counts as handled: the handler that failed has ended.
  return true;
}

void TApplication::ShowCurrentException() {
  QString kind, message = QStringLiteral("Unknown exception");
  try {
    // Rethrows the exception being handled so it can be matched by type. Exceptions not derived
    // from std::exception keep the fallback message.
    throw;
  } catch (const std::exception& error) {
    DescribeError(error, kind, message);
  } catch (...) {
  }
  Dialogs().Error(activeWindow(), message);
}

}  // namespace vorrelin
