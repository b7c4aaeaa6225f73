#include "services/video_studio/mavu_video_output.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace {

struct StepMatch {
  QStringView done;
  QStringView total;
};

// The first match of |\s*(\d+)\s*/\s*(\d+)\s*- in the line, with Unicode
// spaces and digits as the expression would take them. Written out: every
// line of a chatty program passes here, and the expression cost more than
// the rest of the line's reading together.
std::optional<StepMatch> firstStep(QStringView line) {
  const qsizetype size = line.size();
  const auto spaces = [&](qsizetype at) {
    while (at < size && line[at].isSpace()) ++at;
    return at;
  };
  const auto digits = [&](qsizetype at) {
    while (at < size && line[at].isDigit()) ++at;
    return at;
  };
  for (qsizetype bar = line.indexOf(u'|'); bar >= 0; bar = line.indexOf(u'|', bar + 1)) {
    const qsizetype doneFrom = spaces(bar + 1);
    const qsizetype doneTo = digits(doneFrom);
    if (doneTo == doneFrom) continue;
    qsizetype at = spaces(doneTo);
    if (at == size || line[at] != u'/') continue;
    const qsizetype totalFrom = spaces(at + 1);
    const qsizetype totalTo = digits(totalFrom);
    if (totalTo == totalFrom) continue;
    at = spaces(totalTo);
    if (at == size || line[at] != u'-') continue;
    return StepMatch{line.sliced(doneFrom, doneTo - doneFrom),
                     line.sliced(totalFrom, totalTo - totalFrom)};
  }
  return std::nullopt;
}

}  // namespace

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
  if (!_trackSteps) return;
  const std::optional<StepMatch> match = firstStep(text);
  if (!match || match->total != QLatin1String("12")) return;
  // Digits past an integer's range are a step past the last.
  bool ok = false;
  const qlonglong value = match->done.toLongLong(&ok);
  const qlonglong done = ok ? std::clamp<qlonglong>(value, 0, kSteps) : kSteps;
  _report(QStringLiteral("Создание кадров…"), static_cast<double>(done) / kSteps);
}

QString MavuVideoOutputLog::failureText(int exitCode) const {
  if (_errorText) return *_errorText;
  return QStringLiteral("Код ") + QString::number(exitCode) + QStringLiteral(". ") +
         _kept.join(u'\n');
}
