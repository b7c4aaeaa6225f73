/*
 * Holds the chat screen's state between the widgets, the assistant and the brain: the typed
 * message list, the input, one photo attachment and the sending flag. The message list is rebuilt
 * from the brain's record on its change signal, while user actions go out through the assistant or
 * the photo operations. Work that waits remembers a generation number and checks it afterwards, so
 * a stop, a clear or a newer action makes the older one end without touching state. Sending, the
 * attachment and the loading of conversation photos have separate counters. A pick must start with
 * `beginPhotoPick` and end in `photoPicked` or `photoPickCancelled`.
 */
#include "services/ai_chat/mavu_assistant_chat_screen_state.h"

#include <QtCore/QSet>

#include "base/mavu_launch.h"
#include "services/ai_chat/mavu_ai_assistant_brain.h"
#include "services/ai_chat/mavu_assistant_attachments.h"
#include "services/ai_chat/mavu_assistant_chat_photos.h"
#include "services/ai_chat/mavu_assistant_photo.h"
#include "services/assistant/mavu_assistant.h"
#include "services/assistant_language/mavu_creation_requests.h"
#include "services/gateway/mavu_api_exception.h"

// Sent as the message when a photo goes out without text, and stored in the record that way.
// `shownText` recognises it by exact comparison, so after a change of wording, messages stored
// earlier would show the long prompt.
const QString MavuAssistantChatScreenState::kDefaultPhotoPrompt = QStringLiteral(
    "Определи содержимое изображения: расскажи, что на нём изображено, выдели главные детали и "
    "связи между объектами. Если есть заметные надписи, упомяни их кратко. Не угадывай "
    "неразборчивые детали.");

namespace {

// Missing or wrongly typed fields become empty values rather than errors, so one odd record can't
// stop the list from being shown. A turn that is not an integer stays unset, and the message's key
// then rests on its time alone.
MavuAssistantChatMessage typedMessage(const QJsonObject& stored) {
  MavuAssistantChatMessage message;
  message.role = stored.value(QLatin1String("role")).toString();
  message.content = stored.value(QLatin1String("content")).toString();
  if (const auto id = mavuPresentValueText(stored, QLatin1String("image_id"))) message.imageId = id;
  if (const auto job = mavuPresentValueText(stored, QLatin1String("music_job_id")))
    message.musicJobId = job;
  message.turn = mavuJsonInteger(stored.value(QLatin1String("turn")));
  message.time = stored.value(QLatin1String("time")).toString();
  for (const QJsonObject& source : asRecords(stored.value(QLatin1String("sources")))) {
    message.sources.append({mavuValueText(source.value(QLatin1String("title"))),
                            mavuValueText(source.value(QLatin1String("url")))});
  }
  if (message.role == QLatin1String("assistant")) {
    // Shown images are filtered again, whatever the record held.
    for (const QJsonValue& value :
         mavuAssistantReplyImages(stored.value(QLatin1String("images")))) {
      const QJsonObject image = value.toObject();
      message.images.append({image.value(QLatin1String("url")).toString(),
                             image.value(QLatin1String("source_url")).toString(),
                             image.value(QLatin1String("title")).toString(),
                             image.value(QLatin1String("author")).toString(),
                             image.value(QLatin1String("license")).toString(),
                             image.value(QLatin1String("license_url")).toString()});
    }
  }
  message.evidenceMode = stored.value(QLatin1String("evidence_mode")).toString();
  for (const QJsonObject& item : asRecords(stored.value(QLatin1String("knowledge")))) {
    const QString title = mavuValueText(item.value(QLatin1String("title")));
    if (!title.isEmpty()) message.knowledgeTitles.append(title);
  }
  message.truncated = stored.value(QLatin1String("truncated")).toBool(false);
  return message;
}

}  // namespace

MavuAssistantChatScreenState::MavuAssistantChatScreenState(
    MavuAssistant* assistant, MavuAiAssistantBrain* brain,
    std::shared_ptr<MavuAssistantChatPhotos> photos, QObject* parent)
    : QObject(parent),
      _assistant(assistant),
      _brain(brain),
      _photos(std::move(photos)),
      _photoStatus(QStringLiteral("Подготавливаю фото…")) {
  // A brain change rebuilds the messages before it is passed on; an assistant change is only
  // passed on, since the messages come from the brain alone.
  if (_brain) connect(_brain, &MavuAssistantBrain::changed, this, [this] { brainChanged(); });
  if (_assistant)
    connect(_assistant, &MavuAssistant::changed, this, &MavuAssistantChatScreenState::changed);
  rebuild();
}

// A QPointer is cleared only in the QObject destructor, which runs after this one. Until then a
// resumed step would still see a live pointer, so the flag and the raised generations are what
// stop it.
MavuAssistantChatScreenState::~MavuAssistantChatScreenState() {
  _closed = true;
  ++_photoGeneration;
  ++_conversationPhotoGeneration;
  ++_sendGeneration;
}

MavuAiAssistantBrain* MavuAssistantChatScreenState::brain() const { return _brain; }
MavuAssistant* MavuAssistantChatScreenState::assistant() const { return _assistant; }

void MavuAssistantChatScreenState::brainChanged() {
  // Rebuilding comes before the signal, so listeners reading the messages from it get the new
  // ones.
  rebuild();
  Q_EMIT changed();
}

void MavuAssistantChatScreenState::rebuild() {
  _messages.clear();
  if (!_brain) return;
  for (const QJsonObject& stored : _brain->messages()) _messages.append(typedMessage(stored));
}

bool MavuAssistantChatScreenState::busy() const { return _assistant && _assistant->busy(); }

// Being busy is not enough: either the brain reports a running request or the last message is a
// question still without a reply.
bool MavuAssistantChatScreenState::waiting() const {
  return busy() && ((_brain && _brain->requestStatus()) ||
                    (!_messages.isEmpty() && _messages.last().role == QLatin1String("user")));
}

bool MavuAssistantChatScreenState::programming() const { return _brain && _brain->programming(); }

QString MavuAssistantChatScreenState::webMode() const {
  return _brain ? _brain->webMode() : QStringLiteral("auto");
}

QString MavuAssistantChatScreenState::webModeLabel() const {
  const QString mode = webMode();
  if (mode == QLatin1String("on")) return QStringLiteral("Интернет");
  if (mode == QLatin1String("off")) return QStringLiteral("Без поиска");
  return QStringLiteral("Автопоиск");
}

std::optional<QString> MavuAssistantChatScreenState::storageNotice() const {
  return _brain ? _brain->storageError() : std::nullopt;
}

QString MavuAssistantChatScreenState::progressLabel() const {
  if (_brain && _brain->requestStatus()) return *_brain->requestStatus();
  return QStringLiteral("Обрабатываю запрос…");
}

std::optional<qint64> MavuAssistantChatScreenState::requestStartedMs() const {
  return _brain ? _brain->requestStartedMs() : std::nullopt;
}

// The same clock as `requestStartedMs`, so the two can be subtracted; without a brain it is 0.
qint64 MavuAssistantChatScreenState::nowMs() const { return _brain ? _brain->clock().nowMs() : 0; }

void MavuAssistantChatScreenState::setInput(const QString& text) {
  // Pasted text is held to the limit too.
  QString clipped = text.left(inputLimit());
  // If the cut fell between the halves of a surrogate pair, the orphaned first half goes too,
  // leaving the text one unit below the limit.
  if (clipped.size() == inputLimit() && clipped.size() < text.size() &&
      clipped.back().isHighSurrogate())
    clipped.chop(1);
  const bool replaced = clipped != text;
  // A clipped text is announced even when it equals the kept input. With the input already at the
  // limit, one more typed character changes nothing here, but the field still shows it and has to
  // be set back.
  if (clipped == _input && !replaced) return;
  _input = clipped;
  if (replaced) Q_EMIT inputReplaced(_input);
  Q_EMIT changed();
}

QString MavuAssistantChatScreenState::inputHint() const {
  if (programming()) return QStringLiteral("Задача, код или текст ошибки…");
  if (webMode() == QLatin1String("on")) return QStringLiteral("Что найти в интернете?");
  return QStringLiteral("Спросите Mavu…");
}

bool MavuAssistantChatScreenState::sendEnabled() const {
  if (busy() || _sending || _photoBusy) return false;
  // Prepared bytes without an id mean that the upload is unfinished or has failed. A reused photo
  // may have an id and no bytes, and that can be sent.
  if (_photoBytes && !_photoId) return false;
  return !_input.trimmed().isEmpty() || _photoId.has_value();
}

QString MavuAssistantChatScreenState::shownText(const MavuAssistantChatMessage& message) const {
  if (message.role == QLatin1String("user") && message.imageId &&
      message.content == kDefaultPhotoPrompt)
    return QStringLiteral("Что на фото?");
  return message.content;
}

std::optional<std::pair<QString, QString>> MavuAssistantChatScreenState::retryFor(
    const MavuAssistantChatMessage& error) const {
  if (!_brain) return std::nullopt;
  for (const QJsonObject& stored : _brain->messages()) {
    // The role is compared as well because the key holds only turn and time, which a question and
    // its error can share.
    if (typedMessage(stored).key() == error.key() &&
        stored.value(QLatin1String("role")).toString() == error.role)
      return _brain->retryForError(stored);
  }
  return std::nullopt;
}

// Without `text` this sends the input and the attachment; with it, only the given text and photo,
// leaving input and attachment alone. The checks before the first wait either end the call or hand
// the request to another path, and the input is cleared only once the message is really going out.
QCoro::Task<void> MavuAssistantChatScreenState::send(std::optional<QString> text,
                                                     std::optional<QString> photoId) {
  QPointer<MavuAssistantChatScreenState> self(this);
  const bool typed = !text.has_value();
  std::optional<QString> photo = photoId;
  if (!photo && typed) photo = _photoId;
  QString message = (typed ? _input : *text).trimmed();
  if (photo && message.isEmpty()) message = kDefaultPhotoPrompt;
  // An attachment without an id can't be sent yet, and dropping it silently would ask the question
  // without its photo.
  if (typed && !photo && photoAttached()) {
    Q_EMIT notice(QStringLiteral("Сначала завершите загрузку фото или уберите вложение."));
    co_return;
  }
  if (typed && photo && (mavuPhotoCreationPrompt(message) || mavuMusicCreationPrompt(message))) {
    Q_EMIT notice(QStringLiteral(
        "Уберите вложение для создания нового фото или песни. Фото можно отправить для анализа."));
    co_return;
  }
  if (message.isEmpty() || _sending || _photoBusy || busy() || !_assistant) co_return;
  if (!photo) {
    // A song request leaves by signal and never reaches `submitChat`; the input is not cleared
    // here.
    if (const auto song = mavuMusicCreationPrompt(message)) {
      Q_EMIT songRequested(message, *song);
      co_return;
    }
  }
  // The text refers to a photo that isn't attached, so the picker opens and the text stays in the
  // input to be sent with it.
  if (typed && !photo && mavuPhotoNeedsAttachment(message)) {
    if (beginPhotoPick()) Q_EMIT pickPhotoRequested();
    co_return;
  }
  // Puts the bytes at the new end of the memory list, so the sent message finds its picture and
  // the trimming after later uploads reaches it last.
  if (typed && photo && _photoBytes) keepPhoto(*photo, *_photoBytes);
  const int generation = ++_sendGeneration;
  _sending = true;
  if (typed) {
    _input.clear();
    Q_EMIT inputReplaced(_input);
  }
  Q_EMIT changed();
  bool failed = false;
  try {
    auto submitting = _assistant->submitChat(message, photo);
    co_await std::move(submitting);
  } catch (const std::exception&) {
    failed = true;
  }
  // After `stop` or a newer send, the flag and the input belong to someone else, so nothing below
  // may run, not even the failure notice.
  if (!self || _closed || generation != _sendGeneration) co_return;
  if (failed) {
    // An error message at the end of the chat already tells the user, so a notice would say it
    // twice.
    const bool recorded = !_messages.isEmpty() && _messages.last().role == QLatin1String("error");
    if (!recorded) {
      Q_EMIT notice(_brain && _brain->aiEnabled()
                        ? QStringLiteral("Не удалось отправить сообщение.")
                        : QStringLiteral("Включите «Разговор с Mavu» в меню робота."));
    }
    // The text comes back only if the field is still empty, so words typed during the wait are not
    // overwritten. The default photo prompt comes back as an empty input, as the user didn't type
    // it.
    if (typed && _input.isEmpty()) {
      _input = message == kDefaultPhotoPrompt && photo ? QString() : message;
      Q_EMIT inputReplaced(_input);
    }
  }
  _sending = false;
  if (photo && typed && _photoId == photo) {
    // The attachment is released only when a user message with this photo is in the list. If
    // sending failed before the question was recorded, the photo stays attached and needs no
    // second upload.
    const bool shown = std::any_of(_messages.begin(), _messages.end(), [&](const auto& m) {
      return m.role == QLatin1String("user") && m.imageId == photo;
    });
    if (shown) {
      _photoBytes.reset();
      _photoId.reset();
      _photoProgress = 0;
    }
  }
  Q_EMIT changed();
}

void MavuAssistantChatScreenState::stop() {
  // Raised before the cancellation, so the waiting `send` finds itself outdated however soon it
  // resumes and doesn't report the stop as a failure.
  ++_sendGeneration;
  if (_assistant) _assistant->cancelRequest();
  _sending = false;
  Q_EMIT changed();
}

QCoro::Task<bool> MavuAssistantChatScreenState::setWebMode(QString mode) {
  QPointer<MavuAssistantChatScreenState> self(this);
  if (!_brain) co_return false;
  try {
    co_await _brain->setWebMode(mode);
  } catch (const std::exception&) {
    if (self && !_closed) Q_EMIT notice(QStringLiteral("Не удалось сохранить режим."));
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> MavuAssistantChatScreenState::clearConversation() {
  QPointer<MavuAssistantChatScreenState> self(this);
  // The running request is stopped and both photo generations are raised before the first wait, so
  // neither an answer in progress, an upload nor a photo load can bring content back while the
  // history is being cleared.
  stop();
  ++_conversationPhotoGeneration;
  ++_photoGeneration;
  _photoMap.clear();
  try {
    // If clearing the record throws, the photo folder is not cleared; the attachment is dropped
    // below in either case.
    if (_brain) co_await _brain->clearConversation();
    if (_photos) co_await _photos->clear();
  } catch (const std::exception&) {
    if (self && !_closed) Q_EMIT notice(QStringLiteral("Не удалось очистить историю."));
  }
  if (!self || _closed) co_return;
  _photoBytes.reset();
  _photoId.reset();
  _photoError.reset();
  _photoProgress = 0;
  _photoBusy = false;
  Q_EMIT changed();
}

// Photos ----------------------------------------------------------------------

QByteArray MavuAssistantChatScreenState::photoOf(const QString& id) const {
  for (const auto& [stored, bytes] : _photoMap) {
    if (stored == id) return bytes;
  }
  return {};
}

// Removing the old entry first keeps ids unique and moves a repeated photo to the end, so the
// front of the list is what trimming drops.
void MavuAssistantChatScreenState::keepPhoto(const QString& id, const QByteArray& bytes) {
  _photoMap.removeIf([&id](const auto& entry) { return entry.first == id; });
  _photoMap.append({id, bytes});
}

bool MavuAssistantChatScreenState::photoCurrent(int generation) const {
  return !_closed && generation == _photoGeneration;
}

bool MavuAssistantChatScreenState::beginPhotoPick() {
  if (_photoBusy || _sending || busy()) return false;
  if (photoAttached()) {
    Q_EMIT notice(QStringLiteral("Сначала отправьте или уберите текущее фото."));
    return false;
  }
  // Outdates earlier photo work; `photoPicked` then takes over this number without raising it. The
  // busy flag set here blocks sending and further picks until the pick ends.
  ++_photoGeneration;
  _photoBusy = true;
  _photoProgress = 0;
  _photoStatus = QStringLiteral("Выбираю фото…");
  Q_EMIT changed();
  return true;
}

void MavuAssistantChatScreenState::photoPickCancelled() {
  _photoBusy = false;
  Q_EMIT changed();
}

QString MavuAssistantChatScreenState::photoUploadError(const std::exception_ptr& failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuFormatException& error) {
    return QString::fromUtf8(error.what());
  } catch (const MavuApiException& error) {
    return error.message();
  } catch (...) {
    return QStringLiteral("Не удалось загрузить фото. Проверьте соединение и повторите загрузку.");
  }
}

// Reads, prepares and uploads the chosen file, testing the generation after each wait because the
// user may clear the photo meanwhile. Upload failures are handled inside `uploadPhoto`, which
// keeps the bytes for a retry, so the notice below concerns reading and preparing.
QCoro::Task<void> MavuAssistantChatScreenState::photoPicked(QString path) {
  QPointer<MavuAssistantChatScreenState> self(this);
  const int generation = _photoGeneration;
  std::exception_ptr failure;
  try {
    auto reading = readMavuAssistantPhotoFile(path);
    const QByteArray bytes = co_await std::move(reading);
    if (!self || !photoCurrent(generation)) co_return;
    _photoStatus = QStringLiteral("Подготавливаю фото…");
    Q_EMIT changed();
    auto preparing = prepareMavuAssistantPhotoOffThread(bytes);
    const QByteArray jpeg = co_await std::move(preparing);
    if (!self || !photoCurrent(generation)) co_return;
    _photoBytes = jpeg;
    _photoId.reset();
    _photoError.reset();
    _photoProgress = 0;
    Q_EMIT changed();
    co_await uploadPhoto(jpeg, generation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !photoCurrent(generation)) co_return;
  if (failure) Q_EMIT notice(photoUploadError(failure));
  _photoBusy = false;
  Q_EMIT changed();
}

// Takes the JPEG by value, so clearing the attachment during the wait can't pull the bytes away.
// It leaves `_photoBusy` to its callers, which reset it if their generation is still current.
QCoro::Task<void> MavuAssistantChatScreenState::uploadPhoto(QByteArray jpeg, int generation) {
  QPointer<MavuAssistantChatScreenState> self(this);
  const auto current = [self, generation] { return self && self->photoCurrent(generation); };
  if (!current() || !_photos) co_return;
  _photoStatus = QStringLiteral("Передаю фото в Mavu…");
  Q_EMIT changed();
  try {
    auto uploading = _photos->upload(
        jpeg,
        [self, current](double share) {
          // Progress can arrive after the photo was cleared or the screen was closed. The same
          // test is passed as the upload's `shouldContinue`.
          if (!current()) return;
          self->_photoProgress = share;
          if (share >= 1) self->_photoStatus = QStringLiteral("Проверяю загруженное фото…");
          Q_EMIT self->changed();
        },
        current);
    const QString id = co_await std::move(uploading);
    if (!current()) co_return;
    keepPhoto(id, jpeg);
    // Not awaited: the photo can be sent as soon as its id is known, whether or not the copy in
    // the folder is written yet.
    mavuLaunch(this, _photos->keep(id, jpeg), "assistant photo keep");
    while (_photoMap.size() > 8) _photoMap.removeFirst();
    _photoId = id;
    _photoProgress = 1;
    Q_EMIT changed();
  } catch (...) {
    // A failure of an abandoned upload, such as its cancellation, is dropped silently. Otherwise
    // the bytes remain and the id stays empty, which blocks sending and lets `retryPhotoUpload`
    // start again.
    if (!current()) co_return;
    _photoId.reset();
    _photoError = photoUploadError(std::current_exception());
    Q_EMIT changed();
  }
}

QCoro::Task<void> MavuAssistantChatScreenState::retryPhotoUpload() {
  QPointer<MavuAssistantChatScreenState> self(this);
  if (!_photoBytes || _photoBusy) co_return;
  const int generation = ++_photoGeneration;
  _photoError.reset();
  _photoBusy = true;
  _photoProgress = 0;
  Q_EMIT changed();
  co_await uploadPhoto(*_photoBytes, generation);
  if (!self || !photoCurrent(generation)) co_return;
  _photoBusy = false;
  Q_EMIT changed();
}

void MavuAssistantChatScreenState::clearPhoto() {
  // Outdates a running upload, so its late result can't attach the photo again.
  ++_photoGeneration;
  if (_photoId) {
    const QString id = *_photoId;
    // A photo that a message shows keeps its bytes and its file, since the conversation still
    // displays it; only an unsent one is removed from both places.
    const bool inConversation = std::any_of(_messages.begin(), _messages.end(),
                                            [&id](const auto& m) { return m.imageId == id; });
    if (!inConversation) {
      _photoMap.removeIf([&id](const auto& entry) { return entry.first == id; });
      if (_photos) mavuLaunch(this, _photos->drop(id), "assistant photo drop");
    }
  }
  _photoBytes.reset();
  _photoId.reset();
  _photoProgress = 0;
  _photoError.reset();
  _photoBusy = false;
  Q_EMIT changed();
}

void MavuAssistantChatScreenState::reusePhoto(const QString& id) {
  if (_sending || _photoBusy || busy()) return;
  if (photoAttached()) {
    Q_EMIT notice(QStringLiteral("Сначала отправьте или уберите текущее фото."));
    return;
  }
  if (!mavuAssistantIsLongHex(id)) return;
  const QByteArray bytes = photoOf(id);
  // The id alone is enough to send, so the photo can be attached again without an upload even when
  // its bytes are not in memory.
  _photoBytes = bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes);
  _photoId = id;
  _photoProgress = 1;
  _photoError.reset();
  Q_EMIT changed();
  Q_EMIT focusInputRequested();
}

QCoro::Task<void> MavuAssistantChatScreenState::loadConversationPhotos() {
  QPointer<MavuAssistantChatScreenState> self(this);
  if (!_brain || !_photos) co_return;
  const int generation = ++_conversationPhotoGeneration;
  // Waits for the record, as the ids are taken from its messages.
  co_await _brain->load();
  if (!self || _closed || generation != _conversationPhotoGeneration) co_return;
  QStringList ids;
  // Walks from the newest message back, so the 8 distinct ids kept are the latest ones.
  for (auto it = _messages.crbegin(); it != _messages.crend() && ids.size() < 8; ++it) {
    if (it->imageId && mavuAssistantIsLongHex(*it->imageId) && !ids.contains(*it->imageId))
      ids.append(*it->imageId);
  }
  for (const QString& id : ids) {
    auto reading = _photos->cached(id);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!self || _closed || generation != _conversationPhotoGeneration) co_return;
    // Ids come newest first, so prepending puts older photos nearer the front, where trimming
    // begins. Bytes already in memory are left as they are, and the signal after each photo lets
    // pictures appear one by one.
    if (bytes && photoOf(id).isEmpty()) _photoMap.prepend({id, *bytes});
    Q_EMIT changed();
  }
}
