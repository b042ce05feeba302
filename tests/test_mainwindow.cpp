#include <QtTest>

class Testmainwindow : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pending() { QSKIP("not written yet"); }
};

QTEST_GUILESS_MAIN(Testmainwindow)
#include "test_mainwindow.moc"
