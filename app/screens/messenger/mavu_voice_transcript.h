// The transcript of one voice message: the service recognises the speech;
// the state asks for the result, asks again every 4 s while the recording is
// queued or being processed (240 pending answers in a row at most), and the
// control shows progress, the text with its language, or a reason with a
// retry.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/messenger/mavu_chat_types.h"

class QLabel;
class QPushButton;
class MavuChatOperations;

struct MavuVoiceTranscriptTimings {
  int pollMs = 4000;
  int pendingLimit = 240;
};

// What a result shows.
struct MavuTranscriptView {
  enum class Kind { pending, ready, failed };
  Kind kind = Kind::pending;
  // Pending: the progress line; failed: the reason.
  QString line;
  // Ready: "<language> · автоматически" or "… · язык определён неточно", or empty.
  QString languageLine;
  QString transcript;
  bool rightToLeft = false;
};

class MavuVoiceTranscriptState : public QObject {
  Q_OBJECT

 public:
  MavuVoiceTranscriptState(MavuChatOperations& chat, QString messageId, QString mediaId,
                           MavuVoiceTranscriptTimings timings = {}, QObject* parent = nullptr);
  ~MavuVoiceTranscriptState() override;

  static MavuTranscriptView view(const MavuVoiceTranscriptResult& result);
  static bool isPending(const QString& status);

  // The first request, without retry.
  void start() { load(false); }
  // "Повторить": a fresh count and the retry flag.
  void retry() { load(true); }
  const MavuVoiceTranscriptResult& result() const { return _result; }
  MavuTranscriptView view() const { return view(_result); }
  int pendingCount() const { return _pending; }
  bool polling() const { return _poll.isActive(); }

 Q_SIGNALS:
  void changed();

 private:
  void load(bool retry);
  QCoro::Task<void> request(bool retry, int number);
  void show(MavuVoiceTranscriptResult result);

  MavuChatOperations& _chat;
  QString _messageId;
  QString _mediaId;
  MavuVoiceTranscriptTimings _timings;
  QTimer _poll;
  int _request = 0;
  int _pending = 0;
  MavuVoiceTranscriptResult _result;
};

class MavuVoiceTranscript : public QWidget {
  Q_OBJECT

 public:
  // Takes the state; `colour` is the text colour (the theme's when none).
  MavuVoiceTranscript(std::unique_ptr<MavuVoiceTranscriptState> state,
                      std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);
  ~MavuVoiceTranscript() override;
  MavuVoiceTranscriptState& state() const { return *_state; }

 private:
  void sync();

  std::unique_ptr<MavuVoiceTranscriptState> _state;
  std::optional<QColor> _colour;
  QLabel* _spinner;
  QLabel* _line;
  QLabel* _language;
  QLabel* _text;
  QPushButton* _retry;
};
