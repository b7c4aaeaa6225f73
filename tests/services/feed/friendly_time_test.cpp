// The shared time text: its steps from "Только что" to the full date, in
// Russian and in other interface languages, and the local zone read once.
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "l10n/mavu_localizations.h"
#include "services/feed/mavu_friendly_time.h"

namespace {

// The interface language for one test, Russian again after it.
class InterfaceLanguage {
 public:
  explicit InterfaceLanguage(const QString& code) {
    MavuLocalizations::setCurrent(MavuLocalizations(code));
  }
  ~InterfaceLanguage() { MavuLocalizations::setCurrent(MavuLocalizations()); }
};

// A local moment written without a zone, as the service sends some.
QString localText(const QDateTime& moment) {
  return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TEST(FeedFriendlyTime, StepsFromJustNowToTheFullDateInTheInterfaceLanguage) {
  // 15:05 local: yesterday at 09:05 is 30 hours back.
  const QDateTime now(QDate(2025, 11, 4), QTime(15, 5));
  const struct {
    const char* what;
    QString text;
    const char* ru;
    const char* en;
    const char* de;
  } cases[] = {
      {"30 s", localText(now.addSecs(-30)), "Только что", "Just now", "Gerade eben"},
      {"59 min", localText(now.addSecs(-59 * 60)), "59 мин назад", "59 min ago", "vor 59 Min."},
      {"60 min", localText(now.addSecs(-60 * 60)), "1 ч назад", "1 h ago", "vor 1 Std."},
      {"23 h 59 min", localText(now.addSecs(-(23 * 60 + 59) * 60)), "23 ч назад", "23 h ago",
       "vor 23 Std."},
      {"yesterday", QStringLiteral("2025-11-03 09:05:00"), "Вчера · 09:05", "Yesterday · 09:05",
       "Gestern · 09:05"},
      {"two hours ahead", localText(now.addSecs(2 * 3600)), "04.11.2025 · 17:05",
       "04.11.2025 · 17:05", "04.11.2025 · 17:05"},
      {"a week back", QStringLiteral("2025-10-28T18:40:00"), "28.10.2025 · 18:40",
       "28.10.2025 · 18:40", "28.10.2025 · 18:40"},
      {"no date", QStringLiteral("вчера"), "вчера", "вчера", "вчера"},
  };
  for (const char* language : {"ru", "en", "de"}) {
    const InterfaceLanguage shown(QString::fromLatin1(language));
    for (const auto& c : cases) {
      const char* expected = QByteArrayView(language) == "ru"   ? c.ru
                             : QByteArrayView(language) == "en" ? c.en
                                                                : c.de;
      EXPECT_EQ(feedFriendlyTime(c.text, now), QString::fromUtf8(expected))
          << language << ": " << c.what;
    }
  }
}

TEST(FeedFriendlyTime, AMomentWithAZoneIsShownInLocalTime) {
  const QDateTime now(QDate(2025, 11, 4), QTime(15, 5));
  const QDateTime moment(QDate(2025, 10, 1), QTime(6, 30), Qt::UTC);
  const QDateTime local = moment.toLocalTime();
  const QString expected = local.toString(QStringLiteral("dd.MM.yyyy · HH:mm"));
  for (const QString& text :
       {QStringLiteral("2025-10-01T06:30:00Z"), QStringLiteral("2025-10-01T09:30:00.250+03:00"),
        QStringLiteral("2025-10-01 01:30:00-0500")}) {
    EXPECT_EQ(feedFriendlyTime(text, now), expected) << text.toStdString();
  }
}

// The zone is read at the first call and kept: a list of hundreds of rows
// does not ask the system for it row by row. A zone changed afterwards is
// therefore not seen by later calls.
TEST(FeedFriendlyTime, TheLocalZoneIsReadOnce) {
  const QString text = QStringLiteral("2020-03-10T12:00:00Z");
  const QDateTime now(QDate(2025, 11, 4), QTime(12, 0), Qt::UTC);
  const QString first = feedFriendlyTime(text, now);
  const std::optional<QByteArray> saved =
      qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt;
  // A zone whose offset differs from the one in use.
  const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
  const QByteArray other = moment.toLocalTime().offsetFromUtc() == 5 * 3600 + 45 * 60
                               ? QByteArrayLiteral("America/Caracas")
                               : QByteArrayLiteral("Asia/Kathmandu");
  qputenv("TZ", other);
  tzset();
  const QString later = feedFriendlyTime(text, now);
  if (saved) {
    qputenv("TZ", *saved);
  } else {
    qunsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(later, first);
}

}  // namespace
