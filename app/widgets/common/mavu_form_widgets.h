// Small pieces forms share: the wordmark, text buttons, the message line and
// the rise-in and fall-out transitions.
#pragma once

#include <QtCore/QString>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// MavuLogo of diameter 38 beside the word "MAVU".
QWidget* mavuWordmark();

// A flat button in the primary colour.
QPushButton* mavuTextButton(const QString& text = {});
void mavuStyleTextButton(QPushButton* button);

// An empty label for texts from the server (never markup), named `name`.
QLabel* mavuNamedPlainLabel(QWidget* parent, const char* name);

// The line for errors and notices, in the theme's error colour; hidden while
// empty. A new text is announced to screen readers.
QLabel* mavuMessageLabel();
void mavuStyleMessageLabel(QLabel* label);
void mavuShowMessage(QLabel* label, const QString& text);

// Fades `widget` in while it rises by `offset` pixels, along an ease-out-cubic
// curve; at once when the platform asks to reduce motion.
void mavuRiseIn(QWidget* widget, int durationMs, qreal offset);
// Chains the keyboard focus of every control under `root` in reading order,
// the order of its layouts (top to bottom, in rows leading to trailing):
// controls made later (fields that appear with a step) still take their turn
// where they stand. A field with a focus proxy is chained as its proxy.
void mavuTabInReadingOrder(QWidget* root);

// The reverse: fades `widget` out while it sinks by `offset` pixels, then
// calls `done` (at once when the platform asks to reduce motion). The
// animation is named "fallOut" and belongs to the widget.
void mavuFallOut(QWidget* widget, int durationMs, qreal offset, std::function<void()> done);
