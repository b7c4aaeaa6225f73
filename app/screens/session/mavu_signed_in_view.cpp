/*
 * Shows the signed-in page as a stack: the account card stays at index 0, and a diagnostics panel
 * is put over it on demand and destroyed when left. The account's name comes from the application
 * state and is refreshed on its changes and on theme changes. Sign-out sets a flag that rebuild()
 * turns into disabled buttons, then hands the work to the state, which must outlive this view.
 */
#include "screens/session/mavu_signed_in_view.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/session/api_panel.h"
#include "services/session/mavu_app_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

MavuSignedInView::MavuSignedInView(MavuAppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("signedIn"));
  _pages = new QStackedLayout(this);
  auto* home = new QWidget;
  auto* column = new QVBoxLayout(home);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  column->addStretch(1);
  column->addWidget(mavuWordmark(), 0, Qt::AlignHCenter);
  auto* card = new MavuCard;
  card->setMinimumWidth(340);
  card->setMaximumWidth(420);
  auto* body = new QVBoxLayout(card);
  body->setContentsMargins(22, 22, 22, 22);
  body->setSpacing(12);
  _name = new QLabel;
  _name->setObjectName(QStringLiteral("accountName"));
  _name->setAlignment(Qt::AlignCenter);
  _name->setWordWrap(true);
  body->addWidget(_name);
  _diagnostics = new MavuButton(ApiPanel::kTitle);
  _diagnostics->setObjectName(QStringLiteral("diagnostics"));
  body->addWidget(_diagnostics);
  _logout = new MavuButton(QStringLiteral("Выйти"), MavuButton::Kind::Filled);
  _logout->setObjectName(QStringLiteral("logout"));
  _logout->setMinimumHeight(48);
  body->addWidget(_logout);
  column->addWidget(card, 0, Qt::AlignHCenter);
  column->addStretch(1);
  _pages->addWidget(home);

  // The flag is set before the task starts, so a repeated click returns at once. Disabling the
  // buttons directly would not last, as rebuild() sets their enabled state on every change of the
  // state or theme.
  connect(_logout, &QPushButton::clicked, this, [this] {
    if (_signingOut) return;
    _signingOut = true;
    rebuild();
    mavuLaunch(&_state, _state.logout(), "Sign-out");
  });
  connect(_diagnostics, &QPushButton::clicked, this, &MavuSignedInView::openDiagnostics);
  connect(&_state, &MavuAppState::changed, this, &MavuSignedInView::rebuild);
  mavuOnThemeChange(this, [this] { rebuild(); });
  rebuild();
}

void MavuSignedInView::rebuild() {
  QFont font = mavuTheme().text.titleLarge.font();
  font.setWeight(QFont::Bold);
  _name->setFont(font);
  _name->setText(_state.accountName());
  _logout->setEnabled(!_signingOut);
  _diagnostics->setEnabled(!_signingOut);
}

// A non-null _panel means diagnostics are open, so a second call adds no second panel. Each
// opening makes a new ApiPanel, and nothing from the previous one is kept.
void MavuSignedInView::openDiagnostics() {
  if (_panel) return;
  _panel = new QWidget;
  auto* layout = new QVBoxLayout(_panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new MavuAppBar(ApiPanel::kTitle);
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, &MavuSignedInView::closeDiagnostics);
  layout->addWidget(bar);
  layout->addWidget(new ApiPanel(_state.services()), 1);
  _pages->addWidget(_panel);
  _pages->setCurrentWidget(_panel);
}

// Runs from the back signal of the bar inside the panel. deleteLater() lets that signal finish
// before its sender is destroyed, and removeWidget() is needed because it takes the panel off the
// stack at once. Clearing the pointer allows the next opening.
void MavuSignedInView::closeDiagnostics() {
  if (!_panel) return;
  _pages->setCurrentIndex(0);
  _pages->removeWidget(_panel);
  _panel->deleteLater();
  _panel = nullptr;
}
