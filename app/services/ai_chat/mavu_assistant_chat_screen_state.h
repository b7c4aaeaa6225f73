// The AI chat screen without widgets: the conversation as typed messages,
// the input and its limits, sending through the voice assistant and
// stopping, the search mode, and the attached photo (picked, prepared on a
// worker, uploaded, kept per account). Sends and photo work take a
// generation when they start; stopping, removing and closing raise it, and
// every continuation after an await whose generation is stale changes
// nothing. UI thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "services/ai_chat/mavu_assistant_chat_message.h"

class MavuAiAssistantBrain;
class MavuAssistant;
class MavuAssistantChatPhotos;

class MavuAssistantChatScreenState : public QObject {
  Q_OBJECT

 public:
  static const QString kDefaultPhotoPrompt;

  MavuAssistantChatScreenState(MavuAssistant* assistant, MavuAiAssistantBrain* brain,
                               std::shared_ptr<MavuAssistantChatPhotos> photos,
                               QObject* parent = nullptr);
  ~MavuAssistantChatScreenState() override;

  MavuAiAssistantBrain* brain() const;
  MavuAssistant* assistant() const;
  const QList<MavuAssistantChatMessage>& messages() const { return _messages; }

  bool busy() const;
  bool waiting() const;
  bool emptyState() const { return _messages.isEmpty() && !waiting(); }
  bool actionsEnabled() const { return !busy() && !_sending && !_photoBusy; }
  bool sending() const { return _sending; }
  bool programming() const;
  QString webMode() const;
  std::optional<QString> storageNotice() const;
  // The progress card's label and start on the brain's clock.
  QString progressLabel() const;
  std::optional<qint64> requestStartedMs() const;
  qint64 nowMs() const;
  QString webModeLabel() const;

  // The input: at most `inputLimit` UTF-16 units, typed or pasted.
  const QString& input() const { return _input; }
  void setInput(const QString& text);
  int inputLimit() const { return programming() ? 4000 : 1500; }
  QString inputHint() const;
  bool sendEnabled() const;

  QCoro::Task<void> send(std::optional<QString> text = std::nullopt,
                         std::optional<QString> photoId = std::nullopt);
  void stop();
  QCoro::Task<bool> setWebMode(QString mode);
  QCoro::Task<void> clearConversation();
  // The text and photo id that led to an error bubble; none when gone.
  std::optional<std::pair<QString, QString>> retryFor(const MavuAssistantChatMessage& error) const;
  // The text a bubble shows: "Что на фото?" for the default photo prompt.
  QString shownText(const MavuAssistantChatMessage& message) const;

  // The attached photo.
  bool photoBusy() const { return _photoBusy; }
  const QString& photoStatus() const { return _photoStatus; }
  double photoProgress() const { return _photoProgress; }
  const std::optional<QString>& photoError() const { return _photoError; }
  const std::optional<QByteArray>& photoBytes() const { return _photoBytes; }
  const std::optional<QString>& photoId() const { return _photoId; }
  bool photoAttached() const { return _photoBytes || _photoId; }
  // The bytes a bubble shows for a photo id, empty when not here.
  QByteArray photoOf(const QString& id) const;
  // Starts a pick: false (with a notice) when one may not start now; the
  // screen then opens its picker and answers with one of the two below.
  bool beginPhotoPick();
  QCoro::Task<void> photoPicked(QString path);
  void photoPickCancelled();
  QCoro::Task<void> retryPhotoUpload();
  void clearPhoto();
  void reusePhoto(const QString& id);
  // Reads the newest 8 photos of the conversation from the account's folder.
  QCoro::Task<void> loadConversationPhotos();

 Q_SIGNALS:
  void changed();
  void notice(const QString& text);
  // The state replaced the input's text (cleared it, put a text back).
  void inputReplaced(const QString& text);
  void pickPhotoRequested();
  void focusInputRequested();
  // A song request typed in the chat, for the music studio.
  void songRequested(const QString& prompt, const QString& description);

 private:
  void brainChanged();
  void rebuild();
  QCoro::Task<void> uploadPhoto(QByteArray jpeg, int generation);
  bool photoCurrent(int generation) const;
  void keepPhoto(const QString& id, const QByteArray& bytes);
  QString photoUploadError(const std::exception_ptr& failure) const;

  QPointer<MavuAssistant> _assistant;
  QPointer<MavuAiAssistantBrain> _brain;
  std::shared_ptr<MavuAssistantChatPhotos> _photos;
  QList<MavuAssistantChatMessage> _messages;
  QString _input;
  bool _sending = false;
  int _sendGeneration = 0;
  bool _closed = false;

  bool _photoBusy = false;
  int _photoGeneration = 0;
  int _conversationPhotoGeneration = 0;
  QString _photoStatus;
  double _photoProgress = 0;
  std::optional<QString> _photoError;
  std::optional<QByteArray> _photoBytes;
  std::optional<QString> _photoId;
  // Insertion order: the oldest goes first.
  QList<std::pair<QString, QByteArray>> _photoMap;
};
