/*
 * Draws the row of story tiles and keeps it in step with the list given to setGroups. Each
 * StoryTile is a button that paints its ring, badge and name itself, with one blend value deciding
 * how the ring looks. setGroups reuses tiles by group key, so a tile already on screen can blend
 * its ring instead of being replaced, and a click on a group tile leaves the strip as groupOpened.
 * The text scale becomes one extra height shared by the tiles and the scroll area, which must be
 * applied again whenever tiles are added.
 */
#include "screens/feed/mavu_story_strip.h"

#include <QtCore/QHash>
#include <QtCore/QVariantAnimation>
#include <QtGui/QConicalGradient>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_feed_rules.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_text_scale.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

// The ring is centred in the tile, so 8 pixels stay free on either side of it: (72 - 56) / 2.
constexpr int kTileWidth = 72;
constexpr int kRing = 56;
constexpr int kRingMs = 230;

QConicalGradient storyGradient(const QPointF& centre) {
  // Warm orange through pink and violet back to orange.
  QConicalGradient gradient(centre, 90);
  gradient.setColorAt(0.0, QColor(0xFF, 0x8A, 0x00));
  gradient.setColorAt(0.35, QColor(0xFF, 0x2D, 0x87));
  gradient.setColorAt(0.7, QColor(0x8E, 0x3B, 0xF2));
  // The last stop repeats the first colour, so no seam shows at the top of the ring, where the
  // sweep both starts and ends.
  gradient.setColorAt(1.0, QColor(0xFF, 0x8A, 0x00));
  return gradient;
}

// One tile of the strip: a ring, a picture or a plus inside it, a badge and
// the name under it. A tile stays with its group across reloads, so that its
// ring can blend from the story gradient to the faint ring when it is seen.
class StoryTile : public QAbstractButton {
 public:
  StoryTile(bool own, QWidget* parent)
      : QAbstractButton(parent), _own(own), _ring(new QVariantAnimation(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _ring->setDuration(kRingMs);
    _ring->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_ring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      _mix = value.toReal();
      update();
    });
    if (!own) {
      _avatar = new MavuAvatar(QString(), QString(), 23, this);
      // The avatar lies over the button and would take the clicks itself, so it lets the mouse
      // through to the tile.
      _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
      // A 46-pixel avatar sits at x 13 and y 5, which leaves 5 pixels between it and the edge of
      // the 56-pixel ring box.
      _avatar->setGeometry((kTileWidth - 46) / 2, (kRing - 46) / 2, 46, 46);
    }
    setGrowth(0);
  }

  // Takes the group's current data and decides whether the ring jumps or blends to its new look.
  // It may be called at any time, also during a blend.
  void setGroup(const QString& name, const QString& picture, bool unseen, const QString& badge) {
    _name = name;
    _badge = badge;
    if (_avatar) {
      _avatar->setName(name);
      _avatar->setPictureLink(picture);
      setAccessibleName(
          (unseen ? mavuFeedText("Новая история ") : mavuFeedText("Просмотренная история ")) +
          name);
    } else {
      setAccessibleName(name);
    }
    const qreal target = (_own || unseen) ? 1 : 0;
    const bool running = _ring->state() == QAbstractAnimation::Running;
    // The value the ring is bound for: the end of a running blend, otherwise where it rests.
    // Comparing with this keeps a reload with unchanged data from restarting a blend that is
    // halfway.
    const qreal heading = running ? _ring->endValue().toReal() : _mix;
    // The first data, reduced motion and a hidden tile set the ring at once; there is no earlier
    // look to blend from, or nobody to see it.
    if (!_known || mavuReducedMotion() || !isVisible()) {
      _ring->stop();
      _mix = target;
    } else if (target != heading) {
      _ring->stop();
      // Starting from the present mix avoids a jump when the direction turns: a fade stopped at
      // 0.4 goes from 0.4 back to 1.
      _ring->setStartValue(_mix);
      _ring->setEndValue(target);
      _ring->start();
    }
    _known = true;
    update();
  }

  void setGrowth(int growth) {
    _growth = growth;
    // Without growth the tile is 72 by 82. The name's box starts at 60 and is 18 high, so 4 pixels
    // remain below it, and growth enlarges both equally.
    setFixedSize(kTileWidth, kRing + 26 + growth);
  }

  // 1 while the ring is the story gradient, 0 once it is the faint one.
  qreal ringMix() const { return _mix; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1.5 is half the widest gradient pen (2 + 1 = 3), so the stroke stays inside the
    // ring box.
    const QRectF ring((kTileWidth - kRing) / 2.0 + 1.5, 1.5, kRing - 3, kRing - 3);
    painter.setBrush(Qt::NoBrush);
    // During a blend both rings are drawn: at a mix of 0.5 the faint one has opacity 0.19 and the
    // gradient one is half opaque with a pen of 2.5.
    if (_mix < 1) {
      painter.setPen(QPen(mavuWithOpacity(MavuColors::muted(), 0.38 * (1 - _mix)), 2));
      painter.drawEllipse(ring);
    }
    if (_mix > 0) {
      if (!_own) {
        // The soft glow of an unseen group.
        painter.setPen(QPen(mavuWithOpacity(MavuColors::primary(), 0.18 * _mix), 5));
        painter.drawEllipse(ring.adjusted(0.5, 0.5, -0.5, -0.5));
      }
      // The gradient's stops are opaque, so the fade comes from the painter's opacity, which must
      // return to 1 before anything else is drawn.
      painter.setOpacity(_mix);
      painter.setPen(QPen(QBrush(storyGradient(ring.center())), 2 + _mix));
      painter.drawEllipse(ring);
      painter.setOpacity(1);
    }
    if (_own) {
      // The 53-pixel ring shrinks by 8 on each side to a 37-pixel disc, and again to a 21-pixel
      // icon.
      const QRectF plus = ring.adjusted(8, 8, -8, -8);
      painter.setPen(Qt::NoPen);
      painter.setBrush(MavuColors::primary());
      painter.drawEllipse(plus);
      mavuPaintIcon(painter, plus.adjusted(8, 8, -8, -8), QStringLiteral("add"), Qt::white);
    }
    if (!_badge.isEmpty()) {
      const QRectF dot =
          MavuRowMirror(*this).place(QRectF(ring.right() - 18, ring.bottom() - 18, 20, 20));
      painter.setPen(QPen(MavuColors::card(), 2));
      painter.setBrush(MavuColors::primary());
      painter.drawEllipse(dot);
      QFont font = this->font();
      font.setPixelSize(10);
      font.setBold(true);
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(dot, Qt::AlignCenter, _badge);
    }
    // The name follows the desktop's text size; the strip grew for it.
    QFont font = this->font();
    // A scale below 1 doesn't shrink the name: it stays at 11 pixels, while a scale of 1.5 gives
    // 16.5, rounded to 17.
    font.setPixelSize(std::max(1, qRound(11 * std::max<qreal>(1, mavuTextScale()))));
    painter.setFont(font);
    painter.setPen(MavuColors::text());
    const QRectF label(0, kRing + 4, kTileWidth, 18 + _growth);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetricsF(font).elidedText(_name, Qt::ElideRight, kTileWidth));
    if (hasFocus()) {
      painter.setPen(QPen(MavuColors::primary(), 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Enter is tried first; other keys, such as Space, keep the usual button behaviour.
    if (mavuClickOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
  }

 private:
  QString _name;
  QString _badge;
  bool _own;
  // False until the first setGroup, so that a new tile appears in its final state.
  bool _known = false;
  int _growth = 0;
  qreal _mix = 0;
  QVariantAnimation* _ring;
  MavuAvatar* _avatar = nullptr;
};

}  // namespace

MavuStoryStrip::MavuStoryStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("storyStrip"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  _heading = new QLabel(mavuFeedText("Истории"), this);
  _heading->setTextFormat(Qt::PlainText);
  column->addWidget(_heading);
  _scroll = new QScrollArea(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row fills the viewport while it is short and scrolls once its tiles need more width.
  _scroll->setWidgetResizable(true);
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _row = new QWidget(_scroll);
  _row->setObjectName(QStringLiteral("storyRow"));
  // The selector names the row alone, so the style doesn't spread to the tiles inside it.
  _row->setStyleSheet(QStringLiteral("QWidget#storyRow { background: transparent; }"));
  _rowLayout = new QHBoxLayout(_row);
  _rowLayout->setContentsMargins(0, 0, 0, 0);
  _rowLayout->setSpacing(6);
  auto* own = new StoryTile(true, _row);
  // Passing false for unseen doesn't matter here: an own tile always aims for the full gradient.
  own->setGroup(mavuFeedText("Ваша история"), QString(), false, QString());
  own->setObjectName(QStringLiteral("storyOwn"));
  _own = own;
  connect(own, &QAbstractButton::clicked, this, &MavuStoryStrip::createStory);
  _rowLayout->addWidget(own);
  _retry = mavuTextButton(mavuFeedText("Повторить загрузку"));
  _retry->setObjectName(QStringLiteral("storyRetry"));
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()));
  connect(_retry, &QPushButton::clicked, this, &MavuStoryStrip::retry);
  _rowLayout->addWidget(_retry);
  // The stretch stays last and holds the tiles at the start of the row; setGroups inserts group
  // tiles in front of it.
  _rowLayout->addStretch(1);
  _scroll->setWidget(_row);
  // Needs both the own tile and the scroll area, so it can't run earlier.
  applyTextScale();
  column->addWidget(_scroll);
  const auto restyle = [this] {
    _heading->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 800;")
                                .arg(MavuColors::text().name()));
  };
  restyle();
  mavuOnThemeChange(this, restyle);
}

// Replaces the shown groups. With tiles A and B and new groups B and C, B is kept and moved to the
// front, C is created and A is deleted. Keys must be unique, as tiles and clicks are matched by
// key alone.
void MavuStoryStrip::setGroups(QList<mavu::feed::StoryGroup> groups, bool failed) {
  _retry->setVisible(failed);
  _groups = std::move(groups);
  // Tiles are kept by group, so that a group's ring changes in place.
  QHash<QString, QWidget*> before;
  for (QWidget* tile : std::as_const(_tiles))
    before.insert(tile->property("group").toString(), tile);
  _tiles.clear();
  int at = _rowLayout->indexOf(_retry) + 1;
  for (const mavu::feed::StoryGroup& group : std::as_const(_groups)) {
    // Taking the tile out of the hash leaves there just the tiles whose group is gone.
    auto* tile = static_cast<StoryTile*>(before.take(group.key));
    if (!tile) {
      tile = new StoryTile(false, _row);
      tile->setObjectName(QStringLiteral("storyGroup"));
      tile->setProperty("group", group.key);
      // The group is looked up by key at click time, so a kept tile opens the data of the latest
      // load, not of the load that created it.
      connect(tile, &QAbstractButton::clicked, this, [this, key = group.key] {
        for (const mavu::feed::StoryGroup& g : std::as_const(_groups)) {
          if (g.key != key) continue;
          Q_EMIT groupOpened(g);
          return;
        }
      });
    }
    tile->setGroup(group.name, group.picture, group.unseen, group.badge());
    // Tiles not yet placed all stand at or after this position, so removing one doesn't shift
    // those already in order.
    _rowLayout->removeWidget(tile);
    _rowLayout->insertWidget(at++, tile);
    _tiles.append(tile);
  }
  // Deferred deletion lets a tile finish its own click if groupOpened leads back into setGroups.
  for (QWidget* gone : std::as_const(before)) gone->deleteLater();
  // New tiles start with a growth of 0 and get the current one here.
  applyTextScale();
}

void MavuStoryStrip::applyTextScale() {
  _growth = mavu::feed::storyStripGrowth(mavuTextScale());
  static_cast<StoryTile*>(_own)->setGrowth(_growth);
  for (QWidget* tile : std::as_const(_tiles)) static_cast<StoryTile*>(tile)->setGrowth(_growth);
  // This is 14 pixels more than a tile, which leaves room for the horizontal scroll bar; the
  // vertical one is off, so a lower height would cut the names.
  _scroll->setFixedHeight(kRing + 26 + 14 + _growth);
}

qreal MavuStoryStrip::ringMix(int index) const {
  // The index must be within groupTiles(). The cast holds because setGroups puts nothing but
  // StoryTile objects in the list.
  return static_cast<const StoryTile*>(_tiles.at(index))->ringMix();
}
