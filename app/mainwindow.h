// TfrmMain: the main window.
#pragma once

#include <QWidget>

namespace vorrelin {

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* AOwner = nullptr);
};

}  // namespace vorrelin
