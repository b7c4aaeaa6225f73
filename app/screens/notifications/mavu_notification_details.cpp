/*
 * Builds a scrollable page for one event in its constructor; after that only the theme-dependent
 * parts change. The event supplies the title, body and time, and the presence of the
 * `openInvitation` action selects both the icon and the extra button. The contents sit in a column
 * of limited width inside a holder that fills the scroll area. A local `restyle` function draws
 * the icon and colours the time, once at the start and again on theme changes.
 */
#include "screens/notifications/mavu_notification_details.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/notifications/mavu_notification_texts.h"
#include "services/feed/mavu_friendly_time.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr int kMaxWidth = 620;
constexpr int kIconSize = 40;

QLabel* centred(const QString& text) {
  auto* label = new QLabel(text);
  // Server texts are shown as they are, never as markup.
  label->setTextFormat(Qt::PlainText);
  // Long texts wrap within the column, so the page needs to scroll only downwards for ordinary
  // text.
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

MavuNotificationDetails::MavuNotificationDetails(MavuNotificationEvent event, Action openInvitation,
                                                 std::function<QDateTime()> now, QWidget* parent)
    : MavuTitledPage(mavuNotificationText(QStringLiteral("Уведомление")), new QScrollArea, parent),
      _event(std::move(event)),
      _openInvitation(std::move(openInvitation)) {
  setObjectName(QStringLiteral("notificationDetails"));
  // The cast relies on the base class having been given a QScrollArea as its content in the
  // initialiser list above; changing that widget means changing this line.
  auto* scroll = static_cast<QScrollArea*>(content());
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  body->setMaximumWidth(kMaxWidth);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 32, 24, 24);
  column->setSpacing(12);

  _iconName = _openInvitation ? QStringLiteral("group") : QStringLiteral("notifications_none");
  auto* icon = new QLabel;
  icon->setAlignment(Qt::AlignHCenter);
  icon->setAccessibleName(QString());
  column->addWidget(icon);

  _title = centred(_event.title());
  _title->setFont(mavuTheme().text.titleLarge.font());
  _body = centred(_event.body());
  const QString created = _event.createdAt();
  // An event without a creation time skips the formatter and leaves the label empty.
  _time = centred(created.isEmpty() ? QString() : feedFriendlyTime(created, now()));
  _time->setVisible(!_time->text().isEmpty());
  column->addWidget(_title);
  column->addWidget(_body);
  column->addWidget(_time);

  if (_openInvitation) {
    auto* button = new MavuButton(mavuNotificationText(QStringLiteral("Открыть приглашение")),
                                  MavuButton::Kind::Filled);
    _invitation = button;
    // The action receives this page as its argument and runs as a coroutine, hence the launch
    // helper instead of a direct call.
    connect(button, &QPushButton::clicked, this,
            [this] { mavuLaunch(this, _openInvitation(this), "Open room invitation"); });
    column->addSpacing(8);
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);

  // The scroll area stretches its widget to the full width, so the limited body needs a parent to
  // be centred in. With 1000 pixels available, the 620 pixel body gets 190 on each side. The top
  // alignment keeps a short page from being centred vertically.
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(body, 0, Qt::AlignTop);
  scroll->setWidget(holder);

  const auto restyle = [this, icon] {
    const qreal ratio = devicePixelRatioF();
    // A pixmap has its colour and resolution baked in, so a theme change needs a new one. The
    // device ratio keeps the 40 pixel icon sharp on dense screens.
    icon->setPixmap(
        mavuIcon(_iconName, MavuColors::secondary()).pixmap(QSize(kIconSize, kIconSize), ratio));
    _time->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  };
  // The theme only reports changes: the first look is drawn here.
  restyle();
  mavuOnThemeChange(this, restyle);
  mavuTabInReadingOrder(this);
}
