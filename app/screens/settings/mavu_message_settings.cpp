/*
 * Builds the page of keyboard options for messages: three switches, a tile for the keyboard style
 * and a choice between two layout languages. The controls keep no settings of their own: a user's
 * change is launched as a write to the shared MavuKeyboardPreferences, and its changed signal
 * brings the values back through refresh(). The constructor connects that signal before it
 * launches the load, so values announced by the load reach the controls. The label texts and the
 * radio buttons' colours are set in the theme handler.
 */
#include "screens/settings/mavu_message_settings.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_screen.h"
#include "screens/settings/mavu_settings_texts.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_form_widgets.h"

// The navigation reference is not moved into the base class, because the body still needs it for
// the style tile.
MavuMessageSettings::MavuMessageSettings(MavuSettingsNavigationRef navigation, QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Сообщения"), navigation, std::numeric_limits<int>::max(),
                           parent) {
  setObjectName(QStringLiteral("messageSettings"));
  MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  QVBoxLayout* c = column();
  auto* caption = new MavuSectionCaption(QString());
  c->addWidget(caption);
  // The switch rows get Russian source texts together with this translator. The plain labels are
  // created empty and receive their translated texts in the theme handler below.
  const auto translate = [](const QString& russian) { return mavuSettingsText(russian); };
  _custom = new MavuSwitchRow(QStringLiteral("Своя клавиатура Mavu"),
                              QStringLiteral("Встроенная клавиатура прямо в переписке"));
  _custom->setTranslator(translate);
  // Capturing the local reference is sound after the constructor returns: it refers to the shared
  // preferences object, not to a local variable.
  connect(_custom, &MavuSwitchRow::changed, this, [&keyboard](bool on) {
    mavuLaunch(&keyboard, keyboard.setCustomKeyboard(on), "Custom keyboard");
  });
  c->addWidget(_custom);
  c->addWidget(mavuKeyboardStyleTile(navigation));
  _enter = new MavuSwitchRow(QStringLiteral("Enter отправляет сообщение"),
                             QStringLiteral("Иначе Enter добавляет новую строку"));
  _enter->setTranslator(translate);
  connect(_enter, &MavuSwitchRow::changed, this, [&keyboard](bool on) {
    mavuLaunch(&keyboard, keyboard.setEnterToSend(on), "Enter to send");
  });
  c->addWidget(_enter);
  _capitals = new MavuSwitchRow(QStringLiteral("Автоматические заглавные буквы"),
                                QStringLiteral("В начале сообщения, строки и предложения"));
  _capitals->setTranslator(translate);
  connect(_capitals, &MavuSwitchRow::changed, this, [&keyboard](bool on) {
    mavuLaunch(&keyboard, keyboard.setAutoCapitalize(on), "Auto capitalisation");
  });
  c->addWidget(_capitals);
  auto* heading = mavuSettingsLabel(QString(), 15, QFont::Normal, false);
  auto* headingNote = mavuSettingsLabel(QString(), 12, QFont::Normal, true);
  heading->setContentsMargins(16, 10, 16, 0);
  headingNote->setContentsMargins(16, 2, 16, 4);
  c->addWidget(heading);
  c->addWidget(headingNote);
  // The language names are shown as they are in every interface language.
  _russian = new QRadioButton(QStringLiteral("Русский"));
  _english = new QRadioButton(QStringLiteral("English"));
  _russian->setObjectName(QStringLiteral("keyboardRussian"));
  _english->setObjectName(QStringLiteral("keyboardEnglish"));
  // Makes the two radio buttons exclusive, which refresh() relies on when it checks just one of
  // them.
  auto* group = new QButtonGroup(this);
  group->addButton(_russian);
  group->addButton(_english);
  for (QRadioButton* radio : {_russian, _english}) {
    radio->setContentsMargins(16, 4, 16, 4);
    c->addWidget(radio);
  }
  // A switch of layout toggles both buttons, so the one being left reports false and is ignored.
  // Going from Russian to English, _russian reports false and does nothing, while _english reports
  // true and stores setRussian(false). The second test skips a write when the preference already
  // has that value.
  connect(_russian, &QRadioButton::toggled, this, [&keyboard](bool on) {
    if (on && !keyboard.russian()) mavuLaunch(&keyboard, keyboard.setRussian(true), "Layout");
  });
  connect(_english, &QRadioButton::toggled, this, [&keyboard](bool on) {
    if (on && keyboard.russian()) mavuLaunch(&keyboard, keyboard.setRussian(false), "Layout");
  });
  auto* note = mavuSettingsLabel(QString(), 12, QFont::Normal, true);
  note->setContentsMargins(14, 14, 14, 14);
  c->addWidget(note);
  connect(&keyboard, &MavuKeyboardPreferences::changed, this, &MavuMessageSettings::refresh);
  // The labels are captured as pointers since they have no members; they live in the page's
  // column.
  mavuSettingsOnTheme(this, [this, caption, heading, headingNote, note] {
    caption->setText(mavuSettingsText(QStringLiteral("УПРАВЛЕНИЕ КЛАВИАТУРОЙ")));
    heading->setText(mavuSettingsText(QStringLiteral("Язык по умолчанию")));
    headingNote->setText(mavuSettingsText(QStringLiteral("Используется во встроенной клавиатуре")));
    note->setText(mavuSettingsText(QStringLiteral(
        "Клавиатура Mavu доступна только в приложении, не заменяет системную клавиатуру "
        "Android/Windows.")));
    // The style sheet holds the text colour as a literal, so it has to be rebuilt for each theme.
    // name() gives the colour as #RRGGBB, without its alpha.
    const QString radios = QStringLiteral(
                               "QRadioButton{color:%1;padding:6px 16px;}"
                               "QRadioButton::indicator:checked{background:#9F75FF;"
                               "border-radius:7px;}")
                               .arg(MavuColors::text().name());
    _russian->setStyleSheet(radios);
    _english->setStyleSheet(radios);
    refresh();
  });
  mavuLaunch(&keyboard, keyboard.load(), "Keyboard preferences");
  mavuTabInReadingOrder(this);
}

// Copies the preferences into the controls; it stores nothing itself.
void MavuMessageSettings::refresh() {
  const MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  _custom->setValue(keyboard.customKeyboard());
  _enter->setValue(keyboard.enterToSend());
  _capitals->setValue(keyboard.autoCapitalize());
  // Checking one radio button unchecks the other, so both must be silent or their toggled handlers
  // would run for a change that came from the preferences. The blockers last until the end of the
  // function and so cover the setChecked() below.
  const QSignalBlocker blockRussian(_russian);
  const QSignalBlocker blockEnglish(_english);
  (keyboard.russian() ? _russian : _english)->setChecked(true);
}
