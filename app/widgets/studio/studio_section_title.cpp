/*
 * Puts an icon and a bold, wrapping title in one row, both replaceable later through set().
 */
#include "widgets/studio/studio_section_title.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include "theme/mavu_theme.h"
#include "widgets/studio/studio_track_icon.h"

StudioSectionTitle::StudioSectionTitle(QString icon, const QString& title, QWidget* parent)
    : QWidget(parent),
      _glyph(new StudioTrackIcon(std::move(icon), StudioTrackIcon::Look::Section, this)),
      _title(new QLabel(title, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 12, 0, 14);
  row->setSpacing(10);
  row->addWidget(_glyph);
  _title->setTextFormat(Qt::PlainText);
  _title->setWordWrap(true);
  QFont font = mavuTheme().text.titleMedium.font();
  font.setBold(true);
  _title->setFont(font);
  _title->setAccessibleName(title);
  // The stretch gives the title all the width beside the icon, which is what its wrapping works
  // within.
  row->addWidget(_title, 1);
}

void StudioSectionTitle::set(const QString& icon, const QString& title) {
  _glyph->setIconName(icon);
  _title->setText(title);
  // An accessible name set explicitly does not follow the label's text, so it is renewed with it.
  _title->setAccessibleName(title);
}

QString StudioSectionTitle::title() const { return _title->text(); }
