// Timed lyrics as the service recognises them: lines with optional word
// timings and song sections, the tolerant parse of its `lines` list, the
// pieces a line fills by, the two position searches and the names of the
// recognition languages.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

enum class MavuLyricSection { verse, chorus };

struct MavuLyricWord {
  QString text;
  qint64 start = 0;
  qint64 end = 0;
  bool operator==(const MavuLyricWord&) const = default;
};

// A piece of a line's text; timed pieces are one word.
struct MavuLyricTextPart {
  QString text;
  std::optional<qint64> start;
  std::optional<qint64> end;
  bool operator==(const MavuLyricTextPart&) const = default;
};

// The span of the line's text (UTF-16 units) that fills from `start` to `end`.
struct MavuLyricHighlightPart {
  int offset = 0;
  int length = 0;
  qint64 start = 0;
  qint64 end = 0;
  bool operator==(const MavuLyricHighlightPart&) const = default;
};

// The credited person the subtitle-credit tags name, in both scripts.
struct MavuSubtitleCreditName {
  QString latinGiven = QStringLiteral("Alexander");
  QString latinFamily = QStringLiteral("Krasnov");
  QString cyrillicGiven = QStringLiteral("Александр");
  QString cyrillicFamily = QStringLiteral("Краснов");
};

class MavuLyricLine {
 public:
  static constexpr int kMaxLines = 3000;
  static constexpr qint64 kMaxEnd = 86'400'000;

  MavuLyricLine(QString text, qint64 start, qint64 end, QList<MavuLyricWord> words = {},
                std::optional<MavuLyricSection> section = std::nullopt);

  // The reply's `lines` value as lines ordered by start; what cannot be used
  // is dropped without a word.
  static QList<MavuLyricLine> parse(const QJsonValue& lines,
                                    const MavuSubtitleCreditName& credit = {});
  // The text without a trailing subtitle-credit tag for `credit`.
  static QString stripSubtitleCredits(const QString& text,
                                      const MavuSubtitleCreditName& credit = {});

  const QString& text() const { return _text; }
  qint64 start() const { return _start; }
  qint64 end() const { return _end; }
  const QList<MavuLyricWord>& words() const { return _words; }
  const std::optional<MavuLyricSection>& section() const { return _section; }

  QList<MavuLyricTextPart> textParts() const;
  QList<MavuLyricHighlightPart> highlightParts() const;

  bool operator==(const MavuLyricLine&) const = default;

 private:
  QString _text;
  qint64 _start;
  qint64 _end;
  QList<MavuLyricWord> _words;
  std::optional<MavuLyricSection> _section;
};

// The line sung at `positionMs`, or -1.
int mavuActiveLyricLine(const QList<MavuLyricLine>& lines, qint64 positionMs);
// The line the view brings into view: the active one, else the next to
// come, else the last; -1 for no lines.
int mavuLyricScrollLine(const QList<MavuLyricLine>& lines, qint64 positionMs);
// The Russian name of a recognition language; an unknown code as it is.
QString mavuLyricLanguageLabel(const QString& code);
