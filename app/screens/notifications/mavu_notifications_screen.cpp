/*
 * Shows the centre's inbox with its loading, empty and error states. The constructor builds the
 * widgets once; `rebuild` then sets their texts and visibility from the centre on each change,
 * while the list follows the same signal through its own model. User actions go back to the
 * centre: a row opens an event, and the retry button and F5 start a refresh. Reading everything is
 * a coroutine here, because its failures are shown on this page.
 */
#include "screens/notifications/mavu_notifications_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/notifications/mavu_event_list_keys.h"
#include "screens/notifications/mavu_notification_delegate.h"
#include "screens/notifications/mavu_notification_list_model.h"
#include "screens/notifications/mavu_notification_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/notifications/mavu_notifications.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

QLabel* plainLabel(const QString& text = {}) {
  auto* label = new QLabel(text);
  // Error texts also pass through these labels and must not be taken for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

MavuNotificationsScreen::MavuNotificationsScreen(MavuNotifications& centre, QString siteHost,
                                                 QWidget* parent)
    : MavuTitledPage(mavuNotificationText(QStringLiteral("Уведомления")), new QWidget, parent),
      _centre(centre) {
  _readAll = bar()->addAction(QStringLiteral("done_all"),
                              mavuNotificationText(QStringLiteral("Прочитать все")));
  connect(_readAll, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, readAll(), "Read all notifications"); });

  auto* column = new QVBoxLayout(content());
  column->setContentsMargins(12, 8, 12, 0);

  _errorPanel = new QWidget;
  // The name is the selector in the style sheet below, which limits the colours to this panel and
  // the labels in it. Renaming one without the other loses the styling.
  _errorPanel->setObjectName(QStringLiteral("notificationsError"));
  _errorPanel->setAttribute(Qt::WA_StyledBackground);
  const MavuColorScheme& scheme = mavuTheme().scheme;
  _errorPanel->setStyleSheet(
      QStringLiteral("#notificationsError { background: %1; border-radius: 14px; }"
                     " #notificationsError QLabel { color: %2; }")
          .arg(scheme.errorContainer.name(), scheme.onErrorContainer.name()));
  auto* panel = new QVBoxLayout(_errorPanel);
  _errorTitle = plainLabel();
  QFont bold = _errorTitle->font();
  bold.setBold(true);
  _errorTitle->setFont(bold);
  _errorText = plainLabel();
  _retry = new QPushButton(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()),
                           mavuNotificationText(QStringLiteral("Повторить загрузку")));
  connect(_retry, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, _centre.refresh(), "Notifications refresh"); });
  panel->addWidget(_errorTitle);
  panel->addWidget(_errorText);
  panel->addWidget(_retry, 0, Qt::AlignLeft);
  column->addWidget(_errorPanel);

  auto* heading = new QHBoxLayout;
  auto* title = plainLabel(mavuNotificationText(QStringLiteral("Ваша активность")));
  QFont big = title->font();
  big.setPixelSize(19);
  big.setWeight(QFont::ExtraBold);
  title->setFont(big);
  // Without wrapping the title takes its natural width, so the badge sits right beside it and the
  // stretch takes the rest.
  title->setWordWrap(false);
  _badge = new MavuBadge;
  heading->addWidget(title);
  heading->addWidget(_badge);
  heading->addStretch();
  column->addLayout(heading);

  _loading = plainLabel(mavuNotificationText(QStringLiteral("Загружаем уведомления…")));
  _empty = plainLabel(mavuNotificationText(QStringLiteral("Здесь появятся новые события")));
  for (QLabel* notice : {_loading, _empty}) {
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    column->addWidget(notice);
  }

  _model =
      new MavuNotificationListModel(centre, std::move(siteHost), &QDateTime::currentDateTime, this);
  _list = new QListView;
  _list->setModel(_model);
  _list->setItemDelegate(new MavuNotificationDelegate(_list));
  _list->setFrameShape(QFrame::NoFrame);
  // The view may measure one row and reuse the result. This holds because the delegate returns the
  // same height for each row; variable heights would need this turned off.
  _list->setUniformItemSizes(true);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setAccessibleName(mavuNotificationText(QStringLiteral("Ваша активность")));
  mavuOpenRowsOnActivation(_list, [this](int row) { openRow(row); });
  mavuRefreshOnF5(this, [this] { mavuLaunch(this, _centre.refresh(), "Notifications refresh"); });
  // The list has the only stretch factor in the column, so it takes the spare height.
  column->addWidget(_list, 1);

  connect(&_centre, &MavuNotifications::changed, this, &MavuNotificationsScreen::rebuild);
  // The signal reports later changes, so the state the centre already has is applied here.
  rebuild();
  mavuTabInReadingOrder(this);
}

void MavuNotificationsScreen::rebuild() {
  // The states can overlap. A first load shows just the loading notice; a reload over existing
  // rows shows neither notice and leaves the list as it is. A failure with no rows shows the panel
  // without the empty notice, and a failure with rows shows the panel above them.
  const bool empty = _centre.items().isEmpty();
  const auto& error = _centre.error();
  _errorPanel->setVisible(error.has_value());
  if (error) {
    // The wording depends on whether earlier rows are still there: nothing could be loaded, or
    // what is shown could not be updated.
    _errorTitle->setText(
        empty ? mavuNotificationText(QStringLiteral("Не удалось загрузить уведомления"))
              : mavuNotificationText(QStringLiteral("Не удалось обновить уведомления")));
    _errorText->setText(*error);
  }
  // Disabled during a load, so the button cannot start a second one on top of it.
  _retry->setEnabled(!_centre.loading());
  _badge->setCount(_centre.unreadCount());
  _badge->setVisible(_centre.unreadCount() > 0);
  _loading->setVisible(_centre.loading() && empty);
  // The empty notice needs a finished load without an error; otherwise it would claim there are no
  // events when that is not known.
  _empty->setVisible(empty && !_centre.loading() && !error);
}

void MavuNotificationsScreen::openRow(int row) {
  // `row` in the model does not check its index, so a number outside the current rows is dropped
  // here.
  if (row < 0 || row >= _model->rowCount()) return;
  _centre.openEvent(_model->row(row).event);
}

QCoro::Task<void> MavuNotificationsScreen::readAll() {
  // The page may be closed while the request runs, and the coroutine then resumes without it. The
  // handlers below test this pointer before touching the screen.
  QPointer<MavuNotificationsScreen> self(this);
  auto reading = _centre.readAll();
  try {
    co_await std::move(reading);
  } catch (const MavuApiException& failure) {
    // A failure is shown only if the page still exists and is visible, so it does not pop up after
    // the user has moved on.
    if (self && self->isVisible()) MavuSnackBar::show(self, failure.message());
  } catch (const std::exception& failure) {
    // Other standard exceptions carry just `what()`, read here as UTF-8. Anything not derived from
    // std::exception passes on to the launch helper.
    if (self && self->isVisible()) MavuSnackBar::show(self, QString::fromUtf8(failure.what()));
  }
}
