// A window to try the composer's controls by hand against the local gateway,
// signed in as the demo account: the in-app keyboard over a text field, the
// graffiti page, the track and friend pickers and a music attachment of the
// demo library. Not a suite: `build/<preset>/tests/composer/mavu_composer_harness`.
#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/mavu_launch.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/media_player/mavu_media_player.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/session/mavu_session_operations.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/composer/mavu_chat_keyboard.h"
#include "widgets/composer/mavu_chat_music_attachment.h"
#include "widgets/composer/mavu_graffiti_composer.h"
#include "widgets/composer/mavu_music_pickers.h"
#include "widgets/composer/mavu_text_controller.h"

namespace {

// Where the demo serves a track's tone (tests/gateway/routes_music.cpp).
QString musicStreamPath(const QString& id) {
  // An id such as "7" gives "/media/music/7.mp3". The result is a bare path, so the caller puts
  // the gateway's base URL in front.
  return QStringLiteral("/media/music/") + id + QStringLiteral(".mp3");
}

// Waits for a picker's answer and writes it into the label. The label comes as a QPointer because
// it may be destroyed while the picker is still open; the pointer then reads null and the answer
// is dropped. The task is taken by value, so the coroutine frame keeps it alive across the wait.
QCoro::Task<void> report(QPointer<QLabel> label, QCoro::Task<std::optional<QString>> task) {
  const std::optional<QString> id = co_await std::move(task);
  if (label) label->setText(id ? QStringLiteral("Выбрано: ") + *id : QStringLiteral("Ничего"));
}

// Same pattern as report(), but for the graffiti page, and it shows the byte count of the encoded
// PNG. The context is a plain pointer, so it is used before the first suspension and not touched
// afterwards.
QCoro::Task<void> draw(QPointer<QLabel> label, QWidget* context) {
  auto drawing = composeMavuGraffiti(context);
  const std::optional<QByteArray> png = co_await std::move(drawing);
  if (label)
    label->setText(png ? QStringLiteral("PNG: %1 байт").arg(png->size())
                       : QStringLiteral("Ничего"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  MavuTestGateway gateway;
  registerAllRoutes(gateway);
  seedAllDemoData(gateway);
  // Starts from the current settings and changes one field, so the other player settings stay as
  // they were when the whole struct is written back.
  MavuMediaPlayerSettings player = MavuMediaPlayer::settings();
  player.extraCaPem = gateway.caPem();
  MavuMediaPlayer::configure(player);
  // The API gets this store by address, so the store is declared first and destroyed after it.
  MavuMemorySecureStore store;
  MavuApi api(mavuTestClientOptions(gateway, {}, &store));
  MavuSessionOperations session(api);
  MavuChatOperations chat(api);
  // Blocks until the sign-in is over, so the widgets below are built with a session already in
  // place.
  mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));

  // A music message of the demo library's first track.
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  // The same id goes into the seeded message and into the attachment widget further down; if the
  // two differed, the widget would ask for a media item that this message does not carry.
  QString mediaId = QString(32, QLatin1Char('d'));
  if (!model.tracks.isEmpty()) {
    const QJsonObject track = model.tracks.first().toObject();
    const QString trackId = track.value(QLatin1String("id")).toString();
    // Without tracks, or without a direct conversation between these two users, no message is
    // added and the window still opens.
    if (auto* conversation = model.directConversation(1001, 1003)) {
      model.addMessage(conversation->id, 1003, QString(),
                       QJsonObject{{"media_id", mediaId},
                                   {"kind", "music"},
                                   {"title", track.value(QLatin1String("title"))},
                                   {"artist", track.value(QLatin1String("artist"))},
                                   {"url", gateway.baseUrl() + musicStreamPath(trackId)}});
    }
  }

  auto* root = new QWidget;
  auto* column = new QVBoxLayout(root);
  auto* editor = new QPlainTextEdit;
  editor->setPlaceholderText(QStringLiteral("Сообщение"));
  MavuPlainTextEditController controller(editor);
  auto* result = new QLabel(QStringLiteral("—"));
  auto* buttons = new QHBoxLayout;
  auto* graffiti = new QPushButton(QStringLiteral("Граффити"));
  auto* tracks = new QPushButton(QStringLiteral("Трек"));
  auto* friends = new QPushButton(QStringLiteral("Друг"));
  for (QPushButton* button : {graffiti, tracks, friends}) buttons->addWidget(button);
  MavuChatKeyboardInputs inputs;
  // The keyboard edits through the controller and not through the text field itself, so the
  // controller has to stay alive as long as the keyboard can be used.
  inputs.controller = &controller;
  auto* keyboard = new MavuChatKeyboard(std::move(inputs));
  // The stretch of 1 gives the spare height to the text field; the other rows have no stretch.
  column->addWidget(editor, 1);
  column->addLayout(buttons);
  column->addWidget(result);
  column->addWidget(
      new MavuChatMusicAttachment(*new MavuChatMusicAttachmentState(chat, mediaId, root)));
  column->addWidget(keyboard);
  // The graffiti page and the pickers are opened with root as their context, so root has to be
  // inside a page stack before a button can be clicked.
  MavuPageStack stack(root);
  // The lambdas capture locals of main by reference. That holds because exec() returns only when
  // the window is done with, while those locals are still in scope. Using root as the context
  // object also ends the connections when root is destroyed.
  QObject::connect(graffiti, &QPushButton::clicked, root,
                   [&] { mavuLaunch(root, draw(result, root), "harness graffiti"); });
  QObject::connect(tracks, &QPushButton::clicked, root, [&] {
    mavuLaunch(root, report(result, pickMavuChatMusicTrack(root, mavuMusicTrackLoader(api))),
               "harness track");
  });
  QObject::connect(friends, &QPushButton::clicked, root, [&] {
    mavuLaunch(root,
               report(result, pickMavuChatMusicRecipient(root, mavuMusicRecipientLoader(api))),
               "harness friend");
  });
  stack.resize(700, 900);
  stack.show();
  return app.exec();
}
