// The feed's text table: every interface language but Russian, each with
// every row, and the rows the screens join to numbers or names keep their
// joining spaces in every language.
#include <gtest/gtest.h>

#include "l10n/mavu_text.h"
#include "screens/feed/mavu_feed_texts.h"

namespace {

const QStringList kLanguages{"en", "kk", "uk", "tr", "de", "fr", "es", "pt", "uz", "ar",
                             "zh", "ja", "ko", "it", "pl", "id", "vi", "th", "hi"};

TEST(FeedTexts, EveryLanguageHasEveryRowWithItsJoiningSpaces) {
  const MavuTextTable& table = mavuFeedTable();
  ASSERT_TRUE(table.isValid());
  const QStringList languages = table.languages();
  EXPECT_EQ(QSet<QString>(languages.begin(), languages.end()),
            QSet<QString>(kLanguages.begin(), kLanguages.end()));
  for (const QString& language : kLanguages) {
    const auto column = table.translations(language);
    EXPECT_EQ(column.size(), table.keys().size()) << language.toStdString();
    for (const QString& row : table.keys()) {
      const QString text = column.value(row);
      ASSERT_FALSE(text.trimmed().isEmpty()) << language.toStdString() << row.toStdString();
      // "Найдено: " + 3 and 12 + " комментариев" stay two words apart (a
      // full-width colon parts them in Chinese).
      if (row.endsWith(u' ')) {
        EXPECT_TRUE(text.endsWith(u' ') || text.endsWith(u'\uFF1A'))
            << language.toStdString() << row.toStdString();
      }
      if (row.startsWith(u' ')) {
        EXPECT_TRUE(text.startsWith(u' ')) << language.toStdString() << row.toStdString();
      }
    }
  }
  EXPECT_EQ(mavuText("Ещё комментарии", table, "de"), QStringLiteral("Weitere Kommentare"));
  EXPECT_EQ(mavuText("Ещё комментарии", table, "ru"), QStringLiteral("Ещё комментарии"));
}

}  // namespace
