/*
 * Styles a push button once, in its constructor; icon and label share the palette's dark
 * background colour, so both stand out from the coloured fill.
 */
#include "screens/tour/mavu_care_button.h"

#include "screens/tour/mavu_pet_colors.h"
#include "widgets/common/mavu_icons.h"

MavuCareButton::MavuCareButton(const QString& label, const QString& icon, const QColor& color,
                               QWidget* parent)
    : QPushButton(label, parent) {
  setIcon(mavuIcon(icon, mavu::pet::background()));
  setIconSize(QSize(19, 19));
  setMinimumHeight(48);
  setCursor(Qt::PointingHandCursor);
  // name() yields #rrggbb, so an alpha in the passed colour is dropped here.
  setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                               "border-radius: 14px; padding: 0 16px; font-weight: 700; } "
                               "QPushButton:focus { border: 2px solid %3; outline: none; }")
                    .arg(color.name(), mavu::pet::background().name(), mavu::pet::text().name()));
}
