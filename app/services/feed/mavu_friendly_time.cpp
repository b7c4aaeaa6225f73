/*
 * Turns ISO date texts into short labels. feedFriendlyTime() parses the text with feedParseTime(),
 * moves that moment and now into the local zone, then chooses by elapsed seconds first, by
 * calendar day second and falls back to the full date. The Russian phrases are looked up in a text
 * table for the language code. Zone and table are built on first use and kept for the process, so
 * a zone changed while it runs is not noticed here.
 */
#include "services/feed/mavu_friendly_time.h"

#include <QtCore/QRegularExpression>

#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"

// Q_INIT_RESOURCE can't be used inside a namespace, so this function stands outside the unnamed
// one below.
static void initFriendlyTimeTexts() { Q_INIT_RESOURCE(friendly_time_texts); }

namespace {

const MavuTextTable& friendlyTimeTable() {
  static const MavuTextTable table(QStringLiteral(":/mavu/feed_time/texts.json"),
                                   initFriendlyTimeTexts);
  return table;
}

}  // namespace

const QTimeZone& feedLocalZone() {
  // A conversion to Qt::LocalTime asks the C library, which looks at the
  // zone file on every call; a QTimeZone holds its rules once read.
  static const QTimeZone zone = [] {
    const QTimeZone system = QTimeZone::systemTimeZone();
    // The UTC fallback keeps later conversions valid when the system zone can't be determined.
    return system.isValid() ? system : QTimeZone::utc();
  }();
  return zone;
}

std::optional<QDateTime> feedParseTime(const QString& text) {
  // The whole trimmed text must match. Groups 1 to 3 are the date, 4 to 7 the optional time and 8
  // the zone, which may also follow a bare date.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
                     R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?)")));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  // The pattern checks only digits; a date such as 2025-02-30 is turned away here.
  if (!date.isValid()) return std::nullopt;
  int milliseconds = 0;
  // Padded, then cut to three digits: "5" becomes "500" and gives 500 ms, "123456" gives 123.
  if (const QString fraction = match.captured(7); !fraction.isEmpty())
    milliseconds = (fraction + QStringLiteral("00")).left(3).toInt();
  // Groups that did not take part are empty and convert to 0, so a bare date means midnight.
  const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                   milliseconds);
  if (!time.isValid()) return std::nullopt;
  const QString zone = match.captured(8);
  QDateTime moment;
  if (zone.isEmpty()) {
    moment = QDateTime(date, time, feedLocalZone());
  } else if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) {
    moment = QDateTime(date, time, Qt::UTC);
  } else {
    // "+05:30" becomes "+0530", giving 5 and 30 and an offset of 19800 s; "-03" has no minute
    // digits and gives -10800 s.
    const QString digits = QString(zone).remove(QLatin1Char(':'));
    const int hours = digits.mid(1, 2).toInt();
    const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    moment = QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60));
  }
  if (!moment.isValid()) return std::nullopt;
  return moment;
}

QString feedFriendlyTime(const QString& text, const QDateTime& now) {
  return feedFriendlyTime(text, now, MavuLocalizations::current().code());
}

QString feedFriendlyTime(const QString& text, const QDateTime& now, const QString& languageCode) {
  const std::optional<QDateTime> parsed = feedParseTime(text);
  if (!parsed) return text;
  const QTimeZone& local = feedLocalZone();
  const QDateTime moment = parsed->toTimeZone(local);
  const QDateTime localNow =
      (now.isValid() ? now : QDateTime::currentDateTimeUtc()).toTimeZone(local);
  const auto said = [&languageCode](const char* russian) {
    return mavuText(QString::fromUtf8(russian), friendlyTimeTable(), languageCode);
  };
  // A moment in the future gives a negative number and skips the relative phrases. Division drops
  // the remainder: 7500 s reads as 2 hours.
  const qint64 seconds = moment.secsTo(localNow);
  if (seconds >= 0) {
    if (seconds < 60) return said("Только что");
    if (seconds < 3600) return said("%1 мин назад").arg(seconds / 60);
    if (seconds < 86400) return said("%1 ч назад").arg(seconds / 3600);
  }
  const QString clock = moment.toString(QStringLiteral("HH:mm"));
  // Yesterday is the previous calendar day; 86400 s before midnight lands two
  // days back after a 23-hour day.
  if (moment.date() == localNow.date().addDays(-1)) return said("Вчера · %1").arg(clock);
  return moment.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" · ") + clock;
}
