/*
 * Shows whether a Google account is linked and lets the user read that status again. The
 * constructor and the button both go through loadStatus() to the coroutine read(), which stores
 * the outcome in three members: the loading flag, the last known link state and the error text.
 * refresh() derives the whole card from those members, so a change to any of them must be followed
 * by a call to it. The page only reads the link; it does not create or remove it.
 */
#include "screens/settings/mavu_account_settings.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/settings/mavu_settings_rows.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

namespace {

// Texts for the two known link states; refresh() holds those for loading and for an unknown state.
const QString kLinked = QStringLiteral(
    "Аккаунт Google привязан. Его можно использовать для входа в этот аккаунт MAVU.");
const QString kNotLinked = QStringLiteral(
    "Привяжите Google-аккаунт, чтобы входить в MAVU через него. Аккаунт Google должен быть "
    "вашим.");

}  // namespace

MavuAccountSettings::MavuAccountSettings(std::shared_ptr<MavuServices> services,
                                         MavuSettingsNavigationRef navigation, QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Аккаунт и безопасность"), std::move(navigation),
                           std::numeric_limits<int>::max(), parent),
      _services(std::move(services)) {
  setObjectName(QStringLiteral("accountSettings"));
  auto* card = new MavuCard;
  auto* body = new QVBoxLayout(card);
  body->setContentsMargins(18, 18, 18, 18);
  body->setSpacing(0);
  auto* header = new QHBoxLayout;
  auto* badge = new QLabel;
  badge->setFixedSize(50, 50);
  badge->setAlignment(Qt::AlignCenter);
  header->addWidget(badge);
  header->addSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->addWidget(mavuSettingsLabel(QStringLiteral("Google"), 17, QFont::ExtraBold, false));
  titles->addWidget(
      mavuSettingsLabel(QStringLiteral("Вход в MAVU через Google"), 12, QFont::Normal, true));
  header->addLayout(titles, 1);
  _progress = new MavuCircularProgress(19);
  // Shares the header's end with the progress ring: refresh() shows the ring only while loading
  // and the check only after it, so they never appear together.
  _check = new QLabel;
  _check->setFixedSize(24, 24);
  header->addWidget(_progress);
  header->addWidget(_check);
  body->addLayout(header);
  body->addSpacing(17);
  _status = mavuSettingsLabel(QString(), 13, QFont::Normal, false);
  _status->setObjectName(QStringLiteral("linkStatus"));
  body->addWidget(_status);
  _error = mavuMessageLabel();
  _error->setObjectName(QStringLiteral("linkError"));
  body->addSpacing(10);
  body->addWidget(_error);
  body->addSpacing(17);
  _button = new MavuButton(QString(), MavuButton::Kind::Filled);
  _button->setObjectName(QStringLiteral("linkButton"));
  _button->setMinimumHeight(48);
  // The button's one action is to read the status again, whatever its caption says.
  connect(_button, &QPushButton::clicked, this, &MavuAccountSettings::loadStatus);
  body->addWidget(_button);
  column()->addWidget(card);
  auto* note = mavuSettingsLabel(
      QStringLiteral("MAVU проверяет Google ID-токен на сервере. Привязка не меняет пароль и не "
                     "отключает двухэтапную защиту."),
      12, QFont::Normal, true);
  note->setContentsMargins(12, 16, 12, 0);
  column()->addWidget(note);
  // The badge's colours are fixed in a style sheet and a pixmap, so both are made anew for each
  // theme. This is registered after the widgets that refresh() touches have been created, as it
  // calls refresh() too.
  mavuSettingsOnTheme(this, [this, badge] {
    badge->setStyleSheet(
        QStringLiteral("background:%1;border-radius:16px;")
            .arg(mavuWithOpacity(MavuColors::secondary(), 0.18).name(QColor::HexArgb)));
    badge->setPixmap(
        mavuIcon(QStringLiteral("account_circle"), MavuColors::secondary()).pixmap(30, 30));
    refresh();
  });
  mavuTabInReadingOrder(this);
  loadStatus();
}

void MavuAccountSettings::loadStatus() { mavuLaunch(this, read(), "Google link status"); }

// Sets the loading state first, which disables the button and so keeps clicks from starting a
// second read while one runs. The old error is dropped at the start, but the old link state is
// kept.
QCoro::Task<> MavuAccountSettings::read() {
  _loading = true;
  _errorText.reset();
  refresh();
  QPointer<MavuAccountSettings> self(this);
  // The context outlives the page; the operations object lives in this frame.
  std::shared_ptr<MavuServices> services = _services;
  // Declared after the services copy, so it is destroyed before the services whose API it was
  // given.
  MavuProfileOperations operations(services->api());
  std::optional<bool> result;
  std::optional<QString> failure;
  try {
    auto reading = operations.googleLinkStatus();
    result = co_await std::move(reading);
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // The page may be closed during the wait; from here on members are used, so the check must stay
  // ahead of them.
  if (!self) co_return;
  // A failed read leaves the earlier answer in place. If the account was linked and a repeat
  // fails, the card still says linked, with the error below it; if the very first read fails, the
  // state stays unknown and the button offers a retry.
  if (result) _linked = *result;
  _errorText = failure;
  _loading = false;
  refresh();
  // Emitted after success and failure alike, once the widgets show the outcome.
  Q_EMIT loaded();
}

// Loading wins over any stored answer. After that _linked has three cases, true, false and not yet
// known, which is why it is compared with both values instead of being tested as a plain flag.
void MavuAccountSettings::refresh() {
  _progress->setVisible(_loading);
  _check->setVisible(!_loading && _linked == true);
  _check->setPixmap(
      mavuIcon(QStringLiteral("check_circle"), QColor::fromRgba(0xFF76D7A4)).pixmap(24, 24));
  // An empty string hides the line, so no error is visible during loading or after a successful
  // read.
  mavuShowMessage(_error, _loading ? QString() : _errorText.value_or(QString()));
  QString icon;
  if (_loading) {
    _status->setText(QStringLiteral("Проверяем состояние привязки…"));
    _button->setText(QStringLiteral("Загрузка…"));
    _button->setEnabled(false);
  } else if (_linked == true) {
    _status->setText(kLinked);
    _button->setText(QStringLiteral("Обновить статус"));
    _button->setEnabled(true);
    icon = QStringLiteral("refresh");
  } else if (_linked == false) {
    // The only settled state with a disabled button: linking is not done on this page, so a click
    // would have nothing to start.
    _status->setText(kNotLinked);
    _button->setText(QStringLiteral("Доступно в приложении Android"));
    _button->setEnabled(false);
    icon = QStringLiteral("link");
  } else {
    _status->setText(QStringLiteral("Не удалось получить состояние привязки."));
    _button->setText(QStringLiteral("Повторить проверку"));
    _button->setEnabled(true);
    icon = QStringLiteral("refresh");
  }
  // While loading the name is empty, and the null icon removes the one left by the previous state.
  _button->setIcon(icon.isEmpty() ? QIcon() : mavuIcon(icon, Qt::white));
}
