#include <QApplication>

#include "app/mainwindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vorrelin::TfrmMain window;
  window.show();
  return app.exec();
}
