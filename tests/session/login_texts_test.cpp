// The sign-in text table: every language but Russian, the same rows in each.
#include <gtest/gtest.h>

#include "screens/session/mavu_login_texts.h"

namespace {

TEST(LoginTexts, EveryColumnHasEveryRow) {
  const QStringList languages{"en", "kk", "uk", "tr", "de", "fr", "es", "pt", "uz", "ar",
                              "zh", "ja", "ko", "it", "pl", "id", "vi", "th", "hi"};
  const MavuLoginTextTable& table = mavuLoginTextTable();
  EXPECT_EQ(table.size(), languages.size());
  EXPECT_EQ(mavuLoginTextRows().size(), 31);
  EXPECT_EQ(mavuLoginTextRows().size(),
            QSet<QString>(mavuLoginTextRows().begin(), mavuLoginTextRows().end()).size());
  for (const QString& language : languages) {
    ASSERT_TRUE(table.contains(language)) << language.toStdString();
    const auto& column = table[language];
    EXPECT_EQ(column.size(), 31) << language.toStdString();
    for (const QString& row : mavuLoginTextRows()) {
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
    EXPECT_EQ(mavuLoginTextFor(language, "Пароль"), QString::fromUtf8(text)) << language;
  }
}

TEST(LoginTexts, FallsBackToRussian) {
  EXPECT_EQ(mavuLoginTextFor("en", "Войти"), "Sign in");
  EXPECT_EQ(mavuLoginTextFor("ru", "Войти"), "Войти");
  EXPECT_EQ(mavuLoginTextFor("xx", "Войти"), "Войти");
  const QString noRow = "Не удалось выполнить вход. Проверьте подключение и попробуйте ещё раз.";
  EXPECT_EQ(mavuLoginTextFor("en", noRow), noRow);
}

}  // namespace
