#include <QtTest>

class Testvideofacts : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pending() { QSKIP("not written yet"); }
};

QTEST_GUILESS_MAIN(Testvideofacts)
#include "test_videofacts.moc"
