/*
 * Builds the page's two faces once, a status block and a scroll area, and lets rebuild choose
 * between them whenever the post state reports a change. Showing the page starts the state; the
 * retry button asks it again, and the answer comes back through the same signal. The tile and its
 * own state are made as a pair when a post arrives, and replaced as a pair when the post differs.
 */
#include "screens/feed/mavu_activity_post_screen.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_activity_post_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"

// The state must not be null: it is connected and read before the constructor ends.
MavuActivityPostScreen::MavuActivityPostScreen(std::unique_ptr<MavuActivityPostState> state,
                                               bool openComments, MavuPostMedia media,
                                               QWidget* parent)
    : QWidget(parent),
      _openComments(openComments),
      _media(std::move(media)),
      _state(std::move(state)) {
  setObjectName(QStringLiteral("activityPostScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(12, 8, 8, 8);
  auto* back = new MavuIconButton(QStringLiteral("arrow_back"), mavuFeedText("Назад"), this);
  back->setObjectName(QStringLiteral("activityPostBack"));
  connect(back, &MavuIconButton::clicked, this, &MavuActivityPostScreen::leave);
  bar->addWidget(back);
  auto* title = new QLabel(mavuFeedText("Публикация"), this);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  bar->addWidget(title, 1);
  column->addLayout(bar);

  // The spinner, or the line with its retry, centred together in the page's
  // place; the bar keeps the top.
  _status = new QWidget(this);
  auto* status = new QVBoxLayout(_status);
  status->setContentsMargins(12, 12, 12, 12);
  status->setSpacing(8);
  status->addStretch(1);
  _spinner = new MavuCircularProgress(36, _status);
  status->addWidget(_spinner, 0, Qt::AlignCenter);
  _unavailable = new QLabel(mavuFeedText("Публикация недоступна"), _status);
  _unavailable->setObjectName(QStringLiteral("activityPostUnavailable"));
  _unavailable->setTextFormat(Qt::PlainText);
  _unavailable->setAlignment(Qt::AlignCenter);
  status->addWidget(_unavailable);
  _retry = mavuTextButton(mavuFeedText("Повторить"));
  _retry->setParent(_status);
  _retry->setObjectName(QStringLiteral("activityPostRetry"));
  connect(_retry, &QPushButton::clicked, this, [this] { _state->retry(); });
  status->addWidget(_retry, 0, Qt::AlignHCenter);
  status->addStretch(1);
  column->addWidget(_status, 1);

  auto* scroll = _scroll = new QScrollArea(this);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _body = new QWidget(scroll);
  auto* centre = new QHBoxLayout(_body);
  centre->setContentsMargins(12, 12, 12, 12);
  auto* inner = new QWidget(_body);
  // Wide windows get a centred column: a 1000 px viewport less the two 12 px margins leaves 976,
  // so the 780 px column has 98 px free on either side.
  inner->setMaximumWidth(780);
  _bodyLayout = new QVBoxLayout(inner);
  _bodyLayout->setContentsMargins(0, 0, 0, 0);
  _bodyLayout->addStretch(1);
  centre->addWidget(inner);
  scroll->setWidget(_body);
  column->addWidget(scroll, 1);

  connect(_state.get(), &MavuActivityPostState::changed, this, &MavuActivityPostScreen::rebuild);
  // Shows the state as it stands, before any signal; it comes last because it touches the widgets
  // made above.
  rebuild();
}

// Members are destroyed before QWidget deletes its children, so without the explicit delete the
// tile would outlive _tileState, which it was given by reference.
MavuActivityPostScreen::~MavuActivityPostScreen() {
  // The tile goes before the state it paints.
  delete _tile;
  _tile = nullptr;
}

void MavuActivityPostScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _state->start();
}

void MavuActivityPostScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Does nothing when the page is not in a stack, so Escape and the back button are harmless when it
// is shown on its own.
void MavuActivityPostScreen::leave() {
  if (MavuPageStack* stack = MavuPageStack::of(this); stack && stack->contains(this)) stack->back();
}

void MavuActivityPostScreen::rebuild() {
  const MavuActivityPostState& s = *_state;
  _spinner->setVisible(s.isLoading());
  _unavailable->setVisible(s.isUnavailable());
  _retry->setVisible(s.isUnavailable());
  _scroll->setVisible(s.post() != nullptr);
  _status->setVisible(s.post() == nullptr);
  // A change that leaves the same post keeps the present tile and whatever its state holds. With
  // no post the old tile also stays, hidden along with the scroll area.
  if (!s.post() || (_tileState && _tileState->post() == s.post())) return;
  // The old tile must go first: assigning _tileState destroys the state it refers to.
  delete _tile;
  _tile = nullptr;
  _tileState = _state->makeTileState(_openComments);
  _tile = new PostTile(*_tileState, _body, _media);
  // Index 0 puts the tile above the stretch, which keeps a short post at the top.
  _bodyLayout->insertWidget(0, _tile);
  _tile->show();
}
