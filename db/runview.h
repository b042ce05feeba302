// What the database steps show while they run. The window implements it with its widgets,
// vorrelin-import on the console; the steps themselves are written once, against this interface.
// All calls come on the UI (main) thread.
#pragma once

#include <QString>

namespace vorrelin {

class IRunView {
 public:
  virtual ~IRunView() = default;

  // One log line: the implementation adds the "hh:nn:ss" stamp and two blanks, and processes
  // pending events (the window's Log does).
  virtual void Log(const QString& AText) = 0;
  virtual void SetStatus(const QString& AText) = 0;
  // The progress bar in normal style with this range; the position is set separately.
  virtual void SetProgressRange(int AMin, int AMax) = 0;
  virtual void SetProgressPosition(int APosition) = 0;
  // btnScan and btnOpenBackup together.
  virtual void SetButtonsEnabled(bool AEnabled) = 0;
  // The modal error box (caption "Error", error icon, one OK button); returns when closed.
  virtual void ShowError(const QString& AText) = 0;
  // Lets the front end handle pending events (input, painting, the worker's hand-overs).
  virtual void ProcessEvents() = 0;
  // True while the window is being destroyed: the update run then does nothing.
  virtual bool IsDestroying() const = 0;
};

}  // namespace vorrelin
