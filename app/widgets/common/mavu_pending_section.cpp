/*
 * Centres an icon, a title and a notice in a column and fills them in restyle(). The label and
 * icon name are kept as they were given, so every theme change can rebuild texts, fonts, colours
 * and picture from them.
 */
#include "widgets/common/mavu_pending_section.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_common_texts.h"
#include "widgets/common/mavu_icons.h"

MavuPendingSection::MavuPendingSection(QString label, QString icon, QWidget* parent)
    : QWidget(parent),
      _label(std::move(label)),
      _icon(std::move(icon)),
      _picture(new QLabel(this)),
      _title(new QLabel(this)),
      _line(new QLabel(this)) {
  setObjectName(QStringLiteral("pendingSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(10);
  // This stretch and the one after the notice share the spare height, which centres the block.
  column->addStretch(1);
  column->addWidget(_picture, 0, Qt::AlignHCenter);
  column->addWidget(_title);
  column->addWidget(_line);
  column->addStretch(1);
  _picture->setFixedSize(48, 48);
  for (QLabel* text : {_title, _line}) {
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // Plain text keeps a label with markup characters from being read as rich text.
    text->setTextFormat(Qt::PlainText);
  }
  _line->setObjectName(QStringLiteral("pendingNotice"));
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
}

QString MavuPendingSection::notice() const {
  // The sentence is looked up with its %1 still in place and the label is put in afterwards, so
  // one entry serves every section.
  return mavuCommonText(QStringLiteral("Раздела «%1» пока нет в этой сборке."))
      .arg(mavuNavigationText(_label));
}

void MavuPendingSection::restyle() {
  // The colour is part of the pixmap, so it is made anew on each restyle. At a pixel ratio of 2
  // the 48 square is asked for at 96 device pixels.
  _picture->setPixmap(
      mavuIcon(_icon, MavuColors::secondary()).pixmap(QSize(48, 48), devicePixelRatioF()));
  QFont title = mavuTheme().text.titleMedium.font();
  title.setWeight(QFont::Bold);
  _title->setFont(title);
  _title->setText(mavuNavigationText(_label));
  _line->setFont(mavuTheme().text.bodyMedium.font());
  _line->setText(notice());
  for (QLabel* text : {_title, _line}) {
    QPalette palette = text->palette();
    // QLabel draws its text in the WindowText colour; changing a copy of the palette leaves the
    // other roles alone.
    palette.setColor(QPalette::WindowText,
                     text == _title ? MavuColors::text() : MavuColors::muted());
    text->setPalette(palette);
  }
  setAccessibleName(notice());
}
