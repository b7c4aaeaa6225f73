/*
 * Builds the card's widgets once and keeps everything that depends on the theme in one restyling
 * step, run at construction and again after a theme change. The owner supplies the failure's text,
 * and a click on the button is only passed on as a signal, so what is loaded again is the owner's
 * decision.
 */
#include "screens/feed/mavu_feed_error.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/feed/mavu_feed_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icons.h"

MavuFeedError::MavuFeedError(QWidget* parent)
    : QFrame(parent),
      _icon(new QLabel(this)),
      _title(new QLabel(this)),
      _message(new QLabel(this)) {
  setObjectName(QStringLiteral("feedError"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  _icon->setObjectName(QStringLiteral("feedErrorIcon"));
  column->addWidget(_icon, 0, Qt::AlignHCenter);
  for (QLabel* label : {_title, _message}) {
    // The failure's text is the server's: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
  }
  _title->setObjectName(QStringLiteral("feedErrorTitle"));
  _title->setText(mavuFeedText("Не удалось загрузить публикации"));
  _message->setObjectName(QStringLiteral("feedErrorText"));
  _retry = new MavuButton(mavuFeedText("Повторить"), MavuButton::Kind::Outlined, this);
  _retry->setObjectName(QStringLiteral("feedRetry"));
  connect(_retry, &QPushButton::clicked, this, &MavuFeedError::retry);
  column->addWidget(_retry, 0, Qt::AlignHCenter);
  mavuOnThemeChange(this, [this] { restyle(); });
  // Runs last, since it styles the labels and sets the button's icon: all of them must exist by
  // now.
  restyle();
}

void MavuFeedError::setMessage(const QString& message) { _message->setText(message); }

void MavuFeedError::restyle() {
  // The selector carries the object name because QLabel is a QFrame too: a plain QFrame rule would
  // draw the card's background and border around each label as well. It must match the name set in
  // the constructor.
  setStyleSheet(QStringLiteral("QFrame#feedError { background: %1; border: 1px solid %2; "
                               "border-radius: 18px; }")
                    .arg(MavuColors::card().name(), MavuColors::outline().name()));
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 700;")
                            .arg(MavuColors::text().name()));
  _message->setStyleSheet(
      QStringLiteral("color: %1; font-size: 13px;").arg(MavuColors::muted().name()));
  _icon->setPixmap(mavuIcon(QStringLiteral("cloud_off"), MavuColors::muted()).pixmap(36, 36));
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()));
}
