/*
 * Seeds a direct conversation with 240 back-dated messages, serves painted faces at the sticker
 * addresses, and plays the other side of the chat from a timer. The three entry points meet in the
 * gateway's service model: seeding writes messages there, and each timer tick reads the newest
 * ones back and appends answers. The timer notes the highest message id at its start, so history
 * has to be seeded before the peers are started, or the seeded messages could be answered too.
 */
#include "mavu_chat_demo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"

namespace {

// A round face on white as a binary PPM, which the client's image reader
// knows by its header.
QByteArray face(int size, quint32 tone) {
  // One arg() call fills both %1 places, so the header gives a square picture. Three raw bytes per
  // pixel must follow it, row by row, with 255 as the highest channel value.
  QByteArray bytes = QStringLiteral("P6\n%1 %1\n255\n").arg(size).toLatin1();
  const double r = size * 0.45;
  const double c = size / 2.0;
  const auto inside = [](double x, double y, double cx, double cy, double radius) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
  // Every feature scales with the radius: at size 128 the centre is 64 and r is 57.6, so each eye
  // is a disc of radius about 6.9.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      quint32 colour = 0xFFFFFF;
      if (inside(x, y, c, c, r)) colour = tone;
      const bool eye = inside(x, y, c - r * 0.38, c - r * 0.25, r * 0.12) ||
                       inside(x, y, c + r * 0.38, c - r * 0.25, r * 0.12);
      // The mouth is the crescent left when a disc is cut by an equal one placed 0.15 r higher.
      // The limit on y drops the crescent's upper ends.
      const bool smile = inside(x, y, c, c + r * 0.1, r * 0.55) &&
                         !inside(x, y, c, c - r * 0.05, r * 0.55) && y > c + r * 0.15;
      if (eye || smile) colour = 0x3E2723;
      bytes.append(char((colour >> 16) & 0xFF))
          .append(char((colour >> 8) & 0xFF))
          .append(char(colour & 0xFF));
    }
  }
  return bytes;
}

// The timer walks through these in turn for all chats together. Entries that begin with ":STK-"
// are recognised there and sent without a quote.
const QStringList& answers() {
  static const QStringList lines = {
      QStringLiteral("Согласна! 😊"),
      QStringLiteral("Интересно, расскажи подробнее"),
      QStringLiteral("Ха-ха, точно"),
      QStringLiteral(":STK-1:"),
      QStringLiteral("Давай вечером созвонимся?"),
      QStringLiteral(":STK-2:"),
  };
  return lines;
}

}  // namespace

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
  // Senders change every three messages: 0 to 2 are the peer's, 3 to 5 are self's, 6 to 8 the
  // peer's again.
  const int count = 240;
  qint64 pinned = 0;
  for (int i = 0; i < count; ++i) {
    const qint64 author = (i / 3) % 2 == 0 ? peer : self;
    // A sticker code stands alone, or it is no sticker.
    const QString& line = lines.at(i % lines.size());
    // The number keeps repeated lines apart: at i = 10 the greeting returns as "... #11", while i
    // = 4 stays exactly ":STK-1:".
    const QString text =
        line.startsWith(QLatin1String(":STK-")) ? line : line + QStringLiteral(" #%1").arg(i + 1);
    MavuServiceModel::Message& message = model.addMessage(id, author, text);
    // Messages stand one hour apart in ascending order: the first is 240 hours old, the last one
    // hour.
    message.time = now - qint64(count - i) * 3600;
    message.deliveredAt.insert(self, message.time);
    message.deliveredAt.insert(peer, message.time);
    // The last four stay unread by their receiver: 236 is from the peer, 237 to 239 are from self.
    if (i < count - 4) message.readAt.insert(author == self ? peer : self, message.time + 60);
    // The two reactions meet on one message when i is a multiple of 55, so 0, 55, 110, 165 and 220
    // carry both.
    if (i % 5 == 0) message.reactions.insert(peer, QStringLiteral("love"));
    if (i % 11 == 0) message.reactions.insert(self, QStringLiteral("haha"));
    if (i == count - 20) pinned = message.id;
  }
  // The pin falls on i = 220. It is set through a fresh lookup by id, because the local chat
  // object was just the input to addConversation.
  model.conversation(id)->pinnedMessageId = pinned;
  return id;
}

void mavuServeDemoStickers(MavuTestGateway& gateway) {
  const quint32 tones[] = {0xFFC107, 0x8BC34A, 0x03A9F4, 0xE91E63};
  int painted = 0;
  // The host part of each address is dropped, since media is registered by path. Stickers without
  // a path use up no tone, and the fifth painted one starts the four tones again.
  for (const QJsonValue& sticker : MavuServiceModel::of(gateway).stickers) {
    const QString path = QUrl(sticker.toObject().value(QLatin1String("url")).toString()).path();
    if (path.isEmpty()) continue;
    gateway.serveMedia(path, face(128, tones[painted++ % 4]), "image/x-portable-pixmap");
  }
}

void mavuStartDemoChatPeers(MavuTestGateway& gateway, qint64 self) {
  auto* timer = new QTimer(&gateway);
  timer->setInterval(1500);
  // Only what is sent from now on is answered, not the seeded history.
  qint64 since = 0;
  // Takes the highest id self can see in any chat as the starting mark. This relies on later
  // messages getting greater ids.
  MavuServiceModel& seeded = MavuServiceModel::of(gateway);
  for (MavuServiceModel::Conversation* chat : seeded.conversationsOf(self)) {
    for (const MavuServiceModel::Message* message : seeded.visibleMessages(*chat, self))
      since = qMax(since, message->id);
  }
  auto answered = std::make_shared<int>(0);
  // The gateway is both the timer's parent and the connection's context, so the captured reference
  // is not used after the gateway is gone. The counter sits behind a shared pointer because the
  // lambda cannot change a value it captured by copy.
  QObject::connect(timer, &QTimer::timeout, &gateway, [&gateway, self, since, answered] {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    for (MavuServiceModel::Conversation* chat : model.conversationsOf(self)) {
      if (chat->group || chat->members.size() != 2) continue;
      const qint64 peer = chat->members.at(0) == self ? chat->members.at(1) : chat->members.at(0);
      const QList<MavuServiceModel::Message*> shown = model.visibleMessages(*chat, peer);
      if (shown.isEmpty()) continue;
      MavuServiceModel::Message* last = shown.last();
      // Just the newest message counts: of several sent between two ticks, the last one is read
      // and answered. Once the reply is added, the newest message is the peer's, which ends the
      // exchange until self writes again.
      if (last->userId != self || last->id <= since) continue;
      // First the peer reads it; on the next tick the answer comes.
      if (!last->readAt.contains(peer)) {
        last->deliveredAt.insert(peer, MavuServiceModel::now());
        last->readAt.insert(peer, MavuServiceModel::now());
        continue;
      }
      const QString answer = answers().at((*answered)++ % answers().size());
      // Quotes the last line alone, cut to 60 characters. When self has answered with a quote of
      // its own, this takes the new text and not the "↪" line above it.
      const QString quoted = last->text.section(QLatin1Char('\n'), -1).left(60);
      const bool sticker = answer.startsWith(QLatin1String(":STK-"));
      // An attachment's marker is no text to quote: cut, it showed raw.
      const bool attachment = last->text.contains(QLatin1String("[MAVU:"), Qt::CaseInsensitive);
      MavuServiceModel::Message& reply =
          model.addMessage(chat->id, peer,
                           sticker || attachment || last->text.startsWith(QLatin1String(":STK-"))
                               ? answer
                               : QStringLiteral("↪ ") + quoted + QLatin1Char('\n') + answer);
      reply.deliveredAt.insert(self, reply.time);
    }
  });
  timer->start();
}
