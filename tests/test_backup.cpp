#include <QtTest>

class Testbackup : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pending() { QSKIP("not written yet"); }
};

QTEST_GUILESS_MAIN(Testbackup)
#include "test_backup.moc"
