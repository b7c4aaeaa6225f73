/*
 * Edits the biography through a state object that holds the text, its length and the progress of
 * the save. Typing goes from the field into the state, whose changed() signal leads to update(),
 * which redraws everything around the field. save() waits for the state's answer and, on success
 * only, emits saved() and closes the page.
 */
#include "screens/profile/biography_editor.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_biography_editor_state.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_page_stack.h"

BiographyEditor::BiographyEditor(MavuBiographyEditorState* state, QWidget* parent)
    : MavuProfilePage(QStringLiteral("Редактировать биографию"), parent),
      _state(state),
      _field(new QPlainTextEdit),
      _counter(new QLabel),
      _limit(mavuMessageLabel()),
      _failure(mavuMessageLabel()),
      _save(new MavuBusyButton) {
  setObjectName(QStringLiteral("biographyEditor"));
  // As a child of the page the state is deleted with it, so the raw `_state` pointer needs no
  // other owner.
  _state->setParent(this);
  new MavuBackGuard(this, [state = _state] { return state->canLeave(); });
  auto* caption = new QLabel(QStringLiteral("Биография"));
  body()->addWidget(caption);
  _field->setObjectName(QStringLiteral("biographyField"));
  _field->setAccessibleName(QStringLiteral("Биография"));
  // Tab moves on to the next control instead of typing a tab character.
  _field->setTabChangesFocus(true);
  // Filled before textChanged is connected, so the starting text is not sent back to the state as
  // an edit.
  _field->setPlainText(_state->text());
  // Four lines at least, eight at most; the rest scrolls.
  const int line = QFontMetrics(_field->font()).lineSpacing();
  // The frame and document margin count twice, top and bottom. With a line of 18, a frame of 1 and
  // a margin of 4 this is 10, so the field is 82 to 154 high.
  const int frame = 2 * (_field->frameWidth() + int(_field->document()->documentMargin()));
  _field->setMinimumHeight(4 * line + frame);
  _field->setMaximumHeight(8 * line + frame);
  caption->setBuddy(_field);
  body()->addWidget(_field);
  _counter->setObjectName(QStringLiteral("biographyCounter"));
  _counter->setAlignment(Qt::AlignRight);
  body()->addWidget(_counter);
  _limit->setObjectName(QStringLiteral("biographyLimit"));
  body()->addWidget(_limit);
  _failure->setObjectName(QStringLiteral("biographyFailure"));
  body()->addWidget(_failure);
  _save->setObjectName(QStringLiteral("biographySave"));
  body()->addWidget(_save);
  body()->addStretch(1);

  connect(_field, &QPlainTextEdit::textChanged, this,
          [this] { _state->setText(_field->toPlainText()); });
  connect(_state, &MavuBiographyEditorState::changed, this, &BiographyEditor::update);
  connect(_save, &QPushButton::clicked, this, &BiographyEditor::save);
  update();
  mavuTabInReadingOrder(this);
}

// Hides QWidget::update(), so a bare update() in this class refreshes the controls and is no
// repaint request. It never writes the field's text, so an edit cannot loop back or move the
// cursor.
void BiographyEditor::update() {
  _counter->setText(QString::number(_state->length()) + QStringLiteral("/") +
                    QString::number(MavuBiographyEditorState::kLimit));
  mavuShowMessage(_limit, _state->tooLong() ? QStringLiteral("Максимум 1000 символов") : QString());
  mavuShowMessage(_failure,
                  _state->failed()
                      ? QStringLiteral("Не удалось сохранить биографию. Попробуйте ещё раз.")
                      : QString());
  _save->setLabel(_state->saving() ? QStringLiteral("Сохраняем…") : QStringLiteral("Сохранить"));
  _save->setBusy(_state->saving());
  _save->setEnabled(_state->canSave());
  _field->setEnabled(!_state->saving());
}

void BiographyEditor::save() {
  if (!_state->canSave()) return;
  // update() disables the field during the save, and Qt would then pass its focus on to some other
  // control; the page takes it first.
  if (_field->hasFocus()) setFocus();
  // Captures nothing and takes its values as parameters: those are copied into the coroutine
  // frame, while the lambda object is gone once this statement ends.
  auto running = [](QPointer<BiographyEditor> self,
                    MavuBiographyEditorState* state) -> QCoro::Task<void> {
    auto saving = state->save();
    const bool done = co_await std::move(saving);
    // On false the page stays open with the text in the field. `self` is null if the page was
    // deleted during the wait.
    if (!done || !self) co_return;
    Q_EMIT self->saved();
    if (MavuPageStack* stack = MavuPageStack::of(self)) stack->close(self);
  }(QPointer<BiographyEditor>(this), _state);
  mavuLaunch(this, std::move(running), "Biography save");
}
