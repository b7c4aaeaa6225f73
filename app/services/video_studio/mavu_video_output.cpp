#include "services/video_studio/mavu_video_output.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

MavuVideoLineSplitter::MavuVideoLineSplitter(std::function<void(const QString&)> onLine)
    : _onLine(std::move(onLine)) {}

void MavuVideoLineSplitter::feed(QByteArrayView bytes) {
  if (bytes.isEmpty()) return;
  const QString text = _decoder.decode(bytes);
  take(text);
}

void MavuVideoLineSplitter::finish() {
  // A line end after the last byte makes the decoder give up a sequence cut
  // off at the very end (as U+FFFD) instead of holding it.
  // (Qt's decoder may take that line end into the replaced sequence.)
  QString rest = _decoder.decode(QByteArrayView("\n", 1));
  if (rest.endsWith(u'\n')) rest.chop(1);
  take(rest);
  if (!_line.isEmpty() || _cut) endLine();
}

void MavuVideoLineSplitter::take(QStringView text) {
  qsizetype from = 0;
  if (_afterCr && !text.isEmpty()) {
    if (text.front() == u'\n') from = 1;
    _afterCr = false;
  }
  while (from < text.size()) {
    qsizetype end = from;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    if (!_cut) {
      const qsizetype room = kMaxLine - _line.size();
      const qsizetype piece = end - from;
      _line.append(text.sliced(from, std::min(piece, room)));
      if (piece > room) _cut = true;
    }
    if (end == text.size()) return;
    endLine();
    if (text[end] == u'\r') {
      if (end + 1 == text.size()) {
        _afterCr = true;
        return;
      }
      if (text[end + 1] == u'\n') ++end;
    }
    from = end + 1;
  }
}

void MavuVideoLineSplitter::endLine() {
  QString line;
  line.swap(_line);
  _cut = false;
  _onLine(line);
}

MavuVideoOutputLog::MavuVideoOutputLog(bool trackSteps, Report report,
                                       std::function<bool()> cancelled)
    : _trackSteps(trackSteps), _report(std::move(report)), _cancelled(std::move(cancelled)) {}

void MavuVideoOutputLog::line(const QString& raw) {
  static const QRegularExpression ansi(QStringLiteral("\\x1B\\[[0-?]*[ -/]*[@-~]"));
  static const QRegularExpression step(QStringLiteral("\\|\\s*(\\d+)\\s*/\\s*(\\d+)\\s*-"));
  static const QString errorMarker = QStringLiteral("MAVU_ERROR=");

  QString text = raw;
  // Only a line that holds an escape character pays for the expression.
  if (text.contains(QChar(0x1B))) text.remove(ansi);
  text = text.trimmed();
  if (text.isEmpty()) return;
  if (text.startsWith(errorMarker)) {
    _errorText = text.mid(errorMarker.size());
    return;
  }
  _kept.append(text);
  if (_kept.size() > kKeptLines) _kept.removeFirst();
  if (_cancelled && _cancelled()) return;
  if (text == QLatin1String("MAVU_STAGE=loading")) {
    _report(QStringLiteral("Загрузка модели…"), std::nullopt);
    return;
  }
  if (text == QLatin1String("MAVU_STAGE=generating")) {
    _report(QStringLiteral("Создание кадров…"), std::nullopt);
    return;
  }
  if (!_trackSteps || !text.contains(u'|')) return;
  const QRegularExpressionMatch match = step.match(text);
  if (!match.hasMatch() || match.capturedView(2) != QLatin1String("12")) return;
  // Digits past an integer's range are a step past the last.
  bool ok = false;
  const qlonglong value = match.capturedView(1).toLongLong(&ok);
  const qlonglong done = ok ? std::clamp<qlonglong>(value, 0, kSteps) : kSteps;
  _report(QStringLiteral("Создание кадров…"), static_cast<double>(done) / kSteps);
}

QString MavuVideoOutputLog::failureText(int exitCode) const {
  if (_errorText) return *_errorText;
  return QStringLiteral("Код ") + QString::number(exitCode) + QStringLiteral(". ") +
         _kept.join(u'\n');
}
