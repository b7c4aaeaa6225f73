/*
 * Builds the song creation form once and then shows the screen state in it. The constructor
 * creates the widgets for both a new song and a remix, and user actions go straight to setters on
 * the shared state. sync() works the other way: it reads the form and decides what is visible,
 * checked, filled in and enabled. The two fold-out toggles are the exception, because their open
 * state lives only in the buttons. Nothing here subscribes to the state, so a change made
 * elsewhere shows up only when sync() runs.
 */
#include "screens/music_studio/mavu_studio_creation_panel.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music_studio/mavu_music_studio_screen_state.h"
#include "screens/music_studio/mavu_studio_parameters.h"
#include "screens/music_studio/mavu_studio_text_area.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/studio/mavu_studio_badge.h"
#include "widgets/studio/mavu_studio_tabs.h"
#include "widgets/studio/studio_section_title.h"

namespace {

// The plain text format stops Qt from guessing at rich text, so lyrics or messages that contain
// angle brackets appear as typed.
QLabel* note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Shared by the remix lyrics field and the advanced one, so both suggest the same section layout.
QString lyricsHint() { return QStringLiteral("[Куплет]\n…\n[Припев]\n…"); }

}  // namespace

// Texts that depend on the mode are only starting values here, since the closing sync() sets them
// again. Buttons report through clicked and the combo boxes through activated. Qt emits these for
// user actions but not for setChecked() or setCurrentIndex(), so sync() can update those widgets
// without writing back to the state.
MavuStudioCreationPanel::MavuStudioCreationPanel(MavuMusicStudioScreenState& state,
                                                 bool includeParameters, QWidget* parent)
    : QWidget(parent), _state(state) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  _heading = new StudioSectionTitle(QStringLiteral("edit"), QStringLiteral("Ваша идея"), this);
  column->addWidget(_heading);
  _draftBadge =
      new MavuStudioBadge(MavuStudioState::ready, QStringLiteral("Черновик сохранён"), this);
  column->addWidget(_draftBadge, 0, Qt::AlignLeft);

  auto* modes = new QHBoxLayout;
  _newSong = new MavuChip(QStringLiteral("Новая песня"), this);
  _remix = new MavuChip(QStringLiteral("Ремикс / новый текст"), this);
  // The chips are not in a button group, and a click flips the clicked chip by itself. It is
  // sync() that makes them exclusive, by setting both from form.remixing.
  for (MavuChip* chip : {_newSong, _remix}) {
    chip->setCheckable(true);
    modes->addWidget(chip);
    _controls.append(chip);
  }
  modes->addStretch(1);
  column->addLayout(modes);
  connect(_newSong, &QAbstractButton::clicked, this, [this] { _state.setRemixing(false); });
  connect(_remix, &QAbstractButton::clicked, this, [this] { _state.setRemixing(true); });

  // The remix block.
  _remixBlock = new QWidget(this);
  // The widgets from here to the influence note all sit under _remixBlock, so hiding that one
  // widget removes the whole remix part from the form.
  auto* remix = new QVBoxLayout(_remixBlock);
  remix->setContentsMargins(0, 0, 0, 0);
  _sourceCard = new QPushButton(_remixBlock);
  _sourceCard->setMinimumHeight(56);
  // Push buttons centre their text by default; the card shows a title with a line below it and
  // needs left alignment.
  _sourceCard->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
  remix->addWidget(_sourceCard);
  // Forwards the click as the panel's own signal. The panel does not choose a source itself, it
  // only shows the one that later appears in the form.
  connect(_sourceCard, &QPushButton::clicked, this, &MavuStudioCreationPanel::pickSource);
  remix->addWidget(
      new StudioSectionTitle(QStringLiteral("lyrics"), QStringLiteral("Слова песни"), _remixBlock));
  auto* words = new QHBoxLayout;
  _keepWords = new MavuChip(QStringLiteral("Оставить оригинал"), _remixBlock);
  _changeWords = new MavuChip(QStringLiteral("Изменить слова"), _remixBlock);
  for (MavuChip* chip : {_keepWords, _changeWords}) {
    chip->setCheckable(true);
    words->addWidget(chip);
  }
  words->addStretch(1);
  remix->addLayout(words);
  // The two chips store "remix" or "lyrics" as the remix kind. sync() tests only for "lyrics", so
  // any other value counts as keeping the original words.
  connect(_keepWords, &QAbstractButton::clicked, this,
          [this] { _state.setRemixKind(QStringLiteral("remix")); });
  connect(_changeWords, &QAbstractButton::clicked, this,
          [this] { _state.setRemixKind(QStringLiteral("lyrics")); });
  // Holds alternatives rather than a fixed list: sync() shows the loading note, the fold-out
  // original, the insert button or the recognise button, depending on what is known about the
  // source's words.
  _sourceWords = new QWidget(_remixBlock);
  auto* sourceWords = new QVBoxLayout(_sourceWords);
  sourceWords->setContentsMargins(0, 0, 0, 0);
  _loadingWords = note(QStringLiteral("Загружаем слова оригинала"), _sourceWords);
  sourceWords->addWidget(_loadingWords);
  _originalToggle = new QToolButton(_sourceWords);
  _originalToggle->setText(QStringLiteral("Слова оригинала"));
  _originalToggle->setCheckable(true);
  _originalToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  _originalToggle->setArrowType(Qt::RightArrow);
  sourceWords->addWidget(_originalToggle);
  _originalText = note(QString(), _sourceWords);
  _originalText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  sourceWords->addWidget(_originalText);
  // The open state is not part of the form, so the handler has to call sync() itself to show or
  // hide the original text.
  connect(_originalToggle, &QToolButton::toggled, this, [this](bool open) {
    _originalToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    sync();
  });
  _insertOriginal = new MavuButton(QStringLiteral("Вставить слова оригинала"),
                                   MavuButton::Kind::Outlined, _sourceWords);
  sourceWords->addWidget(_insertOriginal);
  connect(_insertOriginal, &QPushButton::clicked, this, [this] { _state.insertSourceLyrics(); });
  _recognise = new MavuButton(QStringLiteral("Распознать слова оригинала"),
                              MavuButton::Kind::Outlined, _sourceWords);
  sourceWords->addWidget(_recognise);
  connect(_recognise, &QPushButton::clicked, this, [this] {
    mavuLaunch(&_state, _state.loadSourceLyrics(true), "music studio source words");
  });
  _wordsMessage = note(QString(), _sourceWords);
  sourceWords->addWidget(_wordsMessage);
  remix->addWidget(_sourceWords);
  // Edits the same form.lyrics as _lyrics in the advanced block. The two are not on screen
  // together: this one needs remix mode, the other needs a new song.
  _newLyrics = new MavuStudioTextArea(QStringLiteral("Новый текст песни"), 2000, lyricsHint(), 4,
                                      _remixBlock);
  remix->addWidget(_newLyrics);
  connect(_newLyrics, &MavuStudioTextArea::edited, this,
          [this](const QString& text) { _state.setLyrics(text); });
  _keepVocalsRow = new QWidget(_remixBlock);
  auto* keep = new QHBoxLayout(_keepVocalsRow);
  keep->setContentsMargins(0, 0, 0, 0);
  auto* keepTexts = new QVBoxLayout;
  keepTexts->addWidget(note(QStringLiteral("Сохранить оригинальный вокал"), _keepVocalsRow));
  _keepVocalsNote = note(QString(), _keepVocalsRow);
  keepTexts->addWidget(_keepVocalsNote);
  keep->addLayout(keepTexts, 1);
  _keepVocals = new MavuSwitch(QStringLiteral("Сохранить оригинальный вокал"), _keepVocalsRow);
  keep->addWidget(_keepVocals);
  remix->addWidget(_keepVocalsRow);
  // clicked passes the switch's new checked state, so the value can go to the setter as it is.
  connect(_keepVocals, &QAbstractButton::clicked, this,
          [this](bool on) { _state.setKeepSourceVocals(on); });
  remix->addWidget(
      new StudioSectionTitle(QStringLiteral("tune"), QStringLiteral("Аранжировка"), _remixBlock));
  auto* arrangement = new QHBoxLayout;
  _newMusic = new MavuChip(QStringLiteral("Новая музыка"), _remixBlock);
  _lightChanges = new MavuChip(QStringLiteral("Лёгкие изменения"), _remixBlock);
  for (MavuChip* chip : {_newMusic, _lightChanges}) {
    chip->setCheckable(true);
    arrangement->addWidget(chip);
  }
  arrangement->addStretch(1);
  remix->addLayout(arrangement);
  connect(_newMusic, &QAbstractButton::clicked, this, [this] { _state.chooseNewMusic(); });
  connect(_lightChanges, &QAbstractButton::clicked, this, [this] { _state.chooseLightChanges(); });
  _influenceLine = note(QString(), _remixBlock);
  remix->addWidget(_influenceLine);
  _influence = new MavuSlider(QStringLiteral("Влияние оригинала"), _remixBlock);
  // These steps cover keyboard and page moves only. Dragging can still stop between tens, which is
  // why the handler below rounds.
  _influence->setSingleStep(10);
  _influence->setPageStep(10);
  remix->addWidget(_influence);
  // Rounds to the nearest ten with integer division: 44 gives 49 / 10 * 10 = 40, and 45 gives 50 /
  // 10 * 10 = 50. The _syncing check matters because setRange() and setValue() also emit
  // valueChanged; without it, a refresh that moves the slider would write a value back into the
  // state.
  connect(_influence, &QAbstractSlider::valueChanged, this, [this](int value) {
    if (!_syncing) _state.setSourceInfluence((value + 5) / 10 * 10);
  });
  remix->addWidget(note(QStringLiteral("Высокое влияние сохраняет больше деталей исходной музыки."),
                        _remixBlock));
  column->addWidget(_remixBlock);
  // Controls in this list are disabled while a request is being sent. A new remix input must be
  // added here too, or it stays editable during sending.
  _controls << _sourceCard << _keepWords << _changeWords << _insertOriginal << _recognise
            << _newLyrics << _keepVocals << _newMusic << _lightChanges << _influence;

  // The tab values 0 and 1 stand for form.advanced being false and true; the handler below and
  // sync() both rely on this mapping.
  _mode = new MavuStudioTabs(
      {{0, QStringLiteral("Простой"), {}, {}}, {1, QStringLiteral("Расширенный"), {}, {}}}, 0,
      this);
  column->addWidget(_mode);
  connect(_mode, &MavuStudioTabs::changed, this,
          [this](int value) { _state.setAdvanced(value == 1); });

  // One field serves both modes. sync() swaps its label and hint for a remix, while the text is
  // form.description in either case.
  _description =
      new MavuStudioTextArea(QStringLiteral("О чём песня?"), 500,
                             QStringLiteral("Например, танцевальный поп о ночном городе"), 3, this);
  column->addWidget(_description);
  connect(_description, &MavuStudioTextArea::edited, this,
          [this](const QString& text) { _state.setDescription(text); });
  // Kept in a local variable because sync() changes nothing about this button except its enabled
  // state, which it reaches through _controls.
  auto* idea = new MavuButton(QStringLiteral("Подкинуть идею"), MavuButton::Kind::Outlined, this);
  column->addWidget(idea, 0, Qt::AlignLeft);
  connect(idea, &QPushButton::clicked, this, [this] { _state.suggestIdea(); });

  // Group 0 stays outside the fold-out and is always offered; groups 1 to 3 go inside it below.
  column->addWidget(presetGroup(0, this));
  _soundToggle = new QToolButton(this);
  _soundToggle->setText(QStringLiteral("Настроение, инструменты и темп"));
  _soundToggle->setCheckable(true);
  _soundToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  _soundToggle->setArrowType(Qt::RightArrow);
  column->addWidget(_soundToggle);
  _soundSummary = note(QString(), this);
  column->addWidget(_soundSummary);
  _soundGroups = new QWidget(this);
  auto* groups = new QVBoxLayout(_soundGroups);
  groups->setContentsMargins(0, 0, 0, 0);
  for (int group = 1; group < 4; ++group) groups->addWidget(presetGroup(group, _soundGroups));
  column->addWidget(_soundGroups);
  // As with the original words, the open state belongs to the button alone, so sync() is called
  // here to apply it to _soundGroups.
  connect(_soundToggle, &QToolButton::toggled, this, [this](bool open) {
    _soundToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    sync();
  });
  _resetSound =
      new MavuButton(QStringLiteral("Сбросить звучание"), MavuButton::Kind::Outlined, this);
  column->addWidget(_resetSound, 0, Qt::AlignLeft);
  connect(_resetSound, &QPushButton::clicked, this, [this] { _state.resetStyle(); });

  _instrumentalRow = new QWidget(this);
  auto* instrumental = new QHBoxLayout(_instrumentalRow);
  instrumental->setContentsMargins(0, 0, 0, 0);
  auto* instrumentalTexts = new QVBoxLayout;
  instrumentalTexts->addWidget(note(QStringLiteral("Инструментал"), _instrumentalRow));
  instrumentalTexts->addWidget(note(QStringLiteral("Музыка без вокала"), _instrumentalRow));
  instrumental->addLayout(instrumentalTexts, 1);
  _instrumental = new MavuSwitch(QStringLiteral("Инструментал"), _instrumentalRow);
  instrumental->addWidget(_instrumental);
  column->addWidget(_instrumentalRow);
  connect(_instrumental, &QAbstractButton::clicked, this,
          [this](bool on) { _state.setInstrumental(on); });

  _advancedBlock = new QWidget(this);
  auto* advanced = new QVBoxLayout(_advancedBlock);
  advanced->setContentsMargins(0, 0, 0, 0);
  advanced->addWidget(new StudioSectionTitle(QStringLiteral("library_music"),
                                             QStringLiteral("Стиль и слова"), _advancedBlock));
  _style =
      new MavuStudioTextArea(QStringLiteral("Стиль звучания"), 300,
                             QStringLiteral("Жанр, настроение и инструменты"), 2, _advancedBlock);
  advanced->addWidget(_style);
  // The preset chips are drawn from this same style text, so typing here can also change which
  // chips are checked at the next sync().
  connect(_style, &MavuStudioTextArea::edited, this,
          [this](const QString& text) { _state.setStyle(text); });
  _lyrics =
      new MavuStudioTextArea(QStringLiteral("Текст песни"), 2000, lyricsHint(), 4, _advancedBlock);
  advanced->addWidget(_lyrics);
  connect(_lyrics, &MavuStudioTextArea::edited, this,
          [this](const QString& text) { _state.setLyrics(text); });
  _draftLyrics = new MavuButton(QStringLiteral("Сгенерировать черновик текста"),
                                MavuButton::Kind::Outlined, _advancedBlock);
  advanced->addWidget(_draftLyrics, 0, Qt::AlignLeft);
  connect(_draftLyrics, &QPushButton::clicked, this,
          [this] { mavuLaunch(&_state, _state.generate(true), "music studio lyrics draft"); });
  _title = new MavuStudioTextArea(QStringLiteral("Название песни"), 80,
                                  QStringLiteral("По желанию"), 1, _advancedBlock);
  advanced->addWidget(_title);
  connect(_title, &MavuStudioTextArea::edited, this,
          [this](const QString& text) { _state.setTitle(text); });
  column->addWidget(_advancedBlock);

  _vocals = new QWidget(this);
  auto* vocals = new QVBoxLayout(_vocals);
  vocals->setContentsMargins(0, 0, 0, 0);
  vocals->addWidget(note(QStringLiteral("Тип вокала"), _vocals));
  // The visible label is separate from the item data. Only the data, such as "female", goes to the
  // state, so labels can be reworded without changing stored values.
  _voice = new QComboBox(_vocals);
  _voice->setAccessibleName(QStringLiteral("Тип вокала"));
  _voice->addItem(QStringLiteral("По описанию"), QStringLiteral("auto"));
  _voice->addItem(QStringLiteral("Женский"), QStringLiteral("female"));
  _voice->addItem(QStringLiteral("Мужской"), QStringLiteral("male"));
  vocals->addWidget(_voice);
  vocals->addWidget(note(QStringLiteral("Язык вокала"), _vocals));
  _language = new QComboBox(_vocals);
  _language->setAccessibleName(QStringLiteral("Язык вокала"));
  // The first entry is also the fallback that sync() selects for an unknown value, so reordering
  // the items changes that fallback: "ru" here, "auto" for the voice.
  _language->addItem(QStringLiteral("Русский"), QStringLiteral("ru"));
  _language->addItem(QStringLiteral("Английский"), QStringLiteral("en"));
  _language->addItem(QStringLiteral("По описанию"), QStringLiteral("auto"));
  vocals->addWidget(_language);
  column->addWidget(_vocals);
  connect(_voice, &QComboBox::activated, this,
          [this](int index) { _state.setVoice(_voice->itemData(index).toString()); });
  connect(_language, &QComboBox::activated, this,
          [this](int index) { _state.setLanguage(_language->itemData(index).toString()); });

  // _draftLyrics is left out on purpose of this list, since sync() enables it by a rule of its
  // own, canDraftLyrics(). The preset chips were already added by presetGroup().
  _controls << _mode << _description << idea << _soundToggle << _resetSound << _instrumental
            << _style << _lyrics << _title << _voice << _language;
  // When the flag is false, _parameters stays null, and sync() checks for that.
  if (includeParameters) {
    _parameters = new MavuStudioParameters(state, this);
    column->addWidget(_parameters);
  }
  column->addStretch(1);
  // Has to come last: sync() uses nearly every widget pointer, and those members have no value
  // until the code above has assigned them.
  sync();
}

// Builds one titled group of chips and registers each chip twice: in _presets, so sync() can check
// it by value, and in _controls, so it is disabled during sending. The index must exist in
// mavuStylePresetGroups(); with the calls in the constructor, at least four groups are needed.
QWidget* MavuStudioCreationPanel::presetGroup(int group, QWidget* parent) {
  const MavuStylePresetGroup& presets = mavuStylePresetGroups().at(group);
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(note(presets.title, box));
  auto* chips = new QWidget(box);
  auto* flow = new MavuFlowLayout(chips);
  for (const MavuStylePreset& preset : presets.presets) {
    auto* chip = new MavuChip(preset.label, chips);
    chip->setCheckable(true);
    chip->setCompact(true);
    // The click handler captures its own copy of the value, so it does not depend on the loop
    // variable.
    const QString value = preset.value;
    connect(chip, &QAbstractButton::clicked, this,
            [this, value] { _state.toggleStylePreset(value); });
    flow->addWidget(chip);
    // insert() replaces an entry with the same key. Preset values therefore have to be unique
    // across all groups, or sync() and presetChip() would reach only the chip added last.
    _presets.insert(value, chip);
    _controls.append(chip);
  }
  column->addWidget(chips);
  return box;
}

// Safe to repeat, because it derives everything from the current state and the two toggles.
// Visibility is set per widget even inside a hidden block, so the block is already right when it
// is shown again.
void MavuStudioCreationPanel::sync() {
  // Covers the whole refresh, so that slider signals caused by the calls below are not taken for
  // user input.
  _syncing = true;
  const MavuMusicStudioForm& form = _state.form();
  const MavuSongStudioSettings& settings = _state.settings();
  const bool sending = _state.sending();
  const bool remixing = form.remixing;
  const bool lyricsMode = form.remixKind == QLatin1String("lyrics");
  _heading->set(remixing ? QStringLiteral("tune") : QStringLiteral("edit"),
                remixing ? QStringLiteral("Редактор ремикса") : QStringLiteral("Ваша идея"));
  // The badge stays hidden until a save has succeeded or failed. Failure is tested first and wins
  // if both are reported.
  _draftBadge->setVisible(_state.draftSaved() || _state.draftSaveFailed());
  if (_state.draftSaveFailed()) {
    _draftBadge->set(MavuStudioState::failed, QStringLiteral("Черновик не сохранён"));
  } else {
    _draftBadge->set(MavuStudioState::ready, QStringLiteral("Черновик сохранён"));
  }
  _newSong->setChecked(!remixing);
  _remix->setChecked(remixing);

  _remixBlock->setVisible(remixing);
  QString sourceTitle;
  if (form.source) sourceTitle = mavuSourceTitle(*form.source);
  // Covers both no source and a source whose title is empty, so the card is never blank.
  if (sourceTitle.isEmpty()) sourceTitle = QStringLiteral("Выбрать песню-основу");
  _sourceCard->setText(sourceTitle + QStringLiteral("\nНовая версия сохранится отдельной песней.") +
                       (_state.pickingSource() ? QStringLiteral("  ⌛") : QString()));
  // Leaves out the explanatory second line and the hourglass, so assistive tools read just the
  // title or the prompt to choose.
  _sourceCard->setAccessibleName(sourceTitle);
  _keepWords->setChecked(!lyricsMode);
  _changeWords->setChecked(lyricsMode);
  const bool hasWords = !form.sourceLyricsText.isEmpty();
  // An instrumental has no use for words, and without a source there are none to load.
  _sourceWords->setVisible(form.source.has_value() && !form.instrumental);
  _loadingWords->setVisible(_state.loadingSourceLyrics());
  const bool idle = !_state.loadingSourceLyrics();
  // Once loading is over, exactly one of three controls applies. With words found, keeping them
  // offers the fold-out and changing them offers the insert button; with no words, only the
  // recognise button is left.
  _originalToggle->setVisible(idle && hasWords && !lyricsMode);
  _originalText->setText(form.sourceLyricsText);
  _originalText->setVisible(idle && hasWords && !lyricsMode && _originalToggle->isChecked());
  _insertOriginal->setVisible(idle && hasWords && lyricsMode);
  _recognise->setVisible(idle && !hasWords);
  _wordsMessage->setText(_state.sourceLyricsMessage().value_or(QString()));
  _wordsMessage->setVisible(_state.sourceLyricsMessage().has_value());
  _newLyrics->setVisible(lyricsMode);
  _newLyrics->setText(form.lyrics);
  _keepVocalsRow->setVisible(form.source.has_value() && !form.instrumental);
  _keepVocals->setChecked(form.keepSourceVocals);
  _keepVocalsNote->setText(
      lyricsMode ? QStringLiteral("Новые слова исполняются новым голосом.")
                 : QStringLiteral("Mavu очистит голос от исходной музыки и подгонит новую "
                                  "аранжировку под его ритм."));
  // Each arrangement chip stands for one influence value, and the one for new music depends on the
  // vocals: 70 when they are kept, 30 otherwise. At 90 the light changes chip is checked, and at
  // 50 neither is, which is how a custom slider position looks.
  _newMusic->setChecked(form.sourceInfluence == (form.keepSourceVocals ? 70 : 30));
  _lightChanges->setChecked(form.sourceInfluence == 90);
  _influenceLine->setText(QStringLiteral("Влияние оригинала · %1%").arg(form.sourceInfluence));
  // The range has to be set before the value, because a slider clamps to its current range. If the
  // old minimum were 60, setting 30 first would leave the slider at 60 even after the range had
  // widened.
  _influence->setRange(form.minimumSourceStrength(), 90);
  _influence->setValue(form.sourceInfluence);

  _mode->setVisible(!remixing);
  _mode->setSelected(form.advanced ? 1 : 0);
  _description->setLabel(remixing ? QStringLiteral("Что изменить в звучании?")
                                  : QStringLiteral("О чём песня?"));
  _description->setHint(remixing ? QStringLiteral("Например, добавь живые барабаны и сохрани темп")
                                 : QStringLiteral("Например, танцевальный поп о ночном городе"));
  _description->setText(form.description);
  // Collected from the groups and not from _presets, because a hash has no fixed order and the
  // summary would come out shuffled. Group 0 is skipped as its chips are always in view.
  QStringList selected;
  for (auto it = _presets.begin(); it != _presets.end(); ++it)
    it.value()->setChecked(mavuHasStylePreset(form.style, it.key()));
  for (int group = 1; group < 4; ++group) {
    for (const MavuStylePreset& preset : mavuStylePresetGroups().at(group).presets) {
      if (mavuHasStylePreset(form.style, preset.value)) selected.append(preset.label);
    }
  }
  _soundSummary->setText(selected.join(QStringLiteral(" · ")));
  _soundSummary->setVisible(!selected.isEmpty());
  _soundGroups->setVisible(_soundToggle->isChecked());
  // A style made only of spaces counts as empty, so there is nothing to reset.
  _resetSound->setVisible(!form.style.trimmed().isEmpty());
  // Hidden when it would contradict another choice: kept vocals need a voice, and so do new words
  // in a remix. In turn, _keepVocalsRow is hidden for an instrumental.
  _instrumentalRow->setVisible(settings.instrumentalEnabled() && !form.keepSourceVocals &&
                               !(remixing && lyricsMode));
  _instrumental->setChecked(form.instrumental);
  // Follows form.advanced alone. In a remix the tabs are hidden, yet style and title still show if
  // advanced is set; only the lyrics parts are held back by ownLyrics.
  _advancedBlock->setVisible(form.advanced);
  _style->setText(form.style);
  const bool ownLyrics = !form.instrumental && !remixing;
  _lyrics->setVisible(ownLyrics);
  _lyrics->setText(form.lyrics);
  _draftLyrics->setVisible(ownLyrics);
  _draftLyrics->setEnabled(_state.canDraftLyrics());
  _title->setText(form.title);
  // Voice and language matter only when a new voice will sing, so not for an instrumental or when
  // the original vocals are kept.
  _vocals->setVisible(!form.instrumental && !form.keepSourceVocals);
  // findData() returns -1 for an unknown value, and max() turns that into 0, the first entry, so
  // the box does not go blank.
  _voice->setCurrentIndex(std::max(0, _voice->findData(form.voice)));
  _language->setCurrentIndex(std::max(0, _language->findData(form.language)));
  // This loop must run before the two lines below it. They set stricter conditions for controls
  // that are also in the list, and the loop would otherwise enable them again.
  for (QWidget* control : std::as_const(_controls)) control->setEnabled(!sending);
  _sourceCard->setEnabled(!sending && !_state.pickingSource());
  // New words are sung by a new voice, so the switch is locked in that mode although its row stays
  // visible.
  _keepVocals->setEnabled(!sending && !lyricsMode);
  if (_parameters) _parameters->sync();
  _syncing = false;
}
