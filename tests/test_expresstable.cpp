#include <QtTest>

class Testexpresstable : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pending() { QSKIP("not written yet"); }
};

QTEST_GUILESS_MAIN(Testexpresstable)
#include "test_expresstable.moc"
