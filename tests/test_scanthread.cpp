#include <QtTest>

class Testscanthread : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pending() { QSKIP("not written yet"); }
};

QTEST_GUILESS_MAIN(Testscanthread)
#include "test_scanthread.moc"
