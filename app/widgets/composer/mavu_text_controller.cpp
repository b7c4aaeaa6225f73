/*
 * Gives two forms of a text with a selection that report through changed(): one held in memory,
 * one reading through to a QPlainTextEdit. In both, setValue() announces text and selection
 * together.
 */
#include "widgets/composer/mavu_text_controller.h"

#include <QtGui/QTextCursor>
#include <QtWidgets/QPlainTextEdit>

MavuMemoryTextController::MavuMemoryTextController(QString text, QObject* parent)
    : MavuTextController(parent),
      _text(std::move(text)),
      _base(int(_text.size())),
      _extent(int(_text.size())) {}

void MavuMemoryTextController::setValue(const QString& text, int base, int extent) {
  // Writing the same value again is silent, which ends the loop when a listener writes back what
  // it read. Base and extent are stored unclamped.
  if (text == _text && base == _base && extent == _extent) return;
  _text = text;
  _base = base;
  _extent = extent;
  Q_EMIT changed();
}

MavuPlainTextEditController::MavuPlainTextEditController(QPlainTextEdit* edit, QObject* parent)
    : MavuTextController(parent), _edit(edit) {
  connect(edit, &QPlainTextEdit::textChanged, this, &MavuTextController::changed);
  connect(edit, &QPlainTextEdit::cursorPositionChanged, this, &MavuTextController::changed);
  connect(edit, &QPlainTextEdit::selectionChanged, this, &MavuTextController::changed);
}

QPlainTextEdit* MavuPlainTextEditController::edit() const { return _edit; }

QString MavuPlainTextEditController::text() const {
  return _edit ? _edit->toPlainText() : QString();
}

int MavuPlainTextEditController::selectionBase() const {
  return _edit ? _edit->textCursor().anchor() : -1;
}

int MavuPlainTextEditController::selectionExtent() const {
  return _edit ? _edit->textCursor().position() : -1;
}

void MavuPlainTextEditController::setValue(const QString& text, int base, int extent) {
  if (!_edit) return;
  // Blocks this controller's relayed signals, not the edit's own, so listeners here do not see the
  // new text with the old selection.
  QSignalBlocker blocker(this);
  // setPlainText would drop the undo history, so an equal text is left alone.
  if (_edit->toPlainText() != text) _edit->setPlainText(text);
  // Measured in the edit, whose line ends may differ from those given. Both ends are clamped to
  // it: 3 and 8 in a 5-unit text select 3 to 5.
  const int length = int(_edit->toPlainText().size());
  QTextCursor cursor = _edit->textCursor();
  cursor.setPosition(qBound(0, base, length));
  cursor.setPosition(qBound(0, extent, length), QTextCursor::KeepAnchor);
  _edit->setTextCursor(cursor);
  // Must come before the emit, or the one signal for the whole change would be blocked too.
  blocker.unblock();
  Q_EMIT changed();
}
