/*
 * Centres an icon, a message and a retry button in a column and passes a click on as the view's
 * own retry signal. What to load again is left to whoever connects to it. Icon, text colour and
 * font are set at the end of construction and again on a theme change.
 */
#include "widgets/common/mavu_error_view.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

ErrorView::ErrorView(QString message, QWidget* parent)
    : QWidget(parent),
      _icon(new QLabel(this)),
      _message(new QLabel(std::move(message), this)),
      _retry(new QPushButton(QStringLiteral("Повторить"), this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  // This stretch and the equal one at the end share the spare height, which keeps the group in the
  // middle.
  column->addStretch(1);
  column->addWidget(_icon, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  column->addWidget(_message);
  column->addSpacing(12);
  column->addWidget(_retry, 0, Qt::AlignHCenter);
  column->addStretch(1);
  _icon->setFixedSize(40, 40);
  _icon->setAccessibleName(QString());
  _message->setAlignment(Qt::AlignCenter);
  _message->setWordWrap(true);
  _message->setTextFormat(Qt::PlainText);
  _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _retry->setAccessibleName(QStringLiteral("Повторить"));
  connect(_retry, &QPushButton::clicked, this, &ErrorView::retry);
  setAccessibleName(_message->text());
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
}

void ErrorView::setMessage(const QString& message) {
  _message->setText(message);
  // The view is named by its message for screen readers, so the two have to change together.
  setAccessibleName(message);
}

QString ErrorView::message() const { return _message->text(); }

void ErrorView::restyle() {
  // The icon keeps 40 logical pixels but is rendered for the screen: a ratio of 2 gives 80 by 80
  // real ones.
  const qreal ratio = devicePixelRatioF();
  // The orange accent of the error icon is the same in every design.
  _icon->setPixmap(
      mavuIcon(QStringLiteral("error_outline"), QColor(0xFFFFAB40)).pixmap(QSize(40, 40), ratio));
  QPalette palette = _message->palette();
  palette.setColor(QPalette::WindowText, MavuColors::text());
  _message->setPalette(palette);
  _message->setFont(mavuTheme().text.bodyMedium.font());
}
