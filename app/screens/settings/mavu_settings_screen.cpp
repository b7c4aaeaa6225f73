/*
 * Builds the settings hub: a scrolling column of cards, where a click on a card creates the
 * matching page and hands it to the navigation. One static table gives the icon, title and
 * subtitle of the cards, and the position in that table ties a card to its texts and to its page.
 * The Russian texts in the table are lookup keys, translated again on a language change and
 * whenever the theme callback runs. The cards paint themselves, so they also set their own
 * accessible texts.
 */
#include "screens/settings/mavu_settings_screen.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_app_languages.h"
#include "l10n/mavu_language_preferences.h"
#include "screens/settings/mavu_account_settings.h"
#include "screens/settings/mavu_interface_settings.h"
#include "screens/settings/mavu_keyboard_settings_screen.h"
#include "screens/settings/mavu_language_settings.h"
#include "screens/settings/mavu_message_settings.h"
#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_texts.h"
#include "screens/settings/mavu_verification_screen.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

struct CardRow {
  const char* icon;
  const char16_t* title;
  const char16_t* subtitle;  // nullptr: the language's own name
};

// The order is a contract: a row's index selects the case in open() and gives the object name, so
// row 0 is "settings-card-1" and opens the account page. Moving or inserting a row means changing
// open() as well.
const CardRow kCards[] = {
    {"verified_user", u"Аккаунт и безопасность", u"Привязка Google и способы входа"},
    {"palette", u"Интерфейс", u"Общий дизайн приложения и шаблоны профиля"},
    {"language", u"Языки приложения", nullptr},
    {"verified", u"Верификация", u"Заявки на галочку и профессиональные значки"},
    {"keyboard", u"Клавиатура", u"Оформление, размер клавиш и удобство набора"},
    {"chat_bubble", u"Сообщения", u"Клавиатура, язык и кнопка Enter"},
    {"storage", u"Память и кэш", u"Свободное место и лимиты для музыки, кино, фото и видео"},
    {"cloud_download", u"Загрузки", u"Музыка, кино, фото и видео офлайн"},
};

// Finds the chosen language by its code and returns its own name untranslated. A code that matches
// no entry gives the translated "system language" text.
QString languageSubtitle() {
  const QString code = MavuLanguagePreferences::instance().code();
  for (const MavuAppLanguage& language : mavuAppLanguages()) {
    if (language.code == code) return language.name;
  }
  return mavuSettingsText(QStringLiteral("Язык системы"));
}

}  // namespace

MavuSettingsCard::MavuSettingsCard(QString iconName, QWidget* parent)
    : QAbstractButton(parent), _icon(std::move(iconName)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The fixed vertical policy holds a card at the 62 px of its size hint while it stretches to the
  // column's width.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The title is kept as the button's own text, which paintEvent reads back through text(); only the
// subtitle needs a field here.
void MavuSettingsCard::setTexts(const QString& title, const QString& subtitle) {
  setText(title);
  _subtitle = subtitle;
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
  updateGeometry();
  update();
}

QSize MavuSettingsCard::sizeHint() const { return {320, 62}; }

void MavuSettingsCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 1 px inset leaves room for the focus ring: its 2 px pen is centred on the path and reaches
  // 1 px beyond it.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath path;
  path.addRoundedRect(box, 17, 17);
  painter.fillPath(path, isDown() ? MavuColors::card2() : MavuColors::card());
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.drawPath(path);
  }
  // Positions below are computed from the left edge, and each rectangle then passes through the
  // mirror, so new elements must go through it too.
  const MavuRowMirror mirror(*this);
  mirror.begin(painter);
  const qreal left = 17;
  mavuPaintIcon(painter, mirror.place(QRectF(left, (height() - 27) / 2.0, 27, 27)), _icon,
                MavuColors::secondary());
  mavuPaintIcon(painter, mirror.place(QRectF(width() - 17 - 22, (height() - 22) / 2.0, 22, 22)),
                QStringLiteral("chevron_right"), MavuColors::muted());
  const qreal textLeft = left + 27 + 16;
  // At 320 px wide the text starts at 17 + 27 + 16 = 60 and gets 320 - 60 - 17 - 30 = 213 px. It
  // ends at 273, 8 px before the chevron at 281.
  const qreal textWidth = width() - textLeft - 17 - 30;
  QFont titleFont = font();
  titleFont.setWeight(QFont::Bold);
  titleFont.setPixelSize(15);
  QFont subFont = font();
  subFont.setPixelSize(12);
  painter.setFont(titleFont);
  painter.setPen(MavuColors::text());
  const QFontMetricsF titleMetrics(titleFont);
  const QFontMetricsF subMetrics(subFont);
  // Centres both lines and the 2 px gap as one block: line heights of 18 and 15 in a 62 px card
  // give a top of 13.5.
  const qreal top = (height() - titleMetrics.height() - subMetrics.height() - 2) / 2.0;
  mirror.drawText(painter, QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft,
                  titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
  painter.setFont(subFont);
  painter.setPen(MavuColors::muted());
  mirror.drawText(painter,
                  QRectF(textLeft, top + titleMetrics.height() + 2, textWidth, subMetrics.height()),
                  Qt::AlignLeft, subMetrics.elidedText(_subtitle, Qt::ElideRight, textWidth));
}

MavuSettingsScreen::MavuSettingsScreen(std::shared_ptr<MavuServices> services,
                                       MavuSettingsNavigationRef navigation, QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _navigation(std::move(navigation)) {
  setObjectName(QStringLiteral("settingsHub"));
  QWidget* content = mavuSettingsScroll(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 16, 14, 32);
  column->setSpacing(0);
  _heading = new QLabel;
  _heading->setTextFormat(Qt::PlainText);
  column->addWidget(_heading);
  column->addSpacing(6);
  _subtitle = new QLabel;
  _subtitle->setTextFormat(Qt::PlainText);
  _subtitle->setWordWrap(true);
  column->addWidget(_subtitle);
  column->addSpacing(22);
  int index = 0;
  for (const CardRow& row : kCards) {
    if (index > 0) column->addSpacing(10);
    auto* card = new MavuSettingsCard(QString::fromLatin1(row.icon));
    card->setObjectName(QStringLiteral("settings-card-%1").arg(index + 1));
    // The index is captured by value, because the loop goes on counting after the connection is
    // made.
    connect(card, &QAbstractButton::clicked, this, [this, index] { open(index); });
    _cards.append(card);
    column->addWidget(card);
    ++index;
  }
  column->addStretch(1);
  connect(&MavuLanguagePreferences::instance(), &MavuLanguagePreferences::changed, this,
          &MavuSettingsScreen::retext);
  // The callback sets fonts and colours and then calls retext(), the only call in this constructor
  // that fills in the texts.
  mavuSettingsOnTheme(this, [this] {
    QFont heading = font();
    heading.setPixelSize(26);
    heading.setWeight(QFont::ExtraBold);
    _heading->setFont(heading);
    QPalette palette = _heading->palette();
    palette.setColor(QPalette::WindowText, MavuColors::text());
    _heading->setPalette(palette);
    QFont sub = font();
    sub.setPixelSize(13);
    _subtitle->setFont(sub);
    palette.setColor(QPalette::WindowText, MavuColors::muted());
    _subtitle->setPalette(palette);
    retext();
  });
  // Runs last, once the cards are in the column.
  mavuTabInReadingOrder(this);
}

// Walks cards and table rows by the same index, which holds because the constructor adds one card
// per row in table order.
void MavuSettingsScreen::retext() {
  _heading->setText(mavuSettingsText(QStringLiteral("Настройки")));
  _subtitle->setText(mavuSettingsText(QStringLiteral("Аккаунт, интерфейс и настройки сообщений")));
  for (int i = 0; i < _cards.size(); ++i) {
    const CardRow& row = kCards[i];
    const QString title = mavuSettingsText(QString::fromUtf16(row.title));
    // A null subtitle marks the language row, whose text depends on the current choice and so is
    // worked out on each call.
    const QString subtitle =
        row.subtitle ? mavuSettingsText(QString::fromUtf16(row.subtitle)) : languageSubtitle();
    _cards[i]->setTexts(title, subtitle);
  }
}

void MavuSettingsScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}

void MavuSettingsScreen::open(int index) {
  // Without a navigation or a push function nothing could show or take over the page, so none is
  // created.
  if (!_navigation || !_navigation->push) return;
  // Still the Russian key, not the translated title; only the placeholder pages below use it.
  const QString title = QString::fromUtf16(kCards[index].title);
  QWidget* page = nullptr;
  switch (index) {
    case 0:
      page = new MavuAccountSettings(_services, _navigation);
      break;
    case 1:
      page = new MavuInterfaceSettings(_services, _navigation);
      break;
    case 2:
      page = new MavuLanguageSettings(_navigation);
      break;
    case 3:
      page = new MavuVerificationScreen(_services, _navigation);
      break;
    case 4:
      page = new MavuKeyboardSettingsScreen(_navigation);
      break;
    case 5:
      page = new MavuMessageSettings(_navigation);
      break;
    case 6:
      // The cache and downloads pages come from optional factories in the navigation; a
      // placeholder page with the card's title stands in when a factory is not set.
      page = _navigation->cacheSettingsPage ? _navigation->cacheSettingsPage()
                                            : mavuPendingSettingsPage(title, _navigation);
      break;
    // Takes index 7, the last card. A ninth row in the table would land here too unless it gets a
    // case of its own.
    default:
      page = _navigation->downloadsPage ? _navigation->downloadsPage()
                                        : mavuPendingSettingsPage(title, _navigation);
      break;
  }
  // The second argument is true for the verification page (index 3) and false for the others.
  _navigation->push(page, index == 3);
}

// Enter activates like Space, as on every other control of the pages.
void MavuSettingsCard::keyPressEvent(QKeyEvent* event) {
  // The button's own handler sees just the keys that the Enter helper did not take, so one press
  // is not handled twice.
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}
