/*
 * Builds the chat page once in the constructor and from then on only refreshes it: the state's
 * changed signal leads to rebuild(), which reads the state again and adjusts texts, visibility and
 * bubbles. User input goes the other way, as calls on the state, with asynchronous ones started
 * through mavuLaunch. Typed text reaches the state through the field's textChanged, and the state
 * replaces it through inputReplaced. Tasks that go on after a wait hold the screen in a QPointer
 * and test it again, because the page may be closed meanwhile. Bubbles sit in the list layout
 * behind one leading stretch, and the index arithmetic in rebuildList() depends on that.
 */
#include "screens/ai_chat/mavu_assistant_chat_screen.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/ai_chat/mavu_assistant_activity.h"
#include "screens/ai_chat/mavu_assistant_chat_bubble.h"
#include "screens/assistant/mavu_assistant_surface.h"
#include "screens/assistant/mavu_assistant_targets.h"
#include "services/ai_chat/mavu_ai_assistant_brain.h"
#include "services/ai_chat/mavu_assistant_chat_screen_state.h"
#include "services/assistant/mavu_assistant.h"
#include "services/assistant_language/mavu_creation_requests.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Pairs the short chip text with the full request it sends. Both are UTF-8 literals, so they must
// go through QString::fromUtf8 before use.
struct QuickPrompt {
  const char* label;
  const char* prompt;
};

// The constructor makes one chip per entry, in this order; adding an entry here is enough to get
// another chip.
const QuickPrompt kPhotoPrompts[] = {
    {"Анализировать",
     "Определи содержимое изображения: расскажи, что на нём изображено, выдели главные детали и "
     "связи между объектами. Если есть заметные надписи, упомяни их кратко. Не угадывай "
     "неразборчивые детали."},
    {"Прочитать текст",
     "Распознай и перепиши весь видимый текст на фото дословно. Сохрани исходный язык, строки, "
     "абзацы и таблицы. Неразборчивое отмечай [неразборчиво], не додумывай."},
    {"Описать",
     "Опиши, что видно на фото. Выдели главное, затем детали; отдельно укажи то, что нельзя "
     "надёжно определить."},
    {"Перевести",
     "Прочитай текст на фото и переведи его на русский. Сохрани структуру; неразборчивые места "
     "отметь, не додумывай."},
    {"Решить задачу",
     "Реши задачу, которая показана на изображении. Сначала кратко приведи условие, затем объясни "
     "решение по шагам и проверь результат. Не выдумывай нечитаемые данные."}};

// PlainText matters because QLabel otherwise guesses the format: state messages shown through
// these labels could be rendered as markup if they contained tags.
QLabel* plain(const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// StrongFocus lets a click take the focus as well as Tab; a QToolButton accepts only Tab focus by
// default.
QToolButton* toolButton(const QString& text, const QString& name) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setObjectName(name);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

}  // namespace

MavuAssistantChatScreen::MavuAssistantChatScreen(MavuAssistantChatScreenState* state,
                                                 Options options, QWidget* parent)
    : QWidget(parent), _state(state), _options(std::move(options)) {
  setObjectName(QStringLiteral("assistantChatScreen"));
  // The screen becomes the owner, so the state dies with it. As a child object it can be destroyed
  // before the widgets that refer to it, which is why the activity's clock below holds it in a
  // QPointer.
  _state->setParent(this);
  MavuAssistantSurface& surface = MavuAssistantSurface::instance();
  // Read before the panel is marked open, since the destructor puts this value back; the other way
  // round it would always restore "open".
  _previousPanelOpen = surface.panelOpen();
  surface.setPanelOpen(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  _bar = new MavuAppBar(QStringLiteral("Чат с Mavu"));
  _bar->setBackVisible(true);
  MavuIconButton* folder =
      _bar->addAction(QStringLiteral("folder"), QStringLiteral("Рабочая папка"));
  connect(folder, &QAbstractButton::clicked, this, [this] { notice(mavuAssistantMissingText()); });
  MavuIconButton* voice =
      _bar->addAction(QStringLiteral("graphic_eq"), QStringLiteral("Голосовой чат"));
  connect(voice, &QAbstractButton::clicked, this, [this] { notice(mavuAssistantMissingText()); });
  _menu = _bar->addAction(QStringLiteral("more_vert"), QStringLiteral("Меню чата"));
  _menu->setObjectName(QStringLiteral("assistantChatMenu"));
  connect(_menu, &QAbstractButton::clicked, this, &MavuAssistantChatScreen::openMenu);
  // The page stack is looked up at the click, when the screen has been placed in its parent.
  // Without a stack around it, the button does nothing.
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  outer->addWidget(_bar);

  // At most 800 wide, centred.
  auto* centre = new QHBoxLayout;
  // The content has stretch 1 and the side spacers 0, so it takes the whole width until it hits
  // its maximum; the rest is then split. A 1000 wide screen leaves 100 on each side.
  centre->addStretch(0);
  auto* content = new QWidget;
  content->setMaximumWidth(800);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 8, 12, 12);
  column->setSpacing(8);
  centre->addWidget(content, 1);
  centre->addStretch(0);
  outer->addLayout(centre, 1);

  // Holds two alternatives, the scrolling list and the empty-state page that rebuild() adds on
  // demand; rebuild() shows one and hides the other.
  _body = new QWidget;
  _bodyColumn = new QVBoxLayout(_body);
  _bodyColumn->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea;
  _scroll->setObjectName(QStringLiteral("assistantChatList"));
  _scroll->setFrameShape(QFrame::NoFrame);
  // Lets the list widget fill the viewport when there are few messages; without it the stretch
  // inside would have no spare room to use.
  _scroll->setWidgetResizable(true);
  _list = new QWidget;
  _listColumn = new QVBoxLayout(_list);
  _listColumn->setContentsMargins(0, 0, 0, 0);
  _listColumn->setSpacing(10);
  // Layout item 0 is this stretch. It presses a short conversation to the bottom and shifts the
  // bubbles by one, so message n belongs at index n + 1.
  _listColumn->addStretch(1);
  _scroll->setWidget(_list);
  _bodyColumn->addWidget(_scroll);
  column->addWidget(_body, 1);

  _storage = plain();
  _storage->setObjectName(QStringLiteral("assistantStorageNotice"));
  QPalette danger = _storage->palette();
  danger.setColor(QPalette::WindowText, QColor(0xE5, 0x48, 0x4D));
  _storage->setPalette(danger);
  column->addWidget(_storage);

  _replies = new QWidget;
  _repliesRow = new QHBoxLayout(_replies);
  _repliesRow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_replies);

  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("assistantInputPanel"));
  auto* panelColumn = new QVBoxLayout(panel);
  panelColumn->setContentsMargins(8, 8, 8, 8);
  panelColumn->setSpacing(6);
  _webMode = toolButton({}, QStringLiteral("assistantWebMode"));
  _webMode->setToolTip(QStringLiteral("Режим поиска"));
  _webMode->setPopupMode(QToolButton::InstantPopup);
  auto* modes = new QMenu(_webMode);
  // The first string is the value given to setWebMode() and compared with webMode(), the second is
  // what the user reads. Changing the first breaks the check marks unless the state changes with
  // it.
  for (const auto& [mode, label] : {std::pair{"auto", "Автопоиск"}, std::pair{"on", "Интернет"},
                                    std::pair{"off", "Без поиска"}}) {
    QAction* action = modes->addAction(QString::fromUtf8(label));
    action->setCheckable(true);
    action->setData(QString::fromLatin1(mode));
    connect(action, &QAction::triggered, this, [this, m = QString::fromLatin1(mode)] {
      // The inner lambda captures nothing and takes its data as parameters, which are copied into
      // the coroutine frame. Captures would belong to the temporary lambda object and be gone once
      // the task resumes after its first wait.
      mavuLaunch(
          this,
          [](MavuAssistantChatScreenState* state, QString value) -> QCoro::Task<> {
            co_await state->setWebMode(value);
          }(_state, m),
          "assistant web mode");
    });
  }
  // Clicking a checkable action toggles its mark whatever the state decides, so the marks are set
  // from webMode() each time the menu opens.
  connect(modes, &QMenu::aboutToShow, this, [this, modes] {
    for (QAction* action : modes->actions())
      action->setChecked(action->data() == _state->webMode());
  });
  _webMode->setMenu(modes);
  panelColumn->addWidget(_webMode, 0, Qt::AlignLeft);

  // Grid of the photo card: the thumbnail spans rows 0 to 2 on the left, with title, detail and
  // progress beside it; retry is in row 3, and the prompts fill row 4 across all three columns.
  _photoRow = new QWidget;
  _photoRow->setObjectName(QStringLiteral("assistantPhotoCard"));
  auto* photoGrid = new QGridLayout(_photoRow);
  photoGrid->setContentsMargins(0, 0, 0, 0);
  _photoThumb = new QLabel;
  _photoThumb->setFixedSize(68, 68);
  _photoThumb->setAlignment(Qt::AlignCenter);
  photoGrid->addWidget(_photoThumb, 0, 0, 3, 1);
  _photoTitle = plain();
  QFont bold = _photoTitle->font();
  bold.setBold(true);
  _photoTitle->setFont(bold);
  photoGrid->addWidget(_photoTitle, 0, 1);
  _photoDetail = plain();
  _photoDetail->setObjectName(QStringLiteral("assistantPhotoDetail"));
  photoGrid->addWidget(_photoDetail, 1, 1);
  _photoProgress = new QProgressBar;
  _photoProgress->setTextVisible(false);
  _photoProgress->setMaximumHeight(4);
  photoGrid->addWidget(_photoProgress, 2, 1);
  auto* removePhoto = new MavuIconButton(QStringLiteral("close"), QStringLiteral("Убрать фото"));
  removePhoto->setObjectName(QStringLiteral("assistantRemovePhoto"));
  connect(removePhoto, &QAbstractButton::clicked, this, [this] { _state->clearPhoto(); });
  photoGrid->addWidget(removePhoto, 0, 2);
  _photoRetry =
      toolButton(QStringLiteral("Повторить загрузку"), QStringLiteral("assistantPhotoRetry"));
  connect(_photoRetry, &QToolButton::clicked, this,
          [this] { mavuLaunch(this, _state->retryPhotoUpload(), "assistant photo retry"); });
  photoGrid->addWidget(_photoRetry, 3, 1, 1, 1, Qt::AlignLeft);
  _photoPrompts = new QWidget;
  auto* prompts = new QHBoxLayout(_photoPrompts);
  prompts->setContentsMargins(0, 0, 0, 0);
  for (const QuickPrompt& quick : kPhotoPrompts) {
    auto* chip = new MavuChip(QString::fromUtf8(quick.label));
    chip->setObjectName(QStringLiteral("assistantPhotoPrompt"));
    // The chips outlive a single photo, so the id is read at the click and not when the chip is
    // made. The test also guards the dereference, as the id is optional.
    connect(
        chip, &QAbstractButton::clicked, this, [this, prompt = QString::fromUtf8(quick.prompt)] {
          if (_state->photoId())
            mavuLaunch(this, _state->send(prompt, *_state->photoId()), "assistant photo prompt");
        });
    prompts->addWidget(chip);
  }
  prompts->addStretch(1);
  photoGrid->addWidget(_photoPrompts, 4, 0, 1, 3);
  panelColumn->addWidget(_photoRow);

  auto* inputRow = new QHBoxLayout;
  _add =
      new MavuIconButton(QStringLiteral("add"), QStringLiteral("Добавить фото для распознавания"));
  _add->setObjectName(QStringLiteral("assistantAddPhoto"));
  connect(_add, &QAbstractButton::clicked, this, &MavuAssistantChatScreen::pickPhoto);
  inputRow->addWidget(_add, 0, Qt::AlignBottom);
  _input = new QPlainTextEdit;
  _input->setObjectName(QStringLiteral("assistantChatInput"));
  _input->setTabChangesFocus(true);
  _input->installEventFilter(this);
  // Fires for typed text and for setPlainText() alike, so code that fills the field does not have
  // to inform the state separately.
  connect(_input, &QPlainTextEdit::textChanged, this, [this] {
    _state->setInput(_input->toPlainText());
    fitInput();
  });
  inputRow->addWidget(_input, 1);
  _send = toolButton({}, QStringLiteral("assistantSend"));
  // One button both sends and stops. The choice is made from busy() at the moment of the click;
  // rebuild() only changes its look to match.
  connect(_send, &QToolButton::clicked, this, [this] {
    if (_state->busy()) {
      _state->stop();
    } else {
      mavuLaunch(this, _state->send(), "assistant chat send");
    }
  });
  inputRow->addWidget(_send, 0, Qt::AlignBottom);
  panelColumn->addLayout(inputRow);
  column->addWidget(panel);

  connect(_state, &MavuAssistantChatScreenState::changed, this, &MavuAssistantChatScreen::rebuild);
  connect(_state, &MavuAssistantChatScreenState::notice, this, &MavuAssistantChatScreen::notice);
  // Returning early on equal text keeps the cursor and undo history, which setPlainText() would
  // reset. After a real replacement the cursor is moved from the start to the end, ready for
  // typing.
  connect(_state, &MavuAssistantChatScreenState::inputReplaced, this, [this](const QString& text) {
    if (_input->toPlainText() == text) return;
    _input->setPlainText(text);
    _input->moveCursor(QTextCursor::End);
  });
  connect(_state, &MavuAssistantChatScreenState::pickPhotoRequested, this, [this] {
    // The state has already started the pick.
    const auto picked = [self = QPointer(this)](QString path) {
      // The answer may arrive after the screen was closed, hence the QPointer. An empty path must
      // still be reported as a cancel, because the state counts the pick as begun and has to be
      // told how it ended.
      if (!self) return;
      if (path.isEmpty()) {
        self->_state->photoPickCancelled();
      } else {
        mavuLaunch(self, self->_state->photoPicked(path), "assistant photo pick");
      }
    };
    // A supplied picker replaces the system dialog entirely and must call picked itself, with an
    // empty path on cancel.
    if (_options.pickFile) {
      _options.pickFile(this, picked);
      return;
    }
    // open() returns at once, so the answer comes through the signals: fileSelected passes the
    // path, rejected passes an empty one. The dialog deletes itself after closing.
    auto* dialog = new QFileDialog(this, QStringLiteral("Выберите фото"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, picked);
    connect(dialog, &QFileDialog::rejected, this, [picked] { picked({}); });
    dialog->open();
  });
  connect(_state, &MavuAssistantChatScreenState::focusInputRequested, this,
          [this] { _input->setFocus(); });
  // The state only asks for a song; where it is composed is up to the owner's callback, and
  // without one the user gets the notice.
  connect(_state, &MavuAssistantChatScreenState::songRequested, this,
          [this](const QString& prompt, const QString& description) {
            if (_options.composeSong) {
              _options.composeSong(prompt, description);
            } else {
              notice(mavuAssistantMissingText());
            }
          });

  // Runs after the connections so that a prefilled text reaches the state through textChanged, and
  // before the first rebuild(), which then reads a state that already knows it.
  _input->setPlainText(_options.initialText);
  // Needed once by hand: the send button, web mode and placeholder have no text yet, and changed
  // reports only later changes.
  rebuild();
  mavuLaunch(this, _state->loadConversationPhotos(), "assistant conversation photos");
  // Deferred to the event loop so the picker opens after construction has finished and the caller
  // has had the chance to place the screen. With this as context, the call is dropped if the
  // screen is destroyed first.
  if (_options.pickPhotoOnOpen) QTimer::singleShot(0, this, &MavuAssistantChatScreen::pickPhoto);
}

MavuAssistantChatScreen::~MavuAssistantChatScreen() {
  MavuAssistantSurface::instance().setPanelOpen(_previousPanelOpen);
}

// Ctrl with Return or keypad Enter sends; Enter alone goes on to the field and makes a new line.
// The shortcut is swallowed while an answer is running too, so it neither sends nor reaches the
// text.
bool MavuAssistantChatScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _input && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers().testFlag(Qt::ControlModifier)) {
      if (!_state->busy()) mavuLaunch(this, _state->send(), "assistant chat send");
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MavuAssistantChatScreen::fitInput() {
  // One to four lines, growing with the text, inside the field's padding.
  _input->ensurePolished();
  // For a QPlainTextEdit the document height is counted in lines, wrapped ones included, not in
  // pixels. Seven lines are clamped to 4 and the field scrolls; an empty text still gets 1.
  const int lines = std::clamp(int(_input->document()->size().height()), 1, 4);
  const QMargins margins = _input->contentsMargins();
  // With line spacing 18, document margin 4 and no contents margins, three lines give 54 + 8 + 2 =
  // 64 pixels.
  _input->setFixedHeight(_input->fontMetrics().lineSpacing() * lines +
                         int(2 * _input->document()->documentMargin()) + margins.top() +
                         margins.bottom() + 2);
}

int MavuAssistantChatScreen::bubbleWidth() const {
  // At most 600 wide (90 % on narrow screens), at the speaker's side.
  const int width = this->width() <= 600 ? int(this->width() * 0.9) : 600;
  // A 500 wide screen gives 450, one of 601 gives 600, and one of 200 would give 180 but is raised
  // to 200.
  return std::max(width, 200);
}

void MavuAssistantChatScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}

// Both sizes depend on the width: the bubbles' cap is a share of it, and a narrower field wraps
// into more lines, so its height has to be measured again.
void MavuAssistantChatScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = bubbleWidth();
  for (MavuAssistantChatBubble* bubble : std::as_const(_bubbles)) bubble->setMaximumWidth(width);
  fitInput();
}

void MavuAssistantChatScreen::notice(const QString& text) { MavuSnackBar::show(this, text); }

// beginPhotoPick() may refuse, and then nothing opens. Otherwise the state's own signal is
// emitted, so this path and requests raised by the state end in the same handler, which expects a
// pick already begun.
void MavuAssistantChatScreen::pickPhoto() {
  if (_state->beginPhotoPick()) Q_EMIT _state->pickPhotoRequested();
}

// Only fills the field; the user can edit the text and sends it himself.
void MavuAssistantChatScreen::fillPrompt(const QString& text) {
  _input->setPlainText(text);
  _input->moveCursor(QTextCursor::End);
  _input->setFocus();
}

// Returns a page without a parent; rebuild() puts it into the body layout, which takes it over.
// The tiles' enabled state is fixed here, so rebuild() makes a new page when actionsEnabled()
// changes.
QWidget* MavuAssistantChatScreen::welcome() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("assistantWelcome"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 20, 20, 20);
  column->addStretch(1);
  auto* heading = plain(QStringLiteral("Чем помочь?"));
  heading->setAlignment(Qt::AlignCenter);
  heading->setAccessibleName(heading->text());
  QFont big = heading->font();
  big.setPixelSize(22);
  big.setBold(true);
  heading->setFont(big);
  column->addWidget(heading);
  auto* grid = new QGridLayout;
  grid->setSpacing(12);
  const bool enabled = _state->actionsEnabled();
  // std::function gives the differently typed lambdas one element type. The array is local, but
  // connect() stores a copy of each function, so the tiles keep working after this method returns.
  const std::pair<const char*, std::function<void()>> tiles[] = {
      {"Разобрать фото", [this] { pickPhoto(); }},
      {"Фотостудия",
       [this] {
         if (_options.photoStudio) {
           // Passes on the description recognised in the typed text, or an empty one if it holds
           // no such request.
           _options.photoStudio(mavuPhotoCreationPrompt(_state->input()).value_or(QString()));
         } else {
           notice(mavuAssistantMissingText());
         }
       }},
      {"Создать песню",
       [this] {
         const QString text = _state->input().trimmed();
         if (_options.composeSong) {
           // The studio gets the typed text as it stands plus a description; when no music request
           // is recognised, the whole text serves as the description.
           _options.composeSong(text, mavuMusicCreationPrompt(text).value_or(text));
         } else {
           notice(mavuAssistantMissingText());
         }
       }},
      {"Найти в интернете", [this] {
         mavuLaunch(
             this,
             [](QPointer<MavuAssistantChatScreen> self) -> QCoro::Task<> {
               const bool stored = co_await self->_state->setWebMode(QStringLiteral("on"));
               // The field gets the focus only if the mode was really stored and the screen
               // survived the wait; self is null once the page is destroyed.
               if (stored && self) self->_input->setFocus();
             }(this),
             "assistant web search");
       }}};
  int at = 0;
  for (const auto& [label, run] : tiles) {
    auto* tile = new MavuButton(QString::fromUtf8(label));
    tile->setObjectName(QStringLiteral("assistantWelcomeAction"));
    tile->setMinimumHeight(96);
    tile->setEnabled(enabled);
    connect(tile, &QPushButton::clicked, this, run);
    // Fills two columns row by row: tile 3 lands in row 3 / 2 = 1, column 3 % 2 = 1.
    grid->addWidget(tile, at / 2, at % 2);
    ++at;
  }
  column->addLayout(grid);
  column->addStretch(1);
  return page;
}

QWidget* MavuAssistantChatScreen::programmingEmpty() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("assistantProgrammingEmpty"));
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  auto* heading = plain(QStringLiteral("Чем помочь?"));
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  auto* line = plain(QStringLiteral("Пришлите код или опишите задачу."));
  line->setAlignment(Qt::AlignCenter);
  column->addWidget(line);
  // The second text goes into the input field through fillPrompt() and is not sent, unlike the
  // photo chips, which send at once.
  const std::pair<const char*, const char*> cards[] = {
      {"Объяснить код", "Объясни async и await в JavaScript на коротком примере"},
      {"Написать функцию", "Напиши функцию на Python для удаления повторов из списка"},
      {"Изучить тему", "Обучись: управление состоянием в Qt Widgets"}};
  for (const auto& [label, prompt] : cards) {
    auto* card = new MavuButton(QString::fromUtf8(label) + QStringLiteral("  →"));
    card->setObjectName(QStringLiteral("assistantProgrammingCard"));
    connect(card, &QPushButton::clicked, this,
            [this, p = QString::fromUtf8(prompt)] { fillPrompt(p); });
    column->addWidget(card);
  }
  column->addStretch(1);
  return page;
}

// Runs on every changed signal, so it must give the same result when repeated. The costlier parts,
// the empty page and the reply chips, are made anew only when what they depend on differs.
void MavuAssistantChatScreen::rebuild() {
  const bool busy = _state->busy();
  const bool sending = _state->sending();
  // The body: the welcome, the programming empty state or the list.
  const bool empty = _state->emptyState();
  // The page is kept while hidden and replaced only if none exists yet, the programming mode
  // flipped or the enabled state changed. Turning programming on, for example, drops the welcome
  // page and builds the code cards.
  if (empty && (!_empty || _emptyProgramming != _state->programming() ||
                _empty->isEnabled() != _state->actionsEnabled())) {
    // Deleting the widget also takes it out of the body layout; on the first run the pointer is
    // null and this does nothing.
    delete _empty;
    _emptyProgramming = _state->programming();
    _empty = _emptyProgramming ? programmingEmpty() : welcome();
    _empty->setEnabled(_state->actionsEnabled());
    _bodyColumn->addWidget(_empty);
  }
  if (_empty) _empty->setVisible(empty);
  _scroll->setVisible(!empty);
  // Called even when the empty page is showing, so that bubbles of a cleared conversation are
  // removed.
  rebuildList();

  const std::optional<QString> storage = _state->storageNotice();
  _storage->setVisible(storage.has_value());
  if (storage) _storage->setText(*storage);

  // Quick replies while idle.
  const QStringList replies =
      !busy && _state->assistant() ? _state->assistant()->suggestions() : QStringList();
  // Comparing with the shown list avoids recreating the chips, and losing the focus on one, at
  // each progress update.
  if (replies != _shownReplies) {
    _shownReplies = replies;
    // takeAt() hands over the layout item but not its widget, so both are deleted. The trailing
    // stretch has no widget, and deleting null is harmless; it is added again after the new chips.
    while (QLayoutItem* item = _repliesRow->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const QString& reply : replies) {
      auto* chip = new MavuChip(reply);
      chip->setObjectName(QStringLiteral("assistantQuickReply"));
      connect(chip, &QAbstractButton::clicked, this,
              [this, reply] { mavuLaunch(this, _state->send(reply), "assistant quick reply"); });
      _repliesRow->addWidget(chip);
    }
    _repliesRow->addStretch(1);
  }
  _replies->setVisible(!replies.isEmpty());

  _webMode->setText(_state->webModeLabel() + QStringLiteral(" ▾"));
  _webMode->setEnabled(!busy && !sending);
  rebuildPhoto();
  _add->setEnabled(!busy && !_state->photoBusy());
  _input->setPlaceholderText(_state->inputHint());
  // While busy the button stays enabled whatever the input holds, since it is the way to stop the
  // answer; otherwise sendEnabled() decides.
  if (busy) {
    _send->setText(QStringLiteral("■"));
    _send->setToolTip(QStringLiteral("Остановить ответ"));
    _send->setAccessibleName(QStringLiteral("Остановить ответ"));
    _send->setEnabled(true);
  } else {
    _send->setText(QStringLiteral("↑"));
    _send->setToolTip(QStringLiteral("Отправить сообщение"));
    _send->setAccessibleName(QStringLiteral("Отправить сообщение"));
    _send->setEnabled(_state->sendEnabled());
  }
}

// Matches bubbles to messages by key, so an unchanged message keeps its widget. Keys must be
// unique within the conversation: two messages sharing one would share a single bubble.
void MavuAssistantChatScreen::rebuildList() {
  const auto& messages = _state->messages();
  QSet<QString> keys;
  int at = 0;
  for (const MavuAssistantChatMessage& message : messages) {
    const QString key = message.key();
    keys.insert(key);
    MavuAssistantChatBubble* bubble = _bubbles.value(key);
    if (!bubble) {
      bubble = new MavuAssistantChatBubble(_state, message);
      connect(bubble, &MavuAssistantChatBubble::rememberRequested, this,
              &MavuAssistantChatScreen::remember);
      _bubbles.insert(key, bubble);
    } else {
      bubble->setMessage(message);
    }
    // Set here as well because resizeEvent() reaches only the bubbles that exist when the size
    // changes.
    bubble->setMaximumWidth(bubbleWidth());
    const Qt::Alignment side =
        message.role == QLatin1String("user") ? Qt::AlignRight : Qt::AlignLeft;
    const int index = _listColumn->indexOf(bubble);
    // A new bubble has index -1 and is inserted; a misplaced one is moved. If A is dropped from A,
    // B, C, B moves from 2 to 1 and C from 3 to 2, leaving A last until it is deleted below.
    // Inserting at the message's own index also keeps the activity line behind the bubbles.
    if (index != at + 1) {
      _listColumn->removeWidget(bubble);
      _listColumn->insertWidget(at + 1, bubble, 0, side);
    } else {
      _listColumn->setAlignment(bubble, side);
    }
    ++at;
  }
  // Removes the bubbles whose message has gone. erase() returns the next entry, so the iterator is
  // advanced by hand only for those kept.
  for (auto it = _bubbles.begin(); it != _bubbles.end();) {
    if (keys.contains(it.key())) {
      ++it;
      continue;
    }
    delete it.value();
    it = _bubbles.erase(it);
  }
  // Taken before the activity line changes and the new layout takes effect, to learn whether the
  // reader was at the end. Four pixels of slack are allowed: with a maximum of 500, 496 counts and
  // 495 does not. Someone reading further up is left there.
  const bool scrolledDown =
      _scroll->verticalScrollBar()->value() >= _scroll->verticalScrollBar()->maximum() - 4;
  if (_state->waiting()) {
    if (!_activity) {
      // The clock is called later by the activity line, so it holds the state weakly and answers 0
      // once the state is gone.
      _activity = new MavuAssistantActivity(
          _state->progressLabel(), _state->requestStartedMs(),
          [state = QPointer(_state)] { return state ? state->nowMs() : 0; });
      _listColumn->addWidget(_activity, 0, Qt::AlignLeft);
    } else {
      _activity->update(_state->progressLabel(), _state->requestStartedMs());
    }
  } else if (_activity) {
    // The pointer is cleared because the next rebuild tests it, and activity() hands it out;
    // callers get null whenever nothing is awaited.
    delete _activity;
    _activity = nullptr;
  }
  if (scrolledDown) {
    // The scroll bar's maximum grows only when the list has been laid out, so the jump to the end
    // waits for the event loop.
    QTimer::singleShot(0, this, [this] {
      _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->maximum());
    });
  }
}

void MavuAssistantChatScreen::rebuildPhoto() {
  const bool attached = _state->photoAttached();
  const bool busy = _state->photoBusy();
  _photoRow->setVisible(attached || busy);
  // The card is hidden now, so its old contents may stay; they are overwritten before it is shown
  // again.
  if (!attached && !busy) return;
  if (_state->photoBytes()) {
    QPixmap thumb;
    thumb.loadFromData(*_state->photoBytes());
    // Scales until the shorter side is 68 and lets the label crop the rest: a 400 by 200 photo
    // becomes 136 by 68 and shows its middle.
    _photoThumb->setPixmap(
        thumb.scaled(68, 68, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
  } else {
    _photoThumb->setPixmap({});
    _photoThumb->setText(QStringLiteral("🖼"));
  }
  _photoThumb->setVisible(attached);
  // Busy is tested first, so an error left from an earlier attempt does not hide the status of the
  // running one.
  _photoTitle->setText(busy                   ? _state->photoStatus()
                       : _state->photoError() ? QStringLiteral("Загрузка прервалась")
                                              : QStringLiteral("Фото готово"));
  if (busy) {
    // The progress is a fraction, shown as a rounded percentage: 0.426 becomes 43.
    _photoDetail->setText(QString::number(std::lround(_state->photoProgress() * 100)) +
                          QStringLiteral("% · сохраняю качество мелкого текста"));
  } else if (_state->photoError()) {
    _photoDetail->setText(*_state->photoError());
  } else {
    _photoDetail->setText(_state->photoBytes()
                              ? QStringLiteral("Нажмите на фото для увеличения")
                              : QStringLiteral("Повторный вопрос по фото из диалога"));
  }
  _photoProgress->setVisible(busy);
  // Until the first progress arrives the range is 0 to 0, which makes QProgressBar show a moving,
  // indeterminate bar.
  if (_state->photoProgress() > 0) {
    _photoProgress->setRange(0, 100);
    _photoProgress->setValue(int(std::lround(_state->photoProgress() * 100)));
  } else {
    _photoProgress->setRange(0, 0);
  }
  _photoRetry->setVisible(_state->photoError() && !busy);
  // The prompts need a photo id to send, so they appear only when there is one. During a request
  // they stay visible but disabled, which keeps the card's height steady.
  _photoPrompts->setVisible(_state->photoId() && !busy);
  _photoPrompts->setEnabled(!_state->sending() && !_state->busy());
}

// Opened with a text by a bubble and with an empty one from the menu; in both cases the user can
// edit the note before it is saved.
void MavuAssistantChatScreen::remember(const QString& text) {
  auto* dialog = new MavuDialog(QStringLiteral("Запомнить для меня"), this);
  auto* field = new QLineEdit(text);
  field->setObjectName(QStringLiteral("assistantMemoryField"));
  field->setPlaceholderText(QStringLiteral("Что Mavu должен учитывать в ответах?"));
  // QLineEdit also cuts the text it already holds, so a 300 character answer is offered as its
  // first 240.
  field->setMaxLength(240);
  dialog->setContent(field);
  dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(QStringLiteral("Сохранить"), MavuButton::Kind::Filled, QDialog::Accepted);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Screen, dialog and field are passed as QPointers because any of them may be gone after a wait:
  // the dialog deletes itself on closing, and the page can be left at any time.
  mavuLaunch(
      this,
      [](QPointer<MavuAssistantChatScreen> self, QPointer<MavuDialog> dialog,
         QPointer<QLineEdit> field) -> QCoro::Task<> {
        const int result = co_await mavuDialogResult(dialog);
        if (!self || result != QDialog::Accepted || !field) co_return;
        // Copied now, since the dialog and its field may be deleted while the brain is saving.
        const QString note = field->text();
        MavuAiAssistantBrain* brain = self->_state->brain();
        if (!brain) co_return;
        // A refusal shows its own message and other standard exceptions the general sentence. Each
        // branch tests self again, as the screen may have closed during the save.
        try {
          co_await brain->remember(note);
          if (self) self->notice(QStringLiteral("Сохранено в памяти Mavu"));
        } catch (const MavuAssistantArgumentError& refused) {
          if (self) self->notice(refused.message());
        } catch (const std::exception&) {
          if (self) self->notice(QStringLiteral("Не удалось сохранить заметку."));
        }
      }(this, dialog, field),
      "assistant remember");
}

void MavuAssistantChatScreen::openMenu() {
  QMenu menu(this);
  const bool enabled = _state->actionsEnabled();
  QAction* studio = menu.addAction(QStringLiteral("Фотостудия"));
  studio->setEnabled(enabled);
  QAction* song = menu.addAction(QStringLiteral("Создать песню"));
  song->setEnabled(enabled);
  QAction* memory = menu.addAction(QStringLiteral("Память Mavu"));
  menu.addSeparator();
  // Read once before the menu opens and used for both the label and the switch, so choosing the
  // entry does what its text said even if the mode changed meanwhile.
  const bool programming = _state->programming();
  QAction* mode = menu.addAction(programming ? QStringLiteral("Обычный режим")
                                             : QStringLiteral("Режим программирования"));
  QAction* knowledge = menu.addAction(QStringLiteral("Команды и обучение"));
  QAction* about = menu.addAction(QStringLiteral("Об ассистенте"));
  QAction* clear = menu.addAction(QStringLiteral("Новый разговор"));
  // exec() waits for the choice and returns null when the menu is dismissed. The menu is still in
  // scope below, so its actions can be compared by pointer.
  QAction* chosen = menu.exec(_menu->mapToGlobal(QPoint(0, _menu->height())));
  if (!chosen) return;
  if (chosen == studio) {
    // An attached photo blocks the studio and the song alike, and the user is asked to send or
    // remove it first; neither callback receives the attachment.
    if (_state->photoAttached()) {
      notice(QStringLiteral("Сначала отправьте или уберите фото в чате."));
    } else if (_options.photoStudio) {
      _options.photoStudio(mavuPhotoCreationPrompt(_state->input()).value_or(QString()));
    } else {
      notice(mavuAssistantMissingText());
    }
  } else if (chosen == song) {
    const QString text = _state->input().trimmed();
    if (_state->photoAttached()) {
      notice(QStringLiteral(
          "Уберите вложение перед созданием песни. Фото можно отправить для анализа."));
    } else if (_options.composeSong) {
      _options.composeSong(text, mavuMusicCreationPrompt(text).value_or(text));
    } else {
      notice(mavuAssistantMissingText());
    }
  } else if (chosen == memory) {
    remember({});
  } else if (chosen == mode) {
    // Without a brain the entry has no effect. The new mode is the opposite of the one the menu
    // was built with.
    if (MavuAiAssistantBrain* brain = _state->brain())
      mavuLaunch(this, brain->setProgramming(!programming), "assistant programming mode");
  } else if (chosen == knowledge) {
    notice(mavuAssistantMissingText());
  } else if (chosen == about) {
    auto* dialog = new MavuDialog(QStringLiteral("Mavu"), this);
    dialog->setMessage(QStringLiteral("Голосовой помощник"));
    dialog->addButton(QStringLiteral("Закрыть"), MavuButton::Kind::Filled, QDialog::Accepted);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  } else if (chosen == clear) {
    auto* dialog = new MavuDialog(QStringLiteral("Начать новый разговор?"), this);
    dialog->setObjectName(QStringLiteral("assistantClearDialog"));
    dialog->setMessage(QStringLiteral(
        "Переписка на этом устройстве будет очищена. Ваши заметки и команды останутся."));
    dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
    dialog->addButton(QStringLiteral("Очистить"), MavuButton::Kind::Filled, QDialog::Accepted);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The conversation is cleared only after an explicit accept; any other result, or a screen
    // closed during the question, leaves it untouched.
    mavuLaunch(
        this,
        [](QPointer<MavuAssistantChatScreen> self, QPointer<MavuDialog> dialog) -> QCoro::Task<> {
          const int result = co_await mavuDialogResult(dialog);
          if (!self || result != QDialog::Accepted) co_return;
          co_await self->_state->clearConversation();
        }(this, dialog),
        "assistant new conversation");
  }
}
