/*
 * Builds the row of controls once and then only updates it from the state. Presses and slider
 * moves go to the state as calls, the state answers with changed(), and sync() copies its values
 * into the widgets. The widgets hold no playback data of their own, except the slider's place
 * while its handle is held. Details are requested on show, not on construction, so building an
 * attachment costs no request.
 */
#include "widgets/composer/mavu_chat_music_attachment.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <climits>

#include "base/mavu_launch.h"
#include "services/music/mavu_track_record.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/composer/mavu_chat_music_attachment_state.h"
#include "widgets/composer/mavu_composer_texts.h"

namespace {

QString musicTime(qint64 milliseconds) {
  return mavuMusicTime(std::chrono::milliseconds(milliseconds));
}

}  // namespace

MavuChatMusicAttachment::MavuChatMusicAttachment(MavuChatMusicAttachmentState& state,
                                                 QWidget* parent)
    : QWidget(parent), _state(&state) {
  build();
}

void MavuChatMusicAttachment::build() {
  setObjectName(QStringLiteral("chatMusicAttachment"));
  setFixedWidth(kWidth);
  _retry = new MavuIconButton(QStringLiteral("refresh"),
                              composerText(QStringLiteral("Повторить загрузку трека")));
  _retry->setObjectName(QStringLiteral("musicRetry"));
  _loading = new MavuCircularProgress(18);
  _play = new MavuIconButton(QStringLiteral("play_arrow"),
                             composerText(QStringLiteral("Воспроизвести трек")));
  _play->setObjectName(QStringLiteral("musicPlay"));
  _busy = new MavuCircularProgress(20, _play);
  // The ring lies on top of the button, so mouse events have to pass through it to reach the
  // button.
  _busy->setAttribute(Qt::WA_TransparentForMouseEvents);
  _title = new QLabel;
  _title->setObjectName(QStringLiteral("musicTitle"));
  // By default QLabel guesses the format, and a title that looks like HTML would be rendered
  // instead of shown as typed.
  _title->setTextFormat(Qt::PlainText);
  QFont bold = _title->font();
  bold.setWeight(QFont::Bold);
  _title->setFont(bold);
  _subtitle = new QLabel;
  _subtitle->setObjectName(QStringLiteral("musicSubtitle"));
  _subtitle->setTextFormat(Qt::PlainText);
  QFont small = _subtitle->font();
  small.setPixelSize(12);
  _subtitle->setFont(small);
  _seek = new MavuSlider(composerText(QStringLiteral("Позиция трека")));
  _seek->setObjectName(QStringLiteral("musicSeek"));
  _seek->setFixedHeight(28);
  _time = new QLabel;
  _time->setObjectName(QStringLiteral("musicTime"));
  _time->setAlignment(Qt::AlignRight);
  _time->setFont(small);

  // A fixed box for the three parts that take turns, so the title does not shift when one replaces
  // another.
  auto* lead = new QWidget;
  lead->setFixedSize(40, 40);
  auto* leadLayout = new QHBoxLayout(lead);
  leadLayout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* part : std::initializer_list<QWidget*>{_retry, _loading, _play})
    leadLayout->addWidget(part, 0, Qt::AlignCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(_title);
  texts->addWidget(_subtitle);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(lead);
  row->addLayout(texts, 1);
  _seekRow = new QWidget;
  auto* seekColumn = new QVBoxLayout(_seekRow);
  seekColumn->setContentsMargins(0, 0, 0, 0);
  seekColumn->setSpacing(0);
  seekColumn->addWidget(_seek);
  seekColumn->addWidget(_time);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(row);
  column->addWidget(_seekRow);

  // The slots use the state as their context and capture it directly, so these connections end
  // when the state is destroyed, even if the widget lives on.
  MavuChatMusicAttachmentState* state = _state;
  connect(_retry, &QAbstractButton::clicked, state, &MavuChatMusicAttachmentState::reload);
  connect(_play, &QAbstractButton::clicked, state,
          [state] { mavuLaunch(state, state->toggle(), "Music attachment toggle"); });
  connect(_seek, &QAbstractSlider::sliderMoved, state, [state](int value) { state->drag(value); });
  connect(_seek, &QAbstractSlider::sliderReleased, state, [this, state] {
    mavuLaunch(state, state->seek(_seek->value()), "Music attachment seek");
  });
  // Arrow keys, Page Up/Down, Home and End seek at once.
  connect(_seek, &QAbstractSlider::valueChanged, state, [this, state](int value) {
    // While the handle is held the value can change too, but sliderMoved and sliderReleased handle
    // that; without the test a drag could seek at each step.
    if (!_seek->isSliderDown()) mavuLaunch(state, state->seek(value), "Music attachment seek");
  });
  connect(state, &MavuChatMusicAttachmentState::changed, this, &MavuChatMusicAttachment::sync);
  sync();
}

void MavuChatMusicAttachment::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The details are asked for the first time the attachment is drawn.
  if (_state) _state->ensureLoaded();
}

QString MavuChatMusicAttachment::titleText() const { return _title->text(); }
QString MavuChatMusicAttachment::subtitleText() const { return _subtitle->text(); }
QString MavuChatMusicAttachment::timeText() const { return _time->text(); }

// Runs on every changed(), so it must not cause another one. Once the state is gone it leaves the
// last look in place.
void MavuChatMusicAttachment::sync() {
  if (!_state) return;
  using Details = MavuChatMusicAttachmentState::Details;
  const Details details = _state->details();
  _retry->setVisible(details == Details::failed);
  _loading->setVisible(details == Details::pending);
  _play->setVisible(details == Details::ready);
  const bool failed = _state->failed();
  const bool playing = _state->playing();
  const bool busy = _state->busy();
  _play->setEnabled(!busy);
  _busy->setVisible(busy);
  // No layout places the ring, so it is centred by hand: with widths of 40 and 20 it goes to x =
  // 10.
  _busy->move((_play->width() - _busy->width()) / 2, (_play->height() - _busy->height()) / 2);
  // Busy wins and leaves the icon empty under the ring; a failure wins over playing, since the
  // next press then retries.
  _play->setIconName(busy      ? QString()
                     : failed  ? QStringLiteral("refresh")
                     : playing ? QStringLiteral("pause")
                               : QStringLiteral("play_arrow"));
  const QString tip = failed ? composerText(QStringLiteral("Повторить воспроизведение"))
                      : playing ? composerText(QStringLiteral("Приостановить трек"))
                                : composerText(QStringLiteral("Воспроизвести трек"));
  _play->setToolTip(tip);
  _play->setAccessibleName(tip);
  _title->setText(_state->title());
  _subtitle->setText(_state->subtitle());
  const bool seekShown = _state->seekBarShown();
  _seekRow->setVisible(seekShown);
  if (seekShown) {
    const qint64 duration = _state->durationMs();
    const qint64 value = _state->shownPositionMs();
    // setRange() and setValue() could otherwise emit valueChanged, whose handler would take it for
    // a key press and seek to the place already shown.
    const QSignalBlocker quiet(_seek);
    _seek->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
    // A held handle stays where the user has it; position reports move it again after the release.
    if (!_seek->isSliderDown()) _seek->setValue(int(value));
    _seek->setEnabled(!busy);
    _time->setText(musicTime(value) + QStringLiteral(" / ") + musicTime(duration));
  }
}
