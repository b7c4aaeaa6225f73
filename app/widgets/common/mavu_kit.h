// Small helpers the shared controls have in common.
#pragma once

#include <QtCore/QString>

class QAbstractButton;
class QKeyEvent;
class QWidget;

// Repaints `widget` whenever the design or the language changes.
void mavuRepaintOnThemeChange(QWidget* widget);

// The first user-perceived character of a text (an emoji with its modifiers,
// a letter with its combining marks), or an empty text.
QString mavuFirstGrapheme(const QString& text);

// Return and Enter press a focused button, as Space does; true when handled.
bool mavuClickOnEnter(QAbstractButton* button, QKeyEvent* event);
