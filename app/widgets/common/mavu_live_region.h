// Texts that screen readers read out when they change.
#pragma once

class QString;
class QWidget;

// A live region: the region's accessible name becomes `text`, and screen
// readers read it out when it differs from what they had.
void mavuAnnounce(QWidget* region, const QString& text);
