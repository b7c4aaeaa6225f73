/*
 * Makes and styles small form pieces, announces messages, orders keyboard focus and runs two
 * transitions. The transitions share slideFade, which drives opacity and the top margin from one
 * animated value and restores the widget when it finishes. Focus order comes from a recursive walk
 * over layouts and child widgets that gathers a list, which is then linked pair by pair. Messages
 * pass through mavuAnnounce, which uses the accessible name as its memory of what was last said.
 */
#include "widgets/common/mavu_form_widgets.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_live_region.h"
#include "widgets/common/mavu_logo.h"

QWidget* mavuWordmark() {
  auto* mark = new QWidget;
  auto* row = new QHBoxLayout(mark);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new MavuLogo(38));
  auto* word = new QLabel(QStringLiteral("MAVU"));
  word->setObjectName(QStringLiteral("wordmark"));
  const auto style = [word] {
    QFont font = word->font();
    font.setPixelSize(28);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    word->setFont(font);
    word->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
  };
  style();
  // The label is the context of the subscription as well as its target, and the style runs once by
  // hand because the subscription covers later changes.
  mavuOnThemeChange(word, style);
  row->addWidget(word);
  return mark;
}

QPushButton* mavuTextButton(const QString& text) {
  auto* button = new QPushButton(text);
  button->setCursor(Qt::PointingHandCursor);
  // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
  // press it.
  button->setAutoDefault(false);
  mavuStyleTextButton(button);
  return button;
}

void mavuStyleTextButton(QPushButton* button) {
  button->setProperty("mavuRole", QStringLiteral("text"));
  // The colours are written into the sheet as plain values, so a new theme shows only once this is
  // called again.
  button->setStyleSheet(
      // A transparent border at rest, so the keyboard focus ring moves nothing.
      QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 8px; "
                     "background: transparent; color: %1; padding: 4px 6px; font-weight: 600; }"
                     "QPushButton:focus { border-color: %3; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(MavuColors::secondary().name(QColor::HexArgb),
               mavuWithOpacity(MavuColors::muted(), 0.6).name(QColor::HexArgb),
               MavuColors::primary().name(QColor::HexArgb)));
}

QLabel* mavuNamedPlainLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLabel* mavuMessageLabel() {
  auto* label = new QLabel;
  label->setWordWrap(true);
  label->hide();
  mavuStyleMessageLabel(label);
  return label;
}

void mavuStyleMessageLabel(QLabel* label) {
  label->setStyleSheet(
      QStringLiteral("color: %1;").arg(mavuTheme().scheme.error.name(QColor::HexArgb)));
}

void mavuShowMessage(QLabel* label, const QString& text) {
  label->setText(text);
  label->setVisible(!text.isEmpty());
  mavuAnnounce(label, text);
}

void mavuAnnounce(QWidget* region, const QString& text) {
  // The name holds the last text, so repeating it stays silent. Clearing the message resets the
  // name, and the same error is then announced again if it returns.
  if (region->accessibleName() == text) return;
  // The name is set before the alert is sent, so a screen reader that asks for it finds the new
  // text.
  region->setAccessibleName(text);
  if (text.isEmpty()) return;
  QAccessibleEvent event(region, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

namespace {

// Opacity and a vertical shift from `from` to `to` (0 hidden and `offset`
// pixels lower, 1 in place).
QVariantAnimation* slideFade(QWidget* widget, int durationMs, qreal offset, qreal from, qreal to) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(from);
  widget->setGraphicsEffect(effect);
  // The margins at the start are the resting place: each step is computed from them, not from the
  // previous step, so rounding does not add up.
  const QMargins base = widget->contentsMargins();
  auto* animation = new QVariantAnimation(widget);
  animation->setDuration(durationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(from);
  animation->setEndValue(to);
  QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                   [widget, effect, base, offset](const QVariant& value) {
                     const qreal t = value.toReal();
                     effect->setOpacity(t);
                     // The shift shrinks as opacity grows: with an offset of 12, t = 0.25 pushes
                     // the content 9 pixels down and t = 1 leaves it in place.
                     widget->setContentsMargins(base.left(), base.top() + qRound(offset * (1 - t)),
                                                base.right(), base.bottom());
                   });
  QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, base] {
    widget->setContentsMargins(base);
    // Removing the effect also deletes it. After a fall-out the widget would therefore draw at
    // full opacity again, so `done` has to hide or remove it if it is to stay gone.
    widget->setGraphicsEffect(nullptr);
  });
  return animation;
}

}  // namespace

namespace {

bool takesTab(QWidget* widget) {
  QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
  // StrongFocus and WheelFocus contain the tab bit and pass; ClickFocus and NoFocus do not.
  return (target->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void collect(QLayout* layout, QList<QWidget*>& out);

// Visibility is not checked, so hidden controls get their place in the chain too. A widget that
// takes Tab comes before its own children.
void collect(QWidget* widget, QList<QWidget*>& out) {
  if (takesTab(widget)) {
    // Qt 6.4 links a proxied widget's neighbours past its proxy: chain the
    // proxy itself.
    out << (widget->focusProxy() ? widget->focusProxy() : widget);
    // The proxy already stands for this widget; going into the children could list the proxy a
    // second time.
    if (widget->focusProxy()) return;
  }
  // The scrolled widget is not in a layout of the scroll area, so it is reached through widget().
  if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
    if (scroll->widget()) collect(scroll->widget(), out);
    return;
  }
  if (widget->layout()) {
    collect(widget->layout(), out);
  } else {
    // Children placed by hand (a field's edit) in creation order.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // A child that is a window of its own, such as a popup, is not part of this page's order.
      if (!child->isWindow()) collect(child, out);
    }
  }
}

void collect(QLayout* layout, QList<QWidget*>& out) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) {
      collect(widget, out);
    } else if (QLayout* inner = item->layout()) {
      collect(inner, out);
    }
  }
}

}  // namespace

void mavuTabInReadingOrder(QWidget* root) {
  QList<QWidget*> order;
  if (root->layout()) collect(root->layout(), order);
  // Each call links one neighbour to the next, so the pairs must run from first to last. With
  // fewer than two controls nothing is linked.
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void mavuFallOut(QWidget* widget, int durationMs, qreal offset, std::function<void()> done) {
  // Here `done` runs before this function returns, so the caller must be ready for it at once. An
  // invisible widget has nothing to fade.
  if (mavuReducedMotion() || !widget->isVisible()) {
    done();
    return;
  }
  QVariantAnimation* animation = slideFade(widget, durationMs, offset, 1.0, 0.0);
  animation->setObjectName(QStringLiteral("fallOut"));
  // Connected after slideFade's own handler, so `done` runs once the margins and the effect are
  // restored.
  QObject::connect(animation, &QVariantAnimation::finished, widget, std::move(done));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void mavuRiseIn(QWidget* widget, int durationMs, qreal offset) {
  if (mavuReducedMotion()) return;
  slideFade(widget, durationMs, offset, 0.0, 1.0)->start(QAbstractAnimation::DeleteWhenStopped);
}
