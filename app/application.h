// TApplication: the program's application object. It adds the default error report: an exception
// that escapes an event handler is caught in notify() and its message shown in an error box
// (through the dialogs seam); the event loop and the window carry on.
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
  static void ShowException(const std::exception& AError);
};

}  // namespace vorrelin
