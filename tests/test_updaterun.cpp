#include <QtTest>

class Testupdaterun : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pending() { QSKIP("not written yet"); }
};

QTEST_GUILESS_MAIN(Testupdaterun)
#include "test_updaterun.moc"
