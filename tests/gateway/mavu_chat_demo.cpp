#include "mavu_chat_demo.h"

#include <QStringList>

#include "mavu_service_model.h"

qint64 mavuAddBusyDemoChat(MavuServiceModel& model, qint64 self, qint64 peer) {
  MavuServiceModel::Conversation chat;
  chat.members = {self, peer};
  const qint64 id = model.addConversation(chat).id;
  const QStringList lines = {
      QStringLiteral("Привет! Как прошла неделя?"),
      QStringLiteral("Отлично, наконец-то закончил проект 🎉"),
      QStringLiteral("↪ Отлично, наконец-то закончил проект 🎉\nПоздравляю! Что дальше?"),
      QStringLiteral("Отпуск. Смотри, что нашёл: https://example.org/trip?day=1"),
      QStringLiteral(":STK-1:"),
      QStringLiteral("[MAVU:STICKER:🐱]"),
      QStringLiteral("שלום! זה טקסט מימין לשמאל"),
      QStringLiteral("Фото с прогулки [MAVU:IMAGE:0123456789abcdef0123456789abcdef]"),
      QStringLiteral("Длинное сообщение, чтобы проверить перенос строк: ") +
          QStringLiteral("слово ").repeated(40),
      QStringLiteral("Строка раз\nстрока два\nстрока три"),
  };
  // 240 messages over ten days: runs of the same sender, day changes.
  const qint64 now = MavuServiceModel::now();
  const int count = 240;
  qint64 pinned = 0;
  for (int i = 0; i < count; ++i) {
    const qint64 author = (i / 3) % 2 == 0 ? peer : self;
    MavuServiceModel::Message& message = model.addMessage(
        id, author, lines.at(i % lines.size()) + QStringLiteral(" #%1").arg(i + 1));
    message.time = now - qint64(count - i) * 3600;
    message.deliveredAt.insert(self, message.time);
    message.deliveredAt.insert(peer, message.time);
    if (i < count - 4) message.readAt.insert(author == self ? peer : self, message.time + 60);
    if (i % 5 == 0) message.reactions.insert(peer, QStringLiteral("love"));
    if (i % 11 == 0) message.reactions.insert(self, QStringLiteral("haha"));
    if (i == count - 20) pinned = message.id;
  }
  model.conversation(id)->pinnedMessageId = pinned;
  return id;
}
