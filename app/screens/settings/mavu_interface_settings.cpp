/*
 * Builds the interface page: a grid of design cards, a save status with a retry box, the way to
 * the profile templates, and options for typing messages. Controls do not change the page
 * directly; they start a save on the shared appearance or keyboard preferences, whose changed
 * signals lead back to refresh(). That one method copies the current values into the widgets. The
 * page itself remembers only the design picked last, which marks the busy card and tells a retry
 * what to repeat.
 */
#include "screens/settings/mavu_interface_settings.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/settings/mavu_design_preview.h"
#include "screens/settings/mavu_profile_template_settings.h"
#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_switch.h"

MavuDesignCardBlock::MavuDesignCardBlock(QWidget* parent) : QWidget(parent) {
  // At this limit a single row gives each card (660 - 3 * 8) / 4 = 159 px.
  setMaximumWidth(660);
  _grid = new QGridLayout(this);
  _grid->setContentsMargins(0, 0, 0, 0);
  _grid->setHorizontalSpacing(8);
  _grid->setVerticalSpacing(10);
  for (const MavuDesignOption& option : mavuDesignOptions()) {
    _cards.append(new MavuDesignCard(option, this));
  }
  // Places the cards at once, so the grid is filled even before the first resize event.
  arrange(width());
}

void MavuDesignCardBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width());
}

// Called on every resize, but touches the grid only when the number of rows changes. At 480 px
// there are two rows, and card index 3 goes to row 3 / 2 = 1, column 3 % 2 = 1. The divisor
// assumes four cards.
void MavuDesignCardBlock::arrange(int width) {
  const int rows = width >= kOneRowWidth ? 1 : 2;
  if (rows == _rows) return;
  _rows = rows;
  // Only takes the card out of the grid; it remains a child of the block and is added again below.
  for (MavuDesignCard* card : _cards) _grid->removeWidget(card);
  const int perRow = 4 / rows;
  for (int i = 0; i < _cards.size(); ++i) _grid->addWidget(_cards[i], i / perRow, i % perRow);
  // A grid keeps columns it has once used, so columns 2 and 3 need their stretch set back to 0, or
  // they would go on claiming width with two cards per row.
  for (int c = 0; c < 4; ++c) _grid->setColumnStretch(c, c < perRow ? 1 : 0);
}

// The signal connections and the preference load come after all widgets are built, because
// refresh() uses nearly every one of them without a null check.
MavuInterfaceSettings::MavuInterfaceSettings(std::shared_ptr<MavuServices> services,
                                             MavuSettingsNavigationRef navigation, QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Интерфейс"), navigation, std::numeric_limits<int>::max(),
                           parent),
      _services(std::move(services)) {
  setObjectName(QStringLiteral("interfaceSettings"));
  QVBoxLayout* c = column();
  c->addWidget(new MavuSectionCaption(QStringLiteral("ДИЗАЙН ПРИЛОЖЕНИЯ")));
  c->addWidget(
      mavuSettingsLabel(QStringLiteral("Ваш MAVU — ваш стиль"), 22, QFont::ExtraBold, false));
  c->addWidget(
      mavuSettingsLabel(QStringLiteral("Выберите оформление ленты, сообщений, профиля и меню."), 13,
                        QFont::Normal, true));
  c->addSpacing(12);
  _block = new MavuDesignCardBlock;
  c->addWidget(_block, 0, Qt::AlignHCenter);
  // The block takes the page's width up to its own limit.
  _block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  for (MavuDesignCard* card : _block->cards()) {
    // Going through selectDesign() records the pick before the save starts, which refresh() and a
    // later retry depend on.
    connect(card, &QAbstractButton::clicked, this,
            [this, card] { selectDesign(card->option().id); });
  }
  c->addSpacing(12);
  auto* statusRow = new QHBoxLayout;
  _savingMark = new MavuCircularProgress(16);
  _savedMark = new QLabel;
  _savedMark->setFixedSize(18, 18);
  _status = mavuSettingsLabel(QString(), 12, QFont::Normal, true);
  statusRow->addWidget(_savingMark);
  statusRow->addWidget(_savedMark);
  statusRow->addWidget(_status, 1);
  c->addLayout(statusRow);
  _errorBox = new QWidget;
  _errorBox->setObjectName(QStringLiteral("designError"));
  auto* errorRow = new QHBoxLayout(_errorBox);
  errorRow->setContentsMargins(12, 10, 8, 10);
  _error = new QLabel;
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  _retry = mavuTextButton(QStringLiteral("Повторить"));
  errorRow->addWidget(_error, 1);
  errorRow->addWidget(_retry);
  connect(_retry, &QPushButton::clicked, this, &MavuInterfaceSettings::retryDesign);
  c->addSpacing(8);
  c->addWidget(_errorBox);
  c->addSpacing(12);
  c->addWidget(mavuSettingsDivider());
  c->addWidget(new MavuSectionCaption(QStringLiteral("ПРОФИЛЬ")));
  auto* templates = new MavuSettingsCard(QStringLiteral("dashboard"));
  templates->setObjectName(QStringLiteral("profileTemplatesTile"));
  templates->setTexts(QStringLiteral("Шаблоны профиля"),
                      QStringLiteral("Выберите макет оформления профиля"));
  connect(templates, &QAbstractButton::clicked, this, [this] {
    const MavuSettingsNavigationRef& nav = this->navigation();
    // The navigation, or its push function, may be unset; the tile then does nothing.
    if (nav && nav->push) nav->push(new MavuProfileTemplateSettings(_services, nav), false);
  });
  c->addWidget(templates);
  c->addSpacing(12);
  c->addWidget(mavuSettingsDivider());
  c->addWidget(new MavuSectionCaption(QStringLiteral("ВВОД СООБЩЕНИЙ")));
  c->addWidget(mavuKeyboardStyleTile(navigation));
  MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  _haptic = new MavuSwitchRow(QStringLiteral("Тактильный отклик"),
                              QStringLiteral("Лёгкая вибрация при нажатии клавиш Mavu"));
  // The task is launched on the preferences, not on the page, so leaving the page does not take
  // the save's owner away. The captured reference is to the shared instance, not to a local
  // object.
  connect(_haptic, &MavuSwitchRow::changed, this,
          [&keyboard](bool on) { mavuLaunch(&keyboard, keyboard.setHaptic(on), "Haptic"); });
  c->addWidget(_haptic);
  auto* fontRow = new QHBoxLayout;
  fontRow->setContentsMargins(16, 8, 16, 0);
  fontRow->addWidget(
      mavuSettingsLabel(QStringLiteral("Размер текста при вводе"), 15, QFont::Normal, false), 1);
  _fontValue = mavuSettingsLabel(QString(), 12, QFont::Normal, true);
  _fontValue->setObjectName(QStringLiteral("fontValue"));
  fontRow->addWidget(_fontValue);
  c->addLayout(fontRow);
  _font = new MavuSlider(QStringLiteral("Размер текста при вводе"));
  _font->setRange(14, 21);
  _font->setSingleStep(1);
  _font->setPageStep(1);
  // Every step of a drag starts a save. refresh() blocks this signal when it moves the thumb
  // itself.
  connect(_font, &QAbstractSlider::valueChanged, this, [&keyboard](int value) {
    mavuLaunch(&keyboard, keyboard.setInputFontSize(value), "Input font size");
  });
  c->addWidget(_font);
  auto* note = mavuSettingsLabel(
      QStringLiteral("Параметры ввода применяются к полю сообщения и встроенной клавиатуре Mavu."),
      12, QFont::Normal, true);
  note->setContentsMargins(14, 14, 14, 14);
  c->addWidget(note);

  connect(&MavuAppearance::instance(), &MavuAppearance::changed, this,
          &MavuInterfaceSettings::refresh);
  connect(&keyboard, &MavuKeyboardPreferences::changed, this, &MavuInterfaceSettings::refresh);
  // Started after the connection above, so the values it brings in reach refresh() through
  // changed.
  mavuLaunch(&keyboard, keyboard.load(), "Keyboard preferences");
  mavuSettingsOnTheme(this, [this] { refresh(); });
  mavuTabInReadingOrder(this);
}

// Reads everything from the two shared objects and may run at any time, for a data change as well
// as for a theme change. Colours and icons are therefore made anew on each run.
void MavuInterfaceSettings::refresh() {
  const MavuAppearance& appearance = MavuAppearance::instance();
  const bool saving = appearance.saving();
  for (MavuDesignCard* card : _block->cards()) {
    const QString& id = card->option().id;
    // The check mark stays on the design in force while the ring runs on the one being saved. An
    // empty _pending equals no id, so a save not started by a pick on this page shows no ring on a
    // card.
    card->setState(id == appearance.design(), saving && _pending == id, !saving);
  }
  _savingMark->setVisible(saving);
  _savingMark->setColour(MavuColors::secondary());
  _savedMark->setVisible(!saving);
  _savedMark->setPixmap(
      mavuIcon(QStringLiteral("cloud_done"), MavuColors::secondary()).pixmap(18, 18));
  _status->setText(saving ? QStringLiteral("Сохраняем дизайн…")
                          : QStringLiteral("Дизайн сохраняется в аккаунте и доступен на ваших "
                                           "устройствах MAVU."));
  _errorBox->setVisible(appearance.error().has_value());
  _error->setText(appearance.error().value_or(QString()));
  // The theme's error container, taken anew at every design change.
  const MavuColorScheme scheme = mavuTheme().scheme;
  // The rules name the box by its object name, so they do not spill over to other widgets. The
  // background keeps its alpha through HexArgb.
  _errorBox->setStyleSheet(
      QStringLiteral("#designError{background:%1;border-radius:14px;}"
                     "#designError QLabel{color:%2;font-size:12px;}")
          .arg(scheme.errorContainer.name(QColor::HexArgb), scheme.onErrorContainer.name()));
  _retry->setEnabled(!saving);
  const MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  _haptic->setValue(keyboard.haptic());
  _fontValue->setText(QString::number(qRound(keyboard.inputFontSize())) + QStringLiteral(" px"));
  // Writing the value back must not look like a user's change: without the blocker, valueChanged
  // would start another save of the value just read.
  if (_font->value() != qRound(keyboard.inputFontSize())) {
    const QSignalBlocker block(_font);
    _font->setValue(qRound(keyboard.inputFontSize()));
  }
}

// A second pick during a save is dropped, not queued. _pending is set before refresh() so that the
// right card shows its ring, and it is kept after the save for retryDesign().
void MavuInterfaceSettings::selectDesign(const QString& id) {
  MavuAppearance& appearance = MavuAppearance::instance();
  if (appearance.saving()) return;
  // On a retry, id refers to the string inside _pending itself; assigning a QString to itself
  // leaves it intact, so id is still good for the call below.
  _pending = id;
  refresh();
  // The save belongs to the appearance: it finishes after the page has gone.
  mavuLaunch(&appearance, appearance.select(_services->api(), id), "Design save");
}

// Repeats the last pick made on this page. Without one, the error shown cannot come from a pick
// here, so the account's design is synchronised instead.
void MavuInterfaceSettings::retryDesign() {
  if (_pending) {
    selectDesign(*_pending);
    return;
  }
  MavuAppearance& appearance = MavuAppearance::instance();
  mavuLaunch(&appearance, appearance.synchronize(_services->api()), "Design synchronisation");
}
