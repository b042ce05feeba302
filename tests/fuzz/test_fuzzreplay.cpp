// Replays every committed fuzz corpus file through both fuzz targets, so that an input that once
// broke the box reader or the express number rule stays fixed in every build. A target aborts
// on a broken property, which fails this test with the target's message.
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "fuzztarget.h"

using namespace vorrelin::fuzz;

class TestFuzzReplay : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void corpus_data() {
    QTest::addColumn<QString>("path");
    QStringList paths;
    QDirIterator it(QStringLiteral(VORRELIN_FUZZ_CORPUS), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    paths.sort();
    for (const QString& path : paths)
      QTest::newRow(qPrintable(path.mid(qsizetype(sizeof VORRELIN_FUZZ_CORPUS)))) << path;
  }
  void corpus() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    QCOMPARE(FuzzMp4Duration(bytes, std::size_t(data.size())), 0);
    QCOMPARE(FuzzExpressNo(bytes, std::size_t(data.size())), 0);
  }

  void corpusIsThere() {
    for (const char* target : {"mp4duration", "expressno"}) {
      const QDir dir(QStringLiteral(VORRELIN_FUZZ_CORPUS "/") + QLatin1String(target));
      QVERIFY2(!dir.entryList(QDir::Files).isEmpty(), target);
    }
  }
};

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "test_fuzzreplay.moc"
