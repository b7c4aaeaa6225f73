// Music and graffiti from the composer: a track of the user's library posted
// as a music attachment without upload, and a drawing uploaded as a PNG.

#include <QPointer>

#include "screens/messenger/chat_attachment_sheet.h"
#include "screens/messenger/chat_composer.h"
#include "screens/messenger/chat_screen.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_byte_source.h"
#include "services/messenger/mavu_chat_operations.h"
#include "widgets/composer/mavu_graffiti_composer.h"
#include "widgets/composer/mavu_music_pickers.h"

// Waits twice, for the pick and for the post, and checks `self` after each because the state may
// be destroyed meanwhile. If attaching is not possible or there is no picker, it ends without a
// notice.
QCoro::Task<void> ChatScreenState::pickMusicAttachment(
    std::function<QCoro::Task<std::optional<QString>>()> pick) {
  QPointer<ChatScreenState> self(this);
  if (!canAttach() || !pick) co_return;
  // Read before the picker opens, so the track goes to the peer the action began with.
  const std::optional<QString> recipient = _args.recipientId;
  if (!recipient || recipient->isEmpty()) {
    setComposerNotice(QStringLiteral("Откройте личный чат для отправки трека"));
    co_return;
  }
  setPickingAttachment(true);
  std::optional<QString> track;
  try {
    auto picking = pick();
    track = co_await std::move(picking);
  } catch (...) {
    // A picker that fails ends the action quietly.
  }
  if (!self) co_return;
  if (shown()) setPickingAttachment(false);
  // The conditions are asked again because they may have changed while the picker was open; no
  // track means nothing to send.
  if (!shown() || !track || !canAttach()) co_return;

  // The address of this object identifies the posting: later steps compare it through
  // uploadIsActive, so a posting that has been replaced leaves the notice and the newer upload
  // alone.
  const auto upload = std::make_shared<ChatUpload>();
  _upload = upload;
  _composerNotice.reset();
  Q_EMIT changed();
  MavuChatOperations* chat = &_ctx.chat;
  const QString recipientId = *recipient;
  const QString trackId = *track;
  std::exception_ptr failure;
  try {
    // The callback captures the chat pointer and copies of the ids rather than `this`, so it does
    // not touch the state when it runs.
    auto posting = postAttachment(
        upload, [chat, recipientId, trackId] { return chat->sendChatMusic(recipientId, trackId); });
    co_await std::move(posting);
  } catch (...) {
    // Kept for later, so that `self` is checked before any member is used.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure && uploadIsActive(upload.get())) {
    // The service's own refusal is shown; anything else may still have posted.
    QString reason = QStringLiteral("Проверьте историю чата.");
    try {
      // Rethrown only to tell the types apart. A status of 403 shows the service's message; 503,
      // or no status, keeps the hint to look at the history.
      std::rethrow_exception(failure);
    } catch (const MavuApiException& error) {
      const std::optional<int> status = error.statusCode();
      if (status && *status <= 499) reason = error.message();
    } catch (...) {
    }
    _composerNotice = QStringLiteral("Не удалось отправить трек. ") + reason;
    Q_EMIT changed();
  }
  // Checked once more, as a slot run by changed() may have destroyed the state.
  if (!self) co_return;
  if (uploadIsActive(upload.get())) endUpload(upload.get());
}

QCoro::Task<void> ChatScreenState::sendGraffiti(QByteArray png) {
  if (!shown() || png.isEmpty()) co_return;
  ChatPickedFile file;
  file.mime = QStringLiteral("image/png");
  file.name = QStringLiteral("mavu_graffiti.png");
  file.size = png.size();
  // Each call builds a new source over the captured bytes, so the drawing can be read more than
  // once.
  file.read = [png] { return std::make_unique<MavuBufferSource>(png); };
  auto uploading = uploadFiles(QStringLiteral("graffiti"), {file});
  co_await std::move(uploading);
}

// The screen may go away during a wait, so after one only the graffiti branch uses members, behind
// a check of `self`.
QCoro::Task<void> ChatScreen::runAttachmentTile(ChatAttachmentTile tile) {
  QPointer<ChatScreen> self(this);
  switch (tile) {
    case ChatAttachmentTile::media:
    case ChatAttachmentTile::document:
    case ChatAttachmentTile::file: {
      const ChatAttachmentCategory category =
          tile == ChatAttachmentTile::media      ? ChatAttachmentCategory::media
          : tile == ChatAttachmentTile::document ? ChatAttachmentCategory::document
                                                 : ChatAttachmentCategory::file;
      auto picking = _state->pickAttachment(category);
      co_await std::move(picking);
      break;
    }
    case ChatAttachmentTile::music: {
      // The track list is fetched now, but the picker opens only if pickMusicAttachment passes its
      // own checks.
      auto picking = _state->pickMusicAttachment(
          [self, tracks = _state->musicTracks()] { return pickMavuChatMusicTrack(self, tracks); });
      co_await std::move(picking);
      break;
    }
    case ChatAttachmentTile::graffiti: {
      auto drawing = composeMavuGraffiti(this);
      const std::optional<QByteArray> png = co_await std::move(drawing);
      if (!self || !png) co_return;
      auto sending = _state->sendGraffiti(*png);
      co_await std::move(sending);
      break;
    }
    case ChatAttachmentTile::stickers:
      _composer->openStickerSheet();
      break;
  }
}
