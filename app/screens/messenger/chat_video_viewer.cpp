/*
 * Builds the dark video page and keeps its widgets in step with a ChatVideoViewerState, which
 * decides about opening, failing and players. User actions go to the state or straight to its
 * current player, and the results come back as signals. changed leads to sync, which picks the
 * page and the controls; playerChanged leads to attachPlayer, which swaps the picture; the
 * player's own signals lead to syncPlayback. There may be no player before, between and after
 * attempts, so it is fetched from the state and checked at each use.
 */
#include "screens/messenger/chat_video_viewer.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/messenger/chat_media_shelf.h"
#include "screens/messenger/chat_texts.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

QToolButton* videoButton(const QString& name, const QString& objectName) {
  auto* button = new QToolButton;
  button->setObjectName(objectName);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(true);
  button->setIconSize(QSize(24, 24));
  button->setIcon(mavuIcon(name, Qt::white));
  return button;
}

// The buttons show only icons, so the same text serves as tooltip and as accessible name.
void setTip(QToolButton* button, const QString& tip) {
  button->setToolTip(chatText(tip));
  button->setAccessibleName(chatText(tip));
}

}  // namespace

ChatVideoViewer::ChatVideoViewer(std::unique_ptr<ChatVideoViewerState> state, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _back(videoButton(QStringLiteral("arrow_back"), QStringLiteral("videoBack"))),
      _sound(videoButton(QStringLiteral("volume_up"), QStringLiteral("videoSound"))),
      _speed(videoButton(QStringLiteral("speed"), QStringLiteral("videoSpeed"))),
      _speedMenu(new QMenu(this)),
      _content(new QStackedWidget),
      _screen(new QWidget),
      _screenColumn(new QVBoxLayout(_screen)),
      _cover(new QWidget),
      _errorText(new QLabel(chatText(QStringLiteral("Не удалось открыть видео")))),
      _retry(new QPushButton(chatText(QStringLiteral("Повторить")))),
      _controls(new QWidget),
      _play(videoButton(QStringLiteral("pause"), QStringLiteral("videoPlay"))),
      _seek(new QSlider(Qt::Horizontal)),
      _times(new QLabel) {
  setObjectName(QStringLiteral("chatVideoViewer"));
  setAutoFillBackground(true);
  // Fixed colours, independent of the theme: children inherit this palette, so the cover and the
  // failure page fill themselves with the same black.
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::ButtonText, Qt::white);
  setPalette(dark);
  setTip(_back, QStringLiteral("Назад"));
  setTip(_speed, QStringLiteral("Скорость воспроизведения"));
  setTip(_play, QStringLiteral("Пауза"));
  _speed->setMenu(_speedMenu);
  _speed->setPopupMode(QToolButton::InstantPopup);
  _speedMenu->setObjectName(QStringLiteral("videoSpeedMenu"));
  // An action group is exclusive by default, so the checkable rates behave like radio buttons.
  auto* rates = new QActionGroup(_speedMenu);
  for (double rate : ChatVideoViewerState::speeds()) {
    QAction* action = _speedMenu->addAction(ChatVideoViewerState::speedLabel(rate));
    action->setCheckable(true);
    // sync compares this value with the state's rate to tick the right entry.
    action->setData(rate);
    rates->addAction(action);
    connect(action, &QAction::triggered, this, [this, rate] { _state->setSpeed(rate); });
  }
  _errorText->setObjectName(QStringLiteral("videoError"));
  _retry->setObjectName(QStringLiteral("videoRetry"));
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), Qt::white));
  _times->setObjectName(QStringLiteral("videoTimes"));
  _times->setTextFormat(Qt::PlainText);
  _seek->setObjectName(QStringLiteral("videoSeek"));
  _seek->setFocusPolicy(Qt::StrongFocus);
  _seek->setAccessibleName(chatText(QStringLiteral("Перемотка")));
  // Empty until the player reports a duration; syncPlayback then sets the real range.
  _seek->setRange(0, 0);

  auto* title = new QLabel(chatText(QStringLiteral("Видео")));
  title->setObjectName(QStringLiteral("videoTitle"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(17);
  title->setFont(titleFont);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 6, 8, 6);
  header->addWidget(_back);
  header->addWidget(title, 1);
  header->addWidget(_sound);
  header->addWidget(_speed);

  _screenColumn->setContentsMargins(0, 0, 0, 0);
  _screen->setObjectName(QStringLiteral("videoScreen"));
  auto* coverColumn = new QVBoxLayout(_cover);
  auto* ring = new QLabel;
  ring->setObjectName(QStringLiteral("videoOpening"));
  ring->setAccessibleName(chatText(QStringLiteral("Открываем видео")));
  ring->setPixmap(mavuIcon(QStringLiteral("hourglass_empty"), Qt::white).pixmap(40, 40));
  coverColumn->addWidget(ring, 0, Qt::AlignCenter);
  // The cover lies over the picture's page, which would show through without a background of its
  // own.
  _cover->setAutoFillBackground(true);

  auto* errorPage = new QWidget;
  auto* errorColumn = new QVBoxLayout(errorPage);
  errorColumn->addStretch();
  errorColumn->addWidget(_errorText, 0, Qt::AlignCenter);
  errorColumn->addWidget(_retry, 0, Qt::AlignCenter);
  errorColumn->addStretch();

  auto* controlsRow = new QHBoxLayout(_controls);
  controlsRow->setContentsMargins(8, 0, 8, 0);
  controlsRow->addWidget(_play);
  controlsRow->addWidget(_seek, 1);
  controlsRow->addWidget(_times);

  auto* playing = new QWidget;
  auto* playingColumn = new QVBoxLayout(playing);
  playingColumn->setContentsMargins(0, 0, 0, 0);
  playingColumn->addWidget(_screen, 1);
  playingColumn->addWidget(_controls);

  // The order fixes the indexes that sync uses: 0 is the cover, 1 the picture with its controls, 2
  // the failure page.
  _content->addWidget(_cover);
  _content->addWidget(playing);
  _content->addWidget(errorPage);
  // Every page stays shown, the current one on top: the picture's place is
  // shown under the opening cover, so its view has its renderer before the
  // file opens (libmpv opens a file without video when it has none yet).
  qobject_cast<QStackedLayout*>(_content->layout())->setStackingMode(QStackedLayout::StackAll);
  // Opaque for the same reason as the cover: the other pages stay visible beneath it.
  errorPage->setAutoFillBackground(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->addLayout(header);
  column->addWidget(_content, 1);

  setTabOrder(_back, _sound);
  setTabOrder(_sound, _speed);
  setTabOrder(_speed, _retry);
  setTabOrder(_retry, _play);
  setTabOrder(_play, _seek);

  const auto restyle = [this] {
    const QString focus = QStringLiteral(":focus { border: 2px solid %1; border-radius: 6px; }")
                              .arg(MavuColors::primary().name());
    for (QWidget* control :
         std::initializer_list<QWidget*>{_back, _sound, _speed, _retry, _play, _seek}) {
      // Builds a selector from the widget's class, such as "QToolButton:focus { ... }".
      control->setStyleSheet(QString::fromLatin1(control->metaObject()->className()) + focus);
    }
    // setStyleSheet replaces the sheet given in the loop, so the slider's focus rule is repeated
    // here.
    _seek->setStyleSheet(
        QStringLiteral("QSlider::sub-page:horizontal { background: %1; }"
                       "QSlider::handle:horizontal { background: %1; width: 12px;"
                       " margin: -4px 0; border-radius: 6px; }"
                       "QSlider:focus { border: 2px solid %1; border-radius: 6px; }")
            .arg(MavuColors::primary().name()));
  };
  mavuOnThemeChange(this, restyle);
  restyle();

  connect(_back, &QToolButton::clicked, this, &ChatVideoViewer::closeRequested);
  connect(_retry, &QPushButton::clicked, _state.get(), &ChatVideoViewerState::retry);
  connect(_sound, &QToolButton::clicked, _state.get(), &ChatVideoViewerState::toggleMute);
  // The icon is not touched here: pausedChanged updates it through syncPlayback, whoever paused
  // the player.
  connect(_play, &QToolButton::clicked, this, [this] {
    if (MavuMediaPlayer* player = _state->player()) player->setPaused(!player->isPaused());
  });
  // sliderMoved comes from dragging and not from the setValue call in syncPlayback, so playback
  // updates do not cause seeks. Milliseconds become seconds: 12500 gives 12.5.
  connect(_seek, &QSlider::sliderMoved, this, [this](int ms) {
    if (MavuMediaPlayer* player = _state->player()) player->seek(ms / 1000.0);
  });
  connect(_state.get(), &ChatVideoViewerState::changed, this, &ChatVideoViewer::sync);
  connect(_state.get(), &ChatVideoViewerState::playerChanged, this, &ChatVideoViewer::attachPlayer);
  // No signal has arrived yet, so the first look is taken from the state directly.
  sync();
}

ChatVideoViewer::~ChatVideoViewer() {
  // The picture goes before its player; the state's last signals find no page.
  _state->disconnect(this);
  // As a child of _screen the view would otherwise live until the QWidget destructor, which runs
  // after the member _state has been destroyed.
  delete _view;
  _state.reset();
}

// Runs inside the state's playerChanged signal, before open() goes on to load the source, so the
// picture is in place when loading starts. When a player is released the signal arrives with none,
// and only the old view is removed.
void ChatVideoViewer::attachPlayer() {
  // The QPointer clears itself when the view dies, so with no view this deletes null and does
  // nothing.
  delete _view;
  MavuMediaPlayer* player = _state->player();
  if (!player) return;
  if (MavuVideoView::available()) {
    _view = new MavuVideoView(player, _screen);
    _screenColumn->addWidget(_view);
    // Sized now rather than at the next layout pass: its renderer is made
    // with its first size, and the load follows at once.
    _view->setGeometry(_screen->rect());
    _view->show();
  }
  // These connections end with the player. A late signal from a replaced one only makes
  // syncPlayback read the state's current player.
  connect(player, &MavuMediaPlayer::positionChanged, this, &ChatVideoViewer::syncPlayback);
  connect(player, &MavuMediaPlayer::durationChanged, this, &ChatVideoViewer::syncPlayback);
  connect(player, &MavuMediaPlayer::pausedChanged, this, &ChatVideoViewer::syncPlayback);
  syncPlayback();
}

// The player counts in seconds, the slider and the labels in milliseconds: 12.5 becomes 12500.
// Without a player both values are 0.
void ChatVideoViewer::syncPlayback() {
  MavuMediaPlayer* player = _state->player();
  const qint64 position = player ? qint64(player->position() * 1000) : 0;
  const qint64 duration = player ? qint64(player->duration() * 1000) : 0;
  // While the user holds the handle the slider is left alone, or each position report would pull
  // it away from the pointer. The time label keeps updating.
  if (!_seek->isSliderDown()) {
    _seek->setRange(0, int(duration));
    _seek->setValue(int(position));
  }
  _times->setText(ChatMediaShelf::timeLabel(position) + QStringLiteral(" / ") +
                  ChatMediaShelf::timeLabel(duration));
  const bool paused = player && player->isPaused();
  _play->setIcon(
      mavuIcon(paused ? QStringLiteral("play_arrow") : QStringLiteral("pause"), Qt::white));
  setTip(_play, paused ? QStringLiteral("Воспроизвести") : QStringLiteral("Пауза"));
}

// Recomputes everything from the state, so it need not know what has changed and can run at any
// time after construction.
void ChatVideoViewer::sync() {
  const ChatVideoViewerState& state = *_state;
  const bool controls = state.controlsShown();
  _sound->setVisible(controls);
  _speed->setVisible(controls);
  _sound->setIcon(mavuIcon(
      state.muted() ? QStringLiteral("volume_off") : QStringLiteral("volume_up"), Qt::white));
  setTip(_sound,
         state.muted() ? QStringLiteral("Включить звук") : QStringLiteral("Выключить звук"));
  for (QAction* action : _speedMenu->actions()) {
    // Comparing doubles exactly works because the menu passes its own values to the state
    // unchanged, and the initial rate 1.0 is one of them.
    action->setChecked(action->data().toDouble() == state.rate());
  }
  // Failure is tested first, then opening; when neither holds, the picture is on top.
  _content->setCurrentIndex(state.failed() ? 2 : state.opening() ? 0 : 1);
  syncPlayback();
}

// Receives only the keys that the focused child left over; a focused button, for example, takes
// Space for its own click. Escape closes the page in any state, while Space and M act only once
// the controls are shown.
void ChatVideoViewer::keyPressEvent(QKeyEvent* event) {
  MavuMediaPlayer* player = _state->player();
  if (event->key() == Qt::Key_Escape) {
    Q_EMIT closeRequested();
  } else if (player && _state->controlsShown() && event->key() == Qt::Key_Space) {
    player->setPaused(!player->isPaused());
  } else if (player && _state->controlsShown() && event->key() == Qt::Key_M) {
    _state->toggleMute();
  } else {
    QWidget::keyPressEvent(event);
  }
}

// Without a page stack for context it finishes at once and opens nothing.
QCoro::Task<void> showMavuChatVideoViewer(QWidget* context, MavuChatOperations& chat,
                                          MavuChatVideoCache* videos, QString id) {
  MavuPageStack* stack = MavuPageStack::of(context);
  if (!stack) co_return;
  auto state = std::make_unique<ChatVideoViewerState>(chat, videos, std::move(id));
  auto* viewer = new ChatVideoViewer(std::move(state));
  QPointer<MavuPageStack> guard(stack);
  QObject::connect(viewer, &ChatVideoViewer::closeRequested, stack, [guard, viewer] {
    if (guard) guard->close(viewer);
  });
  // Started only after the constructor has connected the signals, so the first playerChanged
  // reaches attachPlayer.
  viewer->state().start();
  auto waiting = stack->pushAndWait(viewer);
  co_await std::move(waiting);
}
