/*
 * Builds a centred card with the account's name, a diagnostics button and a sign-out button. The
 * name is read again from the application state whenever the state or the theme changes, while
 * sign-out is run by the state itself. Diagnostics open as a new page on the home's page stack, so
 * the home context and the state must both outlive this widget, which keeps references to them.
 */
#include "screens/session/mavu_profile_placeholder.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/home/mavu_home_pages.h"
#include "screens/home/mavu_titled_page.h"
#include "screens/session/api_panel.h"
#include "services/session/mavu_app_state.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_page_stack.h"

MavuProfilePlaceholder::MavuProfilePlaceholder(MavuAppState& state, const MavuHomeContext& home,
                                               QWidget* parent)
    : QWidget(parent), _state(state), _home(home) {
  setObjectName(QStringLiteral("profilePlaceholder"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  // This stretch and the equal one after the card keep the wordmark and card vertically centred.
  column->addStretch(1);
  column->addWidget(mavuWordmark(), 0, Qt::AlignHCenter);
  auto* card = new MavuCard;
  card->setMinimumWidth(300);
  card->setMaximumWidth(420);
  auto* body = new QVBoxLayout(card);
  body->setContentsMargins(22, 22, 22, 22);
  body->setSpacing(12);
  _name = new QLabel;
  _name->setObjectName(QStringLiteral("accountName"));
  _name->setAlignment(Qt::AlignCenter);
  _name->setWordWrap(true);
  body->addWidget(_name);
  _diagnostics = new MavuButton(QStringLiteral("Проверить API"));
  _diagnostics->setObjectName(QStringLiteral("diagnostics"));
  body->addWidget(_diagnostics);
  _logout = new MavuButton(QStringLiteral("Выйти из аккаунта"), MavuButton::Kind::Filled);
  _logout->setObjectName(QStringLiteral("logout"));
  _logout->setMinimumHeight(48);
  body->addWidget(_logout);
  column->addWidget(card, 0, Qt::AlignHCenter);
  column->addStretch(1);

  // Both buttons are disabled before the task starts, so a second click cannot launch another
  // sign-out and diagnostics cannot be opened during it.
  connect(_logout, &QPushButton::clicked, this, [this] {
    _logout->setEnabled(false);
    _diagnostics->setEnabled(false);
    // The state outlives this tab: the root replaces the home once signed out.
    mavuLaunch(&_state, _state.logout(), "Sign-out");
  });
  connect(_diagnostics, &QPushButton::clicked, this, &MavuProfilePlaceholder::openDiagnostics);
  connect(&_state, &MavuAppState::changed, this, &MavuProfilePlaceholder::rebuild);
  mavuOnThemeChange(this, [this] { rebuild(); });
  // The label was created empty; this fills it without waiting for a first change.
  rebuild();
}

// Serves both the state's and the theme's changes, as the text comes from one and the font from
// the other. The bold weight is set on a copy, so the theme's own font is untouched.
void MavuProfilePlaceholder::rebuild() {
  QFont font = mavuTheme().text.titleLarge.font();
  font.setWeight(QFont::Bold);
  _name->setFont(font);
  _name->setText(_state.accountName());
}

void MavuProfilePlaceholder::openDiagnostics() {
  auto* page = new MavuTitledPage(ApiPanel::kTitle, new ApiPanel(_state.services()));
  page->setObjectName(QStringLiteral("diagnosticsPage"));
  _home.pages().push(page);
}
