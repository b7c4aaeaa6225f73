/*
 * Asks the chat service for the speech of one recording and shows a progress line, the text, or a
 * reason with a retry button. load() numbers each request; request() awaits the reply and may arm
 * the poll timer; show() stores the result and emits changed(), on which the widget's sync()
 * redraws from view(). The constructors ask for nothing: start() sends the first request.
 */
#include "screens/messenger/mavu_voice_transcript.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_texts.h"
#include "services/karaoke/mavu_lyric_line.h"
#include "services/messenger/mavu_chat_operations.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

namespace {

// Also the state before the first request, so the control opens on its progress line.
MavuVoiceTranscriptResult loading() {
  MavuVoiceTranscriptResult result;
  result.status = QStringLiteral("loading");
  return result;
}

MavuVoiceTranscriptResult failure(QString message) {
  MavuVoiceTranscriptResult result;
  result.status = QStringLiteral("error");
  result.message = std::move(message);
  return result;
}

}  // namespace

MavuVoiceTranscriptState::MavuVoiceTranscriptState(MavuChatOperations& chat, QString messageId,
                                                   QString mediaId,
                                                   MavuVoiceTranscriptTimings timings,
                                                   QObject* parent)
    : QObject(parent),
      _chat(chat),
      _messageId(std::move(messageId)),
      _mediaId(std::move(mediaId)),
      _timings(timings),
      _result(loading()) {
  // Single shot: a pending reply arms the next poll, not the clock, so a slow answer doesn't pile
  // up requests.
  _poll.setSingleShot(true);
  connect(&_poll, &QTimer::timeout, this, [this] { load(false); });
}

MavuVoiceTranscriptState::~MavuVoiceTranscriptState() {
  // Answers still in flight find a newer request number and are dropped.
  ++_request;
  _poll.stop();
}

// Matches exactly; a status that is neither listed here nor "ready" ends as failed in view().
bool MavuVoiceTranscriptState::isPending(const QString& status) {
  return status == QLatin1String("loading") || status == QLatin1String("queued") ||
         status == QLatin1String("processing") || status == QLatin1String("busy");
}

// Tried in order: pending, ready with a text, then failed for all the rest. A ready result whose
// transcript is only whitespace therefore ends as failed and offers the retry.
MavuTranscriptView MavuVoiceTranscriptState::view(const MavuVoiceTranscriptResult& result) {
  MavuTranscriptView view;
  const QString& status = result.status;
  if (isPending(status)) {
    view.kind = MavuTranscriptView::Kind::pending;
    if (status == QLatin1String("queued") || status == QLatin1String("busy")) {
      view.line = chatText(QStringLiteral("В очереди на распознавание…"));
    } else if (result.progress && *result.progress > 0) {
      // Clamped before scaling: 0.426 gives 43 %, and 1.3 gives 100 %, not 130 %.
      const int percent = int(std::lround(std::clamp(*result.progress, 0.0, 1.0) * 100));
      view.line = chatText(QStringLiteral("Распознаём речь · ")) + QString::number(percent) +
                  QLatin1Char('%');
    } else {
      view.line = chatText(QStringLiteral("Определяем язык и распознаём речь…"));
    }
    return view;
  }
  if (status == QLatin1String("ready") && !result.transcript.trimmed().isEmpty()) {
    view.kind = MavuTranscriptView::Kind::ready;
    view.transcript = result.transcript.trimmed();
    view.rightToLeft = view.transcript.isRightToLeft();
    if (!result.language.isEmpty()) {
      view.languageLine =
          mavuLyricLanguageLabel(result.language) + QStringLiteral(" · ") +
          chatText(result.languageUncertain ? QStringLiteral("язык определён неточно")
                                            : QStringLiteral("автоматически"));
    }
    return view;
  }
  view.kind = MavuTranscriptView::Kind::failed;
  if (status == QLatin1String("empty")) {
    view.line = chatText(QStringLiteral("В записи не удалось различить речь"));
  } else if (!result.message.trimmed().isEmpty()) {
    // Shown as it is: the messages set in request() have already been through chatText.
    view.line = result.message;
  } else {
    view.line = chatText(QStringLiteral("Распознавание временно недоступно"));
  }
  return view;
}

// Stopping the timer and taking a new number keep an armed poll and older replies from acting
// after this request. A retry also clears the count and shows the loading state at once; a poll
// leaves the last progress on screen until its reply comes.
void MavuVoiceTranscriptState::load(bool retry) {
  _poll.stop();
  const int number = ++_request;
  if (retry) {
    _pending = 0;
    show(loading());
  }
  mavuLaunch(this, request(retry, number), "Voice transcript");
}

QCoro::Task<void> MavuVoiceTranscriptState::request(bool retry, int number) {
  // The state may be destroyed during the await, so self is tested before any member is read. The
  // number then tells whether a newer load() has replaced this request.
  QPointer<MavuVoiceTranscriptState> self(this);
  try {
    auto asking = _chat.chatVoiceRecognition(_mediaId, _messageId, retry);
    MavuVoiceTranscriptResult reply = co_await std::move(asking);
    if (!self || number != _request) co_return;
    if (isPending(reply.status) && reply.status != QLatin1String("loading")) {
      ++_pending;
      // With a limit of 240, the first 239 pending replies arm the timer and the 240th becomes an
      // error, after about 16 minutes of waits at 4 s each. The error status makes view() offer
      // the retry, which counts from zero again.
      if (_pending < _timings.pendingLimit) {
        _poll.start(_timings.pollMs);
      } else {
        reply.status = QStringLiteral("error");
        reply.message = chatText(QStringLiteral("Запись ещё обрабатывается. Проверить результат"));
      }
    }
    show(std::move(reply));
  } catch (...) {
    // The same test as after the await: a late failure must not overwrite the result of a newer
    // request.
    if (!self || number != _request) co_return;
    show(failure(chatText(QStringLiteral("Не удалось загрузить расшифровку"))));
  }
}

void MavuVoiceTranscriptState::show(MavuVoiceTranscriptResult result) {
  _result = std::move(result);
  Q_EMIT changed();
}

// The labels and the button start without a parent; the layout set on this widget adopts them.
MavuVoiceTranscript::MavuVoiceTranscript(std::unique_ptr<MavuVoiceTranscriptState> state,
                                         std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _colour(colour),
      _spinner(new QLabel),
      _line(new QLabel),
      _language(new QLabel),
      _text(new QLabel),
      _retry(new QPushButton(chatText(QStringLiteral("Повторить")))) {
  setObjectName(QStringLiteral("voiceTranscript"));
  for (QLabel* label : {_line, _language, _text}) {
    // Recognised speech and service messages appear literally; by default QLabel would render text
    // that looks like rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  _line->setObjectName(QStringLiteral("transcriptLine"));
  _language->setObjectName(QStringLiteral("transcriptLanguage"));
  _text->setObjectName(QStringLiteral("transcriptText"));
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _retry->setObjectName(QStringLiteral("transcriptRetry"));
  _retry->setFlat(true);
  _retry->setFocusPolicy(Qt::StrongFocus);
  QFont body = font();
  body.setPixelSize(13);
  for (QLabel* label : {_line, _text}) label->setFont(body);
  QFont small = font();
  small.setPixelSize(11);
  _language->setFont(small);

  auto* pending = new QHBoxLayout;
  pending->setContentsMargins(0, 0, 0, 0);
  pending->addWidget(_spinner);
  pending->addWidget(_line, 1);
  pending->addWidget(_retry);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(2);
  column->addLayout(pending);
  column->addWidget(_language);
  column->addWidget(_text);

  // The colours are fixed into style sheets and pixmaps, so a theme change has to make them again.
  // A given _colour replaces the theme's text colour, while the focus border still follows the
  // theme.
  const auto restyle = [this] {
    const QColor text = _colour.value_or(MavuColors::text());
    QColor faint = text;
    // HexArgb below keeps this alpha: black at 0.72 becomes #b8000000.
    faint.setAlphaF(0.72);
    for (QLabel* label : {_line, _text}) {
      label->setStyleSheet(QStringLiteral("color: %1;").arg(text.name(QColor::HexArgb)));
    }
    _language->setStyleSheet(QStringLiteral("color: %1;").arg(faint.name(QColor::HexArgb)));
    _spinner->setPixmap(mavuIcon(QStringLiteral("hourglass_empty"), text).pixmap(13, 13));
    _retry->setIcon(mavuIcon(QStringLiteral("refresh"), text));
    _retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; }"
                                         "QPushButton:focus { border: 2px solid %2;"
                                         " border-radius: 6px; }")
                              .arg(text.name(), MavuColors::primary().name()));
  };
  mavuOnThemeChange(this, restyle);
  restyle();
  connect(_retry, &QPushButton::clicked, _state.get(), &MavuVoiceTranscriptState::retry);
  connect(_state.get(), &MavuVoiceTranscriptState::changed, this, &MavuVoiceTranscript::sync);
  // The initial loading result was set without a signal, so the first display is drawn here.
  sync();
}

MavuVoiceTranscript::~MavuVoiceTranscript() = default;

// Sets every part on each change, so nothing of an earlier kind stays visible. Progress and
// failure share _line; a ready result hides it and shows the transcript instead.
void MavuVoiceTranscript::sync() {
  const MavuTranscriptView view = _state->view();
  const bool ready = view.kind == MavuTranscriptView::Kind::ready;
  _spinner->setVisible(view.kind == MavuTranscriptView::Kind::pending);
  _line->setVisible(!ready);
  _line->setText(view.line);
  _retry->setVisible(view.kind == MavuTranscriptView::Kind::failed);
  _language->setVisible(ready && !view.languageLine.isEmpty());
  _language->setText(view.languageLine);
  _text->setVisible(ready);
  _text->setText(view.transcript);
  _text->setLayoutDirection(view.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  _text->setAlignment(view.rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}
