/*
 * Lets the user pick, write or clear an activity status in a bottom sheet. The editor widget holds
 * no data of its own beyond the chip list: input is passed to the state object, whose change
 * signal runs refresh(), and that sets every widget from the state. The coroutine at the end puts
 * the editor in a sheet, starts loading the catalogue and waits for the sheet to close. Its result
 * separates closing without saving (empty) from a save, whose status may itself be empty after
 * clearing.
 */
#include "screens/people/mavu_activity_editor.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/people/mavu_activity_editor_state.h"
#include "screens/people/mavu_people_texts.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// Plain text is set explicitly because QLabel otherwise guesses, and a text that looks like markup
// would be rendered as such.
QLabel* textLabel(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The first `limit` code points: a surrogate pair is one, as the server and
// validText count them.
QString leftCodePoints(const QString& text, int limit) {
  qsizetype end = 0;
  for (int n = 0; n < limit && end < text.size(); ++n) {
    // With limit 2 and "a😀b", which is four UTF-16 units, end goes 0, 1, 3 and the result is "a😀",
    // the pair left whole. The bounds test makes a high surrogate in last place count as one unit,
    // so end cannot pass the size.
    end += text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
  }
  return text.left(end);
}

// UCS-4 has one element for each code point, so 60 emoji give 60 where size() would give 120. It
// has to count in the same unit as leftCodePoints(), or the counter could pass the limit.
int codePoints(const QString& text) { return int(text.toUcs4().size()); }

}  // namespace

// The state is kept by reference and must live as long as the editor is used;
// showMavuActivityEditor() ensures this by making it the editor's child. Which of the widgets
// below are visible is settled by the refresh() at the end.
MavuActivityEditor::MavuActivityEditor(MavuActivityEditorState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("activityEditor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 10, 20, 12);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  QLabel* title =
      textLabel(mavuPeopleText(QStringLiteral("Мой статус")), QStringLiteral("editorTitle"));
  QFont titleFont = title->font();
  titleFont.setPixelSize(22);
  titleFont.setWeight(QFont::Bold);
  title->setFont(titleFont);
  _close = new MavuIconButton(QStringLiteral("close"), mavuPeopleText(QStringLiteral("Закрыть")));
  _close->setObjectName(QStringLiteral("closeEditor"));
  header->addWidget(title, 1);
  header->addWidget(_close);
  column->addLayout(header);

  _spinner = new MavuCircularProgress(28);
  column->addWidget(_spinner, 0, Qt::AlignHCenter);
  _failed = new QWidget;
  _failed->setObjectName(QStringLiteral("catalogFailed"));
  auto* failedColumn = new QVBoxLayout(_failed);
  failedColumn->addWidget(textLabel(mavuPeopleText(QStringLiteral("Не удалось загрузить статусы")),
                                    QStringLiteral("catalogError")),
                          0, Qt::AlignHCenter);
  QPushButton* retry = mavuTextButton(mavuPeopleText(QStringLiteral("Повторить")));
  retry->setObjectName(QStringLiteral("catalogRetry"));
  failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
  column->addWidget(_failed);
  _disabled = textLabel(mavuPeopleText(QStringLiteral("Статусы занятий отключены")),
                        QStringLiteral("disabled"));
  _disabled->setAlignment(Qt::AlignCenter);
  column->addWidget(_disabled);
  _hint = textLabel(mavuPeopleText(QStringLiteral("Статус видят друзья и собеседники.")),
                    QStringLiteral("hint"));
  column->addWidget(_hint);
  _search = new MavuTextField(mavuPeopleText(QStringLiteral("Поиск по статусам")));
  _search->setObjectName(QStringLiteral("statusSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  column->addWidget(_search);
  _custom = new MavuTextField(mavuPeopleText(QStringLiteral("Введите текст статуса")));
  _custom->setObjectName(QStringLiteral("customText"));
  // The only time the field takes its text from the state. From then on the text flows from the
  // field to the state, and refresh() does not write it back, which would disturb the cursor while
  // typing.
  _custom->setText(_state.customText());
  column->addWidget(_custom);
  _counter = textLabel(QString(), QStringLiteral("customCounter"));
  _counter->setAlignment(Qt::AlignRight);
  column->addWidget(_counter);
  _chips = new QWidget;
  _chips->setObjectName(QStringLiteral("statusChips"));
  _chipFlow = new MavuFlowLayout(_chips, 8);
  column->addWidget(_chips);
  _noMatches =
      textLabel(mavuPeopleText(QStringLiteral("Статусы не найдены")), QStringLiteral("noMatches"));
  column->addWidget(_noMatches);
  _saveError = textLabel(mavuPeopleText(QStringLiteral("Не удалось сохранить статус")),
                         QStringLiteral("saveError"));
  column->addWidget(_saveError);
  // Takes up the spare height, so the footer stays at the bottom however many widgets above are
  // hidden.
  column->addStretch(1);

  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  _clear = mavuTextButton(mavuPeopleText(QStringLiteral("Убрать статус")));
  _clear->setObjectName(QStringLiteral("clearStatus"));
  _save = new MavuBusyButton;
  _save->setObjectName(QStringLiteral("saveStatus"));
  _save->setLabel(mavuPeopleText(QStringLiteral("Сохранить")));
  footer->addWidget(_clear);
  footer->addWidget(_save);
  column->addLayout(footer);

  connect(_close, &QAbstractButton::clicked, this, &MavuActivityEditor::dismiss);
  connect(retry, &QPushButton::clicked, this,
          [this] { mavuLaunch(&_state, _state.loadCatalog(), "Activity catalogue reload"); });
  connect(_search, &MavuTextField::textChanged, &_state, &MavuActivityEditorState::setSearch);
  // QLineEdit::maxLength counts UTF-16 units: 60 emoji would not fit.
  connect(_custom->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString kept = leftCodePoints(text, MavuActivityEditorState::kMaxCustomLength);
    // setText() moves the cursor to the end and clears the undo history, so it is called only when
    // something was cut off. It does not emit textEdited, so this handler is not entered again.
    if (kept != text) _custom->lineEdit()->setText(kept);
    _state.setCustomText(kept);
  });
  // Clearing is a save with no status, so it goes through the same saving and error states as an
  // ordinary save.
  connect(_clear, &QPushButton::clicked, this,
          [this] { mavuLaunch(&_state, _state.save(std::nullopt), "Activity status clear"); });
  connect(_save, &QPushButton::clicked, this, [this] {
    if (_state.canSave()) mavuLaunch(&_state, _state.save(_state.chosen()), "Activity status save");
  });
  connect(&_state, &MavuActivityEditorState::changed, this, &MavuActivityEditor::refresh);
  refresh();
}

// Works in two stages: first the list of chips that should exist is compared with the one last
// built, then the checked and enabled marks are set on whatever chips are there. The label is part
// of the comparison, so a changed title or icon also makes new chips.
void MavuActivityEditor::rebuildChips() {
  QList<QPair<QString, QString>> wanted;  // kind, label
  if (_state.customAllowed())
    wanted.append({QStringLiteral("custom"), mavuPeopleText(QStringLiteral("Свой статус"))});
  for (const MavuActivityStatus& item : _state.matching()) {
    // An icon is put before the title with a space: "🎵" and "Музыка" give "🎵 Музыка". Without an
    // icon the title stands alone, with no leading space.
    wanted.append({item.kind(), item.icon().isEmpty()
                                    ? item.title()
                                    : item.icon() + QLatin1Char(' ') + item.title()});
  }
  // The same chips stay and are updated in place, so a clicked chip keeps the
  // focus; only a different list (search, catalogue) makes new ones.
  if (wanted != _chipKeys) {
    _chipKeys = wanted;
    // takeAt() hands over the layout item but not its widget, so the two are freed separately. The
    // widget goes by deleteLater() because the rebuild may have been set off by a chip's own
    // click, and that chip would still be emitting.
    while (QLayoutItem* item = _chipFlow->takeAt(0)) {
      if (QWidget* widget = item->widget()) widget->deleteLater();
      delete item;
    }
    for (const auto& [kind, label] : wanted) {
      auto* chip = new MavuChip(label);
      chip->setObjectName(QStringLiteral("chip_") + kind);
      chip->setCheckable(true);
      if (kind == QLatin1String("custom")) chip->setIconName(QStringLiteral("edit"));
      // A plain copy for the lambda: before C++20 a structured binding could not be captured, and
      // the kind must outlast this loop in any case.
      const QString chosen = kind;
      connect(chip, &QAbstractButton::clicked, &_state, [this, chosen] { _state.select(chosen); });
      _chipFlow->addWidget(chip);
    }
    for (int i = 0; i < _chipFlow->count(); ++i) {
      // A child added to a parent that is already visible starts out hidden. Before the editor
      // itself is shown this is not needed, as showing the parent shows its children too.
      if (QWidget* chip = _chipFlow->itemAt(i)->widget(); chip && isVisible()) chip->show();
    }
  }
  // Chip i belongs to entry i of _chipKeys, because the build above adds exactly one widget for
  // each entry in order. Anything else put into this layout would shift the match.
  for (int i = 0; i < _chipFlow->count(); ++i) {
    auto* chip = qobject_cast<QAbstractButton*>(_chipFlow->itemAt(i)->widget());
    if (!chip) continue;
    // A checkable button toggles itself on a click, so clicking the selected chip unchecks it.
    // Setting the mark from the state puts that right and unchecks the chip chosen before.
    chip->setChecked(_state.selected() == _chipKeys.at(i).first);
    chip->setEnabled(!_state.saving());
  }
}

// Sets all widgets from the state without remembering what was shown before, so it can run after
// any change and in any order.
void MavuActivityEditor::refresh() {
  const MavuActivityEditorState& state = _state;
  // There is no catalogue while it loads or after a failure, so it is tested before its flag is
  // read. Absent, switched off and enabled are kept apart: the "disabled" text needs a catalogue
  // that has arrived with the flag off.
  const bool enabledCatalog = state.catalog() && state.catalog()->enabled;
  _close->setEnabled(state.canClose());
  _spinner->setVisible(state.catalogWaiting());
  _failed->setVisible(state.catalogFailed());
  _disabled->setVisible(state.catalog() && !enabledCatalog);
  _hint->setVisible(enabledCatalog);
  _search->setVisible(state.searchShown());
  // The text field and its counter belong to the "custom" chip. Should the catalogue not allow
  // custom texts, they stay hidden even with that kind selected.
  const bool custom = state.customAllowed() && state.selected() == QLatin1String("custom");
  _custom->setVisible(custom);
  _custom->setEnabled(!state.saving());
  _counter->setVisible(custom);
  _counter->setText(QString::number(codePoints(state.customText())) + QStringLiteral("/") +
                    QString::number(MavuActivityEditorState::kMaxCustomLength));
  _chips->setVisible(enabledCatalog);
  // With no enabled catalogue the old chips are just hidden with their container and not touched.
  if (enabledCatalog) rebuildChips();
  _noMatches->setVisible(enabledCatalog && state.matching().isEmpty());
  _saveError->setVisible(state.saveError());
  _clear->setVisible(state.hasCurrent());
  _clear->setEnabled(!state.saving());
  _save->setEnabled(state.canSave());
  _save->setBusy(state.saving());
  // Chips made in this pass come last in Qt's focus chain, after the footer buttons, so the order
  // is set again each time.
  mavuTabInReadingOrder(this);
}

// The close button is already disabled when closing is not allowed, but Escape also comes here and
// needs the test.
void MavuActivityEditor::dismiss() {
  if (_state.canClose()) Q_EMIT dismissed();
}

void MavuActivityEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    // Accepted even when dismiss() refused, so that Escape does not travel on to a parent that
    // might act on it.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// Outlives the sheet it waits for: QCoro resumes a signal's waiter by a call
// queued to the sender, which a sheet deleted as it closes never runs.
class EditorSheetRelay : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Stays empty unless a save succeeds, which is how closing without saving is told apart.
  std::optional<MavuActivityEditorResult> result;

 Q_SIGNALS:
  void ended();
};

}  // namespace

// Takes over the state, which must not be null, and gives the outcome once the sheet has closed. A
// QCoro task starts at once, so the sheet has been opened by the time the caller gets the task
// back.
QCoro::Task<std::optional<MavuActivityEditorResult>> showMavuActivityEditor(
    QWidget* anchor, MavuActivityEditorState* state) {
  auto* editor = new MavuActivityEditor(*state);
  // The state lives as long as its editor.
  editor->state().setParent(editor);
  auto* sheet = new MavuBottomSheet(editor, anchor);
  sheet->setObjectName(QStringLiteral("activityEditorSheet"));
  // Closing is left to the editor, which asks canClose() first; a sheet closed in another way
  // would skip that test.
  sheet->setClosedOnlyByContent(true);
  sheet->setMaximumPanelWidth(540);
  // It has no parent on purpose, as a parent that goes with the sheet would take it along. It is
  // therefore freed by hand after the wait.
  auto* relay = new EditorSheetRelay;
  QObject::connect(editor, &MavuActivityEditor::dismissed, sheet, &MavuBottomSheet::close);
  QObject::connect(&editor->state(), &MavuActivityEditorState::saved, sheet,
                   [relay, sheet](const std::optional<MavuActivityStatus>& status) {
                     // The result must be stored before close(): closing emits closed, which ends
                     // the wait, and the coroutine then reads what is stored here.
                     relay->result = MavuActivityEditorResult{status};
                     sheet->close();
                   });
  QObject::connect(sheet, &MavuBottomSheet::closed, relay, &EditorSheetRelay::ended);
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  mavuLaunch(&editor->state(), editor->state().loadCatalog(), "Activity catalogue");
  sheet->open();
  auto ending = mavuSignalOrGone(relay, &EditorSheetRelay::ended);
  // The relay goes only here; should it have gone, it took the result along.
  if (!co_await std::move(ending)) co_return std::nullopt;
  // Copied out before the relay is given up. The relay is released with deleteLater() because this
  // code may be running in a call that was queued to it.
  std::optional<MavuActivityEditorResult> result = relay->result;
  relay->deleteLater();
  co_return result;
}

#include "mavu_activity_editor.moc"
