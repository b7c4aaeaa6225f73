/*
 * Draws a live badge, the latest chat lines and a floating call tile over a film. Party changes
 * and the calls that place, cover or drag things end in rebuild(), which reads the party afresh,
 * lays out the stage and then hands over to rebuildTile(). The tile is a child of the stage's
 * parent where there is one, so its place is reckoned in the picture's coordinates and its mouse
 * events arrive through an event filter. Sizes come from place() alone, so it has to be called
 * before the layout means anything.
 */
#include "screens/cinema/mavu_watch_stage.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "screens/cinema/mavu_watch_video_tile.h"
#include "services/cinema/mavu_watch_party.h"
#include "theme/mavu_colors.h"

namespace {

constexpr int kShownMessages = 2;

}  // namespace

MavuWatchStage::MavuWatchStage(MavuWatchParty& party, std::function<void()> onOpenPanel,
                               QWidget* parent)
    : QWidget(parent), _party(party), _onOpenPanel(std::move(onOpenPanel)) {
  setObjectName(QStringLiteral("watchStage"));
  setAttribute(Qt::WA_NoSystemBackground);
  // Single shot, and start() on a running timer begins the wait anew, so a run of messages keeps
  // the chat up until the full delay after the last of them.
  _hide.setSingleShot(true);
  _hide.setInterval(std::chrono::seconds(7));
  connect(&_hide, &QTimer::timeout, this, [this] {
    _chatVisible = false;
    rebuild();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  _badge = new QPushButton(this);
  _badge->setObjectName(QStringLiteral("watchLive"));
  _badge->setFocusPolicy(Qt::StrongFocus);
  _badge->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: rgba(25,25,34,201); border-radius: 12px;"
      " padding: 4px 10px; font-weight: 800; } QPushButton:focus { border: 2px solid white; }"));
  connect(_badge, &QPushButton::clicked, this, [this] {
    if (_onOpenPanel) _onOpenPanel();
  });
  column->addWidget(_badge, 0, Qt::AlignLeft);
  _chat = new QWidget(this);
  _chat->setObjectName(QStringLiteral("watchStageChat"));
  _lines = new QVBoxLayout(_chat);
  _lines->setContentsMargins(0, 0, 0, 0);
  _lines->setSpacing(5);
  column->addWidget(_chat);
  column->addStretch(1);
  // The tile lives beside the stage, over the picture's right side.
  _tile = new MavuWatchVideoTile(parent ? parent : this);
  _tile->setObjectName(QStringLiteral("watchStageTile"));
  _tile->setCursor(Qt::OpenHandCursor);
  auto* shadow = new QGraphicsDropShadowEffect(_tile);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 140));
  _tile->setGraphicsEffect(shadow);
  // The tile's mouse events do not pass through the stage's own handlers; the filter turns them
  // into drags and taps.
  _tile->installEventFilter(this);
  _tile->hide();
  connect(&_party, &MavuWatchParty::changed, this, [this] { rebuild(); });
  // What was there at the start counts as new once.
  _seen = _party.messages().size();
  // Recorded before the first rebuild(), which would otherwise take the room for a new one and
  // reset the count just set.
  _roomId = _party.roomId();
  _chatVisible = _seen > 0;
  if (_chatVisible) _hide.start();
  rebuild();
}

// The tile is the picture's child, not the stage's.
MavuWatchStage::~MavuWatchStage() {
  // The pointer is null if the parent has already deleted the tile. A tile whose parent is the
  // stage is left to Qt's deletion of children.
  if (_tile && _tile->parent() != this) delete _tile;
}

void MavuWatchStage::mousePressEvent(QMouseEvent* event) {
  // A tap on the visible messages opens the panel.
  if (_chatVisible && _chat->geometry().contains(event->position().toPoint()) && _onOpenPanel) {
    _onOpenPanel();
    return;
  }
  // The base handler ignores the press, so it travels on to the widget below the stage.
  QWidget::mousePressEvent(event);
}

bool MavuWatchStage::eventFilter(QObject* watched, QEvent* event) {
  // Only the tile's mouse events; the tile sends others while it is deleted,
  // when it is no longer a tile and _tile must not be read.
  auto* mouse = dynamic_cast<QMouseEvent*>(event);
  if (!mouse || watched != _tile.data()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
    // Global coordinates, because the tile moves under the pointer and local ones would shift
    // along with it.
    _pressAt = mouse->globalPosition().toPoint();
    _dragged = false;
    return true;
  }
  if (event->type() == QEvent::MouseMove && _pressAt) {
    const QPoint now = mouse->globalPosition().toPoint();
    // Until the threshold is passed the start point stays put, so small steps add up: (2, 1) makes
    // 3 and is still a tap, (2, 2) makes 4 and is a drag.
    if ((now - *_pressAt).manhattanLength() > 3) _dragged = true;
    if (_dragged) {
      dragTile(now - *_pressAt);
      // dragTile() adds up steps, so the next move has to be measured from here and not from the
      // first press.
      _pressAt = now;
    }
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && _pressAt) {
    _pressAt.reset();
    // A press that stayed within the threshold counts as a tap.
    if (!_dragged && _onOpenPanel) _onOpenPanel();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Starts from the top right corner, adds the drag and clamps. For a 1000 by 500 layer, not
// fullscreen, with no drag or cover: width 290 is cut to 158, height is 107, left is 1000 - 158 -
// 12 = 830 and top is 8. A cover of 300 moves left to 530.
QRect MavuWatchStage::tilePlace(const QSize& area, bool fullscreen, const QPoint& offset,
                                int coveredRight) {
  const int W = area.width();
  const int H = area.height();
  // rebuild() uses the same rule for the stage's own top; change both together or the badge and
  // the tile no longer line up.
  const int t = fullscreen && H > 220 ? 66 : 8;
  const int w = std::clamp(static_cast<int>(W * 0.29), 100, 158);
  const int h = static_cast<int>(w * 0.68);
  // The edge the tile keeps to: the layer's, or where the cover begins.
  const int right = W - std::clamp(coveredRight, 0, std::max(0, W));
  // Bounds ordered before clamping: a layer too small for the margins keeps
  // the tile at its lowest place.
  const int leftMost = std::clamp(right - w - 9, 0, std::max(0, W));
  const int topMost = std::clamp(H - h - 9, 0, std::max(0, H));
  // std::clamp needs its lower bound not above the upper one, hence the min. With a layer 112 wide
  // the tile is 100, leftMost is 3, and the usual margin of 8 gives way to 3.
  const int left = std::clamp(right - w - 12 + offset.x(), std::min(8, leftMost), leftMost);
  const int top = std::clamp(offset.y() + t, std::min(8, topMost), topMost);
  return QRect(left, top, w, h);
}

// Adds one step to the drag, held within one layer size either way. The stored value is an offset
// from the default place, so it carries over when the layer changes; tilePlace() decides where the
// tile stops.
void MavuWatchStage::dragTile(const QPoint& movement) {
  const int W = _area.width();
  const int H = _area.height();
  _dragOffset = QPoint(std::clamp(_dragOffset.x() + movement.x(), -W, W),
                       std::clamp(_dragOffset.y() + movement.y(), -H, H));
  rebuild();
}

void MavuWatchStage::place(const QSize& area, bool fullscreen) {
  _area = area;
  _fullscreen = fullscreen;
  rebuild();
}

void MavuWatchStage::setCoveredRight(int pixels) {
  if (pixels == _coveredRight) return;
  // A negative cover counts as none.
  _coveredRight = std::max(0, pixels);
  rebuild();
}

// Brings the whole stage in line with the party. The room is checked first because rebuildTile()
// reads its members without a test of its own.
void MavuWatchStage::rebuild() {
  if (!_party.room()) {
    hide();
    _tile->hide();
    _seen = 0;
    // With the room forgotten, entering one again, even the same, starts the count from zero and
    // shows its messages as new.
    _roomId.clear();
    return;
  }
  const QList<MavuWatchMessage>& messages = _party.messages();
  if (_party.roomId() != _roomId) {
    _roomId = _party.roomId();
    // Counts of two rooms cannot be compared: after 5 messages seen in one, a new room with 3
    // would not look like news.
    _seen = 0;
  }
  // Growth alone restarts the delay, so a drag or a change of members leaves a running countdown
  // as it is.
  if (messages.size() > _seen) {
    _chatVisible = true;
    _hide.start();
  }
  // Stored when the list shrinks too: after 10 and then 4 messages, the fifth counts as new.
  _seen = messages.size();
  _badge->setText(QStringLiteral("● LIVE  👥 ") + QString::number(_party.members().size()));
  _badge->setAccessibleName(QString::fromUtf8("Комната просмотра · участников: ") +
                            QString::number(_party.members().size()));
  // takeAt() hands the item over, and deleting an item does not delete its widget, so both go by
  // hand.
  while (QLayoutItem* item = _lines->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // With 5 messages this starts at 3; with one, the difference is -1 and the start is 0.
  const qsizetype first = std::max<qsizetype>(0, messages.size() - kShownMessages);
  for (qsizetype i = first; i < messages.size(); ++i) {
    const MavuWatchMessage& message = messages.at(i);
    QString name = message.name;
    if (name.isEmpty()) name = QString::fromUtf8("Участник");
    auto* line = new QWidget(_chat);
    line->setObjectName(QStringLiteral("watchStageMessage"));
    line->setAttribute(Qt::WA_StyledBackground);
    // Bound to the object name, so the border and background do not spread to the labels inside.
    line->setStyleSheet(
        QStringLiteral("#watchStageMessage { background: rgba(18,18,25,184);"
                       " border: 1px solid rgba(255,255,255,40);"
                       " border-radius: 10px; }"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto* author = new QLabel(name, line);
    // Names and messages are written by members, so markup in them is shown as typed.
    author->setTextFormat(Qt::PlainText);
    author->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 800;").arg(MavuColors::secondary().name()));
    auto* words = new QLabel(message.text, line);
    words->setObjectName(QStringLiteral("watchStageText"));
    words->setTextFormat(Qt::PlainText);
    words->setWordWrap(true);
    // Room for two lines: a line spacing of 16 gives 34 pixels, and longer text is cut there.
    words->setMaximumHeight(words->fontMetrics().lineSpacing() * 2 + 2);
    words->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(author, 0, Qt::AlignTop);
    row->addWidget(words, 1);
    _lines->addWidget(line);
  }
  _chat->setVisible(_chatVisible && !messages.isEmpty());
  const int top = _fullscreen && _area.height() > 220 ? 66 : 8;
  // Two thirds of the picture within limits: 400 gives 268, 200 is raised to 155, 1000 is cut to
  // 360. The next line also keeps 12 pixels free at both sides.
  const int width = std::clamp(static_cast<int>(_area.width() * 0.67), 155, 360);
  setGeometry(12, top, std::min(width, std::max(0, _area.width() - 24)), sizeHint().height());
  show();
  raise();
  // Comes after the stage's raise(), so that the tile's own raise() puts it on top.
  rebuildTile();
}

void MavuWatchStage::rebuildTile() {
  MavuWatchCall* call = _party.rtc();
  if (!call || call->mode() == QLatin1String("none")) {
    _tile->hide();
    return;
  }
  QString featured;
  QString featuredName;
  for (const MavuWatchMember& member : _party.room()->members()) {
    if (member.userId != _party.selfId() && member.media == QLatin1String("video")) {
      featured = member.userId;
      featuredName = member.name;
      // The first other member with video wins, in the room's order.
      break;
    }
  }
  const bool ownVideo = call->mode() == QLatin1String("video");
  // Stays null when the member's video is announced but no renderer for it is in the call yet; the
  // tile then paints its headphones mark.
  MavuVideoRenderer* renderer = nullptr;
  if (!featured.isEmpty()) {
    for (const auto& [id, remote] : call->remoteRenderers())
      if (id == featured) renderer = remote;
  } else if (ownVideo) {
    renderer = call->localRenderer();
  }
  const QString label = featured.isEmpty()
                            ? QString::fromUtf8("Вы")
                            : (featuredName.isEmpty() ? QString::fromUtf8("Друг") : featuredName);
  // The own picture alone is mirrored; no status line is given.
  _tile->display(label, QString(), renderer, featured.isEmpty() && ownVideo);
  _tile->setStageMarks(true, call->muted(), ownVideo || !featured.isEmpty());
  const QRect place = tilePlace(_area, _fullscreen, _dragOffset, _coveredRight);
  _tile->setFixedSize(place.size());
  _tile->move(place.topLeft());
  _tile->show();
  _tile->raise();
}
