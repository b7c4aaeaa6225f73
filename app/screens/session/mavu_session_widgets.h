// Small pieces the session screens share: the wordmark, text buttons, the
// message line and the rise-in transition.
#pragma once

#include <QtCore/QString>

class QLabel;
class QPushButton;
class QWidget;

// MavuLogo of diameter 38 beside the word "MAVU".
QWidget* mavuWordmark();

// A flat button in the primary colour.
QPushButton* mavuTextButton(const QString& text = {});
void mavuStyleTextButton(QPushButton* button);

// The line for errors and notices, in the theme's error colour; hidden while
// empty. A new text is announced to screen readers.
QLabel* mavuMessageLabel();
void mavuStyleMessageLabel(QLabel* label);
void mavuShowMessage(QLabel* label, const QString& text);

// Fades `widget` in while it rises by `offset` pixels, along an ease-out-cubic
// curve; at once when the platform asks to reduce motion.
void mavuRiseIn(QWidget* widget, int durationMs, qreal offset);
