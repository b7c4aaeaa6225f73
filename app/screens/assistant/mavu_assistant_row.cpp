/*
 * Paints and handles one row as a custom button: the title is the button's own text, the icon and
 * subtitle are kept beside it. Setters and hover changes store a value and ask for a repaint, and
 * `paintEvent()` derives the whole picture from that state. The layout is computed left to right,
 * and the row mirror then places it for the widget's direction.
 */
#include "screens/assistant/mavu_assistant_row.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr int kHeight = 64;
constexpr int kIcon = 22;

}  // namespace

MavuAssistantRow::MavuAssistantRow(QString icon, QString title, QString subtitle, QWidget* parent)
    : QAbstractButton(parent), _icon(std::move(icon)), _subtitle(std::move(subtitle)) {
  setText(title);
  setAccessibleName(title);
  setAccessibleDescription(_subtitle);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MavuAssistantRow::setIconName(const QString& icon) {
  _icon = icon;
  update();
}

void MavuAssistantRow::setMarked(bool marked) {
  if (marked == _marked) return;
  _marked = marked;
  update();
}

void MavuAssistantRow::setTrailingSpace(int pixels) {
  _trailing = pixels;
  update();
}

QSize MavuAssistantRow::sizeHint() const { return QSize(320, kHeight); }

void MavuAssistantRow::enterEvent(QEnterEvent* event) {
  _hover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void MavuAssistantRow::leaveEvent(QEvent* event) {
  _hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// The base button clicks on Space by itself; Return and the keypad's Enter are added here. A
// disabled row passes them on to the base class.
void MavuAssistantRow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void MavuAssistantRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by 2 pixels so that the focus ring's 2-pixel pen is not cut off at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  if (isDown() || _hover || hasFocus()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithOpacity(MavuColors::text(), isDown() ? 0.12 : 0.06));
    painter.drawRoundedRect(box, 12, 12);
  }
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.drawRoundedRect(box, 12, 12);
  }
  const qreal opacity = isEnabled() ? 1.0 : 0.5;
  // Set after the background and ring, so a disabled row fades only its icons and texts.
  painter.setOpacity(opacity);
  const QColor iconColor = _marked ? MavuColors::primary() : mavuTheme().icon;
  const MavuRowMirror mirror(*this);
  mirror.begin(painter);
  mavuPaintIcon(painter, mirror.place(QRectF(14, (height() - kIcon) / 2.0, kIcon, kIcon)), _icon,
                iconColor);
  // The right edge left for the title, moved inwards by the trailing space and then by the check
  // mark. At a width of 320 without trailing space it is 306; a mark takes 284 to 306 and leaves
  // 276. With the text starting at 50, 226 pixels remain.
  int right = width() - 14 - _trailing;
  if (_marked) {
    mavuPaintIcon(painter,
                  mirror.place(QRectF(right - kIcon, (height() - kIcon) / 2.0, kIcon, kIcon)),
                  QStringLiteral("check"), MavuColors::primary());
    right -= kIcon + 8;
  }
  const int left = 14 + kIcon + 14;
  QFont titleFont = font();
  titleFont.setPixelSize(15);
  titleFont.setBold(true);
  QFont subtitleFont = font();
  subtitleFont.setPixelSize(12);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics subtitleMetrics(subtitleFont);
  // A narrow row or a large trailing space can make the difference negative; the texts then get no
  // width.
  const int textWidth = std::max(0, right - left);
  // Centres the title, a 2-pixel gap and the subtitle as one block.
  const int top = (height() - titleMetrics.height() - subtitleMetrics.height() - 2) / 2;
  painter.setFont(titleFont);
  painter.setPen(MavuColors::text());
  mirror.drawText(painter, QRect(left, top, textWidth, titleMetrics.height()), Qt::AlignLeft,
                  titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
  painter.setFont(subtitleFont);
  painter.setPen(MavuColors::muted());
  mirror.drawText(painter,
                  QRect(left, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                  Qt::AlignLeft, subtitleMetrics.elidedText(_subtitle, Qt::ElideRight, textWidth));
}
