/*
 * Paints a tab bar whose selection mark slides from the old tab to the new one. A change of the
 * current tab reaches follow(), which notes where the move starts and ends and runs two
 * animations: `_progress` drives the mark's place and the colours, `_grow` the icon size. Their
 * ticks just store a value and ask for a repaint, and paintEvent() derives the whole picture from
 * the two values. The classic design draws icons over labels in a rounded box with a gradient
 * pill; otherwise there are labels alone, with a tint, an underline or no mark.
 */
#include "screens/profile/profile_tab_bar.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "screens/profile/mavu_profile_widgets.h"
#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

namespace {

bool brisola() { return MavuAppearance::instance().designValue() == MavuDesign::Brisola; }

// The gradient's far end: an opaque violet.
const QColor kViolet(113, 66, 218);

QRectF lerp(const QRectF& a, const QRectF& b, qreal t) {
  return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
          a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t};
}

// `t` must stay within 0 to 1, since fromRgbF() takes no channel outside that range. It comes from
// `_progress`, whose OutCubic curve does not overshoot; `_grow` would not do here.
QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(
      a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
      a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

ProfileTabBar::ProfileTabBar(QString accessibleName, QWidget* parent)
    : MavuTabs(std::move(accessibleName), parent),
      _move(new QVariantAnimation(this)),
      _iconGrow(new QVariantAnimation(this)) {
  // A narrow bar shrinks its tabs and cuts their labels rather than scroll.
  setUsesScrollButtons(false);
  _move->setDuration(180);
  _move->setEasingCurve(QEasingCurve::OutCubic);
  _move->setStartValue(0.0);
  _move->setEndValue(1.0);
  connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _progress = value.toReal();
    update();
  });
  _iconGrow->setDuration(190);
  // OutBack runs a little past its end value, so the new icon swells slightly beyond its final
  // size and settles back.
  _iconGrow->setEasingCurve(QEasingCurve::OutBack);
  _iconGrow->setStartValue(0.0);
  _iconGrow->setEndValue(1.0);
  connect(_iconGrow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _grow = value.toReal();
    update();
  });
  connect(this, &QTabBar::currentChanged, this, &ProfileTabBar::followSelection);
  // Another design measures the tabs anew.
  connect(&MavuAppearance::instance(), &MavuAppearance::changed, this, [this] {
    updateGeometry();
    update();
  });
}

// `index` is the number stored in the tab's data, not its position in the bar, so a tab keeps its
// icon when others are absent. A number outside 0 to 4 gives an empty name.
QString ProfileTabBar::iconOf(int index) {
  static const char* const icons[] = {"grid_view", "photo_library", "personal_video", "person",
                                      "manage_accounts"};
  return index >= 0 && index < 5 ? QString::fromLatin1(icons[index]) : QString();
}

bool ProfileTabBar::moving() const {
  return _move->state() == QAbstractAnimation::Running ||
         _iconGrow->state() == QAbstractAnimation::Running;
}

void ProfileTabBar::followSelection() {
  // `_to` is the tab already being shown or approached; a repeated signal for it must not restart
  // the slide.
  if (currentIndex() != _to) follow(currentIndex());
}

void ProfileTabBar::follow(int index) {
  // The old target becomes the start. If a move from 0 to 2 is interrupted by a choice of 1, the
  // new slide begins at tab 2, not where the mark was at that moment.
  _from = _to;
  _to = index;
  // Both stop before the values are set; a tick of a move still running would overwrite the
  // settled state below.
  _move->stop();
  _iconGrow->stop();
  // The first selection, a hidden bar and reduced motion show it at once.
  if (_from < 0 || _from == _to || !isVisible() || mavuReducedMotion()) {
    _progress = 1;
    _grow = 1;
    update();
    return;
  }
  _progress = 0;
  _grow = 0;
  _move->start();
  _iconGrow->start();
}

QSize ProfileTabBar::tabSizeHint(int index) const {
  if (mavuProfileClassicDesign()) {
    // Scaled down to fit: the label never asks for more than the bar has.
    return {56, 54};
  }
  QFont font = this->font();
  font.setPixelSize(12);
  // Measured in bold, the selected weight, so a tab keeps its width when it is selected. The 24
  // covers the 8 pixels paintEvent() leaves on either side of the label plus 8 spare: a label 40.3
  // wide gives 65.
  font.setWeight(QFont::Bold);
  return {qCeil(QFontMetricsF(font).horizontalAdvance(tabText(index)) + 24), 46};
}

QSize ProfileTabBar::minimumTabSizeHint(int index) const {
  // A small minimum lets the tabs be squeezed in a narrow bar, which has no scroll buttons to fall
  // back on.
  return {32, tabSizeHint(index).height()};
}

QRectF ProfileTabBar::selectionRect() const {
  const int current = currentIndex();
  if (current < 0) return {};
  const QRectF to = tabRect(current);
  // `_from` may name a tab that has since been removed; the mark then goes straight to its target.
  if (_progress >= 1 || _from < 0 || _from >= count()) return to;
  // Halfway between tabs starting at 0 and 56 the mark starts at 28.
  return lerp(tabRect(_from), to, _progress);
}

void ProfileTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool isClassic = mavuProfileClassicDesign();
  const QColor accent = MavuColors::secondary();
  const QColor muted = MavuColors::muted();
  const QRectF selection = selectionRect();
  if (isClassic) {
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 19, 19);
    painter.fillPath(box, mavuWithOpacity(MavuColors::card2(), 0.75));
    painter.setPen(QPen(MavuColors::outline(), 1));
    painter.drawPath(box);
    // The rectangle is null when no tab is current, and then no mark is drawn.
    if (!selection.isNull()) {
      const QRectF pill = selection.adjusted(4, 4, -4, -4);
      // A soft shadow of the primary colour under the selected tab.
      for (int i = 3; i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        // The widest ring comes first and is the faintest: opacity 0.07, then 0.14 and 0.21, so
        // the shadow deepens towards the pill. The 2 in the next line moves it down.
        painter.setBrush(mavuWithOpacity(MavuColors::primary(), 0.07 * (4 - i)));
        painter.drawRoundedRect(pill.adjusted(-i, -i + 2, i, i + 2), 15 + i, 15 + i);
      }
      QLinearGradient gradient(pill.topLeft(), pill.bottomRight());
      gradient.setColorAt(0, MavuColors::primary());
      gradient.setColorAt(1, kViolet);
      painter.setBrush(gradient);
      painter.drawRoundedRect(pill, 15, 15);
    }
  } else if (!selection.isNull()) {
    painter.setPen(Qt::NoPen);
    if (mavuSocialProfileLayout()) {
      painter.setBrush(mavuWithOpacity(MavuColors::primary(), 0.12));
      painter.drawRoundedRect(selection.adjusted(3, 4, -3, -4), 10, 10);
    } else if (brisola()) {
      painter.setBrush(MavuColors::primary());
      painter.drawRoundedRect(
          QRectF(selection.left() + 10, height() - 3, selection.width() - 20, 3), 1.5, 1.5);
    }
  }
  for (int i = 0; i < count(); ++i) {
    const QRectF tab = tabRect(i);
    const bool selected = i == currentIndex();
    // How far a tab has come into (or gone out of) the selected look.
    const qreal look = selected ? _progress : (i == _from && _progress < 1 ? 1 - _progress : 0);
    QFont font = this->font();
    if (isClassic) {
      // With `_progress` at 0.3 the new tab's colour is 30 % of the way to white, the tab it came
      // from still 70 %, and the others are plain muted.
      const QColor colour = mix(muted, Qt::white, look);
      // The selected icon grows from 1 to 1.1 times its size while the one before shrinks from 1.1
      // to 1, so 17 pixels become 18.7.
      const qreal grown = selected ? 1 + 0.1 * _grow : (i == _from ? 1.1 - 0.1 * _grow : 1.0);
      const qreal glyph = 17 * (look > 0 ? grown : 1.0);
      const QPointF centre(tab.center().x(), tab.top() + 19);
      mavuPaintIcon(painter, QRectF(centre.x() - glyph / 2, centre.y() - glyph / 2, glyph, glyph),
                    iconOf(int(tabData(i).toInt())), colour);
      font.setPixelSize(10);
      font.setWeight(selected ? QFont::Bold : QFont::Medium);
      // Scaled down until the label fits its tab.
      const qreal room = tab.width() - 6;
      qreal advance = QFontMetricsF(font).horizontalAdvance(tabText(i));
      // The size goes down from 10 to 7 pixels at the lowest; a label that is still too wide is
      // cut with an ellipsis when drawn.
      while (advance > room && font.pixelSize() > 7) {
        font.setPixelSize(font.pixelSize() - 1);
        advance = QFontMetricsF(font).horizontalAdvance(tabText(i));
      }
      painter.setFont(font);
      painter.setPen(colour);
      painter.drawText(QRectF(tab.left() + 3, tab.top() + 30, tab.width() - 6, 18),
                       Qt::AlignCenter | Qt::TextSingleLine,
                       QFontMetricsF(font).elidedText(tabText(i), Qt::ElideRight, room));
    } else {
      font.setPixelSize(12);
      font.setWeight(selected ? QFont::Bold : QFont::Medium);
      painter.setFont(font);
      painter.setPen(mix(muted, accent, look));
      // Labels here keep their 12 pixels and are just cut to this inset width.
      const QRectF text = tab.adjusted(8, 0, -8, 0);
      painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                       QFontMetricsF(font).elidedText(tabText(i), Qt::ElideRight, text.width()));
    }
    if (selected && hasFocus()) {
      // The focus ring is white in the classic design, where it lies on the gradient pill and the
      // primary colour would hardly show.
      painter.setPen(QPen(isClassic ? QColor(Qt::white) : MavuColors::primary(), 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(tab.adjusted(6, 6, -6, -6), 10, 10);
    }
  }
}
