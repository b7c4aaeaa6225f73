/*
 * Builds the small widgets the settings pages are made of and keeps their colours and texts
 * current. Nearly all of them go through one helper that applies a styling function at once and
 * registers it for later theme changes, so construction and restyling share the same code. The
 * switch row and the chips separate the user's actions from values set by code: only the former
 * are reported, so a page can load its stored values into them without triggering a save.
 */
#include "screens/settings/mavu_settings_rows.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "screens/settings/mavu_keyboard_settings_screen.h"
#include "screens/settings/mavu_settings_screen.h"
#include "screens/settings/mavu_settings_texts.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_switch.h"

namespace {

// Changes a copy of the label's own palette, so its other roles survive; WindowText is the role a
// QLabel draws its text with.
void colour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

// The call has to precede the move, which leaves `apply` empty. As it runs immediately, everything
// the function captures must already be set up.
void mavuSettingsOnTheme(QObject* context, std::function<void()> apply) {
  apply();
  mavuOnThemeChange(context, std::move(apply));
}

QLabel* mavuSettingsLabel(const QString& text, int pixelSize, int weight, bool muted) {
  auto* label = new QLabel(text);
  // Keeps QLabel from guessing at rich text, so markup characters in a text appear as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  mavuSettingsOnTheme(label, [label, pixelSize, weight, muted] {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    colour(label, muted ? MavuColors::muted() : MavuColors::text());
  });
  return label;
}

// Installs a layout on `page`, which must not have one yet. The returned widget has no layout; the
// caller adds it.
QWidget* mavuSettingsScroll(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Not a Tab stop of its own: the controls inside take the focus and the
  // area follows them.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsScrollContent"));
  scroll->setWidget(content);
  outer->addWidget(scroll);
  mavuSettingsOnTheme(content, [content, scroll] {
    const QString background = MavuColors::background().name();
    // The id selector confines the background to this widget; a bare rule would also reach the
    // controls inside.
    content->setStyleSheet(
        QStringLiteral("#settingsScrollContent{background:%1;}").arg(background));
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:%1;}").arg(background));
  });
  return content;
}

QWidget* mavuSettingsDivider() {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // A plain QWidget paints no background of its own; with this it fills itself with the palette's
  // Window colour set below.
  line->setAutoFillBackground(true);
  mavuSettingsOnTheme(line, [line] {
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, MavuColors::outline());
    line->setPalette(palette);
  });
  return line;
}

MavuSwitchRow::MavuSwitchRow(QString title, QString subtitle, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _subtitle(std::move(subtitle)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 12, 8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  _titleLabel = mavuSettingsLabel(QString(), 15, QFont::Normal, false);
  _subtitleLabel = mavuSettingsLabel(QString(), 12, QFont::Normal, true);
  texts->addWidget(_titleLabel);
  texts->addWidget(_subtitleLabel);
  row->addLayout(texts, 1);
  _switch = new MavuSwitch(_title);
  row->addWidget(_switch, 0, Qt::AlignVCenter);
  // clicked() comes from the user's action and not from setChecked(), so changed() stays silent
  // when setValue() moves the switch.
  connect(_switch, &QAbstractButton::clicked, this, [this](bool on) { Q_EMIT changed(on); });
  mavuSettingsOnTheme(this, [this] { retext(); });
}

// The original texts stay in the fields, so each translation starts from the source and not from
// an earlier result.
void MavuSwitchRow::setTranslator(std::function<QString(const QString&)> translate) {
  _translate = std::move(translate);
  retext();
}

void MavuSwitchRow::retext() {
  const auto text = [this](const QString& russian) {
    return _translate ? _translate(russian) : russian;
  };
  _titleLabel->setText(text(_title));
  _subtitleLabel->setText(text(_subtitle));
  _subtitleLabel->setVisible(!_subtitle.isEmpty());
  _switch->setAccessibleName(text(_title));
}

QString MavuSwitchRow::titleText() const { return _titleLabel->text(); }

void MavuSwitchRow::setValue(bool on) {
  if (_switch->isChecked() == on) return;
  // Setting the value must not look like a change to anyone listening to the switch's own
  // toggled().
  const QSignalBlocker block(_switch);
  _switch->setChecked(on);
}

// Each chip's group id is its position in `labels`, and that index is what `chosen` receives.
MavuChoiceChips::MavuChoiceChips(const QStringList& labels, std::function<void(int)> chosen,
                                 QWidget* parent)
    : QWidget(parent), _group(new QButtonGroup(this)) {
  auto* flow = new MavuFlowLayout(this, 8);
  _group->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* chip = new MavuChip(labels[i]);
    // Arrows move within the row and pick, as in a radio group (a group of
    // plain buttons would only find neighbours that Tab still reaches).
    chip->setAutoExclusive(true);
    _group->addButton(chip, i);
    flow->addWidget(chip);
  }
  connect(_group, &QButtonGroup::idToggled, this,
          [this, chosen = std::move(chosen)](int id, bool on) {
            // One change toggles two chips. Going from 0 to 2 reports 0 as off and 2 as on, and
            // only the second calls chosen(2). `_setting` keeps selections made by code quiet.
            if (on && !_setting && chosen) chosen(id);
          });
}

// An index without a chip, such as -1, clears the selection, and selected() then returns -1.
void MavuChoiceChips::setSelected(int index) {
  _setting = true;
  if (QAbstractButton* button = _group->button(index)) {
    button->setChecked(true);
  } else if (QAbstractButton* checked = _group->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for that
    // one step.
    _group->setExclusive(false);
    checked->setChecked(false);
    _group->setExclusive(true);
  }
  _setting = false;
}

int MavuChoiceChips::selected() const { return _group->checkedId(); }

MavuChip* MavuChoiceChips::chip(int index) const {
  // The cast holds because the constructor puts only MavuChip objects into the group; an unknown
  // index gives null.
  return static_cast<MavuChip*>(_group->button(index));
}

int MavuChoiceChips::count() const { return static_cast<int>(_group->buttons().size()); }

void MavuChoiceChips::setChipsEnabled(bool enabled) {
  for (QAbstractButton* button : _group->buttons()) button->setEnabled(enabled);
}

MavuSettingsCard* mavuKeyboardStyleTile(const MavuSettingsNavigationRef& navigation) {
  auto* tile = new MavuSettingsCard(QStringLiteral("palette"));
  tile->setObjectName(QStringLiteral("keyboardStyleTile"));
  MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  const auto retext = [tile, &keyboard] {
    tile->setTexts(mavuSettingsText(QStringLiteral("Стиль клавиатуры")),
                   mavuKeyboardStyleLabel(keyboard.style()));
  };
  // The tile is the context object, so the connection ends with it. The style can change on the
  // pushed page while this tile stays alive beneath it.
  QObject::connect(&keyboard, &MavuKeyboardPreferences::changed, tile, retext);
  mavuSettingsOnTheme(tile, retext);
  QObject::connect(tile, &QAbstractButton::clicked, tile, [navigation] {
    if (navigation && navigation->push) {
      // The new page has no parent here and is handed to push(). Without a bound push no page is
      // created, so none is left without an owner.
      navigation->push(new MavuKeyboardStyleSettings(navigation), false);
    }
  });
  return tile;
}
