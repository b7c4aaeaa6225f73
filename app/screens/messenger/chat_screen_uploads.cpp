// Attachment uploads of the conversation: the limits, the chunked storage
// upload of each file with progress and cancel, and the post through the send
// slot that texts and attachments share.

#include <QPointer>

#include <cmath>

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/messenger/mavu_chat_operations.h"

namespace {

const QString kCancelled = QStringLiteral("Загрузка отменена");

// A failure after which the conversation's id is still to be learned: a
// transport failure, a server fault, a time-out or a conflict.
bool leavesConversationUnknown(std::exception_ptr failure) {
  // Rethrowing is the way to get at the typed error inside an exception_ptr. An API error without
  // a status counts as unknown, as do 408, 409 and anything from 500 up; 400 or 403 gives false.
  // Exceptions of other types fall to the last branch and count as unknown too.
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    const std::optional<int> status = error.statusCode();
    return !status || *status > 499 || *status == 408 || *status == 409;
  } catch (...) {
    return true;
  }
}

}  // namespace

bool ChatScreenState::canAttach() const {
  // Recording is reported either by the flag from setVoiceBusy or by an optional seam, which is
  // tested before the call because it may be unset.
  const bool recording = _voiceBusy || (_ctx.seams.recording && _ctx.seams.recording());
  return !_upload && !_pickingAttachment && !_opening && !recording;
}

void ChatScreenState::setVoiceBusy(bool busy) {
  if (_voiceBusy == busy) return;
  _voiceBusy = busy;
  Q_EMIT changed();
}

void ChatScreenState::setComposerNotice(const QString& text) {
  _composerNotice = text;
  Q_EMIT changed();
}

void ChatScreenState::setPickingAttachment(bool picking) {
  if (_pickingAttachment == picking) return;
  _pickingAttachment = picking;
  Q_EMIT changed();
}

bool ChatScreenState::uploadIsActive(const ChatUpload* upload) const {
  // The pointer comparison ties the answer to one particular upload, so a coroutine still running
  // for an ended upload gets false even when a newer one has taken its place.
  return shown() && upload && _upload.get() == upload && !upload->isCancelled();
}

bool ChatScreenState::attachmentHoldsQueue() const {
  // ready is set by postAttachment before it waits for the send slot, so this holds from the end
  // of the storage phase until endUpload drops the upload.
  if (_upload && _upload->ready) return true;
  return _ctx.seams.attachmentReady && _ctx.seams.attachmentReady();
}

void ChatScreenState::setUploadProgress(std::optional<ChatUploadProgress> progress) {
  // Progress carries a share rounded to whole percent, so repeated callbacks within the same
  // percent compare equal and emit nothing.
  if (_uploadProgress == progress) return;
  _uploadProgress = std::move(progress);
  Q_EMIT uploadProgressChanged();
}

void ChatScreenState::endUpload(const ChatUpload* upload) {
  // A late call for an older upload must not drop the current one.
  if (_upload.get() != upload) return;
  _upload.reset();
  setUploadProgress(std::nullopt);
  Q_EMIT changed();
  // The queue is drained only after the reset, when this upload no longer makes
  // attachmentHoldsQueue true.
  drain();
}

void ChatScreenState::cancelUpload() {
  // Once committed, the send has begun and can't be taken back, so cancelling does nothing from
  // then on.
  if (!_upload || _upload->committed || _upload->isCancelled()) return;
  // This copy keeps the object alive while endUpload resets the member.
  const std::shared_ptr<ChatUpload> upload = _upload;
  upload->cancel();
  endUpload(upload.get());
  // Wakes a postAttachment that is waiting for the send slot, so that it rechecks the upload and
  // leaves by throwing.
  Q_EMIT uploadWake();
}

QCoro::Task<void> ChatScreenState::pickAttachment(ChatAttachmentCategory category) {
  QPointer<ChatScreenState> self(this);
  if (!canAttach() || !_ctx.seams.pickFiles) co_return;
  if (!_args.recipientId || _args.recipientId->isEmpty()) {
    _composerNotice = QStringLiteral("Откройте личный чат для отправки вложения");
    Q_EMIT changed();
    co_return;
  }
  // Set before the first suspension, so that canAttach refuses a second pick while the picker or
  // the review is open.
  _pickingAttachment = true;
  _composerNotice.reset();
  Q_EMIT changed();
  std::optional<ChatAttachmentReview> result;
  try {
    auto picking = _ctx.seams.pickFiles(category);
    const QStringList paths = co_await std::move(picking);
    if (!self) co_return;
    if (!paths.isEmpty()) {
      // The throw lands in the handler below, which shows its message as the composer notice.
      if (paths.size() > ChatUploadLimits::kFilesMax) {
        throw MavuApiException(QStringLiteral("В одном сообщении можно отправить до 30 фото"));
      }
      QList<ChatPickedFile> files;
      for (const QString& path : paths) files.append(ChatAttachmentRules::pickedFile(path));
      if (_ctx.seams.reviewAttachments) {
        auto reviewing = _ctx.seams.reviewAttachments(category, files);
        result = co_await std::move(reviewing);
        if (!self) co_return;
      }
    }
  } catch (const MavuApiException& error) {
    if (!self) co_return;
    _composerNotice = error.message();
  } catch (...) {
    if (!self) co_return;
    _composerNotice = QStringLiteral("Не удалось выбрать вложение. Попробуйте ещё раз.");
  }
  // Must be cleared before uploadFiles is called, because canAttach there refuses while a pick is
  // in progress.
  _pickingAttachment = false;
  Q_EMIT changed();
  if (!shown() || !result || result->files.isEmpty()) co_return;
  const QString kind = ChatAttachmentRules::kindFor(category, result->files);
  auto uploading = uploadFiles(kind, result->files, result->caption);
  co_await std::move(uploading);
}

QCoro::Task<void> ChatScreenState::uploadFiles(QString kind, QList<ChatPickedFile> files,
                                               QString caption) {
  QPointer<ChatScreenState> self(this);
  if (!canAttach() || files.isEmpty()) co_return;
  // Captures a plain this, which holds because it is used only before the first suspension.
  const auto refuse = [this](const QString& text) {
    _composerNotice = text;
    Q_EMIT changed();
  };
  if (!_args.recipientId || _args.recipientId->isEmpty()) {
    refuse(QStringLiteral("Откройте личный чат для отправки вложения"));
    co_return;
  }
  qint64 total = 0;
  for (const ChatPickedFile& file : files) {
    // Requiring at least one byte per file also keeps total above zero, and the progress callback
    // divides by it.
    if (file.size < 1 || file.size > ChatUploadLimits::kFileMax || !file.read) {
      refuse(QStringLiteral("Размер одного файла должен быть от 1 байта до 25 МБ"));
      co_return;
    }
    total += file.size;
  }
  if (files.size() > ChatUploadLimits::kFilesMax || total > ChatUploadLimits::kTotalMax) {
    refuse(QStringLiteral("Можно отправить до 30 фото общим размером до 150 МБ"));
    co_return;
  }

  // The coroutine and its callbacks share ownership, so the address that uploadIsActive compares
  // can't be reused by a newer upload while they still hold it.
  const auto upload = std::make_shared<ChatUpload>();
  _upload = upload;
  _composerNotice.reset();
  Q_EMIT changed();
  setUploadProgress(ChatUploadProgress{true, std::nullopt, QStringLiteral("Подготовка вложения…")});

  const QString recipient = *_args.recipientId;
  MavuChatOperations* chat = &_ctx.chat;
  try {
    QStringList ids;
    qint64 done = 0;
    const qsizetype count = files.size();
    for (qsizetype n = 0; n < count; ++n) {
      if (!self || !uploadIsActive(upload.get())) break;
      const ChatPickedFile& file = files.at(n);
      const QString label = count == 1
                                ? QStringLiteral("Загрузка вложения")
                                : QStringLiteral("Загрузка фото %1/%2").arg(n + 1).arg(count);
      const qint64 size = file.size;
      const qint64 doneBefore = done;
      const auto progress = [self, upload, label, doneBefore, size, total](double share) {
        if (!self || !self->uploadIsActive(upload.get())) return;
        // Progress is weighted by bytes over the whole batch. With files of 10 and 30 million
        // bytes and the second half done, (10 + 15) * 100 / 40 = 62.5, which rounds to 63 and is
        // stored as 0.63.
        const int percent =
            int(std::lround(double(doneBefore + share * double(size)) * 100.0 / double(total)));
        self->setUploadProgress(ChatUploadProgress{true, percent / 100.0,
                                                   label + QStringLiteral(" · %1%").arg(percent)});
      };
      const auto goOn = [self, upload] { return self && self->uploadIsActive(upload.get()); };
      auto storing =
          _ctx.chat.uploadChatFile(file.mime, file.name, progress, file.read, goOn, file.size);
      const QString id = co_await std::move(storing);
      if (!self) co_return;
      // Advanced only once the file is stored, so the next file's progress starts from completed
      // bytes; ids keep the order of the files.
      done += size;
      ids.append(id);
    }
    // Covers both the break above and a cancel during the last file: no message is posted then.
    if (self && uploadIsActive(upload.get())) {
      auto posting = postAttachment(upload, [chat, recipient, kind, ids, caption] {
        return chat->sendChatMedia(recipient, kind, ids, caption);
      });
      co_await std::move(posting);
    }
  } catch (...) {
    if (!self) co_return;
    // A cancelled upload also arrives here, through the exception from postAttachment, and must
    // leave no notice.
    if (uploadIsActive(upload.get())) {
      _composerNotice =
          upload->committed
              ? QStringLiteral("Не удалось подтвердить отправку. Проверьте историю чата.")
              : QStringLiteral("Не удалось загрузить вложение: ") +
                    mavuFailureText(std::current_exception(), QStringLiteral("Ошибка"));
      Q_EMIT changed();
    }
  }
  if (!self) co_return;
  if (uploadIsActive(upload.get())) endUpload(upload.get());
}

QCoro::Task<MavuChatSent> ChatScreenState::postAttachment(
    std::shared_ptr<ChatUpload> upload, std::function<QCoro::Task<MavuChatSent>()> send) {
  QPointer<ChatScreenState> self(this);
  // Set before the wait so that attachmentHoldsQueue is already true while another send occupies
  // the slot.
  upload->ready = true;
  if (_sendSlotTaken) {
    setUploadProgress(ChatUploadProgress{true, 1.0, QStringLiteral("Вложение готово к отправке…")});
    // A loop, because a wake may also come from cancelUpload and the slot may still be taken.
    while (self && _sendSlotTaken && uploadIsActive(upload.get())) {
      auto waiting = mavuSignalOrGone(this, &ChatScreenState::uploadWake);
      co_await std::move(waiting);
    }
  }
  if (!self || !uploadIsActive(upload.get())) throw MavuStateError(kCancelled);
  // Checked after the wait, since the state may have changed meanwhile, and before the slot is
  // taken, so throwing leaves nothing to release.
  if (_opening || _conversationPending) {
    throw MavuApiException(QStringLiteral("Обновите переписку и повторите загрузку"));
  }
  // No suspension lies between the last look at the slot and this line, so another coroutine on
  // this thread can't take it in between.
  _sendSlotTaken = true;
  upload->committed = true;
  setUploadProgress(
      ChatUploadProgress{false, std::nullopt, QStringLiteral("Отправляем вложение…")});
  MavuChatSent data;
  std::exception_ptr failure;
  try {
    auto sending = send();
    data = co_await std::move(sending);
    if (self && shown()) {
      auto after = afterSend(data, true);
      co_await std::move(after);
    }
  } catch (...) {
    // Held instead of propagated, so the slot is released before the caller sees the error.
    failure = std::current_exception();
  }
  // With the screen state destroyed there are no members left to update; only the outcome is
  // passed on.
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    co_return data;
  }
  // Matters only while no conversation id is known. A 503 on the first message sets both flags,
  // and the next postAttachment is refused by the check above while they stand; a 400 sets
  // neither. This comes before the slot is freed, so listeners to sendSlotFreed already see the
  // pending state.
  if (failure && shown() && !_conversationId && leavesConversationUnknown(failure)) {
    _conversationPending = true;
    _conversationIdMissing = true;
    Q_EMIT changed();
  }
  _sendSlotTaken = false;
  Q_EMIT sendSlotFreed();
  if (failure) std::rethrow_exception(failure);
  co_return data;
}
