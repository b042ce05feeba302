// An IRunView that shows nothing; tests and test helpers override what they want to see.
#pragma once

#include "db/runview.h"

namespace vorrelin {

class TQuietRunView : public IRunView {
 public:
  void Log(const QString&) override {}
  void SetStatus(const QString&) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void SetButtonsEnabled(bool) override {}
  void ShowError(const QString&) override {}
  void ProcessEvents() override {}
  bool IsDestroying() const override { return false; }
};

}  // namespace vorrelin
