/*
 * Shows the chat keyboard and keeps it in step with its state object. refresh() works out the
 * sizing, has describe() turn state and preferences into rows of entries, and compares the
 * resulting shape string with the one on screen. An equal shape only pushes new specs into the
 * existing keys; a different one makes rebuild() replace the content, with a fade when the panel
 * changed. Key actions call the state, whose signals queue the next refresh, so control runs in a
 * loop from tap to state to widgets.
 */
#include "widgets/composer/mavu_chat_keyboard.h"

#include <QtCore/QEvent>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "services/appearance/mavu_keyboard_backdrop.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/composer/mavu_emoji_picker.h"
#include "widgets/composer/mavu_keyboard_key.h"
#include "widgets/composer/mavu_sticker_picker.h"

using Panel = MavuChatKeyboardState::Panel;
using Shift = MavuChatKeyboardState::Shift;

namespace {

constexpr qreal kPopupKeyHeight = 34;
constexpr int kPanelButton = 38;
// The narrowest title label that still shows the panel's name beside "MAVU".
constexpr int kTitleRoom = 104;

// Lays a translucent colour over another: a channel of 0.8 at alpha 0.5 over 0.2 gives 0.5. The
// result keeps the alpha of `under`, so a see-through key stays see-through.
QColor blend(const QColor& over, const QColor& under) {
  const qreal a = over.alphaF();
  return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                          over.greenF() * a + under.greenF() * (1 - a),
                          over.blueF() * a + under.blueF() * (1 - a), under.alphaF());
}

// Icons are drawn as symbols of the UI font; their look is free.
std::function<void(QPainter&, const QRectF&, const QColor&)> glyph(const QString& symbol) {
  return [symbol](QPainter& painter, const QRectF& square, const QColor& ink) {
    QFont font = painter.font();
    font.setPixelSize(int(square.height()));
    painter.setFont(font);
    painter.setPen(ink);
    // The rectangle is larger than the icon's square because drawText() clips to it and some
    // symbols are wider than their nominal size.
    painter.drawText(square.adjusted(-6, -4, 6, 4), Qt::AlignCenter, symbol);
  };
}

// Emoji and stickers would fall through to letters, but describe() returns before it asks for
// them.
MavuTypingPanel typingPanel(Panel panel, bool russian) {
  if (panel == Panel::Numbers) return MavuTypingPanel::Numbers;
  if (panel == Panel::Symbols) return MavuTypingPanel::Symbols;
  return russian ? MavuTypingPanel::RussianLetters : MavuTypingPanel::EnglishLetters;
}

QString panelTitle(Panel panel, bool russian) {
  switch (panel) {
    case Panel::Letters:
      return russian ? QStringLiteral("Русский") : QStringLiteral("English");
    case Panel::Numbers:
      return QStringLiteral("Цифры");
    case Panel::Symbols:
      return QStringLiteral("Символы");
    case Panel::Emoji:
      return QStringLiteral("Эмодзи");
    case Panel::Stickers:
      return QStringLiteral("Стикеры");
  }
  return {};
}

// The outlined, rounded surface with the style's backdrop, drawn once per
// size and look: the clipped photo is costly and a keystroke changes neither.
class KeyboardSurface : public QWidget {
 public:
  explicit KeyboardSurface(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mavu-keyboard-surface"));
    setMaximumWidth(MavuChatKeyboard::kMaxWidth);
    // New preferences leave the size as it was, so paintEvent() would not notice them; dropping
    // the picture forces a new one.
    connect(&MavuKeyboardPreferences::instance(), &MavuKeyboardPreferences::changed, this, [this] {
      _picture = QPixmap();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal ratio = devicePixelRatioF();
    // The cache is in device pixels: 400 by 300 at a ratio of 1.5 needs 600 by 450. A dropped
    // picture has size zero and so never matches a visible surface.
    const QSize pixels = size() * ratio;
    if (_picture.size() != pixels || _picture.devicePixelRatio() != ratio) {
      _picture = QPixmap(pixels);
      // Set before the painter opens, so that paintSurface() can draw in the widget's own
      // coordinates.
      _picture.setDevicePixelRatio(ratio);
      _picture.fill(Qt::transparent);
      QPainter painter(&_picture);
      paintSurface(painter);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, _picture);
  }
  void changeEvent(QEvent* event) override {
    // Design changes come as palette changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
      _picture = QPixmap();
    QWidget::changeEvent(event);
  }

 private:
  void paintSurface(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const MavuKeyboardPreferences& preferences = MavuKeyboardPreferences::instance();
    // Half a pixel in, so that the line of width 1 covers whole pixels and stays inside the
    // widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(area, 20, 20);
    painter.save();
    painter.setClipPath(outline);
    mavuPaintKeyboardBackdrop(painter, area, preferences);
    painter.restore();
    // Drawn after the clip is lifted, since the clip follows the same path and would cut off the
    // outer half of the line.
    painter.setPen(QPen(preferences.palette().border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
  }

  QPixmap _picture;
};

}  // namespace

// One cell of a row: a gap, a body, the title or, when none of these is set, a key. Only keys
// enter _keys, and refresh() relies on that to pair specs with widgets by position.
struct MavuChatKeyboard::Entry {
  MavuKeyboardKeySpec spec;
  QString name;  // label or tooltip, for lookups and the accessible name
  QString tooltip;
  QString semanticHint;
  // A share of the row's free width, not pixels: a key of 14 beside one of 10 is 1.4 times as
  // wide.
  int flex = 10;
  int fixedWidth = 0;  // panel buttons
  bool gap = false;    // a flexible blank of `flex` shares
  bool title = false;  // the toolbar's title
  // A panel body (the emoji picker, the sticker grid) of `spec.height`.
  std::function<QWidget*()> body;
};

struct MavuChatKeyboard::Layout {
  QList<QList<Entry>> rows;  // the toolbar row first
  QString shape;             // equal shapes only update the keys
  QString title;
};

MavuChatKeyboard::MavuChatKeyboard(MavuChatKeyboardInputs inputs, MavuChatKeyboardSeams seams,
                                   QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<MavuChatKeyboardState>(MavuKeyboardPreferences::instance(),
                                                     std::move(inputs), std::move(seams))) {
  setObjectName(QStringLiteral("mavu-chat-keyboard"));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 8, 0, 0);
  _surface = new KeyboardSurface(this);
  outer->addWidget(_surface);
  auto* inner = new QVBoxLayout(_surface);
  inner->setContentsMargins(5, 7, 5, 6);
  inner->setSpacing(0);
  // Queued, so a key is never deleted inside its own event handler.
  connect(_state.get(), &MavuChatKeyboardState::changed, this, [this] {
    if (_refreshQueued) return;
    // Stays set until refresh() runs, so a burst of changes in one turn of the event loop costs a
    // single refresh.
    _refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
  });
  // The editing tools follow the text and its selection.
  connect(_state.get(), &MavuChatKeyboardState::textChanged, this, [this] {
    if (!_state->editingToolsOpen() || _refreshQueued) return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
  });
  // Run directly, so the keys exist as soon as the constructor returns.
  refresh();
}

MavuChatKeyboard::~MavuChatKeyboard() {
  if (_window) _window->removeEventFilter(this);
  // Ends an erase begun by a held key, whose release can no longer arrive. The state is a member
  // and still alive at this point.
  _state->stopErasing();
}

MavuChatKeyboard* MavuChatKeyboard::preview(QWidget* parent) {
  auto* text = new MavuMemoryTextController();
  MavuChatKeyboardInputs inputs;
  inputs.controller = text;
  // No conversation sends stickers here: the panel shows its empty state
  // rather than waiting for a list that never comes.
  inputs.loadStickers = [] { return QtFuture::makeReadyFuture(MavuStickerList()); };
  inputs.reloadStickers = inputs.loadStickers;
  auto* keyboard =
      new MavuChatKeyboard(std::move(inputs), MavuChatKeyboardSeams::platform(), parent);
  // The controller had to exist before the keyboard; from here the keyboard owns it. Children are
  // deleted after members, so the state goes before the controller it uses.
  text->setParent(keyboard);
  keyboard->setObjectName(QStringLiteral("mavu-chat-keyboard-preview"));
  return keyboard;
}

void MavuChatKeyboard::setInputs(MavuChatKeyboardInputs inputs) {
  _state->setInputs(std::move(inputs));
  // Refreshes at once instead of through the queue, so the keys match the new inputs when this
  // returns.
  refresh();
}

void MavuChatKeyboard::openPanel(Panel panel) { _state->openPanel(panel); }

QList<MavuKeyboardKey*> MavuChatKeyboard::keys() const { return _keys; }

// Matches the accessible name that rebuild() gave the key: the label of a character key, the
// tooltip of an icon key. The first match wins, and null means that no such key is on the current
// panel.
MavuKeyboardKey* MavuChatKeyboard::key(const QString& name) const {
  for (MavuKeyboardKey* key : _keys) {
    if (key->accessibleName() == name) return key;
  }
  return nullptr;
}

void MavuChatKeyboard::showEvent(QShowEvent* event) {
  // The keyboard may have been placed in another window since it was built, and the sizing depends
  // on that window's height.
  watchWindow();
  refresh();
  QWidget::showEvent(event);
}

void MavuChatKeyboard::watchWindow() {
  QWidget* top = window();
  if (top == _window) return;
  if (_window) _window->removeEventFilter(this);
  _window = top;
  // A keyboard that is its own window is not watched, since it would be filtering its own events.
  if (_window && _window != this) _window->installEventFilter(this);
}

bool MavuChatKeyboard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Resize) refresh();
  return QWidget::eventFilter(watched, event);
}

// Describes the whole keyboard from the current state without creating widgets. _sizing must be up
// to date, which refresh() sees to. With an equal shape only the specs are applied, in order, so
// whatever adds, removes or reorders keys must be written into the shape. The method is const for
// the widget, yet on the sticker panel it may start the request for the list.
MavuChatKeyboard::Layout MavuChatKeyboard::describe() const {
  MavuChatKeyboardState& state = *_state;
  const MavuKeyboardPreferences& preferences = state.preferences();
  const MavuKeyboardPalette palette = preferences.palette();
  const bool enabled = state.enabled();
  const bool russian = preferences.russian();
  const Panel panel = state.panel();
  const qreal k = _sizing.keyHeight;
  const QColor pressed = blend(mavuWithOpacity(palette.accent, 0.5), palette.key);
  // The key actions below capture this plain pointer; the keys and the state both belong to the
  // keyboard.
  MavuChatKeyboardState* s = _state.get();

  struct KeyOptions {
    bool action = false, active = false, control = false, preview = false;
  };
  auto make = [&](qreal height, std::function<void()> tap, QString label, KeyOptions options,
                  int flex = 10) {
    Entry entry;
    entry.flex = flex;
    MavuKeyboardKeySpec& spec = entry.spec;
    spec.height = height;
    spec.label = label;
    spec.control = options.control;
    // A key without a tap is the disabled form. Clearing it before the colours are chosen also
    // dims the ink and keeps an action key from taking the primary colour.
    if (!enabled) tap = nullptr;
    const QColor primary = MavuColors::primary();
    if (options.action && tap) {
      // The ink contrasts with the primary colour: a lightness of 0.4 gets white, 0.7 gets the
      // dark ink.
      spec.foreground = primary.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(0xFF191327);
      spec.face = primary;
    } else {
      spec.foreground = tap ? palette.ink : mavuWithOpacity(palette.ink, 0.43);
      // Active wins over control, so a pressed-in Shift shows the accent and not the control
      // colour.
      spec.face = options.active ? palette.accent : options.control ? palette.control : palette.key;
    }
    spec.pressed = pressed;
    spec.tap = std::move(tap);
    if (options.preview && preferences.keyPreview()) spec.preview = label;
    entry.name = label;
    return entry;
  };
  auto iconKey = [&](qreal height, std::function<void()> tap, const QString& symbol,
                     const QString& tooltip, KeyOptions options, int flex) {
    Entry entry = make(height, std::move(tap), QString(), options, flex);
    entry.spec.icon = glyph(symbol);
    entry.spec.iconName = symbol;
    // An icon key has an empty label, so the tooltip serves as its name for key() and for screen
    // readers.
    entry.name = tooltip;
    entry.tooltip = tooltip;
    return entry;
  };
  auto panelButton = [&](std::function<void()> tap, const QString& symbol, const QString& tooltip,
                         bool selected) {
    // The flex of 0 has no effect, because rebuild() uses the fixed width for these buttons.
    Entry entry = iconKey(kPanelButton, std::move(tap), symbol, tooltip, {}, 0);
    entry.fixedWidth = kPanelButton;
    entry.spec.face = selected ? palette.accent : QColor(Qt::transparent);
    // Sets the full ink again, even where make() dimmed it for a missing tap; the editing tools
    // dim theirs afterwards.
    entry.spec.foreground = palette.ink;
    return entry;
  };
  auto eraseKey = [&](qreal height, int flex) {
    Entry entry = iconKey(
        height, [s] { s->eraseOnce(); }, QStringLiteral("⌫"), QStringLiteral("Удалить символ"),
        {.control = true}, flex);
    if (enabled) {
      // A tap erases once, while a long press keeps the erasing going until the release, so these
      // two callbacks belong together.
      entry.spec.longPress = [s] { s->startErasing(); };
      entry.spec.onRelease = [s] { s->stopErasing(); };
    }
    return entry;
  };

  Layout layout;
  QString& shape = layout.shape;
  // The key height and the number row are included because rebuild() works out the padding from
  // them, and an update of the specs would leave it as it was.
  shape = QStringLiteral("%1|%2|%3|%4|%5")
              .arg(int(panel))
              .arg(k)
              .arg(_sizing.numberRow)
              .arg(russian)
              .arg(enabled);

  // Toolbar.
  QList<Entry> toolbar;
  if (!state.popupKeys().isEmpty()) {
    // The separator keeps different lists apart: "ab", "c" and "a", "bc" would otherwise join to
    // the same text. Popup keys take the toolbar even while the editing tools are open.
    shape += QStringLiteral("|popup:") + state.popupKeys().join(QChar(1));
    for (const QString& text : state.popupKeys()) {
      toolbar.append(make(kPopupKeyHeight, [s, text] { s->tapPopupKey(text); }, text, {}));
    }
    toolbar.append(panelButton([s] { s->closePopup(); }, QStringLiteral("✕"),
                               state.punctuationShown()
                                   ? QStringLiteral("Закрыть знаки препинания")
                                   : QStringLiteral("Закрыть дополнительные символы"),
                               true));
  } else if (state.editingToolsOpen()) {
    shape += QStringLiteral("|tools");
    // Cut and copy need a selection, select-all some text; the rest only an
    // enabled keyboard.
    const bool hasText = !state.text().isEmpty();
    const bool selected = hasText && !state.selection().empty();
    auto tool = [&](std::function<void()> tap, const QString& symbol, const QString& tooltip,
                    bool usable) {
      Entry entry = panelButton(usable ? std::move(tap) : nullptr, symbol, tooltip, false);
      // panelButton() has just restored the full ink, so an unusable tool is dimmed here.
      if (!entry.spec.tap) entry.spec.foreground = mavuWithOpacity(palette.ink, 0.43);
      return entry;
    };
    toolbar.append(panelButton([s] { s->toggleEditingTools(); }, QStringLiteral("←"),
                               QStringLiteral("Закрыть правку"), true));
    toolbar.last().spec.foreground = palette.ink;
    toolbar.append(tool([s] { s->moveCaret(false); }, QStringLiteral("‹"),
                        QStringLiteral("Курсор влево"), true));
    toolbar.append(tool([s] { s->moveCaret(true); }, QStringLiteral("›"),
                        QStringLiteral("Курсор вправо"), true));
    toolbar.append(tool([s] { s->selectAll(); }, QStringLiteral("▣"),
                        QStringLiteral("Выделить всё"), hasText));
    toolbar.append(tool([s] { mavuLaunch(s, s->copySelection(true), "cut"); }, QStringLiteral("✂"),
                        QStringLiteral("Вырезать"), selected));
    toolbar.append(tool([s] { mavuLaunch(s, s->copySelection(false), "copy"); },
                        QStringLiteral("⧉"), QStringLiteral("Копировать"), selected));
    toolbar.append(tool([s] { mavuLaunch(s, s->paste(), "paste"); }, QStringLiteral("⎘"),
                        QStringLiteral("Вставить"), true));
    // Evenly spaced: a blank before, between and after the buttons.
    QList<Entry> spaced;
    // The seven buttons get eight gaps of one share each, so the spaces at both ends equal those
    // between.
    for (Entry& entry : toolbar) {
      Entry gap;
      gap.gap = true;
      gap.flex = 1;
      spaced.append(gap);
      spaced.append(std::move(entry));
    }
    Entry end;
    end.gap = true;
    end.flex = 1;
    spaced.append(end);
    toolbar = std::move(spaced);
  } else {
    Entry title;
    title.title = true;
    toolbar.append(title);
    layout.title = panelTitle(panel, russian);
    toolbar.append(panelButton([s] { s->toggleEditingTools(); }, QStringLiteral("✎"),
                               QStringLiteral("Правка текста"), false));
    if (state.inputs().onSettings) {
      shape += QStringLiteral("|settings");
      auto settings = state.inputs().onSettings;
      toolbar.append(panelButton(settings, QStringLiteral("☰"),
                                 QStringLiteral("Настройки клавиатуры"), false));
    }
    if (panel != Panel::Letters) {
      toolbar.append(panelButton([s] { s->openPanel(Panel::Letters); }, QStringLiteral("⌨"),
                                 QStringLiteral("Буквы"), false));
    }
    if (panel == Panel::Stickers) {
      toolbar.append(panelButton([s] { s->openPanel(Panel::Emoji); }, QStringLiteral("☺"),
                                 QStringLiteral("Эмодзи"), false));
    }
    toolbar.append(panelButton([s] { s->openPanel(Panel::Stickers); }, QStringLiteral("✿"),
                               QStringLiteral("Стикеры MAVU"), panel == Panel::Stickers));
    auto hide = state.inputs().onHide;
    // Wrapped in a lambda so that an unset callback does nothing when the button is tapped.
    toolbar.append(panelButton(
        [hide] {
          if (hide) hide();
        },
        QStringLiteral("▾"), QStringLiteral("Скрыть клавиатуру MAVU"), false));
    // The toolbar's buttons work in the settings preview too.
    for (Entry& entry : toolbar) {
      if (!entry.title && !entry.spec.tap && entry.fixedWidth) {
        entry.spec.foreground = palette.ink;
      }
    }
  }
  layout.rows.append(toolbar);

  const QString lettersLabel = russian ? QStringLiteral("АБВ") : QStringLiteral("ABC");
  if (panel == Panel::Emoji || panel == Panel::Stickers) {
    if (panel == Panel::Emoji) {
      // The picker fills the panel above one bottom row.
      Entry picker;
      // The picker and the one row below it add up to the panel height: with 240 and keys of 46
      // the picker gets 194.
      picker.spec.height = _sizing.panelHeight - k;
      picker.name = QStringLiteral("emojiPanel");
      const QColor ink = palette.ink;
      const QColor accent = palette.accent;
      // A factory and not a widget: describe() runs on every refresh, but the body is made only by
      // rebuild(), so an open picker survives refreshes that keep the shape.
      picker.body = [s, ink, accent] {
        auto* grid = new MavuEmojiPicker;
        grid->setObjectName(QStringLiteral("keyboardEmojiPicker"));
        grid->setColors(ink, accent);
        MavuKeyboardPreferences& preferences = MavuKeyboardPreferences::instance();
        grid->setRecents(preferences.recentEmoji());
        // The picker is the connection's context, so the link ends when rebuild() discards it.
        QObject::connect(&preferences, &MavuKeyboardPreferences::changed, grid,
                         [grid, &preferences] { grid->setRecents(preferences.recentEmoji()); });
        QObject::connect(grid, &MavuEmojiPicker::picked, s, &MavuChatKeyboardState::insertEmoji);
        return grid;
      };
      layout.rows.append(QList<Entry>{picker});
      QList<Entry> bottom;
      bottom.append(make(
          k, [s] { s->openPanel(Panel::Letters); }, lettersLabel, {.control = true}, 14));
      bottom.last().tooltip = QStringLiteral("Буквенная раскладка");
      if (enabled) {
        bottom.append(iconKey(
            k, [s] { mavuLaunch(s, s->searchEmoji(), "search emoji"); }, QStringLiteral("⌕"),
            QStringLiteral("Поиск эмодзи"), {.control = true}, 32));
      } else {
        // The blank takes the search key's 32 shares, so the keys on both sides keep their places
        // when the keyboard is disabled.
        Entry gap;
        gap.gap = true;
        gap.flex = 32;
        bottom.append(gap);
      }
      bottom.append(eraseKey(k, 14));
      layout.rows.append(bottom);
    } else {
      // The first build of the panel asks for the list; later ones reuse it.
      if (state.stickerStatus() == MavuChatKeyboardState::StickerStatus::None) s->stickerRequest();
      // Read after the request above, which may have moved the status on.
      const auto status = state.stickerStatus();
      const bool sending = state.sendingSticker();
      // The grid's ability to send is fixed when it is built, so the start and end of a sending
      // must change the shape. A disabled keyboard cannot send in either case, so there the value
      // stays 0 and the grid is kept.
      shape += QStringLiteral("|stickers:%1:%2").arg(int(status)).arg(sending && enabled);
      Entry box;
      box.spec.height = _sizing.panelHeight;
      box.name = QStringLiteral("stickerPanel");
      const QColor ink = palette.ink;
      const QColor keyColour = palette.key;
      if (status == MavuChatKeyboardState::StickerStatus::Failed) {
        box.body = [s, ink] {
          auto* failed = new QWidget;
          failed->setObjectName(QStringLiteral("keyboardStickersFailed"));
          auto* column = new QVBoxLayout(failed);
          column->setSpacing(6);
          column->addStretch(1);
          auto* text = new QLabel(QStringLiteral("Не удалось загрузить стикеры MAVU"));
          text->setAlignment(Qt::AlignCenter);
          QPalette colours = text->palette();
          colours.setColor(QPalette::WindowText, ink);
          text->setPalette(colours);
          auto* retry = mavuTextButton(QStringLiteral("Повторить"));
          retry->setObjectName(QStringLiteral("keyboardStickersRetry"));
          retry->setIcon(mavuIcon(QStringLiteral("refresh"), ink));
          retry->setFocusPolicy(Qt::NoFocus);
          QObject::connect(retry, &QPushButton::clicked, s, &MavuChatKeyboardState::retryStickers);
          column->addWidget(text);
          column->addWidget(retry, 0, Qt::AlignCenter);
          column->addStretch(1);
          return failed;
        };
      } else if (status == MavuChatKeyboardState::StickerStatus::Loaded) {
        MavuStickerList stickers;
        try {
          // Reading the result rethrows a failure stored in the future; the list then stays empty
          // and the picker is built without stickers.
          stickers = s->stickerRequest().result();
        } catch (...) {
        }
        const bool canPick = enabled && !sending;
        // The list is captured by value, so the factory does not depend on this call's locals when
        // rebuild() runs it later.
        box.body = [s, stickers, keyColour, canPick] {
          MavuStickerPicker::Options options;
          options.tileSize = 105;
          options.tileColor = keyColour;
          if (canPick) {
            options.pick = [s](const QString& code) {
              mavuLaunch(s, s->sendSticker(code), "send sticker");
            };
          }
          auto* picker = new MavuStickerPicker(stickers, std::move(options));
          picker->setObjectName(QStringLiteral("keyboardStickerPicker"));
          return picker;
        };
      } else {
        // Any status other than failed or loaded shows the progress ring until a change of status
        // alters the shape.
        box.body = [] {
          auto* holder = new QWidget;
          auto* column = new QVBoxLayout(holder);
          column->addWidget(new MavuCircularProgress(28), 0, Qt::AlignCenter);
          return holder;
        };
      }
      layout.rows.append(QList<Entry>{box});
    }
    return layout;
  }

  // Typing panels.
  const MavuTypingPanel typing = typingPanel(panel, russian);
  const bool letters = panel == Panel::Letters;
  const bool upper = letters && state.uppercase();
  // The case belongs to the shape because rebuild() alone sets the accessible names and hints,
  // which differ between "a" and "A".
  if (letters) shape += QStringLiteral("|upper:%1").arg(upper);
  auto character = [&](const MavuCharacterKey& key, qreal height) {
    const QString label = letters ? mavuKeyLabel(key, upper) : key.label;
    const bool letter = letters && key.letter;
    // The text shown is also the text inserted; the flag tells the state whether it was a letter.
    Entry entry =
        make(height, [s, label, letter] { s->insert(label, letter); }, label, {.preview = true});
    entry.spec.hint = key.cornerText();
    if (enabled && (!key.alternate.isEmpty() || !key.hint.isEmpty())) {
      const QString alternate = key.alternate.isEmpty() ? QString() : mavuKeyLabel(key, upper);
      // The alternate follows the case of the key. With alternate "ё" and hint "5" in upper case,
      // the spoken hint ends in "Ё или 5".
      const QString shown =
          key.alternate.isEmpty() ? QString() : (upper ? key.alternate.toUpper() : key.alternate);
      const QString hint = key.hint;
      entry.spec.longPress = [s, shown, hint] { s->longPressCharacter(shown, hint); };
      entry.semanticHint = !key.alternate.isEmpty() && !key.hint.isEmpty()
                               ? QStringLiteral("Удерживайте для ввода %1 или %2").arg(shown, hint)
                               : QStringLiteral("Удерживайте для ввода ") + key.cornerText();
    }
    return entry;
  };

  if (_sizing.numberRow) {
    QList<Entry> row;
    for (const QString& text : mavuNumberRow(typing)) {
      // Number keys are lower than the rest: 39 when the others are 50.
      row.append(character(MavuCharacterKey{.label = text, .hint = {}, .alternate = {}}, 0.78 * k));
    }
    layout.rows.append(row);
  }
  // Three character rows. The third also holds a mode key (Shift or the switch between numbers and
  // symbols) on the left and the erase key on the right, 14 shares each.
  for (int index = 0; index < 3; ++index) {
    QList<Entry> row;
    if (index == 2) {
      if (letters) {
        const bool locked = state.shift() == Shift::Locked;
        // The tap passes on the case that was on show when the key was described, so toggleShift()
        // acts on what the user saw.
        Entry shift = iconKey(
            k, [s, upper] { s->toggleShift(upper); },
            locked ? QStringLiteral("⇪") : QStringLiteral("⇧"),
            locked ? QStringLiteral("Выключить Caps Lock")
                   : QStringLiteral("Shift. Удерживайте для Caps Lock"),
            {.active = upper, .control = true}, 14);
        if (enabled) shift.spec.longPress = [s] { s->toggleCapsLock(); };
        row.append(shift);
      } else if (panel == Panel::Numbers) {
        row.append(make(
            k, [s] { s->openPanel(Panel::Symbols); }, QStringLiteral("1/2"), {.control = true},
            14));
        row.last().tooltip = QStringLiteral("Ещё символы");
      } else {
        row.append(make(
            k, [s] { s->openPanel(Panel::Numbers); }, QStringLiteral("123"),
            {.active = true, .control = true}, 14));
        row.last().tooltip = QStringLiteral("Цифры");
      }
    }
    // Half a key of blank at each end: nine keys of 10 shares then make 5 + 90 + 5 = 100, the
    // width of a row of ten, so the letters keep one size.
    const bool stagger = index == 1 && typing == MavuTypingPanel::EnglishLetters;
    Entry gap;
    gap.gap = true;
    gap.flex = 5;
    if (stagger) row.append(gap);
    for (const MavuCharacterKey& key : mavuRowKeys(typing, index, _sizing.numberRow)) {
      row.append(character(key, k));
    }
    if (stagger) row.append(gap);
    if (index == 2) row.append(eraseKey(k, 14));
    layout.rows.append(row);
  }

  // The shares of this row add up to 15 + 12 + 12 + 10 + 52 + 10 + 16 = 127, of which the space
  // bar takes about two fifths.
  QList<Entry> bottom;
  if (letters) {
    bottom.append(make(
        k, [s] { s->openPanel(Panel::Numbers); }, QStringLiteral("?123"), {.control = true}, 15));
    bottom.last().tooltip = QStringLiteral("Цифры и символы");
  } else {
    bottom.append(make(
        k, [s] { s->openPanel(Panel::Letters); }, lettersLabel, {.control = true}, 15));
    bottom.last().tooltip = QStringLiteral("Буквенная раскладка");
  }
  bottom.append(iconKey(
      k, [s] { s->openPanel(Panel::Emoji); }, QStringLiteral("☺"), QStringLiteral("Эмодзи"),
      {.control = true}, 12));
  bottom.append(iconKey(
      k,
      [s, russian] {
        auto storing = s->preferences().setRussian(!russian);
        // The storing runs on its own and the tap does not wait for it. Opening the letters
        // afterwards means that a language switch made from numbers or symbols also ends on
        // letters.
        mavuLaunch(s, std::move(storing), "store the layout");
        s->openPanel(Panel::Letters);
      },
      QStringLiteral("🌐"),
      russian ? QStringLiteral("Переключить на English") : QStringLiteral("Переключить на русский"),
      {.control = true}, 12));
  bottom.append(make(k, [s] { s->insert(QStringLiteral(",")); }, QStringLiteral(","), {}));
  const bool dragging = state.spaceDrag();
  Entry space = make(
      k, [s] { s->insert(QStringLiteral(" ")); },
      dragging ? QStringLiteral("‹  Курсор  ›") : panelTitle(Panel::Letters, russian),
      {.active = dragging}, 52);
  // The label turns into a cursor hint during a drag, while the name is set once per rebuild, so
  // it needs a text of its own.
  space.name = QStringLiteral("Пробел");
  space.tooltip = QStringLiteral("Пробел");
  space.spec.hint = QStringLiteral("↔");
  space.semanticHint = QStringLiteral("Проведите влево или вправо, чтобы переместить курсор");
  if (enabled) {
    space.spec.onDrag = [s](qreal dx) {
      // The first movement opens the drag and later ones only update it; a tap without movement
      // never starts one, which is why the release checks too.
      if (!s->spaceDrag()) s->startSpaceDrag();
      s->updateSpaceDrag(dx);
    };
    space.spec.onRelease = [s] {
      if (s->spaceDrag()) s->endSpaceDrag();
    };
  }
  bottom.append(space);
  Entry period = make(k, [s] { s->insert(QStringLiteral(".")); }, QStringLiteral("."),
                      {.active = state.punctuationShown()});
  period.spec.hint = QStringLiteral("…");
  period.tooltip = QStringLiteral("Точка");
  period.semanticHint = QStringLiteral("Удерживайте, чтобы открыть знаки препинания");
  if (enabled) period.spec.longPress = [s] { s->longPressPeriod(); };
  bottom.append(period);
  const bool sends = state.enterSends();
  // Left empty when Enter would do nothing: the key is then drawn dimmed, even where it would
  // send, although the rest of the keyboard works.
  std::function<void()> enter;
  if (state.enterWorks()) enter = [s] { s->enter(); };
  bottom.append(iconKey(k, enter, sends ? QStringLiteral("➤") : QStringLiteral("↵"),
                        sends ? QStringLiteral("Отправить") : QStringLiteral("Новая строка"),
                        {.action = sends, .control = true}, 16));
  layout.rows.append(bottom);
  return layout;
}

void MavuChatKeyboard::refresh() {
  // Cleared first, so that a change raised during this refresh can queue another one.
  _refreshQueued = false;
  watchWindow();
  const MavuKeyboardPreferences& preferences = _state->preferences();
  const qreal windowHeight = window() ? window()->height() : height();
  // Must come before describe(), which reads the key height, the panel height and the number row
  // from it.
  _sizing = mavuKeyboardSizing(preferences.keySize(), windowHeight, preferences.numberRow());
  const bool hidden = _state->searching();
  // A keyboard inside a page is shown and hidden by its host.
  if (isWindow()) setVisible(!hidden);
  // Only the surface is hidden during an emoji search, so an embedded keyboard keeps the
  // visibility its host gave it.
  _surface->setVisible(!hidden);
  const Layout layout = describe();
  if (layout.shape != _shape) {
    rebuild(layout);
  } else {
    int index = 0;
    for (const QList<Entry>& row : layout.rows) {
      for (const Entry& entry : row) {
        // Skips the same kinds of entry for which rebuild() makes no key, so that index n always
        // means the same key in both.
        if (entry.gap || entry.title || entry.body) continue;
        if (index < _keys.size()) _keys[index++]->setSpec(entry.spec);
      }
    }
  }
  if (_title) {
    const QString full = QStringLiteral("MAVU · ") + layout.title;
    // A label 120 wide shows "MAVU · Цифры", one 90 wide just "MAVU".
    _title->setText(_title->width() >= kTitleRoom || layout.title.startsWith(QStringLiteral("Не "))
                        ? (layout.title.startsWith(QStringLiteral("Не ")) ? layout.title : full)
                        : QStringLiteral("MAVU"));
    QPalette palette = _title->palette();
    // Applied on every refresh, as the ink can change without a rebuild.
    palette.setColor(QPalette::WindowText, preferences.palette().ink);
    _title->setPalette(palette);
  }
  update();
}

void MavuChatKeyboard::rebuild(const Layout& layout) {
  // The first build has no old content and so never fades; nor does a rebuild within one panel,
  // such as a change of case.
  const bool panelChanged = _content && _shownPanel != _state->panel();
  QPixmap outgoing;
  // The picture must be taken before the old content is hidden below.
  if (panelChanged && !mavuReducedMotion() && isVisible()) outgoing = _surface->grab();
  _shape = layout.shape;
  _shownPanel = _state->panel();
  // The old keys are about to go, so the list and the title are emptied before anything can reach
  // them through key() or refresh().
  _keys.clear();
  _title = nullptr;
  if (_content) {
    // Deletion waits for the event loop, as a key may still be handling an event; hiding takes the
    // old content out of view and out of the layout at once.
    _content->hide();
    _content->deleteLater();
  }
  _content = new QWidget(_surface);
  auto* column = new QVBoxLayout(_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bool first = true;
  qreal panelUsed = 0;
  for (const QList<Entry>& entries : layout.rows) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    if (first) row->setContentsMargins(4, 0, 2, 5);
    for (const Entry& entry : entries) {
      if (entry.gap) {
        row->addStretch(entry.flex);
        continue;
      }
      if (entry.body) {
        QWidget* body = entry.body();
        // The factories return widgets without a parent; this gives the body to the content, so
        // both are deleted together.
        body->setParent(_content);
        body->setFixedHeight(qRound(entry.spec.height));
        row->addWidget(body, 1);
        continue;
      }
      if (entry.title) {
        _title = new QLabel(_content);
        _title->setObjectName(QStringLiteral("mavu-keyboard-title"));
        QFont font = _title->font();
        font.setPointSize(12);
        font.setWeight(QFont::ExtraBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        _title->setFont(font);
        _title->setMinimumWidth(1);
        // The label's text does not count towards the row's width, so a long title shrinks instead
        // of widening the keyboard.
        _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(_title, 1);
        continue;
      }
      auto* key = new MavuKeyboardKey(entry.spec, _content);
      key->setAccessibleName(entry.name);
      if (!entry.tooltip.isEmpty()) key->setToolTip(entry.tooltip);
      // A key that does nothing gets no description of its long press.
      if (entry.spec.tap && !entry.semanticHint.isEmpty()) {
        key->setAccessibleDescription(entry.semanticHint);
      }
      if (entry.fixedWidth) {
        key->setFixedWidth(entry.fixedWidth);
        row->addWidget(key);
      } else {
        row->addWidget(key, entry.flex);
      }
      _keys.append(key);
    }
    // The toolbar lies outside the panel height, so only the rows below it are counted, each by
    // its tallest entry.
    if (!first) {
      qreal tallest = 0;
      for (const Entry& entry : entries) tallest = qMax(tallest, entry.spec.height);
      panelUsed += tallest;
    }
    column->addLayout(row);
    first = false;
  }
  // Every panel gets exactly the panel height; short panels are padded.
  const qreal rest = _sizing.panelHeight - panelUsed;
  // The padding goes in at index 1, right under the toolbar, so the key rows stay at the bottom.
  // With a panel of 240 and four rows of 46, 240 - 184 leaves 56.
  if (rest > 0) column->insertSpacing(1, qRound(rest));
  static_cast<QVBoxLayout*>(_surface->layout())->addWidget(_content);
  _content->show();
  // Comes last, so that the old picture is raised above the new content.
  if (!outgoing.isNull()) fadeOut(outgoing);
}

// Covers the new panel with a picture of the old one and lets it fade. The ghost ignores the
// mouse, so the new keys work during the fade. The effect and the animation are its children, so
// its deletion at the end removes all three.
void MavuChatKeyboard::fadeOut(QPixmap picture) {
  auto* ghost = new QLabel(_surface);
  ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
  ghost->setAccessibleName(QString());
  ghost->setPixmap(picture);
  ghost->setGeometry(_surface->rect());
  auto* effect = new QGraphicsOpacityEffect(ghost);
  ghost->setGraphicsEffect(effect);
  ghost->show();
  ghost->raise();
  auto* fade = new QPropertyAnimation(effect, "opacity", ghost);
  fade->setDuration(kFadeMs);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  connect(fade, &QPropertyAnimation::finished, ghost, &QObject::deleteLater);
  fade->start();
}
