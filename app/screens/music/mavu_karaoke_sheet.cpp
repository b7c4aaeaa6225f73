/*
 * Builds the karaoke sheet as one column of widgets and keeps it in step with its state. The
 * constructor makes the sheet state and the practice first, since the widgets and callbacks below
 * them use both. Clicks go to the state, the mix, the practice or the player; their change signals
 * come back to one rebuild(), which reads the current values again and sets texts, visibility and
 * ranges. Long operations are coroutines started from the click handlers, so the handlers don't
 * wait for them. Destruction ends the practice before the state, because the practice reads its
 * lyric lines from the state.
 */
#include "screens/music/mavu_karaoke_sheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/music/mavu_karaoke_lyric_list.h"
#include "screens/music/mavu_karaoke_practice_panel.h"
#include "screens/music/mavu_karaoke_style.h"
#include "screens/music/mavu_music_sheet.h"
#include "services/karaoke/mavu_karaoke_practice.h"
#include "services/karaoke_engine/mavu_gst_microphone_capture.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The singing cue above the list.
class Cue : public QWidget {
 public:
  // Keeps a guarded pointer only. The widget has no timer or signal of its own: the sheet's
  // rebuild() calls update() on it, so it moves on as often as the state reports a change.
  explicit Cue(MavuKaraokeSheetState& state) : _state(&state) {
    setObjectName(QStringLiteral("karaokeCue"));
    setFixedHeight(66);
  }

  // Asks the state for the cue at call time and turns it into words: 5 seconds of countdown gives
  // "Вступление через 5 с", a sung chorus gives "Пойте сейчас · Припев". It dereferences the state
  // without a check, so callers need to know that it is alive, as paintEvent does.
  QString text() const {
    const MavuKaraokeSheetState::Cue cue = _state->cue();
    switch (cue.kind) {
      case MavuKaraokeSheetState::CueKind::countdown:
        return mavuKaraokeText(QStringLiteral("Вступление через ")) + QString::number(cue.seconds) +
               mavuKaraokeText(QStringLiteral(" с"));
      case MavuKaraokeSheetState::CueKind::pause:
        return mavuKaraokeText(QStringLiteral("Музыкальная пауза"));
      case MavuKaraokeSheetState::CueKind::sing:
        // The section is optional and is dereferenced just below, so the plain wording has to
        // return first.
        if (!cue.section) return mavuKaraokeText(QStringLiteral("Пойте сейчас"));
        return mavuKaraokeText(QStringLiteral("Пойте сейчас · ")) +
               mavuKaraokeText(*cue.section == MavuLyricSection::verse ? QStringLiteral("Куплет")
                                                                       : QStringLiteral("Припев"));
    }
    return {};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The state and this widget are both destroyed as children of the sheet, so a paint must not
    // rely on the state still being there.
    if (!_state) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = mavuKaraokeAccent();
    // Leaves 16 px at each side and 8 px below. With the fixed height of 66 the box is 58 high,
    // and the 38 px icon square centred in it runs from y 10 to y 48.
    const QRectF box(16, 0, width() - 32, height() - 8);
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, mavuWithAlpha(MavuColors::primary(), 0.16));
    fill.setColorAt(1, mavuWithAlpha(accent, 0.06));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 16, 16);
    const MavuKaraokeSheetState::Cue cue = _state->cue();
    const QRectF icon(box.left() + 14, box.center().y() - 19, 38, 38);
    if (cue.kind == MavuKaraokeSheetState::CueKind::countdown) {
      painter.setPen(QPen(mavuWithAlpha(accent, 0.15), 3));
      painter.drawEllipse(icon.adjusted(2, 2, -2, -2));
      painter.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap));
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. So 90 *
      // 16 starts at the top and the minus sign turns clockwise: a fraction of 0.25 spans -1440, a
      // quarter turn. The faint full circle drawn before it serves as the track.
      painter.drawArc(icon.adjusted(2, 2, -2, -2), 90 * 16, -qRound(cue.fraction * 360 * 16));
    } else {
      mavuPaintIcon(painter, icon.adjusted(4, 4, -4, -4),
                    cue.kind == MavuKaraokeSheetState::CueKind::sing ? QStringLiteral("mic")
                                                                     : QStringLiteral("music_note"),
                    accent);
    }
    QFont font = this->font();
    font.setPixelSize(15);
    font.setWeight(QFont::ExtraBold);
    painter.setFont(font);
    painter.setPen(MavuColors::text());
    // The 26 taken off the width is the 12 px gap after the icon plus 14 px kept free at the right
    // edge. At a widget width of 400 the text runs from x 80 to x 370.
    painter.drawText(
        QRectF(icon.right() + 12, box.top(), box.right() - icon.right() - 26, box.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
  }

 private:
  QPointer<MavuKaraokeSheetState> _state;
};

// Only stores the icon's name in the "iconName" property and draws nothing. restyle() makes the
// picture from that property, so a new button also has to be added to the list there. The button
// has no parent until a layout takes it.
QToolButton* toolIconButton(const QString& name, const QString& icon, const QString& tip) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setIconSize(QSize(24, 24));
  button->setProperty("iconName", icon);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

}  // namespace

// The order matters in several places: state before practice, both before the widgets that take
// references to them, and all widgets before the first rebuild(), which touches nearly all of them
// without null checks.
MavuKaraokeSheet::MavuKaraokeSheet(MavuMusicPlayer& player, MavuKaraokeSheetOptions options,
                                   QWidget* parent)
    : QWidget(parent), _player(&player) {
  setObjectName(QStringLiteral("karaokeSheet"));
  _state = new MavuKaraokeSheetState(player, options.timings, this);
  // A factory given in the options wins, which lets a caller supply its own microphone. Otherwise
  // the GStreamer one is used, with the source named by the environment variable; an unset
  // variable gives an empty string.
  MavuMicrophoneCaptureFactory recorders =
      options.recorders ? options.recorders
                        : mavuGstMicrophoneCaptures(qEnvironmentVariable("MAVU_MICROPHONE_SOURCE"));
  // The practice gets a function and not a copy of the lines, because recognition can replace them
  // later. The guarded pointer makes it return an empty list once the state is gone.
  _practice = new MavuKaraokePractice(
      player,
      [state = QPointer<MavuKaraokeSheetState>(_state)] {
        return state ? state->lines() : QList<MavuLyricLine>();
      },
      std::move(recorders), this);
  // A tap on a line ends a running take there (and scores it).
  _state->beforeSeek = [practice = QPointer<MavuKaraokePractice>(_practice)] {
    // Started without waiting for it, so the hook returns to the seek even if finishing the take
    // needs more time. The practice is passed as the context as well as checked, since the state
    // may call this hook while the sheet is being torn down.
    if (practice) mavuLaunch(practice, practice->finish(), "karaoke take finish");
  };

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 0, 8, 0);
  auto* lyricsIcon = new QLabel;
  lyricsIcon->setObjectName(QStringLiteral("karaokeIcon"));
  header->addWidget(lyricsIcon);
  auto* titles = new QVBoxLayout;
  _title = mavuMusicWrappedLabel(QStringLiteral("karaokeTitle"));
  _title->setText(mavuKaraokeText(QStringLiteral("Караоке")));
  QFont heavy = _title->font();
  heavy.setPixelSize(18);
  heavy.setWeight(QFont::Black);
  _title->setFont(heavy);
  _subtitle = mavuMusicWrappedLabel(QStringLiteral("karaokeSubtitle"));
  // Limits the wrapped subtitle to two text lines plus 2 px, so a long title can't push the lyrics
  // down.
  _subtitle->setMaximumHeight(_subtitle->fontMetrics().lineSpacing() * 2 + 2);
  titles->addWidget(_title);
  titles->addWidget(_subtitle);
  header->addLayout(titles, 1);
  // The tooltip stays empty here because it names the requested language, which rebuild() fills in
  // along with the accessible name.
  _language =
      toolIconButton(QStringLiteral("karaokeLanguage"), QStringLiteral("translate"), QString());
  _close = toolIconButton(QStringLiteral("karaokeClose"), QStringLiteral("close"),
                          mavuKaraokeText(QStringLiteral("Закрыть караоке")));
  header->addWidget(_language);
  header->addWidget(_close);
  column->addLayout(header);

  _languageNote = mavuMusicWrappedLabel(QStringLiteral("karaokeLanguageNote"));
  _languageNote->setAlignment(Qt::AlignCenter);
  column->addWidget(_languageNote);

  _cue = new Cue(*_state);
  column->addWidget(_cue);

  _body = new QStackedWidget;
  _list = new MavuKaraokeLyricList(*_state);
  auto* status = new QWidget;
  auto* statusColumn = new QVBoxLayout(status);
  statusColumn->setContentsMargins(24, 16, 24, 16);
  statusColumn->addStretch(1);
  _statusTitle = mavuMusicWrappedLabel(QStringLiteral("karaokeStatusTitle"));
  _statusTitle->setAlignment(Qt::AlignCenter);
  QFont big = _statusTitle->font();
  big.setPixelSize(20);
  big.setBold(true);
  _statusTitle->setFont(big);
  _statusText = mavuMusicWrappedLabel(QStringLiteral("karaokeStatusText"));
  _statusText->setAlignment(Qt::AlignCenter);
  _statusProgress = new QProgressBar;
  _statusProgress->setObjectName(QStringLiteral("karaokeStatusProgress"));
  _statusProgress->setTextVisible(false);
  _statusProgress->setMaximumHeight(4);
  _recogniseAgain = new QPushButton(mavuKaraokeText(QStringLiteral("Распознать ещё раз")));
  _recogniseAgain->setObjectName(QStringLiteral("karaokeRecogniseAgain"));
  statusColumn->addWidget(_statusTitle);
  statusColumn->addWidget(_statusText);
  statusColumn->addWidget(_statusProgress);
  statusColumn->addWidget(_recogniseAgain, 0, Qt::AlignHCenter);
  statusColumn->addStretch(1);
  // The order of these two calls fixes the page numbers that rebuild() uses: 0 is the lyric list,
  // 1 the status panel.
  _body->addWidget(_list);
  _body->addWidget(status);
  column->addWidget(_body, 1);

  // Shown below lyrics that are already readable while recognition still works on them. The status
  // page covers the case without lines, so the two progress bars aren't seen together.
  _refining = new QWidget;
  auto* refining = new QVBoxLayout(_refining);
  refining->setContentsMargins(16, 0, 16, 0);
  _refiningProgress = new QProgressBar;
  _refiningProgress->setTextVisible(false);
  _refiningProgress->setMaximumHeight(4);
  refining->addWidget(_refiningProgress);
  auto* refiningText = mavuMusicWrappedLabel(QStringLiteral("karaokeRefining"));
  refiningText->setText(mavuKaraokeText(QStringLiteral("Уточняем текст песни")));
  refiningText->setAlignment(Qt::AlignCenter);
  refining->addWidget(refiningText);
  column->addWidget(_refining);
  _retryRecognition = mavuTextButton(mavuKaraokeText(QStringLiteral("Повторить распознавание")));
  _retryRecognition->setObjectName(QStringLiteral("karaokeRetryRecognition"));
  column->addWidget(_retryRecognition, 0, Qt::AlignHCenter);

  // The stems mix control.
  auto* mix = new QWidget;
  auto* mixColumn = new QVBoxLayout(mix);
  mixColumn->setContentsMargins(16, 0, 16, 0);
  _vocalRow = new QWidget;
  auto* vocalRow = new QHBoxLayout(_vocalRow);
  vocalRow->setContentsMargins(0, 0, 0, 0);
  auto* vocalIcon = new QLabel;
  vocalIcon->setObjectName(QStringLiteral("karaokeVocalIcon"));
  vocalRow->addWidget(vocalIcon);
  vocalRow->addWidget(new QLabel(mavuKaraokeText(QStringLiteral("Вокал"))));
  _vocal = new QSlider(Qt::Horizontal);
  _vocal->setObjectName(QStringLiteral("karaokeVocal"));
  _vocal->setRange(0, 100);
  _vocal->setAccessibleName(mavuKaraokeText(QStringLiteral("Вокал")));
  vocalRow->addWidget(_vocal, 1);
  _vocalValue = mavuMusicWrappedLabel(QStringLiteral("karaokeVocalValue"));
  _vocalValue->setMinimumWidth(40);
  vocalRow->addWidget(_vocalValue);
  mixColumn->addWidget(_vocalRow);
  _mixProgress = new QProgressBar;
  _mixProgress->setObjectName(QStringLiteral("karaokeMixProgress"));
  _mixProgress->setTextVisible(false);
  _mixProgress->setMaximumHeight(4);
  mixColumn->addWidget(_mixProgress);
  _mixMessage = mavuMusicWrappedLabel(QStringLiteral("karaokeMixMessage"));
  _mixMessage->setAlignment(Qt::AlignCenter);
  mixColumn->addWidget(_mixMessage);
  // The panel has to stay a direct child of the mix container: rebuild() reaches that container
  // through the panel's parentWidget() to show or hide the whole block.
  _panel = new MavuKaraokePracticePanel(player, *_practice);
  mixColumn->addWidget(_panel);
  column->addWidget(mix);

  _followButton = mavuTextButton(mavuKaraokeText(QStringLiteral("К текущей строке")));
  _followButton->setObjectName(QStringLiteral("karaokeFollow"));
  column->addWidget(_followButton, 0, Qt::AlignHCenter);
  _note = mavuMusicWrappedLabel(QStringLiteral("karaokeNote"));
  _note->setText(mavuKaraokeText(QStringLiteral("Автоматическое распознавание · возможны ошибки")));
  _note->setAlignment(Qt::AlignCenter);
  column->addWidget(_note);

  _controls = new QWidget;
  auto* controls = new QHBoxLayout(_controls);
  controls->addStretch(1);
  _previous = toolIconButton(QStringLiteral("karaokePrevious"), QStringLiteral("skip_previous"),
                             mavuKaraokeText(QStringLiteral("Предыдущая песня")));
  _play = toolIconButton(QStringLiteral("karaokePlay"), QStringLiteral("play_arrow"), QString());
  _play->setIconSize(QSize(40, 40));
  _next = toolIconButton(QStringLiteral("karaokeNext"), QStringLiteral("skip_next"),
                         mavuKaraokeText(QStringLiteral("Следующая песня")));
  controls->addWidget(_previous);
  controls->addWidget(_play);
  controls->addWidget(_next);
  controls->addStretch(1);
  column->addWidget(_controls);

  connect(_close, &QToolButton::clicked, this, &MavuKaraokeSheet::closeRequested);
  connect(_language, &QToolButton::clicked, this,
          [this] { mavuLaunch(this, chooseLanguage(), "karaoke language"); });
  connect(_recogniseAgain, &QPushButton::clicked, _state, &MavuKaraokeSheetState::recogniseAgain);
  connect(_retryRecognition, &QPushButton::clicked, _state, &MavuKaraokeSheetState::recogniseAgain);
  connect(_followButton, &QPushButton::clicked, _state, &MavuKaraokeSheetState::followNow);
  // While the handle is dragged only the percentage follows; the volume itself waits for the
  // release below. Changes without a drag are left to the actionTriggered handler and to
  // rebuild().
  connect(_vocal, &QSlider::valueChanged, this, [this](int value) {
    if (!_state->mix() || !_vocal->isSliderDown()) return;
    _vocalValue->setText(QString::number(value) + QLatin1Char('%'));
  });
  connect(_vocal, &QSlider::sliderReleased, this, [this] {
    // The mix can disappear between press and release, for instance on a track change, so it is
    // fetched again here. The slider's 0 to 100 becomes 0 to 1: 35 is sent as 0.35.
    if (MavuKaraokeMixState* mix = _state->mix()) {
      mavuLaunch(mix, mix->changeVolume(_vocal->value() / 100.0), "karaoke vocal");
    }
  });
  connect(_vocal, &QSlider::actionTriggered, this, [this](int action) {
    // Keys and clicks on the groove move it without a drag.
    if (action == QAbstractSlider::SliderMove || _vocal->isSliderDown()) return;
    // Qt emits actionTriggered before the slider takes over its new value, so reading value()
    // directly would send the old one. Queued, the call runs after the value has settled. It also
    // belongs to the sheet, so it is dropped if the sheet is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (MavuKaraokeMixState* mix = _state->mix()) {
            mavuLaunch(mix, mix->changeVolume(_vocal->value() / 100.0), "karaoke vocal");
          }
        },
        Qt::QueuedConnection);
  });
  connect(_previous, &QToolButton::clicked, this, [this] {
    if (_player) mavuLaunch(_player, _player->previous(), "karaoke previous");
  });
  connect(_next, &QToolButton::clicked, this, [this] {
    if (_player) mavuLaunch(_player, _player->next(), "karaoke next");
  });
  connect(_play, &QToolButton::clicked, this, [this] {
    if (_player) mavuLaunch(_player, _player->toggle(), "karaoke toggle");
  });
  // These four signals share one slot that reads everything afresh, so their order doesn't matter
  // and nothing is passed along. The backend is connected separately because the play button shows
  // its playing state.
  connect(_state, &MavuKaraokeSheetState::changed, this, &MavuKaraokeSheet::rebuild);
  connect(_practice, &MavuKaraokePractice::changed, this, &MavuKaraokeSheet::rebuild);
  connect(&player, &MavuMusicPlayer::changed, this, &MavuKaraokeSheet::rebuild);
  connect(&player.mediaPlayer(), &MavuMusicBackend::playingChanged, this,
          &MavuKaraokeSheet::rebuild);
  // Pictures and style sheets hold fixed colours and have to be made again for a new theme;
  // rebuild() then refreshes the content and repaints the cue.
  mavuOnThemeChange(this, [this] {
    restyle();
    rebuild();
  });
  rebuild();
  // Comes last because the tab order can only cover widgets that already exist.
  mavuTabInReadingOrder(this);
}

// Runs while both objects are still alive: they are children of the sheet and are deleted later,
// by the base class destructor. The practice goes first, since its lines come from the state.
MavuKaraokeSheet::~MavuKaraokeSheet() {
  // The take ends (microphone, assistant, vocal put back); pending replies drop.
  _practice->dispose();
  _state->dispose();
}

// Sets only what depends on the theme's colours. Icon labels are found by object name, so renaming
// one in the constructor would leave it without a picture.
void MavuKaraokeSheet::restyle() {
  const QColor accent = mavuKaraokeAccent();
  const QString muted = QStringLiteral("color: %1;").arg(MavuColors::muted().name());
  if (auto* icon = findChild<QLabel*>(QStringLiteral("karaokeIcon"))) {
    icon->setPixmap(mavuIcon(QStringLiteral("lyrics"), accent).pixmap(26));
  }
  if (auto* icon = findChild<QLabel*>(QStringLiteral("karaokeVocalIcon"))) {
    icon->setPixmap(mavuIcon(QStringLiteral("record_voice_over"), accent).pixmap(20));
  }
  for (QToolButton* button : {_language, _close, _previous, _play, _next}) {
    button->setIcon(mavuIcon(button->property("iconName").toString(), MavuColors::text()));
    button->setStyleSheet(
        QStringLiteral("QToolButton:focus { border: 2px solid %1; border-radius: 8px; }")
            .arg(accent.name()));
  }
  for (QLabel* label : {_subtitle, _statusText, _mixMessage}) label->setStyleSheet(muted);
  // A new style sheet replaces the old one whole, so the muted colour has to be repeated with the
  // font size.
  _languageNote->setStyleSheet(muted + QStringLiteral(" font-size: 12px;"));
  _note->setStyleSheet(muted + QStringLiteral(" font-size: 11px;"));
  const QString bar = QStringLiteral(
                          "QProgressBar { background: %1; border: none; border-radius: 2px; }"
                          "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                          .arg(mavuWithAlpha(accent, 0.2).name(QColor::HexArgb), accent.name());
  for (QProgressBar* progress : {_statusProgress, _refiningProgress, _mixProgress}) {
    progress->setStyleSheet(bar);
  }
}

// The one place where state becomes visible. It may run at any time and many times over, so it
// must give the same result when nothing has changed, and it must not cut off a running drag or
// restart a fade.
void MavuKaraokeSheet::rebuild() {
  // The player is not owned by the sheet and may go first, while state, practice or theme signals
  // can still arrive.
  if (!_player) return;
  MavuKaraokeSheetState& s = *_state;
  const MavuTrackRecord* current = _player->currentRecord();
  // The header.
  QString subtitle;
  if (current) {
    const QString artist = current->artist();
    subtitle = _player->currentTitle() + QStringLiteral(" · ") +
               (artist.isEmpty() ? QStringLiteral("MAVU") : artist);
  }
  // The comparison keeps the fade for real changes; without it each state or player signal would
  // start it again. The callback borrows the local string, so it has to run before this function
  // returns.
  if (subtitle != _subtitle->text()) {
    mavuKaraokeCrossFade(_subtitle, [this, &subtitle] { _subtitle->setText(subtitle); });
  }
  _language->setVisible(!s.languages().isEmpty());
  // A new language can't be asked for while a recognition is still running.
  _language->setEnabled(!s.recognising());
  _language->setToolTip(mavuKaraokeText(QStringLiteral("Язык песни · ")) +
                        mavuLyricLanguageLabel(s.requestedLanguage()));
  _language->setAccessibleName(_language->toolTip());
  const QString note = s.languageNote();
  _languageNote->setText(note);
  _languageNote->setVisible(!note.isEmpty());
  // The list or the status panel.
  const bool lines = !s.lines().isEmpty();
  _cue->setVisible(lines);
  _cue->update();
  _body->setCurrentIndex(lines ? 0 : 1);
  if (!lines) {
    const QString& status = s.status();
    const bool waiting = s.recognising();
    // Tested before the general waiting case, so a queued song keeps its own title even when the
    // state also counts it as being recognised.
    if (status == QLatin1String("queued")) {
      _statusTitle->setText(mavuKaraokeText(QStringLiteral("Песня в очереди")));
    } else if (waiting) {
      // The next branch takes "ready" together with "empty" because this block is reached only
      // without lines: a finished recognition that found none means that no words were detected.
      _statusTitle->setText(mavuKaraokeText(QStringLiteral("Распознаём текст песни")));
    } else if (status == QLatin1String("empty") || status == QLatin1String("ready")) {
      _statusTitle->setText(mavuKaraokeText(QStringLiteral("Слова не обнаружены")));
    } else {
      _statusTitle->setText(mavuKaraokeText(QStringLiteral("Текст пока недоступен")));
    }
    _statusText->setText(
        waiting ? mavuKaraokeText(QStringLiteral("Обработка на сервере MAVU может занять "
                                                 "несколько минут. Можно продолжить слушать "
                                                 "музыку."))
                : s.message().value_or(
                      mavuKaraokeText(QStringLiteral("Возможно, это инструментальная запись."))));
    _statusProgress->setVisible(waiting);
    // A range of 0 to 0 makes Qt draw a busy bar without a percentage, used until some progress is
    // known. After that the scale is thousandths: 0.42 becomes 420 of 1000.
    _statusProgress->setRange(0, s.progress() > 0 ? 1000 : 0);
    _statusProgress->setValue(qRound(s.progress() * 1000));
    // Without a track id there is no song to recognise, so the button is not offered.
    _recogniseAgain->setVisible(!waiting && s.trackId().has_value());
  }
  const bool refining =
      lines && (s.status() == QLatin1String("queued") || s.status() == QLatin1String("processing"));
  _refining->setVisible(refining);
  _refiningProgress->setRange(0, s.progress() > 0 ? 1000 : 0);
  _refiningProgress->setValue(qRound(s.progress() * 1000));
  // A failed or refused recognition leaves the lines already shown in place and only adds this
  // button under them. Without lines, the status page has its own button for the same action.
  _retryRecognition->setVisible(
      lines && (s.status() == QLatin1String("error") || s.status() == QLatin1String("busy")));
  // The mix control.
  MavuKaraokeMixState* mix = s.mix();
  _panel->setMix(mix);
  // Hides the container and not just the panel, so the margins, slider, progress and message go
  // too when the song has no mix.
  _panel->parentWidget()->setVisible(mix != nullptr);
  const bool mixOn = mix && mix->mixOn();
  _vocalRow->setVisible(mixOn);
  // During a drag the user's hand decides: writing the stored volume back would make the handle
  // jump.
  if (mixOn && !_vocal->isSliderDown()) {
    const int percent = qRound(mix->vocalVolume() * 100);
    // Stops the programmatic change from looking like a user's. The label is therefore written
    // here by hand: a volume of 0.35 shows as 35%.
    const QSignalBlocker quiet(_vocal);
    _vocal->setValue(percent);
    _vocalValue->setText(QString::number(percent) + QLatin1Char('%'));
  }
  // The vocal level can be changed only while no take is in progress, in whatever stage the
  // practice is.
  _vocal->setEnabled(_practice->status() == KaraokePracticeStatus::idle);
  _mixProgress->setVisible(!mixOn && mix && mix->preparing());
  if (mix) {
    // Here the progress is optional, so a missing value gives the busy bar while a known 0 gives
    // an empty measured one, unlike the recognition bars above.
    _mixProgress->setRange(0, mix->mixProgress() ? 1000 : 0);
    _mixProgress->setValue(qRound(mix->mixProgress().value_or(0) * 1000));
  }
  _mixMessage->setText(mix && mix->message() ? mavuKaraokeText(*mix->message()) : QString());
  _mixMessage->setVisible(mix && mix->message().has_value());
  // Offered only when the list has stopped following the song; the click makes the state follow
  // again, and its change signal hides the button.
  _followButton->setVisible(lines && !s.following());
  _note->setVisible(lines);
  // The track controls.
  _controls->setVisible(current != nullptr);
  _previous->setEnabled(_player->hasPrevious());
  _next->setEnabled(_player->hasNext());
  const bool playing = _player->mediaPlayer().playing();
  const QString playIcon = playing ? QStringLiteral("pause") : QStringLiteral("play_arrow");
  // The property doubles as the memory of the icon on show. It prevents a fade on each rebuild and
  // lets restyle() draw the right one of the two after a theme change.
  if (_play->property("iconName").toString() != playIcon) {
    mavuKaraokeCrossFade(_play, [this, &playIcon] {
      _play->setProperty("iconName", playIcon);
      _play->setIcon(mavuIcon(playIcon, MavuColors::text()));
    });
  }
  _play->setToolTip(
      mavuKaraokeText(playing ? QStringLiteral("Пауза") : QStringLiteral("Воспроизвести")));
  _play->setAccessibleName(_play->toolTip());
}

// Shows the dialog and waits for its end without blocking the event loop. Song, state and sheet
// can all change meanwhile, so the values needed for the list are copied first and the result is
// checked before use.
QCoro::Task<> MavuKaraokeSheet::chooseLanguage() {
  // Remembered so that a choice made for one song isn't applied to the next if the track changes
  // while the dialog is open.
  const std::optional<QString> track = _state->trackId();
  QPointer<MavuKaraokeSheet> self(this);
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("karaokeLanguageDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(mavuKaraokeText(QStringLiteral("Язык песни")));
  const int screenHeight = screen() ? screen()->availableGeometry().height() : 800;
  // Takes 48% of the screen height but at most 360: a height of 700 gives 336, while 800, also the
  // fallback without a screen, would give 384 and is cut to 360.
  dialog->resize(400, std::min(360, screenHeight * 48 / 100));
  auto* column = new QVBoxLayout(dialog);
  auto* search = new QLineEdit;
  search->setObjectName(QStringLiteral("karaokeLanguageSearch"));
  search->setPlaceholderText(mavuKaraokeText(QStringLiteral("Найти язык")));
  search->addAction(mavuIcon(QStringLiteral("search"), MavuColors::muted()),
                    QLineEdit::LeadingPosition);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("karaokeLanguageList"));
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(mavuKaraokeText(QStringLiteral("Отмена")), QDialogButtonBox::RejectRole);
  column->addWidget(search);
  column->addWidget(list, 1);
  column->addWidget(buttons);
  QStringList options{QStringLiteral("auto")};
  options += _state->languages();
  const QString requested = _state->requestedLanguage();
  const std::optional<QString> known = _state->language();
  const bool uncertain = _state->languageUncertain();
  // Captures by value because it stays connected to the search field after this stretch of code.
  // The list is rebuilt from the full set of options on each edit, so shortening the filter brings
  // entries back.
  const auto fill = [=](const QString& text) {
    list->clear();
    const QString filter = text.trimmed().toLower();
    for (const QString& code : options) {
      const QString label = mavuLyricLanguageLabel(code);
      // A code has to start with the filter, while a label may contain it anywhere. An empty
      // filter keeps all entries.
      if (!filter.isEmpty() && !code.startsWith(filter) && !label.toLower().contains(filter)) {
        continue;
      }
      QString shown = label;
      // The automatic entry gets a second line with the language found for this song, worded as a
      // guess when the state is uncertain of it.
      if (code == QLatin1String("auto") && known) {
        shown += QStringLiteral("\n") +
                 mavuKaraokeText(uncertain ? QStringLiteral("Предположительно")
                                           : QStringLiteral("Распознанный язык")) +
                 QStringLiteral(" · ") + mavuLyricLanguageLabel(*known);
      }
      auto* item = new QListWidgetItem(shown, list);
      // The code travels with the item, since the visible text can hold two lines and is meant for
      // reading only.
      item->setData(Qt::UserRole, code);
      if (code == requested) {
        item->setIcon(mavuIcon(QStringLiteral("check"), mavuKaraokeAccent()));
        item->setSelected(true);
        list->setCurrentItem(item);
      }
    }
  };
  fill(QString());
  // Shared between the coroutine and the click handlers, because the dialog deletes itself on
  // closing and can't hold the result. It stays empty on cancel, which is how a cancelled choice
  // is told apart from "auto".
  auto chosen = std::make_shared<std::optional<QString>>();
  connect(search, &QLineEdit::textChanged, dialog, fill);
  connect(list, &QListWidget::itemActivated, dialog, [dialog, chosen](QListWidgetItem* item) {
    *chosen = item->data(Qt::UserRole).toString();
    dialog->accept();
  });
  // Connected besides itemActivated because activation may need a double click or Enter, depending
  // on the platform. If both arrive for one click, they store the same code.
  connect(list, &QListWidget::itemClicked, dialog, [dialog, chosen](QListWidgetItem* item) {
    *chosen = item->data(Qt::UserRole).toString();
    dialog->accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  mavuTabInReadingOrder(dialog);
  // Returns at once, unlike exec(), so music and state updates go on behind the dialog.
  dialog->open();
  search->setFocus();
  // The dialog goes with the sheet: the wait ends then too.
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  co_await finishing;
  // The order of the checks matters: after the wait the sheet may be gone, and then _state must
  // not be read.
  if (!self || !*chosen || _state->trackId() != track) co_return;
  _state->chooseLanguage(**chosen);
}

// The top-level window is known only once the sheet has been placed in it, so the filter is
// installed here and not in the constructor. It is done once; later shows keep the window already
// watched. A sheet that is its own window is left unwatched.
void MavuKaraokeSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_watchedWindow || window() == this) return;
  _watchedWindow = window();
  _watchedWindow->installEventFilter(this);
}

// The window minimised or hidden: the take ends; losing the focus does not.
bool MavuKaraokeSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _watchedWindow &&
      ((event->type() == QEvent::WindowStateChange && _watchedWindow->isMinimized()) ||
       event->type() == QEvent::Hide)) {
    // Only tells the practice; the event itself goes on to the window unchanged through the base
    // class call below.
    _practice->background();
  }
  return QWidget::eventFilter(watched, event);
}

// The task starts running when called, so the sheet is opened before the caller awaits anything.
// The close button only emits closeRequested, which is tied here to the surrounding bottom sheet;
// the wait follows that sheet, so other ways of closing it end the task too.
QCoro::Task<> showMavuMusicKaraoke(QWidget* context, MavuMusicPlayer& player,
                                   MavuKaraokeSheetOptions options) {
  auto* sheet = new MavuKaraokeSheet(player, std::move(options));
  QPointer<MavuBottomSheet> shown = mavuOpenMusicSheet(context, player, sheet, 0.92, 900);
  QObject::connect(sheet, &MavuKaraokeSheet::closeRequested, shown, &MavuBottomSheet::close);
  auto closing = mavuMusicSheetClosed(shown);
  co_await std::move(closing);
}
