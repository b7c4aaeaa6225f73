/*
 * Builds the whole About page once, in the constructor: a scrolling column with a heading, a brand
 * card holding the update button, the optional statistics widget and a card with two buttons.
 * Nothing is rebuilt afterwards, and the page's own buttons act only through their click handlers.
 * The update button calls the function handed in, the site button passes the address to the
 * desktop, and the copy button fills the clipboard from the same address.
 */
#include "screens/home/mavu_about_screen.h"

#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_logo.h"
#include "widgets/common/mavu_snack_bar.h"

// Built on the first call and kept until the program ends, so the returned reference stays good.
// The scheme has to be part of the text: QUrl would read a bare domain as a relative path.
const QString& MavuAboutScreen::siteAddress() {
  static const QString address = QStringLiteral("https://mavu.social");
  return address;
}

// The short form for the button's label. It is a literal of its own, so a change of site has to be
// made here and in the address.
const QString& MavuAboutScreen::siteDomain() {
  static const QString domain = QStringLiteral("mavu.social");
  return domain;
}

QString MavuAboutScreen::details() { return QStringLiteral("Mavu · ") + siteAddress(); }

MavuAboutScreen::MavuAboutScreen(std::function<void()> checkForUpdates, QWidget* statistics,
                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("aboutScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the width of the window, up to the 720 set below, instead of staying
  // at its size hint.
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setMaximumWidth(720);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(14);
  scroll->setWidget(content);

  auto* heading = new QLabel(mavuNavigationText(QStringLiteral("О приложении")));
  QFont headingFont = mavuTheme().text.titleLarge.font();
  headingFont.setWeight(QFont::ExtraBold);
  heading->setFont(headingFont);
  column->addWidget(heading);

  auto* card = new MavuCard;
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(18, 18, 18, 18);
  auto* title = new QLabel(QStringLiteral("MAVU"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(20);
  titleFont.setWeight(QFont::Black);
  title->setFont(titleFont);
  auto* brand = new QHBoxLayout;
  brand->addWidget(new MavuLogo(39));
  auto* names = new QVBoxLayout;
  names->addWidget(title);
  auto* motto = new QLabel(QStringLiteral("Общение, кино и музыка"));
  names->addWidget(motto);
  brand->addLayout(names, 1);
  cardColumn->addLayout(brand);
  auto* check = new MavuButton(QStringLiteral("Проверить обновления"), MavuButton::Kind::Filled);
  check->setObjectName(QStringLiteral("checkUpdates"));
  check->setIcon(mavuIcon(QStringLiteral("system_update_alt_outlined"), Qt::white));
  // The function is captured by value because the constructor's parameter is gone by the time of a
  // click. An empty one makes the click do nothing.
  connect(check, &QPushButton::clicked, this, [checkForUpdates] {
    if (checkForUpdates) checkForUpdates();
  });
  // The alignment keeps the button at its own width; without it the layout would stretch it across
  // the card.
  cardColumn->addWidget(check, 0, Qt::AlignLeft);
  column->addWidget(card);
  // Adding it to the layout makes it a child of the content, which then deletes it along with the
  // page.
  if (statistics) column->addWidget(statistics);

  auto* links = new MavuCard;
  auto* linkColumn = new QVBoxLayout(links);
  auto* site = new MavuButton(QStringLiteral("Сайт Mavu · ") + siteDomain());
  site->setObjectName(QStringLiteral("openSite"));
  site->setIcon(mavuIcon(QStringLiteral("language_outlined"), MavuColors::secondary()));
  connect(site, &QPushButton::clicked, this, [this] {
    // The message appears only when the desktop reports that it could not take the address.
    if (!QDesktopServices::openUrl(QUrl(siteAddress())))
      MavuSnackBar::show(this, QStringLiteral("Не удалось открыть сайт Mavu"), 4000);
  });
  linkColumn->addWidget(site);
  auto* copy = new MavuButton(QStringLiteral("Копировать сведения · Разработчик Mavu"));
  copy->setObjectName(QStringLiteral("copyDetails"));
  copy->setIcon(mavuIcon(QStringLiteral("content_copy_rounded"), MavuColors::secondary()));
  connect(copy, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(details());
    MavuSnackBar::show(this, QStringLiteral("Сведения скопированы"), 4000);
  });
  linkColumn->addWidget(copy);
  column->addWidget(links);
  // Takes up the spare height, so the cards stay together at the top of a tall window.
  column->addStretch(1);
}
