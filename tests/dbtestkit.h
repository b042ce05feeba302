// Shared by the database tests: a view that records everything the run shows, and small helpers
// that run SQL on a real SQLite file through a connection of their own.
#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QtTest>
#include <functional>

#include "db/runview.h"

namespace vorrelin::testkit {

// Records every call in order ("log ...", "status ...", "range a b", "pos n", "buttons 0|1",
// "box ...", "events") and the log lines, statuses and boxes apart.
class TRecordingView : public IRunView {
 public:
  QStringList Calls;
  QStringList Lines;
  QStringList Statuses;
  QStringList Boxes;
  QList<int> Positions;
  QList<int> PositionsAtEvents;
  int Events = 0;
  bool Destroying = false;
  std::function<void(const QString&)> OnLog;  // runs inside Log, for checks at a given line

  void Log(const QString& AText) override {
    Calls << QStringLiteral("log ") + AText;
    Lines << AText;
    if (OnLog) OnLog(AText);
  }
  void SetStatus(const QString& AText) override {
    Calls << QStringLiteral("status ") + AText;
    Statuses << AText;
  }
  void SetProgressRange(int AMin, int AMax) override {
    Calls << QStringLiteral("range %1 %2").arg(AMin).arg(AMax);
  }
  void SetProgressPosition(int APosition) override {
    Calls << QStringLiteral("pos %1").arg(APosition);
    Positions << APosition;
  }
  void SetButtonsEnabled(bool AEnabled) override {
    Calls << QStringLiteral("buttons %1").arg(AEnabled ? 1 : 0);
  }
  void ShowError(const QString& AText) override {
    Calls << QStringLiteral("box ") + AText;
    Boxes << AText;
  }
  void ProcessEvents() override {
    Calls << QStringLiteral("events");
    PositionsAtEvents << (Positions.isEmpty() ? -1 : Positions.last());
    ++Events;
  }
  bool IsDestroying() const override { return Destroying; }

  // The calls without the per-record progress and event entries.
  QStringList CallsWithoutProgress() const {
    QStringList out;
    for (const QString& call : Calls)
      if (!call.startsWith(QLatin1String("pos ")) && call != QLatin1String("events")) out << call;
    return out;
  }
};

// A connection of the test's own on APath, removed again when it goes out of scope.
class TTestDb {
 public:
  explicit TTestDb(const QString& APath)
      : FName(QStringLiteral("testkit-%1").arg(++Counter())) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    db.setDatabaseName(APath);
    if (!db.open()) qFatal("cannot open test database: %s", qPrintable(db.lastError().text()));
  }
  ~TTestDb() {
    {
      QSqlDatabase db = QSqlDatabase::database(FName, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(FName);
  }
  TTestDb(const TTestDb&) = delete;
  TTestDb& operator=(const TTestDb&) = delete;

  QSqlDatabase Connection() const { return QSqlDatabase::database(FName, false); }

  // Runs each statement; fails the test on an error.
  bool Exec(const QStringList& AStatements) const {
    QSqlQuery query(Connection());
    for (const QString& sql : AStatements) {
      if (!query.exec(sql)) {
        qWarning("SQL failed: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
      }
    }
    return true;
  }

  // Every row of ASql, each as its values in column order.
  QList<QVariantList> Rows(const QString& ASql) const {
    QList<QVariantList> rows;
    QSqlQuery query(Connection());
    if (!query.exec(ASql)) {
      qWarning("SQL failed: %s: %s", qPrintable(ASql), qPrintable(query.lastError().text()));
      return rows;
    }
    while (query.next()) {
      QVariantList row;
      for (int i = 0; i < query.record().count(); ++i) row << query.value(i);
      rows << row;
    }
    return rows;
  }

  QVariant Value(const QString& ASql) const {
    const QList<QVariantList> rows = Rows(ASql);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
  }

  // The column names of table ATable in table order.
  QStringList Columns(const QString& ATable) const {
    QStringList names;
    for (const QVariantList& row : Rows(QStringLiteral("PRAGMA table_info(%1)").arg(ATable)))
      names << row.at(1).toString();
    return names;
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  QString FName;
};

// Reads the standard output of a running process until it holds AMarker or the process ends;
// returns what was read.
inline QByteArray ReadOutputUntil(QProcess& AProcess, const QByteArray& AMarker) {
  QByteArray out;
  while (!out.contains(AMarker) && AProcess.state() == QProcess::Running) {
    AProcess.waitForReadyRead(1000);
    out += AProcess.readAllStandardOutput();
  }
  return out;
}

// Checks the log lines of a run of ACount new files into ADb, which had no table express, from
// "开始更新" to the result line; AStart gets the index of "开始更新", ABackup the backup shown.
inline void CheckFirstRunLog(const QStringList& ALines, int ACount, const QString& ADb,
                             qsizetype& AStart, QString& ABackup) {
  const QString n = QString::number(ACount);
  AStart = ALines.indexOf(QStringLiteral("开始更新，共 ") + n + QStringLiteral(" 个文件..."));
  QVERIFY2(AStart >= 0, qPrintable(ALines.join(u'\n')));
  QCOMPARE(ALines.size() - AStart, 7);
  QCOMPARE(ALines.at(AStart + 1), QStringLiteral("正在备份数据库..."));
  QVERIFY(ALines.at(AStart + 2).startsWith(QStringLiteral("已备份到：")));
  ABackup = ALines.at(AStart + 2).mid(5);
  QCOMPARE(ALines.mid(AStart + 3),
           QStringList({QStringLiteral("数据库已打开：") + ADb,
                        QStringLiteral("express 表不存在，已按最新结构创建。"),
                        QStringLiteral("数据库现有 express 记录：0 条（含不同路径）"),
                        QStringLiteral("更新完成：新增 ") + n +
                            QStringLiteral(" 条，跳过 0 条（路径已存在）。")}));
}

}  // namespace vorrelin::testkit
