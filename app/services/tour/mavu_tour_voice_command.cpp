/*
 * Turns a recognised phrase into a tour command by reducing it to bare lower-case words and
 * looking for an exact match in a fixed table. The table and patterns are built on the first call
 * and reused. The cleaning steps depend on their order, since each works on what the one before
 * left.
 */
#include "services/tour/mavu_tour_voice_command.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <utility>

std::optional<MavuTourVoiceCommand> parseMavuTourVoiceCommand(const QString& text) {
  using C = MavuTourVoiceCommand;
  static const QList<std::pair<C, QStringList>> phrases = {
      {C::next, {"дальше", "далее", "продолжить", "следующий шаг"}},
      {C::back, {"назад", "предыдущий шаг"}},
      {C::locate, {"покажи кнопку", "показать кнопку", "где кнопка"}},
      {C::repeat, {"повтори", "прочитай подсказку"}},
      {C::steps, {"все шаги", "покажи шаги"}},
      {C::finish, {"готово", "закончить", "завершить обучение"}},
      {C::greet, {"привет", "здравствуй"}},
      {C::thanks, {"спасибо", "большое спасибо"}},
      {C::chat, {"как дела", "как ты"}},
      {C::help, {"помоги", "что ты умеешь", "чем ты можешь помочь"}},
      {C::feed, {"лента", "открой ленту"}},
      {C::chats, {"чаты", "открой чаты"}},
      {C::friends, {"друзья", "открой друзей"}},
      {C::cinema, {"кино", "открой кино"}},
      {C::music, {"музыка", "открой музыку"}},
      {C::profile, {"профиль", "открой профиль"}},
  };
  static const QRegularExpression other(QStringLiteral("[^а-яa-z\\s]"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression product(QStringLiteral("\\bmavu\\b"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // The letter ё lies outside the range а-я, so it must become е before the next line turns it
  // into a space.
  QString cleaned = text.toLower().replace(QStringLiteral("ё"), QStringLiteral("е"));
  cleaned.replace(other, QStringLiteral(" "));
  cleaned.replace(product, QString());
  // "Маву, покажи кнопку!" has become "маву  покажи кнопку " here and ends as "покажи кнопку",
  // which gives locate.
  for (const char* word : {"маву", "мауву", "пожалуйста"})
    cleaned.replace(QString::fromUtf8(word), QString());
  cleaned = cleaned.trimmed().replace(blanks, QStringLiteral(" "));
  for (const auto& [command, list] : phrases) {
    // Extra words defeat the match, and empty text gives none.
    if (list.contains(cleaned)) return command;
  }
  return std::nullopt;
}
