/*
 * Builds the two keyboard pages: one for general typing options, one for the look of the keys with
 * an optional background photo. Both are views on the shared keyboard preferences: a control
 * launches a setter, the preferences emit changed, and refresh() writes the values back into the
 * controls. Each page shows a live preview; on the style page it sits in a drag area whose
 * movements shift the photo. Shade and photo position change without being stored during a drag
 * and are stored when it ends. Picking or removing a photo runs as a coroutine that locks the
 * other photo controls and copes with the page being closed meanwhile.
 */
#include "screens/settings/mavu_keyboard_settings_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_screen.h"
#include "services/appearance/mavu_image_file_reader.h"
#include "services/appearance/mavu_keyboard_backdrop.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"

namespace {

MavuKeyboardPreferences& keyboard() { return MavuKeyboardPreferences::instance(); }

// Labels keep the order of mavuKeyboardSizes(), because the chips report only an index and the
// handlers look the size up in that same list.
QStringList sizeLabels() {
  QStringList labels;
  for (MavuKeyboardSize size : mavuKeyboardSizes()) labels << mavuKeyboardSizeLabel(size);
  return labels;
}

// Same order as mavuKeyboardStyles(), which chooseStyle() and refresh() index into.
QStringList styleLabels() {
  QStringList labels;
  for (MavuKeyboardStyle style : mavuKeyboardStyles()) labels << mavuKeyboardStyleLabel(style);
  return labels;
}

// Rounds instead of cutting off: 0.57 * 100 is 56.999… in floating point and would otherwise read
// 56%.
QString percent(qreal shade) { return QString::number(qRound(shade * 100)) + QStringLiteral("%"); }

// The dialog returns an empty path when the user cancels; that becomes nullopt, which runPhoto()
// treats as nothing to do rather than as a failure.
std::optional<QString> systemPicker(QWidget* parent, const QString& title) {
  const QString path = QFileDialog::getOpenFileName(
      parent, title, QString(),
      QStringLiteral("Изображения (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// One picker shared by all style pages and handed out by reference, so setImagePicker() can
// exchange it.
MavuImagePicker& imagePicker() {
  static MavuImagePicker picker = systemPicker;
  return picker;
}

// A card of rows under a caption, as the keyboard page groups its options.
QVBoxLayout* group(QVBoxLayout* column, const QString& caption) {
  column->addSpacing(18);
  column->addWidget(new MavuSectionCaption(caption));
  auto* card = new MavuCard;
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, 6, 0, 6);
  rows->setSpacing(0);
  column->addWidget(card);
  // Returns the layout inside the card, not the card, so callers add their rows straight to it.
  return rows;
}

QWidget* tileLabel(const QString& title, const QString& subtitle) {
  auto* box = new QWidget;
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(16, 8, 16, 4);
  rows->setSpacing(2);
  rows->addWidget(mavuSettingsLabel(title, 15, QFont::Normal, false));
  if (!subtitle.isEmpty()) rows->addWidget(mavuSettingsLabel(subtitle, 12, QFont::Normal, true));
  return box;
}

}  // namespace

// Shows the real keyboard if the navigation can supply one, otherwise a line of text over the
// painted backdrop. Either way it takes no mouse input, so presses fall through to the widget
// around it, which the photo drag relies on.
MavuKeyboardPreview::MavuKeyboardPreview(const MavuSettingsNavigationRef& navigation,
                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("keyboard-settings-preview"));
  setAccessibleName(QString());
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setMinimumHeight(190);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Both the navigation and its factory may be unset. _later is created only in the other branch,
  // and the rest of the class tells the two cases apart by it.
  if (navigation && navigation->keyboardPreview) {
    QWidget* keyboardWidget = navigation->keyboardPreview();
    keyboardWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps the sample keyboard out of the tab order and stops it from taking focus.
    keyboardWidget->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(keyboardWidget);
  } else {
    _later = new QLabel(QStringLiteral("Предпросмотр клавиатуры появится в следующей сборке."));
    _later->setObjectName(QStringLiteral("previewLater"));
    _later->setAlignment(Qt::AlignCenter);
    _later->setWordWrap(true);
    layout->addWidget(_later);
  }
  // The line takes the style's ink now, not only at the next change: the
  // preferences may have been read before the page opened.
  const auto follow = [this] {
    // Empty when a real keyboard is shown, which leaves only the repaint to do.
    if (_later) {
      QPalette palette = _later->palette();
      palette.setColor(QPalette::WindowText, keyboard().palette().ink);
      _later->setPalette(palette);
    }
    update();
  };
  follow();
  connect(&keyboard(), &MavuKeyboardPreferences::changed, this, follow);
}

// Paints the backdrop only behind the placeholder text; with a keyboard widget this class draws
// nothing itself.
void MavuKeyboardPreview::paintEvent(QPaintEvent*) {
  if (!_later) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 16, 16);
  painter.setClipPath(clip);
  mavuPaintKeyboardBackdrop(painter, QRectF(rect()), keyboard());
}

// Wraps the preview and turns mouse drags into moved() steps followed by one ended(). It can see
// the presses only because the content lets mouse events through.
MavuKeyboardDragArea::MavuKeyboardDragArea(QWidget* content, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mavu-keyboard-preview"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
}

void MavuKeyboardDragArea::mousePressEvent(QMouseEvent* event) {
  // No threshold: the first contact starts the drag.
  _last = event->position();
  event->accept();
}

void MavuKeyboardDragArea::mouseMoveEvent(QMouseEvent* event) {
  if (!_last) return;
  // The step since the previous event, not the distance from the press, so the receiver adds steps
  // up. _last moves on even while inactive, so switching to active in the middle of a drag causes
  // no jump.
  const QPointF delta = event->position() - *_last;
  _last = event->position();
  if (_active) Q_EMIT moved(delta);
}

// Shares finish() with the lost-grab events, so both ways of ending a drag also store the
// position.
void MavuKeyboardDragArea::mouseReleaseEvent(QMouseEvent*) { finish(); }

bool MavuKeyboardDragArea::event(QEvent* event) {
  // A drag whose grab is lost (a window over it, the page hidden) ends too.
  if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::Hide ||
      event->type() == QEvent::TouchCancel) {
    // May come after a normal release as well; finish() then finds no drag and emits nothing
    // twice.
    finish();
  }
  return QWidget::event(event);
}

// Clears _last before emitting, so a handler that hides the area and so calls this again meets the
// early return. An inactive area ends the drag silently.
void MavuKeyboardDragArea::finish() {
  if (!_last) return;
  _last.reset();
  if (_active) Q_EMIT ended();
}

// Builds all rows first, then connects and loads, because refresh() reaches into the switches,
// chips, slider and sample text without checking them.
MavuKeyboardSettingsScreen::MavuKeyboardSettingsScreen(MavuSettingsNavigationRef navigation,
                                                       QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Клавиатура"), navigation, 704, parent) {
  setObjectName(QStringLiteral("keyboardSettings"));
  MavuKeyboardPreferences& prefs = keyboard();
  QVBoxLayout* c = column();
  c->addWidget(
      mavuSettingsLabel(QStringLiteral("Настройте клавиши под себя"), 22, QFont::Bold, false));
  c->addWidget(mavuSettingsLabel(QStringLiteral("Предпросмотр обновляется сразу. Настройки "
                                                "сохраняются на этом устройстве."),
                                 14, QFont::Normal, true));
  c->addSpacing(14);
  auto* sampleBox = new MavuCard;
  auto* sampleRow = new QVBoxLayout(sampleBox);
  sampleRow->setContentsMargins(16, 12, 16, 12);
  _sample =
      mavuSettingsLabel(QStringLiteral("Сообщение начинается здесь…"), 16, QFont::Normal, true);
  sampleRow->addWidget(_sample);
  c->addWidget(sampleBox);
  c->addSpacing(10);
  c->addWidget(new MavuKeyboardPreview(navigation));

  // Ties a row to a setter given as a member pointer and appends it to _switches. The order of the
  // addSwitch() calls is therefore fixed: refresh() pairs each row with a value by position.
  const auto addSwitch = [this](QVBoxLayout* rows, const QString& title, const QString& subtitle,
                                QCoro::Task<> (MavuKeyboardPreferences::*set)(bool)) {
    auto* row = new MavuSwitchRow(title, subtitle);
    connect(row, &MavuSwitchRow::changed, this,
            [set](bool on) { mavuLaunch(&keyboard(), (keyboard().*set)(on), "Keyboard option"); });
    _switches.append(row);
    rows->addWidget(row);
  };
  QVBoxLayout* look = group(c, QStringLiteral("ОФОРМЛЕНИЕ"));
  addSwitch(look, QStringLiteral("Клавиатура MAVU"), QStringLiteral("Использовать в переписке"),
            &MavuKeyboardPreferences::setCustomKeyboard);
  look->addWidget(mavuKeyboardStyleTile(navigation));
  look->addWidget(
      tileLabel(QStringLiteral("Размер клавиш"), QStringLiteral("Выберите удобную высоту")));
  // The index maps to a size through the list that also produced the labels.
  _keySizes = new MavuChoiceChips(sizeLabels(), [](int index) {
    mavuLaunch(&keyboard(), keyboard().setKeySize(mavuKeyboardSizes().at(index)), "Key size");
  });
  _keySizes->setContentsMargins(16, 4, 16, 8);
  look->addWidget(_keySizes);
  addSwitch(look, QStringLiteral("Отдельный ряд цифр"),
            QStringLiteral("Цифры над буквами. На невысоком экране доступны удержанием клавиши."),
            &MavuKeyboardPreferences::setNumberRow);

  QVBoxLayout* typing = group(c, QStringLiteral("ОТКЛИК И НАБОР"));
  addSwitch(typing, QStringLiteral("Предпросмотр символа"),
            QStringLiteral("Увеличенная буква при нажатии"),
            &MavuKeyboardPreferences::setKeyPreview);
  addSwitch(typing, QStringLiteral("Тактильный отклик"), QStringLiteral("Лёгкая вибрация клавиш"),
            &MavuKeyboardPreferences::setHaptic);
  addSwitch(typing, QStringLiteral("Автоматические заглавные буквы"),
            QStringLiteral("В начале сообщения и предложения"),
            &MavuKeyboardPreferences::setAutoCapitalize);
  addSwitch(typing, QStringLiteral("Enter отправляет сообщение"),
            QStringLiteral("При выключении добавляет новую строку"),
            &MavuKeyboardPreferences::setEnterToSend);

  QVBoxLayout* language = group(c, QStringLiteral("ЯЗЫК И ТЕКСТ"));
  language->addWidget(tileLabel(QStringLiteral("Язык клавиатуры"),
                                QStringLiteral("В чате язык меняется кнопкой глобуса")));
  _layouts =
      new MavuChoiceChips({QStringLiteral("Русский"), QStringLiteral("English")}, [](int index) {
        // The first chip is Russian, so index 0 means true; refresh() does the reverse mapping.
        mavuLaunch(&keyboard(), keyboard().setRussian(index == 0), "Keyboard layout");
      });
  _layouts->setContentsMargins(16, 4, 16, 8);
  language->addWidget(_layouts);
  auto* fontRow = new QHBoxLayout;
  fontRow->setContentsMargins(16, 8, 16, 0);
  fontRow->addWidget(
      mavuSettingsLabel(QStringLiteral("Размер текста при вводе"), 15, QFont::Normal, false), 1);
  _fontValue = mavuSettingsLabel(QString(), 13, QFont::Normal, true);
  fontRow->addWidget(_fontValue);
  language->addLayout(fontRow);
  _font = new MavuSlider(QStringLiteral("Размер текста при вводе"));
  _font->setRange(14, 21);
  _font->setPageStep(1);
  // Runs for each step of a drag, by keys or by wheel, and launches a save every time, unlike the
  // shade slider of the style page.
  connect(_font, &QAbstractSlider::valueChanged, this, [](int value) {
    mavuLaunch(&keyboard(), keyboard().setInputFontSize(value), "Input font size");
  });
  language->addWidget(_font);
  c->addSpacing(14);
  c->addWidget(mavuSettingsLabel(
      QStringLiteral("Проведите по пробелу, чтобы переместить курсор.\nУдерживайте Е для Ё, Ь для "
                     "Ъ, точку для дополнительных знаков."),
      13, QFont::Normal, true));

  // Connected before the load is launched, so a change it reports is not missed.
  connect(&prefs, &MavuKeyboardPreferences::changed, this, &MavuKeyboardSettingsScreen::refresh);
  mavuSettingsOnTheme(this, [this] { refresh(); });
  mavuLaunch(&prefs, prefs.load(), "Keyboard preferences");
  mavuTabInReadingOrder(this);
}

void MavuKeyboardSettingsScreen::refresh() {
  const MavuKeyboardPreferences& prefs = keyboard();
  // Must list the values in the order of the addSwitch() calls in the constructor: a new switch
  // needs its value at the same position, or rows show each other's state and the loop reads past
  // the end.
  const bool values[] = {prefs.customKeyboard(), prefs.numberRow(),      prefs.keyPreview(),
                         prefs.haptic(),         prefs.autoCapitalize(), prefs.enterToSend()};
  for (int i = 0; i < _switches.size(); ++i) _switches[i]->setValue(values[i]);
  _keySizes->setSelected(static_cast<int>(mavuKeyboardSizes().indexOf(prefs.keySize())));
  _layouts->setSelected(prefs.russian() ? 0 : 1);
  const int size = qRound(prefs.inputFontSize());
  _fontValue->setText(QString::number(size));
  // Leaves the thumb alone if it already stands right, and otherwise moves it silently; an
  // unblocked setValue() would launch another save.
  if (_font->value() != size) {
    const QSignalBlocker block(_font);
    _font->setValue(size);
  }
  // Only the size is replaced, so the sample line shows at once how typed text will look, for
  // example 18 px at slider position 18.
  QFont font = _sample->font();
  font.setPixelSize(size);
  _sample->setFont(font);
}

// Affects every style page, open ones too, since the picker is looked up at the moment of use. An
// empty picker restores the system dialog.
void MavuKeyboardStyleSettings::setImagePicker(MavuImagePicker picker) {
  imagePicker() = picker ? std::move(picker) : MavuImagePicker(systemPicker);
}

// As on the other keyboard page, the widgets exist before the signals and the load are connected.
// The move button, position row, shade block and remove tile are always built; refresh() decides
// which of them are visible.
MavuKeyboardStyleSettings::MavuKeyboardStyleSettings(MavuSettingsNavigationRef navigation,
                                                     QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Стиль клавиатуры"), navigation, 704, parent) {
  setObjectName(QStringLiteral("keyboardStyleSettings"));
  MavuKeyboardPreferences& prefs = keyboard();
  QVBoxLayout* c = column();
  auto* header = new QHBoxLayout;
  header->addWidget(new MavuSectionCaption(QStringLiteral("ПРЕДПРОСМОТР")), 1);
  _move = mavuTextButton();
  _move->setObjectName(QStringLiteral("movePhoto"));
  connect(_move, &QPushButton::clicked, this, &MavuKeyboardStyleSettings::toggleMoving);
  header->addWidget(_move);
  c->addLayout(header);
  _positionRow = new QWidget;
  auto* positionLayout = new QHBoxLayout(_positionRow);
  positionLayout->setContentsMargins(12, 0, 0, 4);
  positionLayout->addWidget(
      mavuSettingsLabel(QStringLiteral("Перетащите фото в предпросмотре"), 13, QFont::Normal, true),
      1);
  _centre = mavuTextButton(QStringLiteral("По центру"));
  _centre->setObjectName(QStringLiteral("centrePhoto"));
  connect(_centre, &QPushButton::clicked, this, [] {
    // The origin is the centred position. The stored flag is left out, so this takes effect like a
    // finished change and not like a step of a drag.
    mavuLaunch(&keyboard(), keyboard().setPhotoPosition(QPointF(0, 0)), "Photo position");
  });
  positionLayout->addWidget(_centre);
  c->addWidget(_positionRow);
  // The preview sits inside the drag area, which stays inactive until refresh() finds
  // positioning() true.
  _drag = new MavuKeyboardDragArea(new MavuKeyboardPreview(navigation));
  connect(_drag, &MavuKeyboardDragArea::moved, this, &MavuKeyboardStyleSettings::movePhoto);
  connect(_drag, &MavuKeyboardDragArea::ended, this, &MavuKeyboardStyleSettings::savePhotoPosition);
  c->addWidget(_drag);
  c->addSpacing(16);
  c->addWidget(new MavuSectionCaption(QStringLiteral("ВЫБЕРИТЕ СТИЛЬ")));
  _styles = new MavuChoiceChips(styleLabels(), [this](int index) { chooseStyle(index); });
  c->addWidget(_styles);
  c->addSpacing(8);
  c->addWidget(new MavuSectionCaption(QStringLiteral("ВЫСОТА КЛАВИШ")));
  _keySizes = new MavuChoiceChips(sizeLabels(), [](int index) {
    mavuLaunch(&keyboard(), keyboard().setKeySize(mavuKeyboardSizes().at(index)), "Key size");
  });
  c->addWidget(_keySizes);
  _shadeBlock = new QWidget;
  auto* shadeRows = new QVBoxLayout(_shadeBlock);
  shadeRows->setContentsMargins(0, 16, 0, 0);
  auto* shadeHeader = new QHBoxLayout;
  shadeHeader->addWidget(
      mavuSettingsLabel(QStringLiteral("Затемнение фото"), 15, QFont::Normal, false), 1);
  _shadeValue = mavuSettingsLabel(QString(), 13, QFont::Bold, true);
  _shadeValue->setObjectName(QStringLiteral("shadeValue"));
  shadeHeader->addWidget(_shadeValue);
  shadeRows->addLayout(shadeHeader);
  _shade = new MavuSlider(QStringLiteral("Затемнение фото"));
  // Whole percent; the preferences take a fraction, so 55 to 80 becomes 0.55 to 0.80.
  _shade->setRange(55, 80);
  _shade->setSingleStep(1);
  _shade->setPageStep(5);
  // A drag of the thumb shows the shade and stores it on release; keys and
  // the wheel have no release, so their changes are stored at once.
  connect(_shade, &QAbstractSlider::valueChanged, this, [this](int value) {
    // isSliderDown() is true only while the thumb is held, which separates a drag from keys and
    // wheel.
    const bool persist = !_shade->isSliderDown();
    mavuLaunch(&keyboard(), keyboard().setPhotoShade(value / 100.0, persist), "Photo shade");
  });
  // Needed because the last valueChanged of a drag arrives with the thumb still down and so was
  // not stored.
  connect(_shade, &QAbstractSlider::sliderReleased, this, [this] {
    mavuLaunch(&keyboard(), keyboard().setPhotoShade(_shade->value() / 100.0), "Photo shade");
  });
  shadeRows->addWidget(_shade);
  c->addWidget(_shadeBlock);
  c->addSpacing(16);
  _photoTile = new MavuSettingsCard(QStringLiteral("add_photo_alternate"));
  _photoTile->setObjectName(QStringLiteral("pickPhoto"));
  connect(_photoTile, &QAbstractButton::clicked, this, [this] { updatePhoto(false); });
  c->addWidget(_photoTile);
  c->addSpacing(8);
  _removeTile = new MavuSettingsCard(QStringLiteral("delete"));
  _removeTile->setObjectName(QStringLiteral("removePhoto"));
  connect(_removeTile, &QAbstractButton::clicked, this, [this] { updatePhoto(true); });
  c->addWidget(_removeTile);
  connect(&prefs, &MavuKeyboardPreferences::changed, this, &MavuKeyboardStyleSettings::refresh);
  mavuSettingsOnTheme(this, [this] { refresh(); });
  mavuLaunch(&prefs, prefs.load(), "Keyboard preferences");
  mavuTabInReadingOrder(this);
}

// The flag is held through a shared pointer that runPhoto() copies, so it can still be read after
// the page is gone.
MavuKeyboardStyleSettings::~MavuKeyboardStyleSettings() {
  // A read still running stops at its next chunk and keeps nothing.
  _closed->store(true);
}

// Wanting to move is not enough: the photo must exist, be the current style, and not be in the
// middle of a change. _moving alone may be out of date until refresh() runs.
bool MavuKeyboardStyleSettings::positioning() const {
  const MavuKeyboardPreferences& prefs = keyboard();
  const bool shown = prefs.photo().has_value() && prefs.style() == MavuKeyboardStyle::Photo;
  return _moving && shown && !_busy;
}

void MavuKeyboardStyleSettings::refresh() {
  const MavuKeyboardPreferences& prefs = keyboard();
  const bool stored = prefs.photo().has_value();
  const bool shown = stored && prefs.style() == MavuKeyboardStyle::Photo;
  // Ends move mode when the photo goes or another style is chosen, so it does not come back by
  // itself when the photo is shown again.
  if (!shown) _moving = false;
  const bool positioningNow = positioning();
  // The page must not scroll while the photo is being moved, as both use the same drag gesture.
  setScrollingEnabled(!(_moving && shown));
  _drag->setActive(positioningNow);
  _move->setVisible(shown);
  _move->setEnabled(!_busy);
  _move->setText(positioningNow ? QStringLiteral("Готово") : QStringLiteral("Сдвинуть фото"));
  _move->setIcon(mavuIcon(positioningNow ? QStringLiteral("check") : QStringLiteral("crop"),
                          MavuColors::primary()));
  _positionRow->setVisible(positioningNow);
  _styles->setSelected(static_cast<int>(mavuKeyboardStyles().indexOf(prefs.style())));
  _styles->setChipsEnabled(!_busy);
  _keySizes->setSelected(static_cast<int>(mavuKeyboardSizes().indexOf(prefs.keySize())));
  _shadeBlock->setVisible(shown);
  _shade->setEnabled(!_busy);
  _shadeValue->setText(percent(prefs.photoShade()));
  _shade->setAccessibleDescription(percent(prefs.photoShade()));
  const int shade = qRound(prefs.photoShade() * 100);
  // While the user holds the thumb its position wins over the stored value, so a late change
  // cannot pull it back. At other times it follows silently, without launching a save.
  if (_shade->value() != shade && !_shade->isSliderDown()) {
    const QSignalBlocker block(_shade);
    _shade->setValue(shade);
  }
  _photoTile->setTexts(stored ? QStringLiteral("Заменить фото") : QStringLiteral("Выбрать фото"),
                       QStringLiteral("Фото сохраняется в памяти приложения"));
  _removeTile->setVisible(stored);
  _removeTile->setTexts(QStringLiteral("Удалить фото"), QString());
}

// The photo style cannot be set without a photo, so choosing it opens the picker instead and the
// style stays as it was. Any other choice leaves move mode before the style is set.
void MavuKeyboardStyleSettings::chooseStyle(int index) {
  const MavuKeyboardStyle style = mavuKeyboardStyles().at(index);
  if (style == MavuKeyboardStyle::Photo && !keyboard().photo()) {
    refresh();  // the chip stays unselected until a photo is stored
    updatePhoto(false);
    return;
  }
  _moving = false;
  mavuLaunch(&keyboard(), keyboard().setStyle(style), "Keyboard style");
}

// Acts on positioning() rather than _moving, so the click matches the button text the user sees.
// Leaving the mode stores the position, and refresh() drops the mode again if no photo is shown.
void MavuKeyboardStyleSettings::toggleMoving() {
  const bool was = positioning();
  if (was) savePhotoPosition();
  _moving = !was;
  refresh();
}

void MavuKeyboardStyleSettings::movePhoto(QPointF delta) {
  const QPointF current = keyboard().photoPosition();
  // The position runs against the drag: moving 10 px to the right lowers x by 10 /
  // kDragPixelsPerUnit. Each step starts from the current position, so small steps add up.
  const QPointF next = current - delta / kDragPixelsPerUnit;
  // The false keeps the steps of a drag from being stored one by one; savePhotoPosition() does
  // that once at the end.
  mavuLaunch(&keyboard(), keyboard().setPhotoPosition(next, false), "Photo position");
}

// Sets the position to its present value, this time without the flag that holds back storing. It
// runs when a drag ends and when move mode is left.
void MavuKeyboardStyleSettings::savePhotoPosition() {
  mavuLaunch(&keyboard(), keyboard().setPhotoPosition(keyboard().photoPosition()),
             "Photo position");
}

// Lets one photo job run at a time. refresh() does not disable the pick and remove tiles, so this
// test is what ignores a click on them during a job.
void MavuKeyboardStyleSettings::updatePhoto(bool remove) {
  if (_busy) return;
  mavuLaunch(this, runPhoto(remove), "Keyboard photo");
}

// Locks the controls, removes or picks, reads and sets the photo, then unlocks them and reports.
// The page may be destroyed at any wait, so members are used again only after self has been
// tested.
QCoro::Task<> MavuKeyboardStyleSettings::runPhoto(bool remove) {
  _busy = true;
  _moving = false;
  // Shows the locked state before the dialog or the first wait; without it the controls would look
  // usable during the whole job.
  refresh();
  QPointer<MavuKeyboardStyleSettings> self(this);
  // A copy of the shared pointer, because _closed itself goes away with the page while the read
  // may still be looking at the flag.
  const std::shared_ptr<std::atomic_bool> closed = _closed;
  std::optional<QString> failure;
  try {
    if (remove) {
      auto removing = keyboard().removePhoto();
      co_await std::move(removing);
    } else if (const std::optional<QString> path = imagePicker()(this, kPickerTitle)) {
      // The system dialog runs its own event loop, so the page can be closed before it returns,
      // even without a co_await.
      if (self) {
        auto reading = mavuReadImageFile(*path, MavuKeyboardPreferences::kMaxInputBytes, closed);
        const MavuImageFileRead read = co_await std::move(reading);
        // Nothing is set once the page has gone, even if the read had already finished.
        if (self) {
          switch (read.outcome) {
            case MavuImageFileRead::Outcome::Read: {
              auto setting = keyboard().setPhoto(read.bytes);
              co_await std::move(setting);
              break;
            }
            case MavuImageFileRead::Outcome::TooLarge:
              failure = MavuKeyboardPreferences::kTooLarge;
              break;
            case MavuImageFileRead::Outcome::Failed:
              failure = QStringLiteral("Не удалось открыть фото. Попробуйте выбрать другое.");
              break;
            // Stays silent: this outcome follows from the flag the destructor sets, so there is no
            // page left to show a message on.
            case MavuImageFileRead::Outcome::Cancelled:
              break;
          }
        }
      }
    }
  } catch (const MavuKeyboardPhotoError& error) {
    // Photo errors bring their own text for the user; other standard exceptions get a general one
    // that depends on whether a photo was being removed or chosen.
    failure = error.message();
  } catch (const std::exception&) {
    failure = remove ? QStringLiteral("Не удалось удалить фото")
                     : QStringLiteral("Не удалось открыть фото. Попробуйте выбрать другое.");
  }
  // Must come before the first use of a member below. A closed page gets no message and emits no
  // photoDone().
  if (!self) co_return;
  if (failure) MavuSnackBar::show(this, *failure);
  // Success, failure and a cancelled picker all pass here, so the controls are unlocked in each
  // case. The flag is cleared before refresh(), which reads it, and photoDone() goes out last,
  // when the page is already up to date.
  _busy = false;
  refresh();
  Q_EMIT photoDone();
}
