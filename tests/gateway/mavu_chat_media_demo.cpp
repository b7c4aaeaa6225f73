/*
 * Makes sample media by running GStreamer pipelines and posts them as attachments of one
 * conversation. Each item's bytes go into a gateway blob, its description into the "chat_media"
 * state, and a marker naming its id into a message, so the three must agree on id, kind and upload
 * name. An item whose pipeline fails is left out, and the rest are still posted.
 */
#include "mavu_chat_media_demo.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"

namespace {

// What GStreamer writes for a pipeline's tail; empty when it cannot run.
QByteArray made(const QStringList& pipeline) {
  // The folder is static, so the files stay until the process ends. The counter gives each
  // pipeline a file of its own.
  static QTemporaryDir folder;
  static int count = 0;
  const QString path = folder.filePath(QStringLiteral("media-%1").arg(++count));
  QProcess process;
  // The arguments reach the program as a list without a shell, so "!" and the caps strings need no
  // quoting.
  process.start(QStringLiteral("gst-launch-1.0"),
                QStringList{QStringLiteral("-q")} + pipeline +
                    QStringList{QStringLiteral("!"), QStringLiteral("filesink"),
                                QStringLiteral("location=") + path});
  // Blocks the caller for up to a minute per item. A program that does not start, a timeout and a
  // non-zero exit code all give an empty array, which mavuAddDemoChatMedia takes as "skip this
  // item".
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return QByteArray();
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Length follows from the fixed 15 frames a second: 150 frames last ten seconds, 60 last four.
QByteArray video(int frames, int width, int height, const QString& pattern) {
  return made(
      {QStringLiteral("videotestsrc"), QStringLiteral("pattern=") + pattern,
       QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("!"),
       QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
       QStringLiteral("!"), QStringLiteral("openh264enc"), QStringLiteral("!"),
       // The index first, as a file made for streaming: the attachment
       // address serves no ranges, so a player could not seek to an index at
       // the end.
       QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
       QStringLiteral("faststart=true")});
}

// The length is set in buffers, not seconds: 200 buffers of the source's default 1024 samples at
// 44100 Hz give about 4.6 seconds.
QByteArray voice() {
  return made({QStringLiteral("audiotestsrc"), QStringLiteral("wave=sine"),
               QStringLiteral("freq=330"), QStringLiteral("num-buffers=200"), QStringLiteral("!"),
               QStringLiteral("audioconvert"), QStringLiteral("!"),
               QStringLiteral("audio/x-raw,rate=44100,channels=1"), QStringLiteral("!"),
               QStringLiteral("voaacenc"), QStringLiteral("bitrate=64000"), QStringLiteral("!"),
               QStringLiteral("mp4mux")});
}

// A single buffer is a single frame, so the encoder's output is one complete JPEG.
QByteArray photo(const QString& pattern) {
  return made({QStringLiteral("videotestsrc"), QStringLiteral("pattern=") + pattern,
               QStringLiteral("num-buffers=1"), QStringLiteral("!"),
               QStringLiteral("video/x-raw,width=640,height=480"), QStringLiteral("!"),
               QStringLiteral("jpegenc")});
}

QByteArray pdf() {
  // The smallest document a viewer opens: one empty page.
  return QByteArrayLiteral(
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]>>endobj\n"
      "trailer<</Root 1 0 R>>\n%%EOF\n");
}

}  // namespace

void mavuAddDemoChatMedia(MavuTestGateway& gateway, qint64 conversationId, qint64 self,
                          qint64 peer) {
  struct Item {
    QString kind;
    QString mime;
    QByteArray bytes;
    QString caption;
    qint64 author;
  };
  // The order here is the order in the chat. The image without a caption has to come before the
  // captioned one, because the loop holds its marker back until that one arrives.
  const QList<Item> items = {
      {QStringLiteral("image"),
       QStringLiteral("image/jpeg"),
       photo(QStringLiteral("pinwheel")),
       {},
       peer},
      {QStringLiteral("image"), QStringLiteral("image/jpeg"), photo(QStringLiteral("spokes")),
       QStringLiteral("Два фото с прогулки"), peer},
      {QStringLiteral("voice"), QStringLiteral("audio/mp4"), voice(), {}, peer},
      {QStringLiteral("video"), QStringLiteral("video/mp4"),
       video(150, 320, 180, QStringLiteral("smpte")), QStringLiteral("Видео из поездки"), self},
      {QStringLiteral("circle"),
       QStringLiteral("video/mp4"),
       video(60, 240, 240, QStringLiteral("ball")),
       {},
       peer},
      {QStringLiteral("document"), QStringLiteral("application/pdf"), pdf(),
       QStringLiteral("Маршрут https://example.org/route"), self},
      // Any other file: what the chat cannot show itself, it saves or hands on.
      {QStringLiteral("file"), QStringLiteral("text/plain"),
       QStringLiteral("Палатка, спальники, фонарик, термос\n").toUtf8(),
       QStringLiteral("Что взять с собой"), peer},
  };
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  // `media` refers to the gateway's live state, but `records` is a copy. New entries take effect
  // with the insert after the loop, and existing ones are kept because the copy starts from them.
  QJsonObject& media = gateway.state(QStringLiteral("chat_media"));
  QJsonObject records = media.value(QLatin1String("items")).toObject();
  const qint64 now = MavuServiceModel::now();
  // The two photos share one message, so the viewer pages between them.
  QString photos;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.bytes.isEmpty()) continue;
    // Pads the number to 32 hex digits, the id length the chat markers use: item 2 becomes 26
    // zeros followed by "dead02". Ids depend on the position in the list, so a skipped item leaves
    // a gap and does not shift the others.
    const QString id = QStringLiteral("%1").arg(0xdead00 + i, 32, 16, QLatin1Char('0'));
    const QString upload = QStringLiteral("demo-chat-") + id;
    records.insert(id, QJsonObject{{QStringLiteral("kind"), item.kind},
                                   {QStringLiteral("upload_id"), upload},
                                   {QStringLiteral("mime"), item.mime},
                                   {QStringLiteral("conversation_id"), conversationId}});
    // The blob's key is "upload:" plus the record's upload_id. Changing one without the other
    // would cut the record off from its bytes.
    gateway.blob(QStringLiteral("upload:") + upload) = item.bytes;
    QString text = QStringLiteral("[MAVU:%1:%2]").arg(item.kind.toUpper(), id);
    // No message is added for this photo yet. The next image puts both markers in one text: "Два
    // фото с прогулки [MAVU:IMAGE:…dead00] [MAVU:IMAGE:…dead01]".
    if (item.kind == QLatin1String("image") && item.caption.isEmpty()) {
      photos = text;
      continue;
    }
    if (item.kind == QLatin1String("image")) text = photos + QLatin1Char(' ') + text;
    if (!item.caption.isEmpty()) text = item.caption + QLatin1Char(' ') + text;
    MavuServiceModel::Message& message = model.addMessage(conversationId, item.author, text);
    // Spaces the seven items a minute apart: the photo message (i = 1) is six minutes old, the
    // plain file (i = 6) one minute. No read time is set, so they arrive delivered but unread.
    message.time = now - qint64(items.size() - i) * 60;
    message.deliveredAt.insert(self, message.time);
    message.deliveredAt.insert(peer, message.time);
  }
  media.insert(QStringLiteral("items"), records);
}
