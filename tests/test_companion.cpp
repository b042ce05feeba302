#include <QtTest>

class Testcompanion : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pending() { QSKIP("not written yet"); }
};

QTEST_GUILESS_MAIN(Testcompanion)
#include "test_companion.moc"
