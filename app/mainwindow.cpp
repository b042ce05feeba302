#include "app/mainwindow.h"

namespace vorrelin {

TfrmMain::TfrmMain(QWidget* AOwner) : QWidget(AOwner) {
  setWindowTitle(QStringLiteral("Vorrelin"));
  resize(960, 640);
}

}  // namespace vorrelin
