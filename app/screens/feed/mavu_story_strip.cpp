#include "screens/feed/mavu_story_strip.h"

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
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

namespace {

constexpr int kTileWidth = 72;
constexpr int kRing = 56;

QConicalGradient storyGradient(const QPointF& centre) {
  // Warm orange through pink and violet back to orange.
  QConicalGradient gradient(centre, 90);
  gradient.setColorAt(0.0, QColor(0xFF, 0x8A, 0x00));
  gradient.setColorAt(0.35, QColor(0xFF, 0x2D, 0x87));
  gradient.setColorAt(0.7, QColor(0x8E, 0x3B, 0xF2));
  gradient.setColorAt(1.0, QColor(0xFF, 0x8A, 0x00));
  return gradient;
}

// One tile of the strip: a ring, a picture or a plus inside it, a badge and
// the name under it.
class StoryTile : public QAbstractButton {
 public:
  StoryTile(QString name, QString picture, bool unseen, QString badge, bool own, QWidget* parent)
      : QAbstractButton(parent),
        _name(std::move(name)),
        _unseen(unseen),
        _badge(std::move(badge)),
        _own(own) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kTileWidth, kRing + 26);
    if (!own) {
      _avatar = new MavuAvatar(_name, picture, 23, this);
      _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
      _avatar->setGeometry((kTileWidth - 46) / 2, (kRing - 46) / 2, 46, 46);
      setAccessibleName(
          (unseen ? mavuFeedText("Новая история ") : mavuFeedText("Просмотренная история ")) +
          _name);
    } else {
      setAccessibleName(_name);
    }
  }

  bool unseen() const { return _unseen; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring((kTileWidth - kRing) / 2.0 + 1.5, 1.5, kRing - 3, kRing - 3);
    if (_own || _unseen) {
      painter.setPen(QPen(QBrush(storyGradient(ring.center())), 3));
    } else {
      painter.setPen(QPen(mavuWithOpacity(MavuColors::muted(), 0.38), 2));
    }
    painter.drawEllipse(ring);
    if (_own) {
      const QRectF plus = ring.adjusted(8, 8, -8, -8);
      painter.setPen(Qt::NoPen);
      painter.setBrush(MavuColors::primary());
      painter.drawEllipse(plus);
      mavuPaintIcon(painter, plus.adjusted(8, 8, -8, -8), QStringLiteral("add"), Qt::white);
    }
    if (!_badge.isEmpty()) {
      const QRectF dot(ring.right() - 18, ring.bottom() - 18, 20, 20);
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
    QFont font = this->font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(MavuColors::text());
    const QRectF label(0, kRing + 4, kTileWidth, 18);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetricsF(font).elidedText(_name, Qt::ElideRight, kTileWidth));
    if (hasFocus()) {
      painter.setPen(QPen(MavuColors::primary(), 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (mavuClickOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
  }

 private:
  QString _name;
  bool _unseen;
  QString _badge;
  bool _own;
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
  _scroll->setWidgetResizable(true);
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _row = new QWidget(_scroll);
  _row->setObjectName(QStringLiteral("storyRow"));
  _row->setStyleSheet(QStringLiteral("QWidget#storyRow { background: transparent; }"));
  _rowLayout = new QHBoxLayout(_row);
  _rowLayout->setContentsMargins(0, 0, 0, 0);
  _rowLayout->setSpacing(6);
  auto* own = new StoryTile(mavuFeedText("Ваша история"), QString(), false, QString(), true, _row);
  own->setObjectName(QStringLiteral("storyOwn"));
  _own = own;
  connect(own, &QAbstractButton::clicked, this, &MavuStoryStrip::createStory);
  _rowLayout->addWidget(own);
  _retry = mavuTextButton(mavuFeedText("Повторить загрузку"));
  _retry->setObjectName(QStringLiteral("storyRetry"));
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()));
  connect(_retry, &QPushButton::clicked, this, &MavuStoryStrip::retry);
  _rowLayout->addWidget(_retry);
  _rowLayout->addStretch(1);
  _scroll->setWidget(_row);
  _scroll->setFixedHeight(kRing + 26 + 14);
  column->addWidget(_scroll);
  const auto restyle = [this] {
    _heading->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 800;")
                                .arg(MavuColors::text().name()));
  };
  restyle();
  mavuOnThemeChange(this, restyle);
}

void MavuStoryStrip::setStories(const QList<QJsonObject>& stories, bool failed) {
  _retry->setVisible(failed);
  _groups = mavu::feed::storyGroups(stories);
  for (QWidget* tile : std::as_const(_tiles)) tile->deleteLater();
  _tiles.clear();
  int at = _rowLayout->indexOf(_retry) + 1;
  for (const mavu::feed::StoryGroup& group : std::as_const(_groups)) {
    const QJsonObject& first = group.stories.first();
    const QString name = mavu::feed::text(first.value(QLatin1String("name"))).trimmed();
    const QString picture = mavu::feed::text(first.value(QLatin1String("picture")));
    auto* tile = new StoryTile(name, picture, group.unseen, group.badge(), false, _row);
    tile->setObjectName(QStringLiteral("storyGroup"));
    connect(tile, &QAbstractButton::clicked, this, [this, group] { Q_EMIT groupOpened(group); });
    _rowLayout->insertWidget(at++, tile);
    _tiles.append(tile);
  }
}
