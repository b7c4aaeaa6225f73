/*
 * Hosts one menu section below an app bar and swaps it for another without leaving the page. A
 * switch can come from the body's own callback or from the drawer, and both end in setSection,
 * which builds the new body before it drops the old one. Choosing a tab takes the other way out:
 * the page closes first and then calls the tab callback. The home context and the page registry
 * are held by reference, so both must outlive the page.
 */
#include "screens/home/mavu_menu_standalone_page.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "screens/home/mavu_about_screen.h"
#include "screens/home/mavu_drawer_profile_state.h"
#include "screens/home/mavu_home_pages.h"
#include "screens/home/mavu_menu_drawer.h"
#include "services/appearance/mavu_appearance.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"

// A registered About screen wins over the built-in one. The statistics widget is optional, and
// without a factory the About screen receives null. switchTo must hold a callable, as the About
// callback invokes it unchecked.
QWidget* mavuMenuContent(const MavuHomeContext& home, const MavuHomePages& pages,
                         MavuMenuSection section, std::function<void(MavuMenuSection)> switchTo) {
  if (section == MavuMenuSection::about && !pages.hasSection(section)) {
    QWidget* statistics = pages.aboutStatistics ? pages.aboutStatistics(home) : nullptr;
    return new MavuAboutScreen([switchTo] { switchTo(MavuMenuSection::updates); }, statistics);
  }
  return pages.makeSection(section, home, std::move(switchTo));
}

MavuMenuStandalonePage::MavuMenuStandalonePage(const MavuHomeContext& home,
                                               const MavuHomePages& pages, MavuMenuSection section,
                                               std::function<void(int)> selectTab,
                                               std::optional<int> currentTab, QWidget* parent)
    : QWidget(parent),
      _home(home),
      _pages(pages),
      _section(section),
      _selectTab(std::move(selectTab)),
      _currentTab(currentTab),
      _bar(new MavuAppBar) {
  setObjectName(QStringLiteral("menuPage"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _bar->setBackVisible(true);
  MavuIconButton* menu =
      _bar->addAction(QStringLiteral("menu"), mavuNavigationText(QStringLiteral("Разделы Mavu")));
  menu->setObjectName(QStringLiteral("sectionsMenu"));
  column->addWidget(_bar);
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  connect(menu, &QAbstractButton::clicked, this, [this] { openDrawer(); });
  // The bar is already in the layout at this point, so the first body lands below it.
  setSection(section);
}

void MavuMenuStandalonePage::setSection(MavuMenuSection section) {
  _section = section;
  _bar->setTitle(mavuMenuPageTitle(section));
  // The body keeps this callback, so it holds a guarded pointer: a call that arrives after the
  // page is gone does nothing.
  QPointer<MavuMenuStandalonePage> self(this);
  QWidget* next = mavuMenuContent(_home, _pages, section, [self](MavuMenuSection to) {
    if (self) self->setSection(to);
  });
  if (_body) {
    // The layout hands back the old body's item, which is the caller's.
    delete layout()->replaceWidget(_body, next);
    // The request to switch may come from inside the old body, so deletion waits for the event
    // loop and lets that call finish.
    _body->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  // The bar has no stretch, so the body takes the height left over.
  static_cast<QVBoxLayout*>(layout())->setStretchFactor(next, 1);
  _body = next;
}

// Each call builds a new drawer with a fresh profile state, which the drawer takes over. The
// signals are connected before open(), so no choice can be missed.
MavuMenuDrawer* MavuMenuStandalonePage::openDrawer() {
  auto* drawer =
      new MavuMenuDrawer(new MavuDrawerProfileState(MavuProfileOperations(_home.services().api())),
                         _section, _currentTab, this);
  connect(drawer, &MavuMenuDrawer::sectionChosen, this, &MavuMenuStandalonePage::setSection);
  connect(drawer, &MavuMenuDrawer::tabChosen, this, &MavuMenuStandalonePage::navigateToTab);
  connect(drawer, &MavuMenuDrawer::profileChosen, this, [this] { navigateToTab(5); });
  drawer->open();
  return drawer;
}

// Works outside a page stack too: the close is then skipped and the tab is still selected.
void MavuMenuStandalonePage::navigateToTab(int index) {
  // Closing may destroy this page and _selectTab with it. The local copy keeps the callback alive,
  // and no member is touched after the close.
  std::function<void(int)> select = _selectTab;
  if (MavuPageStack* stack = MavuPageStack::of(this)) stack->close(this);
  if (select) select(index);
}

void MavuMenuStandalonePage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
    // Escape is consumed even without a stack, so it doesn't travel on to the parent widget.
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuMenuStandalonePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The classic design keeps a fixed near-black behind sections.
  painter.fillRect(rect(), MavuAppearance::instance().isSocial() ? MavuColors::background()
                                                                 : QColor(0xFF07070D));
}
