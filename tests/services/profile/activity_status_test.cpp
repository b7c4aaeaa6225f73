// The activity status record: which values become one, their titles, the
// broadcast fields' cleaning and equality.
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "services/profile/mavu_activity_status.h"

namespace {

// The limit counts code points, not QChars. This emoji takes two UTF-16 units, so 60 of them have
// a size() of 120 and must still pass, while 61 are refused. Comparing size() with 60 would reject
// texts that are allowed.
TEST(ActivityStatus, CustomTextsAreTrimmedAndLimitedTo60CodePoints) {
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  // A label goes along with each text to show that a custom record does not take it over. The host
  // can be empty because these records carry no cover link.
  const auto custom = [](const QString& text) {
    return MavuActivityStatus::from(
        QJsonObject{{"kind", "custom"}, {"text", text}, {"label", "ignored"}}, QString());
  };
  ASSERT_TRUE(custom(QStringLiteral("  Гуляю в парке  ")));
  EXPECT_EQ(custom(QStringLiteral("  Гуляю в парке  "))->text(), QStringLiteral("Гуляю в парке"));
  EXPECT_TRUE(custom(QStringLiteral("  Гуляю  "))->label().isEmpty());
  EXPECT_TRUE(custom(emoji.repeated(60)).has_value());
  EXPECT_FALSE(custom(emoji.repeated(61)).has_value());
  EXPECT_FALSE(custom(QStringLiteral("   ")).has_value());
  // A line break inside the text refuses the whole record, and U+2028 counts as one. A broadcast's
  // track title is treated differently: there the break becomes a space.
  EXPECT_FALSE(custom(QStringLiteral("a\nb")).has_value());
  EXPECT_FALSE(custom(QStringLiteral("a\u2028b")).has_value());
}

// One row of the table. A title of nullopt means that no record may be made from the JSON. The
// name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct StatusCase {
  const char* name;
  const char* json;
  std::optional<QString> title;
};

class ActivityStatusTitles : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ActivityStatusTitles, AcceptOnlyWellFormedRecords) {
  const auto status = MavuActivityStatus::from(QJsonDocument::fromJson(GetParam().json).object(),
                                               QStringLiteral("mavu.example.ru"));
  // Comparing the two has_value() results first makes the dereference below sound: once they
  // agree, a status that exists means an expected title exists too.
  ASSERT_EQ(status.has_value(), GetParam().title.has_value());
  if (status) {
    EXPECT_EQ(status->title(), *GetParam().title);
  }
}

// A known kind brings its own title, while an unknown one needs a label, which is trimmed. The
// 25-letter kind has a label, so only its length can be the reason it is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ActivityStatusTitles,
    ::testing::Values(
        StatusCase{"BuiltInKind", R"({"kind":"walking"})", QStringLiteral("Гуляю")},
        StatusCase{"UnknownKindWithoutLabel", R"({"kind":"reading"})", std::nullopt},
        StatusCase{"UnknownKindWithLabel", R"({"kind":"reading","label":" Читаю "})",
                   QStringLiteral("Читаю")},
        StatusCase{"CapitalKind", R"({"kind":"Walking"})", std::nullopt},
        StatusCase{"DigitFirst", R"({"kind":"1walk"})", std::nullopt},
        StatusCase{"KindOf25", R"({"kind":"abcdefghijklmnopqrstuvwxy","label":"x"})", std::nullopt},
        StatusCase{"KindNotText", R"({"kind":5})", std::nullopt},
        StatusCase{
            "BroadcastWithArtist",
            R"({"kind":"music_broadcast","track_title":"Белые ночи","track_artist":"Невский"})",
            QStringLiteral("Белые ночи · Невский")},
        StatusCase{"BroadcastTitleOnly", R"({"kind":"music_broadcast","track_title":"А\nБ"})",
                   QStringLiteral("А Б")},
        StatusCase{"BroadcastWithoutTrack", R"({"kind":"music_broadcast"})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityStatus, BroadcastFieldsAreCleaned) {
  const QString host = QStringLiteral("mavu.example.ru");
  const QString cover = QStringLiteral("https://mavu.example.ru/mavu_gateway/music_art.php?id=") +
                        QString(64, QLatin1Char('a'));
  EXPECT_EQ(MavuActivityStatus::musicCover(cover, host), cover);
  for (const QString& bad :
       {cover + QStringLiteral("&x=1"),
        QString(cover).replace(QStringLiteral("mavu.example.ru"),
                               QStringLiteral("mavu.example.ru:8443")),
        QString(cover).replace(QStringLiteral("https://"), QStringLiteral("https://www.")),
        cover.left(cover.size() - 1),
        QString(cover).replace(QStringLiteral("https"), QStringLiteral("http"))}) {
    EXPECT_TRUE(MavuActivityStatus::musicCover(bad, host).isEmpty()) << bad.toStdString();
  }
  // An overlong field is cut to 120 characters, not refused as an overlong custom text is.
  EXPECT_EQ(MavuActivityStatus::musicField(QString(200, QLatin1Char('x'))).size(), 120);
  EXPECT_EQ(MavuActivityStatus::musicTrackId(QString(32, QLatin1Char('a'))),
            QString(32, QLatin1Char('a')));
  // Ids are matched as they come: capitals are not lowered, and 31 characters are too few.
  EXPECT_TRUE(MavuActivityStatus::musicTrackId(QString(32, QLatin1Char('A'))).isEmpty());
  EXPECT_TRUE(MavuActivityStatus::musicTrackId(QString(31, QLatin1Char('a'))).isEmpty());
}

// The label repeats the built-in title of walking, so the titles agree although only one record
// was given a label. Equal records must also hash alike, or QHash and QSet lookups would miss
// them.
TEST(ActivityStatus, RecordsEqualByTitleNotLabel) {
  const auto plain = MavuActivityStatus::from(QJsonObject{{"kind", "walking"}}, QString());
  const auto labelled =
      MavuActivityStatus::from(QJsonObject{{"kind", "walking"}, {"label", "Гуляю"}}, QString());
  ASSERT_TRUE(plain && labelled);
  EXPECT_EQ(*plain, *labelled);
  EXPECT_EQ(qHash(*plain), qHash(*labelled));
}

}  // namespace
