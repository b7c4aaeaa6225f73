/*
 * Builds the assistant's control panel and opens it in a bottom sheet. The constructor creates the
 * widgets once and leaves those that need an assistant null when there is none. From then on
 * rebuild() copies the current values of the state and the assistant into them, after each
 * changed() signal and after restyling. Clicks go the other way, to the state or the assistant,
 * and the widgets follow with the next change. Both showMavuAssistantPanel() overloads go through
 * openPanelSheet(), which also fills the sheet pointer that their tour callback closes.
 */
#include "screens/assistant/mavu_assistant_panel.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <memory>

#include "base/mavu_launch.h"
#include "screens/assistant/mavu_assistant_panel_state.h"
#include "screens/assistant/mavu_assistant_row.h"
#include "screens/assistant/mavu_assistant_texts.h"
#include "screens/assistant/mavu_voice_picker.h"
#include "screens/tour/mavu_tour_mascot.h"
#include "services/assistant/mavu_assistant.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_live_region.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The literals are Cyrillic, so they are decoded as UTF-8 explicitly before mavuAssistantText()
// gets them.
QString text(const char* russian) { return mavuAssistantText(QString::fromUtf8(russian)); }

constexpr QSizeF kHeaderMascotSize(106, 124);

// Plain text is forced because a QLabel guesses the format by default: a status or a heard phrase
// that looks like HTML would be rendered as markup. The label has no parent until a layout takes
// it.
QLabel* plainLabel(const QString& value = {}) {
  auto* label = new QLabel(value);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// A title over a subtitle with a switch at its end.
QWidget* switchRow(const QString& title, MavuSwitch* toggle, QLabel* subtitle) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  // This layout belongs to no widget yet, so the heading and the subtitle get `row` as their
  // parent only when addLayout() puts it into `line`.
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  QLabel* heading = plainLabel(title);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  words->addWidget(heading);
  words->addWidget(subtitle);
  line->addLayout(words, 1);
  line->addWidget(toggle, 0, Qt::AlignVCenter);
  return row;
}

// Holds bare pointers to string literals. The icon name is read as Latin-1 and must stay ASCII;
// the other two go through text() and may hold any UTF-8.
struct Example {
  const char* icon;
  const char* title;
  const char* lines;
};

// Each entry becomes one row, in this order. Adjacent literals join into one string, so a piece
// that continues on the next line has to keep its trailing space.
const Example kExamples[] = {
    {"music_note", "Музыка",
     "Включи Летний дождь от Ирины Соколовой • Листай дальше • Поставь эту песню по новой • "
     "Сделай ещё тише • Поставь на 35 процентов громкость"},
    {"forum", "Переписка и звонки",
     "Напиши [имя] в личку • Набери [имя] по видео • Уточни: по видео с Иваном, или «нет, лучше "
     "[другое имя]»"},
    {"apps", "Приложение",
     "Верни на главную • Покажи личные сообщения • Поищи кино [название] • Открой мою страницу • "
     "Покажи список друзей"},
    {"more_horiz", "Другие команды",
     "Мои плейлисты • Включи скачанную музыку • Вернись назад • Подскажи команду • Отмени команду"},
    {"sentiment_satisfied", "Поболтать с Маву",
     "Как дела? • Мне грустно • Расскажи шутку • Что посоветуешь? • Повтори ответ"},
};

}  // namespace

// Whether the state has an assistant is decided once, here: without one, just the title, the
// status line, the voice row and the tour button are built, and the members for the rest stay
// null. Code that runs later has to test for that or return early.
MavuAssistantPanel::MavuAssistantPanel(MavuAssistantPanelState* state, QWidget* parent,
                                       bool examples, MavuAssistantTargets targets)
    : QWidget(parent), _state(state), _targets(std::move(targets)) {
  setObjectName(QStringLiteral("assistantPanel"));
  // A click on an empty part of the panel takes the keyboard out of the command field, while the
  // panel itself stays out of the Tab chain.
  setFocusPolicy(Qt::ClickFocus);
  // The panel owns the state from here on. As a QObject child it is deleted after the destructor's
  // body has run, which lets that body still call stop() on it.
  _state->setParent(this);
  MavuAssistant* assistant = _state->assistant();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(12);
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("assistantHeader"));
  auto* cardLine = new QHBoxLayout(card);
  cardLine->setContentsMargins(0, 0, 0, 0);
  cardLine->setSpacing(12);
  if (assistant) {
    _mascot = new MavuTourMascot(kHeaderMascotSize, _state->mascotLook());
    _mascot->setObjectName(QStringLiteral("assistantMascot"));
    // The listener is a plain callback that Qt does not disconnect by itself. The state and the
    // mascot are both deleted as the panel's descendants, so the weak pointer covers a reaction
    // reported after the state is gone.
    _mascot->setReactionListener([state = QPointer<MavuAssistantPanelState>(_state)](
                                     std::optional<MavuMascotReaction> reaction) {
      if (state) state->setReaction(reaction);
    });
    cardLine->addWidget(_mascot, 0, Qt::AlignTop);
  }
  _words = new QWidget;
  _words->setObjectName(QStringLiteral("assistantHeaderText"));
  cardLine->addWidget(_words, 1);
  auto* cardColumn = new QVBoxLayout(_words);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(4);
  auto* titleLine = new QHBoxLayout;
  _title = new QLabel(text("Маву"));
  QFont titleFont = _title->font();
  titleFont.setPixelSize(20);
  titleFont.setBold(true);
  _title->setFont(titleFont);
  titleLine->addWidget(_title);
  if (assistant) {
    _pill = plainLabel();
    _pill->setObjectName(QStringLiteral("assistantStateLabel"));
    _pill->setWordWrap(false);
    _pill->setContentsMargins(8, 2, 8, 2);
    titleLine->addWidget(_pill);
  }
  titleLine->addStretch(1);
  cardColumn->addLayout(titleLine);
  _status = plainLabel();
  _status->setObjectName(QStringLiteral("assistantStatus"));
  cardColumn->addWidget(_status);
  if (assistant) {
    _transcript = plainLabel();
    _transcript->setObjectName(QStringLiteral("assistantTranscript"));
    // Caps the transcript at two lines plus 2 pixels to spare: with a line spacing of 16 the limit
    // is 34. Longer speech is cut off instead of pushing the controls below it down.
    _transcript->setMaximumHeight(_transcript->fontMetrics().lineSpacing() * 2 + 2);
    cardColumn->addWidget(_transcript);
    _mascotLine = plainLabel();
    _mascotLine->setObjectName(QStringLiteral("assistantMascotLine"));
    cardColumn->addWidget(_mascotLine);
  }
  cardColumn->addStretch(1);
  column->addWidget(card);

  if (assistant) {
    _chat = new MavuButton(text("Чат с Mavu · поиск и память"));
    _chat->setObjectName(QStringLiteral("assistantChat"));
    column->addWidget(_chat);
    _replyTitle = plainLabel();
    _replyTitle->setObjectName(QStringLiteral("assistantReplyTitle"));
    QFont bold = _replyTitle->font();
    bold.setBold(true);
    _replyTitle->setFont(bold);
    column->addWidget(_replyTitle);
    _knowledge = new MavuAssistantRow(QStringLiteral("insights"), text("База команд и аналитика"),
                                      text("Примеры, свои фразы и обучение Маву"));
    _knowledge->setObjectName(QStringLiteral("assistantKnowledge"));
    column->addWidget(_knowledge);
    _ai = new MavuSwitch(text("Разговор с Mavu"));
    _ai->setObjectName(QStringLiteral("assistantAiSwitch"));
    column->addWidget(
        switchRow(text("Разговор с Mavu"), _ai,
                  plainLabel(text("Вопросы, объяснения и понимание новых фраз через Mavu"))));
  }
  _voice =
      new MavuAssistantRow(QStringLiteral("record_voice_over"), text("Голос Mavu"),
                           text("Выбрать голос, послушать образец или настроить офлайн-голоса."));
  _voice->setObjectName(QStringLiteral("assistantVoice"));
  column->addWidget(_voice);
  if (assistant) {
    auto* thinking = new QHBoxLayout;
    _progress = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as a request has no measurable progress.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    thinking->addWidget(_progress, 1);
    _cancel = new MavuButton(text("Отменить запрос"));
    _cancel->setObjectName(QStringLiteral("assistantCancel"));
    thinking->addWidget(_cancel);
    column->addLayout(thinking);
    _wake = new MavuSwitch(text("Вызов по имени «Маву»"));
    _wake->setObjectName(QStringLiteral("assistantWakeSwitch"));
    _wakeSubtitle = plainLabel();
    column->addWidget(switchRow(text("Вызов по имени «Маву»"), _wake, _wakeSubtitle));
    _background = new MavuSwitch(text("Работать в фоне"));
    _background->setObjectName(QStringLiteral("assistantBackgroundSwitch"));
    _backgroundSubtitle = plainLabel();
    column->addWidget(switchRow(text("Работать в фоне"), _background, _backgroundSubtitle));
  }
  auto* buttons = new QHBoxLayout;
  if (assistant) {
    _talk = new MavuButton(text("Сказать команду"));
    _talk->setObjectName(QStringLiteral("assistantTalk"));
    buttons->addWidget(_talk);
  }
  _tour = new MavuButton(text("Обучение"));
  _tour->setObjectName(QStringLiteral("assistantTour"));
  buttons->addWidget(_tour);
  buttons->addStretch(1);
  column->addLayout(buttons);
  if (assistant) {
    auto* field = new QHBoxLayout;
    _command = new MavuTextField;
    _command->setObjectName(QStringLiteral("assistantCommand"));
    _command->setLeadingIcon(QStringLiteral("keyboard"));
    // The same limit that submit() in the state cuts to, so text typed here reaches the assistant
    // whole.
    _command->lineEdit()->setMaxLength(MavuAssistantPanelState::kCommandLimit);
    field->addWidget(_command, 1);
    _send = new MavuIconButton(QStringLiteral("arrow_forward"), text("Выполнить команду"));
    _send->setObjectName(QStringLiteral("assistantSend"));
    field->addWidget(_send);
    column->addLayout(field);
    _chips = new QWidget;
    _chips->setObjectName(QStringLiteral("assistantChips"));
    _chipsLayout = new MavuFlowLayout(_chips);
    column->addWidget(_chips);
    _examples = new MavuButton(text("Команды Маву"));
    _examples->setObjectName(QStringLiteral("assistantExamples"));
    _examples->setCheckable(true);
    _examples->setChecked(examples);
    column->addWidget(_examples);
    _examplesList = new QWidget;
    _examplesList->setObjectName(QStringLiteral("assistantExamplesList"));
    auto* list = new QVBoxLayout(_examplesList);
    list->setContentsMargins(0, 0, 0, 0);
    for (const Example& example : kExamples) {
      auto* row = new MavuAssistantRow(QString::fromLatin1(example.icon), text(example.title),
                                       text(example.lines));
      // The examples are there to be read, so they do not become five more stops for the Tab key.
      row->setFocusPolicy(Qt::NoFocus);
      list->addWidget(row);
    }
    // The button got its checked state before toggled() was connected below, so that signal never
    // reported the initial value and the list has to be matched to it by hand.
    _examplesList->setVisible(examples);
    column->addWidget(_examplesList);
    connect(_examples, &QAbstractButton::toggled, _examplesList, &QWidget::setVisible);
  }
  column->addStretch(1);

  // Tab goes from top to bottom.
  QList<QWidget*> order;
  // Members that were not built are null and get skipped. The command field takes part through its
  // inner line edit, which is what holds the focus. Chips are left out because rebuildChips()
  // replaces them while the panel is open.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           _mascot, _chat, _knowledge, _ai, _voice, _cancel, _wake, _background, _talk, _tour,
           _command ? _command->lineEdit() : nullptr, _send, _examples}) {
    if (widget) order << widget;
  }
  // Links neighbours pairwise: without an assistant the list is the voice row and the tour button,
  // which gives a single link.
  for (int i = 1; i < order.size(); ++i) setTabOrder(order.at(i - 1), order.at(i));

  connect(_voice, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state, _state->openVoicePicker(), "Voice picker"); });
  connect(_tour, &QAbstractButton::clicked, _state, &MavuAssistantPanelState::startTour);
  connect(_state, &MavuAssistantPanelState::notice, this,
          [this](const QString& notice) { MavuSnackBar::show(this, notice); });
  connect(_state, &MavuAssistantPanelState::pickerReady, this,
          [this](MavuVoicePickerState* picker) {
            // The row, not the panel, is the receiver of the connection below. It is dropped when
            // the row is deleted, so a sheet that closes later cannot reach a destroyed panel.
            MavuBottomSheet* sheet = showMavuVoicePicker(this, picker);
            // Focus comes back to the row that opened the picker.
            connect(sheet, &MavuBottomSheet::closed, _voice,
                    [this] { _voice->setFocus(Qt::OtherFocusReason); });
            Q_EMIT pickerOpened(sheet);
          });
  if (assistant) {
    // Calling an empty std::function throws, so a target that was not supplied shows a message
    // instead. The click handlers copy this lambda, as it is local to the constructor, but it
    // reads the target out of `_targets` at the moment of the click.
    const auto opener = [this](const std::function<void()>& target) {
      if (target) {
        target();
      } else {
        MavuSnackBar::show(this, mavuAssistantMissingText());
      }
    };
    connect(_chat, &QAbstractButton::clicked, this,
            [this, opener] { opener(_targets.openAssistantChat); });
    connect(_knowledge, &QAbstractButton::clicked, this,
            [this, opener] { opener(_targets.openKnowledge); });
    // This handler and the ones below ask the state for the assistant on each click instead of
    // capturing it, and do nothing when there is none.
    connect(_cancel, &QAbstractButton::clicked, this, [this] {
      if (_state->assistant()) _state->assistant()->cancelRequest();
    });
    // The switches listen to clicked(), which setChecked() does not emit. With toggled(),
    // rebuild() would send each value it displays back as a new request.
    connect(_ai, &QAbstractButton::clicked, this,
            [this](bool on) { mavuLaunch(_state, _state->setAiEnabled(on), "AI switch"); });
    connect(_wake, &QAbstractButton::clicked, this, [this](bool on) {
      if (MavuAssistant* a = _state->assistant()) mavuLaunch(a, a->setEnabled(on), "Wake switch");
    });
    connect(_background, &QAbstractButton::clicked, this, [this](bool on) {
      if (MavuAssistant* a = _state->assistant()) {
        mavuLaunch(a, a->setBackgroundEnabled(on), "Background switch");
      }
    });
    connect(_talk, &QAbstractButton::clicked, this, [this] {
      if (MavuAssistant* a = _state->assistant()) mavuLaunch(a, a->pushToTalk(), "Push to talk");
    });
    connect(_command->lineEdit(), &QLineEdit::returnPressed, this,
            &MavuAssistantPanel::submitField);
    connect(_send, &QAbstractButton::clicked, this, &MavuAssistantPanel::submitField);
    // Connected just for the full panel. The voice-only one is filled when it is built and again
    // when it is restyled.
    connect(_state, &MavuAssistantPanelState::changed, this, &MavuAssistantPanel::rebuild);
  }
  // Palettes and icons hold fixed colours, so they have to be made anew for another theme. It ends
  // with rebuild() because the talk button's icon is coloured there.
  const auto restyle = [this] {
    for (QLabel* label : {_title, _status, _mascotLine}) {
      // The mascot line does not exist without an assistant.
      if (!label) continue;
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText,
                       label == _title ? MavuColors::text() : MavuColors::muted());
      label->setPalette(palette);
    }
    if (_replyTitle) {
      QPalette palette = _replyTitle->palette();
      palette.setColor(QPalette::WindowText, MavuColors::primary());
      _replyTitle->setPalette(palette);
    }
    _tour->setIcon(mavuIcon(QStringLiteral("menu_book"), MavuColors::primary()));
    if (_chat) _chat->setIcon(mavuIcon(QStringLiteral("chat"), MavuColors::primary()));
    if (_cancel) _cancel->setIcon(mavuIcon(QStringLiteral("close"), MavuColors::primary()));
    if (_examples) _examples->setIcon(mavuIcon(QStringLiteral("list"), MavuColors::primary()));
    rebuild();
    update();
  };
  // Comes after all widgets and connections: this first run also fills in the texts through
  // rebuild(), which uses nearly every member.
  restyle();
  mavuOnThemeChange(this, restyle);
}

// The state outlives this body, being a child that the base class destructor deletes.
MavuAssistantPanel::~MavuAssistantPanel() { _state->stop(); }

// Shows the current values in the existing widgets and keeps none of its own, apart from the
// chips' cache, so it can run any number of times. It is the slot for changed() and the last step
// of restyling.
void MavuAssistantPanel::rebuild() {
  _status->setText(_state->statusLine());
  MavuAssistant* assistant = _state->assistant();
  // The widgets used below were not created in this case, so going on would dereference null
  // pointers.
  if (!assistant) {
    announceHeader();
    return;
  }
  const MavuAssistantStateLabel label = _state->stateLabel();
  _pill->setText(label.text);
  // The ink is a fixed dark colour in both themes because the state colours are all light. HexRgb
  // leaves out the alpha: 0xFFB5EADB becomes #b5eadb.
  _pill->setStyleSheet(QStringLiteral("background: %1; color: #1b1b1f; border-radius: 9px;")
                           .arg(label.color.name(QColor::HexRgb)));
  const QString heard = _state->transcript();
  _transcript->setText(heard.isEmpty() ? QString() : QStringLiteral("«%1»").arg(heard));
  // Hidden when empty, so that the column does not keep a gap for it.
  _transcript->setVisible(!heard.isEmpty());
  _mascot->setLook(_state->mascotLook());
  _mascotLine->setText(_state->mascotLine());
  // Has to follow the last change to a header label, or screen readers would get the previous
  // text.
  announceHeader();
  _replyTitle->setText(assistant->replyTitle().value_or(QString()));
  _replyTitle->setVisible(assistant->replyTitle().has_value());
  MavuAssistantBrain* brain = assistant->brain();
  // Without a brain the switch shows off and cannot be clicked. This call also puts the switch
  // back when saving a new value failed, as it shows the brain's value and not the clicked one.
  _ai->setChecked(brain && brain->aiEnabled());
  _ai->setEnabled(brain && brain->aiSwitchable());
  const bool thinking = assistant->thinking();
  _progress->setVisible(thinking);
  _cancel->setVisible(thinking);
  _wake->setChecked(assistant->enabled());
  MavuWakeListener* wake = assistant->wake();
  // The first that applies wins: the listener's own message, then the note that the microphone is
  // starting, then the standing hint. A missing listener falls through to the hint.
  _wakeSubtitle->setText(
      wake && wake->statusMessage() ? *wake->statusMessage()
      : wake && wake->starting()
          ? text("Подключаю микрофон…")
          : text("Скажи «Маву» и сразу продолжай команду. По имени можно перебить ответ."));
  _background->setChecked(assistant->backgroundEnabled());
  // Locked while an earlier change is still being applied, so a second click cannot overlap it. In
  // the subtitle an error takes precedence over that progress note.
  _background->setEnabled(!assistant->backgroundSyncing());
  _backgroundSubtitle->setText(assistant->backgroundError() ? *assistant->backgroundError()
                               : assistant->backgroundSyncing()
                                   ? text("Подключаю фоновый режим…")
                                   : text("Слушает команды в других окнах, пока Mavu запущен."));
  const bool listening = assistant->listening();
  _talk->setText(listening ? text("Стоп") : text("Сказать команду"));
  _talk->setIcon(
      mavuIcon(listening ? QStringLiteral("stop") : QStringLiteral("mic"), MavuColors::primary()));
  // Listening is let through even when the assistant is busy, because the button then reads "Стоп"
  // and has to stay clickable. Busy without listening, as while it thinks, disables it, and so
  // does an unavailable assistant in either case.
  _talk->setEnabled(assistant->isAvailable() && (!assistant->busy() || listening));
  _command->setHint(assistant->awaitingAnswer() ? text("Ответить Маву") : text("Ввести команду"));
  // Disables just the button: Enter in the field still calls submitField(), which does its own
  // check.
  _send->setEnabled(_state->idle());
  rebuildChips();
}

// The text column is a live region: screen readers hear what changed in it.
void MavuAssistantPanel::announceHeader() {
  // Joins the texts that are not empty, one per line, in reading order. Labels that were not built
  // are skipped, so the voice-only panel announces its title and status.
  QStringList lines;
  for (const QLabel* label : {_title, _pill, _status, _transcript, _mascotLine}) {
    if (label && !label->text().isEmpty()) lines << label->text();
  }
  mavuAnnounce(_words, lines.join(QLatin1Char('\n')));
}

// Runs on each rebuild but makes new chips only when the suggestions or the heard phrase differ
// from those shown. Otherwise a status change would destroy a chip that has the keyboard focus or
// is being pressed.
void MavuAssistantPanel::rebuildChips() {
  MavuAssistant* assistant = _state->assistant();
  const QStringList chips = _state->chips();
  const QString heard = assistant && assistant->heardText() ? *assistant->heardText() : QString();
  const bool idle = _state->idle();
  if (chips != _shownChips || heard != _shownHeard) {
    _shownChips = chips;
    _shownHeard = heard;
    while (QLayoutItem* item = _chipsLayout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // Offers to correct what was heard, but only next to suggestions. It puts the phrase into the
    // field and sends nothing, so it carries no "suggestion" property and stays enabled while the
    // assistant is busy.
    if (!chips.isEmpty() && !heard.isEmpty()) {
      auto* fix = new MavuChip(text("Исправить услышанное"));
      fix->setObjectName(QStringLiteral("assistantFixHeard"));
      fix->setIconName(QStringLiteral("edit"));
      connect(fix, &QAbstractButton::clicked, this, [this, heard] { fillCommand(heard); });
      _chipsLayout->addWidget(fix);
    }
    for (const QString& chipText : chips) {
      auto* chip = new MavuChip(chipText);
      // Marks the chip for the loop below, which tells suggestions from the correction chip by
      // this property.
      chip->setProperty("suggestion", chipText);
      connect(chip, &QAbstractButton::clicked, this, [this, chipText] {
        // A suggestion that was not sent goes into the field to be finished by hand. That covers
        // phrases outside the state's fixed list and a command refused because the assistant has
        // just become busy.
        if (!_state->useSuggestion(chipText)) fillCommand(chipText);
      });
      _chipsLayout->addWidget(chip);
    }
  }
  // Outside the comparison above, since the assistant can become busy or idle while the chips stay
  // the same.
  for (MavuChip* chip : _chips->findChildren<MavuChip*>()) {
    if (chip->property("suggestion").isValid()) chip->setEnabled(idle);
  }
  _chips->setVisible(!chips.isEmpty());
}

// Serves both Enter and the send button. Refused text stays in the field, so nothing typed is lost
// when the assistant is busy; accepted text is copied before the field is cleared.
void MavuAssistantPanel::submitField() {
  const QString typed = _command->text();
  if (!_state->accepts(typed)) return;
  _command->setText(QString());
  // The keyboard leaves the field for the panel, so Escape still closes it;
  // before the command runs, as it may open a chooser that takes the keyboard.
  setFocus(Qt::OtherFocusReason);
  _state->submit(typed);
}

void MavuAssistantPanel::fillCommand(const QString& value) {
  _command->setText(value);
  // Puts the cursor behind the last character, at 9 for a text of nine, so typing continues the
  // phrase.
  _command->lineEdit()->setCursorPosition(static_cast<int>(value.size()));
  _command->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// Fills the whole area itself, as a plain QWidget subclass has no background of its own; restyling
// calls update() to repaint it in the new colour.
void MavuAssistantPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::card());
}

namespace {

// Wraps the panel in a sheet without opening it, so that callers can still adjust the sheet. It
// must store the sheet in `sheetRef`: the tour callback inside `state` was made earlier and finds
// the sheet only through it.
MavuBottomSheet* openPanelSheet(QWidget* anchor, MavuAssistantPanelState* state, bool examples,
                                MavuAssistantTargets targets,
                                std::shared_ptr<QPointer<MavuBottomSheet>> sheetRef) {
  auto* panel = new MavuAssistantPanel(state, nullptr, examples, std::move(targets));
  QWidget* content = panel;
  if (state->assistant()) {
    // The full panel is taller than a small window: it scrolls.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("assistantScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The panel follows the width of the viewport, so its labels wrap; with horizontal scrolling
    // off, anything wider would be cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(panel);
    content = scroll;
  }
  auto* sheet = new MavuBottomSheet(content, anchor);
  if (state->assistant()) sheet->setHeightFraction(0.9);
  sheet->setObjectName(QStringLiteral("assistantSheet"));
  *sheetRef = sheet;
  // Deletion waits for the event loop because closed() is emitted by the sheet itself. After that
  // the weak pointer in `sheetRef` reads null.
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  return sheet;
}

}  // namespace

MavuBottomSheet* showMavuAssistantPanel(QWidget* anchor, MavuTourVoice& voice,
                                        std::function<void()> onTour) {
  // The sheet closes before the tour starts.
  auto sheetRef = std::make_shared<QPointer<MavuBottomSheet>>();
  // The callback is needed before the sheet exists, so it shares a slot that openPanelSheet()
  // fills. If the sheet is already gone, it goes straight to `onTour`.
  auto* state = new MavuAssistantPanelState(&voice, [sheetRef, onTour = std::move(onTour)] {
    if (*sheetRef) (*sheetRef)->close();
    if (onTour) onTour();
  });
  // The `true` for the examples changes nothing here, as their list is built only with an
  // assistant.
  MavuBottomSheet* sheet = openPanelSheet(anchor, state, true, {}, sheetRef);
  sheet->open();
  // The voice row is built with or without an assistant, so the result is used without a null
  // check.
  sheet->findChild<MavuAssistantRow*>(QStringLiteral("assistantVoice"))
      ->setFocus(Qt::OtherFocusReason);
  return sheet;
}

MavuBottomSheet* showMavuAssistantPanel(QWidget* anchor, MavuAssistant& assistant,
                                        MavuMusicPlayer* player, bool examples,
                                        std::function<void()> onTour,
                                        MavuAssistantTargets targets) {
  // The AI chat takes the player; this build opens it through the targets.
  Q_UNUSED(player);
  auto sheetRef = std::make_shared<QPointer<MavuBottomSheet>>();
  // Uses the same shared slot as the overload above, so the sheet closes before the tour begins.
  auto* state = new MavuAssistantPanelState(assistant, [sheetRef, onTour = std::move(onTour)] {
    if (*sheetRef) (*sheetRef)->close();
    if (onTour) onTour();
  });
  MavuBottomSheet* sheet = openPanelSheet(anchor, state, examples, std::move(targets), sheetRef);
  sheet->setMaximumPanelWidth(580);
  sheet->open();
  // Focuses the inner line edit, so a command can be typed as soon as the sheet is open.
  if (auto* field = sheet->findChild<MavuTextField*>(QStringLiteral("assistantCommand"))) {
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
  }
  return sheet;
}
