// TApplication: the program's application object. It adds the default error report: an exception
// that escapes an event handler is caught in notify() and its message shown in an error box
// (through the dialogs seam); the event loop and the window carry on.
//
// Qt's own frames are built without exception support, so an exception that unwinds through them
// skips their clean-up (the event being delivered leaks, at the least). The window therefore runs
// its handlers through RunEventHandler, which reports at the handler's edge; notify() remains the
// report for whatever else escapes.
//
// Thread-safety: as QApplication; the report is shown on the UI thread only.
#pragma once

#include <QApplication>
#include <exception>

namespace vorrelin {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& AArgc, char** AArgv);

  bool notify(QObject* AReceiver, QEvent* AEvent) override;

  // The default error report: the error's message in an error box ("Error", one OK button).
  // Call it from a catch block; it reports the exception being handled.
  static void ShowCurrentException();
};

// Runs one event handler and hands an exception it raises to the default error report.
template <typename F>
void RunEventHandler(F AHandler) {
  try {
    AHandler();
  } catch (...) {
    TApplication::ShowCurrentException();
  }
}

}  // namespace vorrelin
