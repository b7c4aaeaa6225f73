/*
 * Builds the header card from a title row, a subtitle and an optional control, and paints its
 * background by hand. The title row's right margin follows a shared room object: its changed
 * signal leads to followAssistantRoom(), which reads the current value and stores it in the
 * layout. That margin is the only copy, and titleRoom() reads it back.
 */
#include "widgets/studio/mavu_studio_header.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_assistant_room.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/studio/studio_track_icon.h"

MavuStudioHeader::MavuStudioHeader(const QString& icon, const QString& title,
                                   const QString& subtitle, QWidget* bottom, QWidget* parent)
    : QFrame(parent), _title(new QLabel(title, this)), _titleRow(new QHBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  _titleRow->setSpacing(11);
  _titleRow->addWidget(new StudioTrackIcon(icon, StudioTrackIcon::Look::Heading, this));
  _title->setTextFormat(Qt::PlainText);
  _title->setWordWrap(true);
  QFont font = mavuTheme().text.titleLarge.font();
  font.setWeight(QFont::ExtraBold);
  _title->setFont(font);
  _title->setAccessibleName(title);
  // Assistive tools get the heading role as a description, since a label has none of its own.
  _title->setAccessibleDescription(QStringLiteral("heading"));
  _titleRow->addWidget(_title, 1);
  column->addLayout(_titleRow);
  column->addSpacing(10);
  auto* subtitleLabel = new QLabel(subtitle, this);
  subtitleLabel->setTextFormat(Qt::PlainText);
  subtitleLabel->setWordWrap(true);
  subtitleLabel->setFont(mavuTheme().text.bodyMedium.font());
  QPalette palette = subtitleLabel->palette();
  palette.setColor(QPalette::WindowText, mavuTheme().scheme.onSurfaceVariant);
  subtitleLabel->setPalette(palette);
  column->addWidget(subtitleLabel);
  if (bottom) {
    column->addSpacing(12);
    // The header takes ownership of the control here; with null, neither it nor the spacing above
    // it is added.
    bottom->setParent(this);
    column->addWidget(bottom);
  }
  mavuRepaintOnThemeChange(this);
  connect(&MavuAssistantRoom::instance(), &MavuAssistantRoom::changed, this,
          &MavuStudioHeader::followAssistantRoom);
  // The signal reports only later changes, so the present value is fetched once here.
  followAssistantRoom();
}

int MavuStudioHeader::titleRoom() const { return _titleRow->contentsMargins().right(); }

void MavuStudioHeader::followAssistantRoom() {
  _titleRow->setContentsMargins(0, 0, MavuAssistantRoom::instance().headerRoom(), 0);
}

void MavuStudioHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme scheme = mavuTheme().scheme;
  // The half-pixel inset keeps the 1-pixel outline whole: at width 100 the path runs from 0.5 to
  // 99.5 and the stroke covers 0 to 100.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(card, 20, 20);
  painter.fillPath(path, scheme.surfaceContainer);
  // A gradient is not mirrored by Qt, so its start corner is swapped by hand to stay on the
  // leading side.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QLinearGradient tint(rtl ? card.topRight() : card.topLeft(),
                       rtl ? card.bottomLeft() : card.bottomRight());
  tint.setColorAt(0, mavuWithAlpha(scheme.primary, 0.13));
  tint.setColorAt(1, Qt::transparent);
  painter.fillPath(path, tint);
  painter.setPen(QPen(mavuWithAlpha(scheme.primary, 0.20), 1));
  painter.drawPath(path);
}
