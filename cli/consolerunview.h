// The update run's view on the console: log lines on stdout, error boxes as text on stderr, the
// progress bar as the console's progress line. Remembers whether the run failed.
//
// Thread-safety: main thread only.
#pragma once

#include "cli/console.h"
#include "db/runview.h"

namespace vorrelin {

class TConsoleRunView : public IRunView {
 public:
  explicit TConsoleRunView(TConsole& AConsole) : FConsole(AConsole) {}

  void Log(const QString& AText) override;
  void SetStatus(const QString& AText) override;
  void SetProgressRange(int AMin, int AMax) override;
  void SetProgressPosition(int APosition) override;
  void SetButtonsEnabled(bool) override {}
  void ShowError(const QString& AText) override;
  void ProcessEvents() override;
  bool IsDestroying() const override { return false; }

  // True when the run showed an error or ended with a failure status (also the missing
  // database, which shows no box).
  bool Failed() const;

 private:
  TConsole& FConsole;
  QString FStatus;
  bool FErrorShown = false;
  int FMin = 0;
  int FMax = 0;
  int FPosition = 0;
};

}  // namespace vorrelin
