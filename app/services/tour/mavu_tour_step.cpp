#include "services/tour/mavu_tour_step.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QVariant>

const MavuTourStepInfo& mavuTourStepInfo(MavuTourStep step) {
  static const QList<MavuTourStepInfo> steps = {
      {MavuTourStep::welcome, std::nullopt, std::nullopt, QStringLiteral("Привет! Я Mavu"),
       QStringLiteral("Рад знакомству! Давай вместе освоимся в приложении. Нажми «Продолжить» "
                      "или скажи «дальше» через микрофон."),
       QStringLiteral("smart_toy")},
      {MavuTourStep::feed, 0, MavuTourControl::publish, QStringLiteral("Лента"),
       QStringLiteral("Подсвеченная кнопка рядом с поиском открывает редактор. Здесь можно "
                      "написать пост и добавить фото."),
       QStringLiteral("home")},
      {MavuTourStep::chats, 1, MavuTourControl::message, QStringLiteral("Чаты"),
       QStringLiteral("Нажмите «Новое сообщение» справа от поиска и выберите, кому написать."),
       QStringLiteral("chat_bubble")},
      {MavuTourStep::friends, 2, MavuTourControl::addFriend, QStringLiteral("Друзья"),
       QStringLiteral("Откройте «Добавить друзей», чтобы найти человека по имени или пригласить "
                      "его по QR-коду."),
       QStringLiteral("people")},
      {MavuTourStep::cinema, 3, MavuTourControl::series, QStringLiteral("Кино"),
       QStringLiteral("Нажмите «Сериалы» над каталогом. Чтобы узнать больше о фильме или "
                      "сериале, откройте его постер."),
       QStringLiteral("movie")},
      {MavuTourStep::music, 4, MavuTourControl::catalog, QStringLiteral("Музыка"),
       QStringLiteral("Нажмите «Весь каталог», чтобы открыть список треков. Поиск поможет найти "
                      "песню или исполнителя."),
       QStringLiteral("music_note")},
      {MavuTourStep::profile, 5, MavuTourControl::editProfile, QStringLiteral("Профиль"),
       QStringLiteral("Нажмите «Редактировать профиль», чтобы обновить свои данные. Чтобы "
                      "повторить обучение, нажмите на меня в шапке."),
       QStringLiteral("person")},
  };
  return steps.at(static_cast<int>(step));
}

std::optional<MavuTourStep> mavuTourStepAt(int index) {
  if (index < 0 || index >= kMavuTourStepCount) return std::nullopt;
  return static_cast<MavuTourStep>(index);
}

std::optional<MavuTourStep> mavuTourStepOfTab(int tab) {
  for (int i = 0; i < kMavuTourStepCount; ++i) {
    const MavuTourStepInfo& info = mavuTourStepInfo(static_cast<MavuTourStep>(i));
    if (info.tab == tab) return info.step;
  }
  return std::nullopt;
}

std::optional<int> mavuTourStoredInt(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
      bool ok = false;
      const int number = value.toInt(&ok);
      return ok ? std::optional<int>(number) : std::nullopt;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      // Exactly an optional minus and digits: no blanks, signs or fractions.
      static const QRegularExpression whole(QStringLiteral("^-?[0-9]{1,9}$"));
      const QString text = value.toString();
      if (!whole.match(text).hasMatch()) return std::nullopt;
      return text.toInt();
    }
    default:
      return std::nullopt;
  }
}

bool mavuTourStoredBool(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
    return value.toString() == QLatin1String("true");
  return false;
}

std::optional<MavuTourStep> mavuTourResumeStep(const QVariant& progress, const QVariant& seen) {
  if (!progress.isValid() || progress.isNull()) {
    if (mavuTourStoredBool(seen)) return std::nullopt;
    return MavuTourStep::welcome;
  }
  const std::optional<int> index = mavuTourStoredInt(progress);
  if (index == -1) return std::nullopt;
  if (!index) return MavuTourStep::welcome;
  return mavuTourStepAt(*index).value_or(MavuTourStep::welcome);
}
