// Small pieces the friends tab's pages share.
#pragma once

class QLabel;
class QString;
class QVBoxLayout;
class QWidget;

// A label that shows its text as it stands (server texts are never markup).
QLabel* mavuPeopleLabel(const QString& text, const QString& objectName);
// Fills `page` with a frameless vertical scroll area and gives the column
// inside it. The area takes no Tab: it scrolls to the focused control.
QVBoxLayout* mavuPeopleScrollColumn(QWidget* page);
