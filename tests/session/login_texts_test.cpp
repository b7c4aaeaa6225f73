// The sign-in text table: every language but Russian, the same rows in each.
#include <gtest/gtest.h>

#include "l10n/mavu_text.h"
#include "screens/session/mavu_login_texts.h"

namespace {

// Checks the sign-in translations as a grid whose rows are keyed by the Russian text and whose
// columns are these 19 languages. One test proves that the grid is complete, and the others look
// texts up through `mavuText`. Russian has no column: the key itself is the Russian text and is
// what a failed lookup returns.
const QStringList kLanguages{"en", "kk", "uk", "tr", "de", "fr", "es", "pt", "uz", "ar",
                             "zh", "ja", "ko", "it", "pl", "id", "vi", "th", "hi"};

TEST(LoginTexts, EveryColumnHasEveryRow) {
  const MavuTextTable& table = mavuLoginTable();
  ASSERT_TRUE(table.isValid());
  EXPECT_EQ(table.keys().size(), 32);
  // Repeated keys collapse in a set, so an equal size means no row is listed twice.
  EXPECT_EQ(QSet<QString>(table.keys().begin(), table.keys().end()).size(), 32);
  const QStringList languages = table.languages();
  EXPECT_EQ(QSet<QString>(languages.begin(), languages.end()),
            QSet<QString>(kLanguages.begin(), kLanguages.end()));
  for (const QString& language : kLanguages) {
    const auto column = table.translations(language);
    EXPECT_EQ(column.size(), 32) << language.toStdString();
    // The size check can't see a blank cell or a misspelt key. `value` gives an empty string for
    // both, so this loop catches them.
    for (const QString& row : table.keys()) {
      EXPECT_FALSE(column.value(row).isEmpty()) << language.toStdString() << row.toStdString();
    }
  }
}

TEST(LoginTexts, PasswordRowAcrossLanguages) {
  const std::pair<const char*, const char*> expected[] = {
      {"en", "Password"}, {"kk", "Құпиясөз"},     {"uk", "Пароль"},     {"tr", "Parola"},
      {"de", "Passwort"}, {"fr", "Mot de passe"}, {"es", "Contraseña"}, {"pt", "Senha"},
      {"uz", "Parol"},    {"ar", "كلمة المرور"},  {"zh", "密码"},       {"ja", "パスワード"},
      {"ko", "비밀번호"}, {"it", "Password"},     {"pl", "Hasło"},      {"id", "Kata sandi"},
      {"vi", "Mật khẩu"}, {"th", "รหัสผ่าน"},       {"hi", "पासवर्ड"}};
  for (const auto& [language, text] : expected) {
    EXPECT_EQ(mavuText("Пароль", mavuLoginTable(), language), QString::fromUtf8(text)) << language;
  }
}

TEST(LoginTexts, EnglishColumnAndRussianFallback) {
  const MavuTextTable& table = mavuLoginTable();
  EXPECT_EQ(mavuText("Войти", table, "en"), "Sign in");
  EXPECT_EQ(mavuText("Не удалось подключиться к MAVU. Попробуйте ещё раз.", table, "en"),
            "Could not connect to MAVU. Try again.");
  // "ru" isn't among the columns, so the key comes back unchanged.
  EXPECT_EQ(mavuText("Войти", table, "ru"), "Войти");
  // No row: shown in Russian in every language.
  const QString noRow = "Не удалось выполнить вход. Проверьте подключение и попробуйте ещё раз.";
  EXPECT_EQ(mavuText(noRow, table, "en"), noRow);
}

}  // namespace
