/*
 * Builds its widgets once in the constructor; after that `rebuild` only switches their visibility
 * and text at each change of the centre. The model listens to the same signal and reloads its own
 * rows, which the list draws through the delegate. User actions go to the centre: `refresh`
 * launches its refresh, `openRow` hands it the event of the chosen row. The centre's loading and
 * error state is read back in `rebuild`.
 */
#include "screens/notifications/mavu_system_notifications_screen.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/notifications/mavu_event_list_keys.h"
#include "screens/notifications/mavu_notification_texts.h"
#include "screens/notifications/mavu_system_message_delegate.h"
#include "screens/notifications/mavu_system_message_model.h"
#include "services/notifications/mavu_notifications.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_official_avatar.h"

namespace {

// The colour and the pixel ratio are baked into the pixmap, so the label does not follow a later
// theme change by itself. The ratio comes from `owner` because the label has no parent yet.
QLabel* iconLabel(const QString& name, qreal size, const QColor& color, QWidget* owner) {
  auto* label = new QLabel;
  label->setPixmap(
      mavuIcon(name, color).pixmap(QSize(qCeil(size), qCeil(size)), owner->devicePixelRatioF()));
  return label;
}

}  // namespace

MavuSystemNotificationsScreen::MavuSystemNotificationsScreen(MavuNotifications& centre,
                                                             std::function<void()> openServicePage,
                                                             std::function<QDateTime()> now,
                                                             QWidget* parent)
    : MavuTitledPage(QStringLiteral("Mavu"), new QWidget, parent), _centre(centre) {
  setObjectName(QStringLiteral("systemNotifications"));
  auto* title = new QWidget;
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(10);
  titleRow->addWidget(new MavuOfficialAvatar(38));
  titleRow->addWidget(new MavuAccountName(QStringLiteral("Mavu"), {QStringLiteral("verified")},
                                          mavuTheme().appBar.title, 15),
                      1);
  bar()->setTitleWidget(title);
  // An empty function means no page action, and `_servicePage` then stays null.
  if (openServicePage) {
    _servicePage = bar()->addAction(QStringLiteral("info_outline"),
                                    mavuNotificationText(QStringLiteral("Открыть страницу Mavu")));
    connect(_servicePage, &QAbstractButton::clicked, this, std::move(openServicePage));
  }
  _refresh = bar()->addAction(QStringLiteral("refresh"),
                              mavuNotificationText(QStringLiteral("Обновить уведомления")));
  connect(_refresh, &QAbstractButton::clicked, this, &MavuSystemNotificationsScreen::refresh);

  auto* column = new QVBoxLayout(content());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _progress = new QProgressBar;
  // Equal bounds of 0 turn the bar into a busy indicator, with no share of progress to show.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(2);
  column->addWidget(_progress);

  // Stands above the list and does not replace it, so messages already there can be read while the
  // error shows.
  _errorRow = new QWidget;
  auto* error = new QHBoxLayout(_errorRow);
  error->setContentsMargins(16, 6, 8, 6);
  error->addWidget(iconLabel(QStringLiteral("cloud_off"), 20, MavuColors::muted(), this));
  auto* errorText =
      new QLabel(mavuNotificationText(QStringLiteral("Не удалось обновить уведомления")));
  errorText->setTextFormat(Qt::PlainText);
  error->addWidget(errorText, 1);
  auto* retry = new MavuIconButton(QStringLiteral("refresh"),
                                   mavuNotificationText(QStringLiteral("Повторить")));
  connect(retry, &QAbstractButton::clicked, this, &MavuSystemNotificationsScreen::refresh);
  error->addWidget(retry);
  column->addWidget(_errorRow);

  // Must be created before this screen connects to `changed` below: slots run in the order of
  // connection, so the rows are already new when `rebuild` counts them.
  _model = new MavuSystemMessageModel(centre, std::move(now), this);
  _list = new QListView;
  _list->setModel(_model);
  // The view does not take ownership of a delegate, so the list is made its parent.
  _list->setItemDelegate(new MavuSystemMessageDelegate(_list));
  _list->setFrameShape(QFrame::NoFrame);
  // Bubbles differ in height and may be tall; scrolling by item would jump over whole messages.
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The text wraps to the row's width, so the rows have to be laid out again when the list is
  // resized.
  _list->setResizeMode(QListView::Adjust);
  _list->setAccessibleName(mavuNotificationText(QStringLiteral("Служебный диалог")));
  // Together with the transparent style below, this lets the background from `paintEvent` show
  // behind the bubbles.
  _list->viewport()->setAutoFillBackground(false);
  _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  mavuOpenRowsOnActivation(_list, [this](int row) { openRow(row); });
  mavuRefreshOnF5(this, [this] { refresh(); });
  column->addWidget(_list, 1);

  _empty = new QLabel;
  _empty->setTextFormat(Qt::PlainText);
  _empty->setAlignment(Qt::AlignCenter);
  // Has the same stretch as the list. `rebuild` shows exactly one of the two, and that one takes
  // the free height, keeping the footer at the bottom.
  column->addWidget(_empty, 1);

  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("systemFooter"));
  footer->setAttribute(Qt::WA_StyledBackground);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(12, 10, 12, 10);
  footerRow->addStretch(1);
  auto* lock = iconLabel(QStringLiteral("lock"), 16, MavuColors::muted(), this);
  footerRow->addWidget(lock);
  auto* footerText = new QLabel(mavuNotificationText(QStringLiteral("Служебный диалог")));
  footerText->setTextFormat(Qt::PlainText);
  footerRow->addWidget(footerText);
  footerRow->addStretch(1);
  column->addWidget(footer);

  // Style strings and pixmaps hold the colours they were made with, so they are made again here.
  // The screen's own background is read from the scheme at each paint and needs only `update`.
  mavuOnThemeChange(this, [this, footer, lock] {
    const MavuColorScheme& scheme = mavuTheme().scheme;
    footer->setStyleSheet(
        QStringLiteral("#systemFooter { background: %1; }").arg(scheme.surface.name()));
    lock->setPixmap(mavuIcon(QStringLiteral("lock"), MavuColors::muted())
                        .pixmap(QSize(16, 16), devicePixelRatioF()));
    _empty->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    update();
  });
  connect(&_centre, &MavuNotifications::changed, this, &MavuSystemNotificationsScreen::rebuild);
  // Sets the first state by hand, without waiting for the centre to report a change.
  rebuild();
  mavuTabInReadingOrder(this);
}

void MavuSystemNotificationsScreen::rebuild() {
  const bool loading = _centre.loading();
  _progress->setVisible(loading);
  _errorRow->setVisible(_centre.error().has_value());
  // The notice is for an empty list only: while rows exist, loading shows just as the thin bar on
  // top.
  const bool any = _model->rowCount() > 0;
  _list->setVisible(any);
  _empty->setVisible(!any);
  _empty->setText(loading ? mavuNotificationText(QStringLiteral("Загружаем уведомления…"))
                          : mavuNotificationText(QStringLiteral("Здесь будут уведомления Mavu")));
  // As in a chat: a new message brings the newest into view.
  if (_model->rowCount() != _shownRows) {
    // The count starts at -1, so the first call scrolls even with 0 rows. Later, going from 5 to 6
    // rows scrolls, while a change that keeps 5 asks for no scroll and does not pull the reader
    // down.
    _shownRows = _model->rowCount();
    _list->scrollToBottom();
  }
}

// The bar's button, the retry button and F5 all end here.
void MavuSystemNotificationsScreen::refresh() {
  mavuLaunch(this, _centre.refresh(), "Service dialog refresh");
}

void MavuSystemNotificationsScreen::openRow(int row) {
  // `row` goes on to `QList::at`, which must not get an index outside the list.
  if (row < 0 || row >= _model->rowCount()) return;
  _centre.openEvent(_model->row(row).event);
}

void MavuSystemNotificationsScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), mavuTheme().scheme.surfaceContainerLow);
}
