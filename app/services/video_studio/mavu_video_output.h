// Reading the engine programs' output: bytes of one stream into lines, and
// the lines of one program into stage reports, step progress, the error text
// and the last few lines for a failure message.
#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

// One output stream: UTF-8 decoded by one stateful decoder, so a character
// split between two reads stays whole; malformed bytes become U+FFFD. Lines
// end at LF, CR or CRLF (progress lines are rewritten with CR); a line longer
// than kMaxLine characters keeps its first kMaxLine and drops the rest, so a
// program that never ends a line cannot fill memory.
class MavuVideoLineSplitter {
 public:
  static constexpr qsizetype kMaxLine = 64 * 1024;

  explicit MavuVideoLineSplitter(std::function<void(const QString&)> onLine);

  void feed(QByteArrayView bytes);
  // The stream ended: a last line without an end, and what the decoder held.
  void finish();

 private:
  void take(QStringView text);
  void endLine();

  std::function<void(const QString&)> _onLine;
  QStringDecoder _decoder{QStringDecoder::Utf8};
  QString _line;
  bool _cut = false;
  // The last piece ended with CR: an LF opening the next one belongs to it.
  bool _afterCr = false;
};

// What one program's lines say. Stage texts and progress go to `report`
// (progress none for a stage without measure).
class MavuVideoOutputLog {
 public:
  static constexpr int kKeptLines = 6;
  static constexpr int kSteps = 12;

  using Report = std::function<void(const QString& stage, std::optional<double> progress)>;

  MavuVideoOutputLog(bool trackSteps, Report report, std::function<bool()> cancelled);

  void line(const QString& raw);

  // The failure text of a non-zero exit.
  QString failureText(int exitCode) const;
  const std::optional<QString>& errorText() const { return _errorText; }
  const QStringList& keptLines() const { return _kept; }

 private:
  bool _trackSteps;
  Report _report;
  std::function<bool()> _cancelled;
  QStringList _kept;
  std::optional<QString> _errorText;
};
