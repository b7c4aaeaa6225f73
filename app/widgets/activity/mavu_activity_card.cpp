/*
 * Builds a row widget from an optional activity status and an optional tap action, or hands the
 * whole area to a MavuMusicStatusCard when the status is a broadcast. The constructor makes that
 * choice once and fills in the names that the getters return. In broadcast mode _music is set, and
 * painting, taps and key actions here stand back for that child. Otherwise the card paints its own
 * background and focus ring and runs _tap itself.
 */
#include "widgets/activity/mavu_activity_card.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_label.h"
#include "widgets/activity/mavu_activity_presentation.h"
#include "widgets/common/mavu_icons.h"

namespace {

// A Material icon as a fixed square label.
class IconSquare : public QWidget {
 public:
  IconSquare(QString icon, qreal iconSize, qreal side, qreal radius, bool filled)
      : _icon(std::move(icon)), _iconSize(iconSize), _radius(radius), _filled(filled) {
    // Rounded up so that a fractional side does not cut the icon; the layout cannot stretch or
    // shrink the square.
    setFixedSize(qCeil(side), qCeil(side));
    // Clicks pass through to the card, whose mouseReleaseEvent runs the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MavuColorScheme& scheme = mavuTheme().scheme;
    QColor ink = MavuColors::primary();
    if (_filled) {
      // Fill and ink switch together: a scheme without a container colour uses primary with
      // onPrimary, so the icon keeps the ink meant for its background.
      const bool container = scheme.primaryContainer.isValid();
      painter.setPen(Qt::NoPen);
      painter.setBrush(container ? scheme.primaryContainer : scheme.primary);
      painter.drawRoundedRect(rect(), _radius, _radius);
      ink = container ? scheme.onPrimaryContainer : scheme.onPrimary;
    }
    // The icon is centred: a 19-pixel icon in a 34-pixel square starts 7.5 pixels from each edge.
    const QPointF centre = QRectF(rect()).center();
    mavuPaintIcon(
        painter,
        QRectF(centre.x() - _iconSize / 2, centre.y() - _iconSize / 2, _iconSize, _iconSize), _icon,
        ink);
  }

 private:
  QString _icon;
  qreal _iconSize;
  qreal _radius;
  bool _filled;
};

// Plain text format keeps Qt from guessing that a text with tags is rich text.
QLabel* wrappedPlainLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

MavuActivityCard::MavuActivityCard(std::optional<MavuActivityStatus> status,
                                   std::function<void()> tap, MavuMusicStatusCard::Listen listen,
                                   QWidget* parent)
    : QWidget(parent), _status(std::move(status)), _tap(std::move(tap)) {
  setObjectName(QStringLiteral("activityCard"));
  if (listening()) {
    // The listening-now card is the whole card, with its own focus and taps.
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    _music = new MavuMusicStatusCard(*_status, std::move(listen), _tap, true);
    whole->addWidget(_music);
    // Focus given to this widget goes on to the child, which handles the keys.
    setFocusProxy(_music);
    setAccessibleName(_music->accessibleName());
    // The rest is for the ordinary card only, so the icon and mark names stay empty for a
    // broadcast.
    return;
  }
  if (_tap) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(0);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);

  _leading = _status ? mavuActivityIcon(*_status) : QStringLiteral("add_reaction_outlined");
  row->addWidget(new IconSquare(_leading, 19, 34, 9, true));
  row->addSpacing(10);
  if (!_status) {
    auto* set = wrappedPlainLabel(mavuActivityText(QStringLiteral("Установить статус")));
    set->setFont(mavuTheme().text.labelLarge.font());
    column->addWidget(set);
    setAccessibleName(set->text());
  } else {
    auto* small = wrappedPlainLabel(mavuActivityText(QStringLiteral("Статус занятия")));
    small->setFont(mavuTheme().text.labelSmall.font());
    small->setObjectName(QStringLiteral("activityHeading"));
    column->addWidget(small);
    column->addSpacing(2);
    // Aligned, the label keeps its own width without capping the column's:
    // else the heading above wraps at the label's width.
    column->addWidget(new MavuActivityLabel(*_status, 13, false, 2), 0, Qt::AlignLeft);
    setAccessibleName(small->text() + QStringLiteral(": ") + mavuActivityLabelText(*_status));
  }
  if (_tap) {
    _mark = _status ? QStringLiteral("edit") : QStringLiteral("add");
    _markName = mavuActivityText(_status ? QStringLiteral("Изменить статус")
                                         : QStringLiteral("Установить статус"));
  }
  // The stretch gives the text column all spare width, which pushes the mark to the far edge.
  row->addLayout(column, 1);
  if (!_mark.isEmpty()) {
    row->addSpacing(8);
    auto* mark = new IconSquare(_mark, 18, 18, 0, false);
    mark->setAccessibleName(_markName);
    row->addWidget(mark);
  }
  mavuOnThemeChange(this, [this] {
    for (QLabel* heading : findChildren<QLabel*>(QStringLiteral("activityHeading")))
      heading->setStyleSheet(
          QStringLiteral("color: %1;").arg(mavuTheme().scheme.onSurfaceVariant.name()));
    update();
  });
}

void MavuActivityCard::paintEvent(QPaintEvent*) {
  // The child covers the card and paints its own background and focus ring.
  if (_music) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme& scheme = mavuTheme().scheme;
  const QColor base = scheme.surfaceContainer;
  const QColor tint = MavuColors::primary();
  constexpr qreal kTint = 0.045;
  // Mixes 95.5 % of the surface with 4.5 % of the primary colour, channel by channel: a surface
  // channel of 1.0 with a primary channel of 0 gives 0.955.
  const QColor fill = QColor::fromRgbF(base.redF() * (1 - kTint) + tint.redF() * kTint,
                                       base.greenF() * (1 - kTint) + tint.greenF() * kTint,
                                       base.blueF() * (1 - kTint) + tint.blueF() * kTint);
  painter.setPen(QPen(scheme.outline, 1));
  painter.setBrush(fill);
  // The half-pixel inset keeps the 1-pixel outline wholly inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 13, 13);
  }
}

void MavuActivityCard::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // QWidget's handler ignores the event, so a release on the music card travels up to this one as
  // well. Without the _music check one click would run the tap twice.
  if (!_music && _tap && rect().contains(event->position().toPoint())) _tap();
}

void MavuActivityCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Space) {
    if (!_music && _tap) _tap();
    return;
  }
  QWidget::keyPressEvent(event);
}
