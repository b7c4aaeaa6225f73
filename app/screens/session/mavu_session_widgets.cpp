/*
 * Builds and styles the small widgets of the session screens. Colours are written into style
 * sheets as fixed values, so they do not follow a design change by themselves: the wordmark
 * restyles itself, while for text buttons and message labels the owner calls the mavuStyle
 * functions again. The rise-in animates opacity and the top margin together and puts the widget
 * back as it was.
 */
#include "screens/session/mavu_session_widgets.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_logo.h"

QWidget* mavuWordmark() {
  auto* mark = new QWidget;
  auto* row = new QHBoxLayout(mark);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new MavuLogo(38));
  auto* word = new QLabel(QStringLiteral("MAVU"));
  word->setObjectName(QStringLiteral("wordmark"));
  // Used for the first styling and again on each theme change. It starts from the label's present
  // font and sets absolute values, so repeated runs do not add up.
  const auto style = [word] {
    QFont font = word->font();
    font.setPixelSize(28);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    word->setFont(font);
    word->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
  };
  style();
  mavuOnThemeChange(word, style);
  row->addWidget(word);
  return mark;
}

QPushButton* mavuTextButton(const QString& text) {
  auto* button = new QPushButton(text);
  button->setCursor(Qt::PointingHandCursor);
  // Inside a dialog a push button is auto-default, and Enter could press it in place of the main
  // action.
  button->setAutoDefault(false);
  mavuStyleTextButton(button);
  return button;
}

void mavuStyleTextButton(QPushButton* button) {
  button->setProperty("mavuRole", QStringLiteral("text"));
  // HexArgb keeps the alpha channel; a plain name() would drop it and show the disabled text at
  // full strength instead of 0.6.
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                     "padding: 6px 8px; font-weight: 600; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(MavuColors::secondary().name(QColor::HexArgb),
               mavuWithOpacity(MavuColors::muted(), 0.6).name(QColor::HexArgb)));
}

QLabel* mavuMessageLabel() {
  auto* label = new QLabel;
  label->setWordWrap(true);
  // Hidden explicitly, so that showing the parent does not reveal an empty line.
  label->hide();
  mavuStyleMessageLabel(label);
  return label;
}

void mavuStyleMessageLabel(QLabel* label) {
  label->setStyleSheet(
      QStringLiteral("color: %1;").arg(mavuTheme().scheme.error.name(QColor::HexArgb)));
}

void mavuShowMessage(QLabel* label, const QString& text) {
  // Compared before setText() overwrites the old text. Showing the same message twice announces it
  // once, and clearing the line announces nothing.
  const bool changed = label->text() != text;
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
  if (changed && !text.isEmpty()) {
    // A live region: screen readers read the new message out.
    QAccessibleEvent event(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
}

// The value is already eased. With an offset of 12, half the duration gives t = 0.875, so the top
// margin is still qRound(12 * 0.125) = 2 pixels above its base value; at t = 1 it equals the base.
void mavuRiseIn(QWidget* widget, int durationMs, qreal offset) {
  if (mavuReducedMotion()) return;
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(0);
  widget->setGraphicsEffect(effect);
  const QMargins base = widget->contentsMargins();
  auto* animation = new QVariantAnimation(widget);
  animation->setDuration(durationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                   [widget, effect, base, offset](const QVariant& value) {
                     const qreal t = value.toReal();
                     effect->setOpacity(t);
                     widget->setContentsMargins(base.left(), base.top() + qRound(offset * (1 - t)),
                                                base.right(), base.bottom());
                   });
  // Removing the effect also deletes it, and the widget is again painted directly instead of
  // through an offscreen image.
  QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, base] {
    widget->setContentsMargins(base);
    widget->setGraphicsEffect(nullptr);
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}
