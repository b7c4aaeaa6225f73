/*
 * Wraps one of two Qt editors behind a common interface: a QLineEdit when lines is 1, otherwise a
 * QPlainTextEdit. The constructor sets exactly one of _line and _area, and the other methods
 * choose by testing _line. User input updates the counter and then emits edited; setText() updates
 * the counter alone.
 */
#include "screens/music_studio/mavu_studio_text_area.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

MavuStudioTextArea::MavuStudioTextArea(const QString& label, int limit, const QString& hint,
                                       int lines, QWidget* parent)
    : QWidget(parent), _limit(limit), _label(new QLabel(label, this)), _counter(new QLabel(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(4);
  _label->setTextFormat(Qt::PlainText);
  column->addWidget(_label);
  if (lines == 1) {
    _line = new QLineEdit(this);
    _line->setMaxLength(limit);
    _line->setPlaceholderText(hint);
    _line->setAccessibleName(label);
    _label->setBuddy(_line);
    column->addWidget(_line);
    connect(_line, &QLineEdit::textEdited, this, [this](const QString& text) {
      count();
      Q_EMIT edited(text);
    });
  } else {
    _area = new QPlainTextEdit(this);
    _area->setPlaceholderText(hint);
    _area->setAccessibleName(label);
    _area->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(_area->font()).lineSpacing();
    _area->setMinimumHeight(lineHeight * lines + 16);
    // The field may grow by two lines: with a line spacing of 18 and 4 lines, the height runs from
    // 88 to 124.
    _area->setMaximumHeight(lineHeight * (lines + 2) + 16);
    _label->setBuddy(_area);
    column->addWidget(_area);
    connect(_area, &QPlainTextEdit::textChanged, this, [this] {
      // Unlike QLineEdit's textEdited, textChanged also fires for changes made by code, so
      // _setting filters those out.
      if (_setting) return;
      QString text = _area->toPlainText();
      // QPlainTextEdit has no length limit of its own. The text is replaced by its cut form, which
      // resets the cursor, so the cursor is put at the end.
      if (text.size() > _limit) {
        text = text.left(_limit);
        _setting = true;
        _area->setPlainText(text);
        _area->moveCursor(QTextCursor::End);
        _setting = false;
      }
      count();
      Q_EMIT edited(text);
    });
  }
  _counter->setAlignment(Qt::AlignRight);
  column->addWidget(_counter);
  count();
}

QWidget* MavuStudioTextArea::editor() const {
  return _line ? static_cast<QWidget*>(_line) : static_cast<QWidget*>(_area);
}

QString MavuStudioTextArea::text() const { return _line ? _line->text() : _area->toPlainText(); }

void MavuStudioTextArea::setText(const QString& text) {
  // Setting equal text again would move the cursor while the user types.
  if (text == this->text()) return;
  _setting = true;
  if (_line) {
    _line->setText(text);
  } else {
    _area->setPlainText(text);
  }
  _setting = false;
  // The editors' handlers don't run for this change, so the counter is updated here.
  count();
}

void MavuStudioTextArea::setLabel(const QString& label) {
  _label->setText(label);
  editor()->setAccessibleName(label);
}

void MavuStudioTextArea::setHint(const QString& hint) {
  if (_line) {
    _line->setPlaceholderText(hint);
  } else {
    _area->setPlaceholderText(hint);
  }
}

void MavuStudioTextArea::count() {
  _counter->setText(QStringLiteral("%1/%2").arg(text().size()).arg(_limit));
}
