// The console of vorrelin-import: buffered UTF-8 output on stdout, lines on stderr, and one
// progress line on stderr that is overwritten in place, shown only when stderr is a terminal.
//
// Thread-safety: main thread only.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace vorrelin {

class TConsole {
 public:
  TConsole();
  ~TConsole();  // flushes stdout

  // One line on stdout, buffered; AFlushNow writes it at once (log lines of a long run).
  void OutLine(const QString& AText, bool AFlushNow = false);
  // One line on stderr, at once.
  void ErrLine(const QString& AText);
  // Replaces the progress line with AText, at most once every 100 ms unless AForce is set.
  void Progress(const QString& AText, bool AForce = false);
  // Whether Progress with AForce would show a text now; callers test it before they build the
  // text, which most calls would throw away.
  bool ProgressDue(bool AForce = false) const;
  void ClearProgress();
  void Flush();

  // "hh:nn:ss", two blanks, the text: the log line format of the system.
  static QString Stamped(const QString& AText);

 private:
  void Write(FILE* AStream, const QByteArray& ABytes);

  QByteArray FOut;
  const bool FShowProgress;
  bool FProgressShown = false;
  QElapsedTimer FSinceProgress;
};

}  // namespace vorrelin
