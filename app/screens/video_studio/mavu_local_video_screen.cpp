/*
 * Shows the local video studio as one scrolling column that mirrors MavuLocalVideoState. Input
 * handlers only hand values to the state; its changed signal runs rebuild(), which writes the
 * state back into the widgets, so the state decides what is finally displayed. The folders are
 * loaded on the first show, and long work is started through mavuLaunch(). The failure notice is
 * the exception: its text lives in its label alone, so open() calls rebuild() itself. The state
 * pointer must not be null, as the constructor already reads it.
 */
#include "screens/video_studio/mavu_local_video_screen.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/video_studio/mavu_local_video_state.h"
#include "screens/video_studio/mavu_video_controls.h"
#include "services/video_studio/mavu_video_model.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_switch.h"

namespace {

// Measured in QString units, which are UTF-16 code units, so an emoji outside the basic plane uses
// up two of the thousand.
constexpr int kPromptLimit = 1000;

// Plain text shows file names and error messages literally, even when they contain characters such
// as <. Selectable labels let the user copy a path or an error.
QLabel* plainLabel(const QString& name, bool selectable = false) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// Builds every widget once, connects it, and lets rebuild() fill it. The switch and combo boxes
// are connected through clicked and activated, which fire for the user's input and not when
// rebuild() sets a value, so writing the state back does not return as a new input.
MavuLocalVideoScreen::MavuLocalVideoScreen(MavuLocalVideoState* state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("localVideoScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* page = new QWidget;
  scroll->setWidget(page);
  auto* centring = new QHBoxLayout(page);
  auto* columnWidget = new QWidget;
  // On a wider page the column stops growing here and the spare width is split evenly on both
  // sides.
  columnWidget->setMaximumWidth(680);
  centring->addWidget(columnWidget);
  auto* column = new QVBoxLayout(columnWidget);
  column->setSpacing(12);

  _hero = new QWidget;
  auto* hero = new QVBoxLayout(_hero);
  hero->setContentsMargins(0, 0, 0, 0);
  auto* title = plainLabel(QStringLiteral("heroTitle"));
  title->setText(QStringLiteral("Создайте видео"));
  title->setFont(mavuTheme().text.headlineSmall.font());
  auto* subtitle = plainLabel(QStringLiteral("heroSubtitle"));
  subtitle->setText(QStringLiteral("Опишите сцену или добавьте движение на фото."));
  hero->addWidget(title);
  hero->addWidget(subtitle);
  column->addWidget(_hero);

  auto* hostRow = new QHBoxLayout;
  auto* hostText = new QVBoxLayout;
  auto* hostTitle = plainLabel(QStringLiteral("hostTitle"));
  hostTitle->setText(QStringLiteral("Принимать задания из приложения"));
  _hostSubtitle = plainLabel(QStringLiteral("hostSubtitle"));
  hostText->addWidget(hostTitle);
  hostText->addWidget(_hostSubtitle);
  hostRow->addLayout(hostText, 1);
  _hostSwitch = new MavuSwitch(QStringLiteral("Принимать задания из приложения"));
  _hostSwitch->setObjectName(QStringLiteral("hostSwitch"));
  hostRow->addWidget(_hostSwitch);
  column->addLayout(hostRow);
  connect(_hostSwitch, &QAbstractButton::clicked, this,
          [this](bool on) { _state->setHostEnabled(on); });

  // Shown while the phone bridge is not part of the build.
  _phoneLine = plainLabel(QStringLiteral("phonePending"));
  _phoneLine->setText(QStringLiteral("Подключение телефона пока недоступно в этой сборке."));
  column->addWidget(_phoneLine);

  _generation = new QWidget;
  auto* generation = new QVBoxLayout(_generation);
  generation->setContentsMargins(0, 0, 0, 0);
  generation->setSpacing(10);
  auto* modelLabel = plainLabel(QStringLiteral("modelLabel"));
  modelLabel->setText(QStringLiteral("Модель"));
  _model = new QComboBox;
  _model->setObjectName(QStringLiteral("model"));
  _model->setAccessibleName(QStringLiteral("Модель"));
  // Each entry carries its enum value as data. Handlers and rebuild() go by that value and not by
  // the row, so entries can be reordered freely.
  for (MavuVideoModel model : {MavuVideoModel::wan, MavuVideoModel::ltx})
    _model->addItem(mavuVideoModelLabel(model), static_cast<int>(model));
  _base = plainLabel(QStringLiteral("baseLine"));
  generation->addWidget(modelLabel);
  generation->addWidget(_model);
  generation->addWidget(_base);
  connect(_model, &QComboBox::activated, this, [this](int index) {
    _state->setModel(static_cast<MavuVideoModel>(_model->itemData(index).toInt()));
  });

  // Label and box share one widget so that rebuild() can hide both together for a model without
  // presets.
  _presetRow = new QWidget;
  auto* presetColumn = new QVBoxLayout(_presetRow);
  presetColumn->setContentsMargins(0, 0, 0, 0);
  auto* presetLabel = plainLabel(QStringLiteral("presetLabel"));
  presetLabel->setText(QStringLiteral("Длительность"));
  _preset = new QComboBox;
  _preset->setObjectName(QStringLiteral("preset"));
  _preset->setAccessibleName(QStringLiteral("Длительность"));
  for (MavuVideoPreset preset : mavuVideoPresets())
    _preset->addItem(mavuVideoPresetLabel(preset), static_cast<int>(preset));
  presetColumn->addWidget(presetLabel);
  presetColumn->addWidget(_preset);
  generation->addWidget(_presetRow);
  connect(_preset, &QComboBox::activated, this, [this](int index) {
    _state->setPreset(static_cast<MavuVideoPreset>(_preset->itemData(index).toInt()));
  });

  // Gets its choice and its callback from rebuild(), so there is nothing to connect here.
  _mode = new MavuVideoModePicker;
  generation->addWidget(_mode);

  _photoTile = new MavuCard;
  auto* tileRow = new QHBoxLayout(_photoTile);
  _photoPick = new MavuButton(QStringLiteral("Выбрать фото"));
  _photoPick->setObjectName(QStringLiteral("photoPick"));
  _photoRemove = new MavuButton(QStringLiteral("✕"));
  _photoRemove->setObjectName(QStringLiteral("photoRemove"));
  _photoRemove->setToolTip(QStringLiteral("Убрать фото"));
  _photoRemove->setAccessibleName(QStringLiteral("Убрать фото"));
  tileRow->addWidget(_photoPick, 1);
  tileRow->addWidget(_photoRemove);
  generation->addWidget(_photoTile);
  connect(_photoPick, &QPushButton::clicked, this, &MavuLocalVideoScreen::choosePhoto);
  connect(_photoRemove, &QPushButton::clicked, this, [this] { _state->setPhoto(std::nullopt); });

  _promptLabel = plainLabel(QStringLiteral("promptLabel"));
  _prompt = new QPlainTextEdit;
  _prompt->setObjectName(QStringLiteral("prompt"));
  _prompt->setPlaceholderText(QStringLiteral("A cat turns its head, slow camera push in"));
  // Tab moves on to the next control instead of typing a tab character, so keyboard users are not
  // stuck in the field.
  _prompt->setTabChangesFocus(true);
  // Room for three to five lines plus 16 pixels: with a line spacing of 18 the height stays
  // between 70 and 106.
  const int line = _prompt->fontMetrics().lineSpacing();
  _prompt->setMinimumHeight(line * 3 + 16);
  _prompt->setMaximumHeight(line * 5 + 16);
  _counter = plainLabel(QStringLiteral("counter"));
  _counter->setAlignment(Qt::AlignRight);
  generation->addWidget(_promptLabel);
  generation->addWidget(_prompt);
  generation->addWidget(_counter);
  // Unlike the signals above, textChanged also fires for changes made by code. Pasting 1200
  // characters cuts the text to 1000, and setPlainText() runs this handler again, nested, with the
  // short text; the outer call then passes the same 1000 characters on once more. The comparison
  // in rebuild() keeps this from going round further.
  connect(_prompt, &QPlainTextEdit::textChanged, this, [this] {
    QString text = _prompt->toPlainText();
    if (text.size() > kPromptLimit) {
      text.truncate(kPromptLimit);
      _prompt->setPlainText(text);
      // setPlainText() puts the cursor at the start, so it is moved back to where typing goes on.
      _prompt->moveCursor(QTextCursor::End);
    }
    _state->setPrompt(text);
  });

  _examples = new MavuVideoExamples;
  generation->addWidget(_examples);
  _summary = plainLabel(QStringLiteral("summary"));
  generation->addWidget(_summary);
  column->addWidget(_generation);

  auto* buttons = new QHBoxLayout;
  _generate = new MavuButton(QStringLiteral("Создать видео"), MavuButton::Kind::Filled);
  _generate->setObjectName(QStringLiteral("generate"));
  _stop = new MavuButton(QStringLiteral("Остановить"));
  _stop->setObjectName(QStringLiteral("stop"));
  _engineButton = new MavuButton(QStringLiteral("Папка движка"));
  _engineButton->setObjectName(QStringLiteral("engineFolder"));
  _outputButton = new MavuButton(QStringLiteral("Сохранять в…"));
  _outputButton->setObjectName(QStringLiteral("outputFolder"));
  for (QPushButton* button : {_generate, _stop, _engineButton, _outputButton})
    buttons->addWidget(button);
  buttons->addStretch(1);
  column->addLayout(buttons);
  connect(_generate, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->generate(), "Local video generation"); });
  connect(_stop, &QPushButton::clicked, this, [this] { _state->cancel(); });
  connect(_engineButton, &QPushButton::clicked, this, &MavuLocalVideoScreen::chooseEngineFolder);
  connect(_outputButton, &QPushButton::clicked, this, &MavuLocalVideoScreen::chooseOutputFolder);

  _folders = plainLabel(QStringLiteral("folders"), true);
  column->addWidget(_folders);
  _progress = new MavuVideoProgress;
  _progress->setObjectName(QStringLiteral("progress"));
  column->addWidget(_progress);
  _error = plainLabel(QStringLiteral("error"), true);
  _error->setStyleSheet(QStringLiteral("color: #c62828;"));
  column->addWidget(_error);

  _resultCard = new MavuCard;
  _resultCard->setObjectName(QStringLiteral("result"));
  auto* result = new QVBoxLayout(_resultCard);
  result->setContentsMargins(16, 12, 16, 12);
  auto* ready = plainLabel(QStringLiteral("resultTitle"));
  ready->setText(QStringLiteral("Видео готово"));
  _resultPath = plainLabel(QStringLiteral("resultPath"), true);
  auto* resultButtons = new QHBoxLayout;
  auto* openVideo = new MavuButton(QStringLiteral("Открыть видео"));
  openVideo->setObjectName(QStringLiteral("openVideo"));
  auto* openFolder = new MavuButton(QStringLiteral("Открыть папку"));
  openFolder->setObjectName(QStringLiteral("openFolder"));
  resultButtons->addWidget(openVideo);
  resultButtons->addWidget(openFolder);
  resultButtons->addStretch(1);
  result->addWidget(ready);
  result->addWidget(_resultPath);
  result->addLayout(resultButtons);
  column->addWidget(_resultCard);
  // The result is read at the moment of the press, and the check covers a state that has none by
  // then.
  connect(openVideo, &QPushButton::clicked, this, [this] {
    if (_state->result()) open(*_state->result());
  });
  // path() drops the file name: /videos/a.mp4 opens /videos.
  connect(openFolder, &QPushButton::clicked, this, [this] {
    if (_state->result()) open(QFileInfo(*_state->result()).path());
  });
  _notice = plainLabel(QStringLiteral("notice"));
  column->addWidget(_notice);
  column->addStretch(1);

  // Comes last, because rebuild() touches nearly every widget made above; the direct call shows
  // the initial state without waiting for a first change.
  connect(_state, &MavuLocalVideoState::changed, this, &MavuLocalVideoScreen::rebuild);
  rebuild();
}

// Runs on every show, also after the screen was hidden, so _started limits the loading to the
// first one. A screen that is built but not shown loads nothing.
void MavuLocalVideoScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_started) return;
  _started = true;
  mavuLaunch(_state, _state->loadFolders(), "Video studio folders");
}

// Writes the whole state out again on each change instead of tracking what changed, so it must be
// cheap to repeat and must not produce input of its own. While a video is being generated, the
// controls that define the job are locked.
void MavuLocalVideoScreen::rebuild() {
  const MavuLocalVideoState& s = *_state;
  const bool busy = s.generating();
  const bool settingsOnly = s.settingsOnly();
  _hero->setVisible(!settingsOnly);
  _phoneLine->setVisible(!settingsOnly && !s.phoneAvailable());
  _generation->setVisible(!settingsOnly);
  _generate->setVisible(!settingsOnly);

  _hostSubtitle->setText(s.hostSubtitle());
  _hostSwitch->setEnabled(s.hostSwitchEnabled());
  // A click flips the switch by itself; this sets it back to what the state actually holds.
  _hostSwitch->setChecked(s.hostSwitchOn());

  // findData() compares with the int stored in the constructor, hence the same cast. A value
  // without an entry gives -1, which clears the selection.
  _model->setCurrentIndex(_model->findData(static_cast<int>(s.model())));
  _model->setEnabled(!busy);
  _base->setText(s.baseLine());
  _presetRow->setVisible(s.model() == MavuVideoModel::wan);
  _preset->setCurrentIndex(_preset->findData(static_cast<int>(s.preset())));
  _preset->setEnabled(!busy);
  // While busy the picker is handed an empty callback, so it has no way to change the mode of the
  // running job.
  _mode->show(
      s.photoMode(),
      busy ? std::function<void(bool)>() : [this](bool photo) { _state->setPhotoMode(photo); });
  _photoTile->setVisible(s.photoMode());
  _photoPick->setText(s.photo()
                          ? QStringLiteral("Заменить фото · ") + QFileInfo(*s.photo()).fileName()
                          : QStringLiteral("Выбрать фото"));
  _photoPick->setEnabled(!busy);
  _photoRemove->setVisible(s.photo().has_value());
  _photoRemove->setEnabled(!busy);
  _promptLabel->setText(s.photoMode() ? QStringLiteral("Движение (необязательно)")
                                      : QStringLiteral("Что должно быть в ролике"));
  // Replacing the text resets the cursor and the undo history and fires textChanged. Typing a
  // letter brings the same text back through the state, so it is left alone; a chosen example
  // differs and is written in.
  if (_prompt->toPlainText() != s.prompt()) _prompt->setPlainText(s.prompt());
  _prompt->setReadOnly(busy);
  _counter->setText(QString::number(s.prompt().size()) + u'/' + QString::number(kPromptLimit));
  _examples->show(
      s.photoMode(), busy ? std::function<void(const QString&)>()
                          : [this](const QString& text) { _state->setPrompt(text); });
  _summary->setText(s.summary());

  _generate->setEnabled(s.canGenerate());
  _stop->setVisible(busy);
  // After the first press the button stays visible but disabled, for as long as the state is
  // generating and reports the stop as requested.
  _stop->setEnabled(!s.stopRequested());
  _engineButton->setEnabled(!s.loading() && !busy);
  _outputButton->setEnabled(!s.loading() && !busy);
  _folders->setText(s.folderLine());
  _progress->setVisible(s.stage().has_value());
  // Visibility hangs on the stage and not on busy, so a stage the state still holds after the work
  // remains visible; busy is passed on separately.
  if (s.stage()) _progress->show(*s.stage(), s.progress(), busy);
  _error->setVisible(s.error().has_value());
  _error->setText(s.error().value_or(QString()));
  _resultCard->setVisible(s.result().has_value());
  _resultPath->setText(s.result().value_or(QString()));
  // Derived from the label's own text, so whoever sets or clears the notice has to call rebuild()
  // afterwards.
  _notice->setVisible(!_notice->text().isEmpty());
}

void MavuLocalVideoScreen::chooseEngineFolder() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Выберите папку MAVU Video Local"), _state->engineFolder());
  // A cancelled dialog returns an empty string, and the present engine folder stays.
  if (folder.isEmpty()) return;
  mavuLaunch(_state, _state->chooseEngineFolder(folder), "Engine folder");
}

void MavuLocalVideoScreen::chooseOutputFolder() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Куда сохранять готовые MP4"), _state->outputPickerStart());
  // Here the dialog's answer is passed on unchecked, so the state also receives the empty string
  // of a cancelled dialog.
  _state->chooseOutputFolder(folder);
}

void MavuLocalVideoScreen::choosePhoto() {
  const QString file = QFileDialog::getOpenFileName(
      this, QString(), QString(), QStringLiteral("Изображения (*.png *.jpg *.jpeg *.webp)"));
  // Cancelling keeps the photo chosen earlier; removing it is left to the separate button.
  if (!file.isEmpty()) _state->setPhoto(file);
}

// Hands a file or folder to the desktop's default program. fromLocalFile() is needed because a
// bare path such as C:/a.mp4 would be parsed as a URL with the scheme c.
void MavuLocalVideoScreen::open(const QString& path) {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  _notice->setText(QStringLiteral("Не удалось открыть файл."));
  rebuild();
  // The label is the timer's context object: if it is destroyed with the screen within the four
  // seconds, the callback is dropped and never reaches a dead this.
  QTimer::singleShot(4000, _notice, [this] {
    _notice->clear();
    rebuild();
  });
}
