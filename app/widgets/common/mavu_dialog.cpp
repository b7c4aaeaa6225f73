/*
 * Builds a frameless modal card as one column and lets a coroutine wait for the way it closes. The
 * column starts as title row, hidden message and button row, and content goes in just above the
 * buttons. Fonts and text colours are set again on a theme change, while the card is painted from
 * the theme of the moment. A button from addButton ends the dialog through done(), whose code
 * reaches mavuDialogResult by the finished signal.
 */
#include "widgets/common/mavu_dialog.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_signal_wait.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"

MavuDialog::MavuDialog(QString title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      _title(new QLabel(title, this)),
      _titleRow(new QHBoxLayout()),
      _message(new QLabel(this)),
      _column(new QVBoxLayout(this)),
      _buttons(new QHBoxLayout()) {
  // The window has to be transparent because paintEvent fills only the rounded card and leaves the
  // corners outside it unpainted.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(title);
  setAccessibleName(title);
  setModal(true);
  _column->setContentsMargins(24, 24, 24, 20);
  _column->setSpacing(16);
  _title->setTextFormat(Qt::PlainText);
  _title->setWordWrap(true);
  _message->setTextFormat(Qt::PlainText);
  _message->setWordWrap(true);
  _message->hide();
  _titleRow->setContentsMargins(0, 0, 0, 0);
  _titleRow->addWidget(_title, 1);
  _column->addLayout(_titleRow);
  _column->addWidget(_message);
  _buttons->addStretch(1);
  _buttons->setSpacing(8);
  _column->addLayout(_buttons);
  auto restyle = [this] {
    const MavuTheme theme = mavuTheme();
    _title->setFont(theme.text.titleLarge.font());
    _message->setFont(theme.text.bodyMedium.font());
    for (QLabel* label : {_title, _message}) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, theme.text.bodyMedium.color);
      label->setPalette(palette);
    }
    update();
  };
  mavuOnThemeChange(this, restyle);
  restyle();
}

QString MavuDialog::title() const { return _title->text(); }

void MavuDialog::setMessage(const QString& message) {
  _message->setText(message);
  _message->setVisible(!message.isEmpty());
  setAccessibleDescription(message);
}

void MavuDialog::setContent(QWidget* content) {
  content->setParent(this);
  // Index 2 follows the title row (0) and the message (1), which keeps its slot while hidden. A
  // second content widget would land above the first.
  _column->insertWidget(2, content);
}

void MavuDialog::addToTitleRow(QWidget* control) {
  control->setParent(this);
  _titleRow->addWidget(control, 0, Qt::AlignTop);
}

MavuButton* MavuDialog::addButton(const QString& text, MavuButton::Kind kind, int result) {
  auto* button = new MavuButton(text, kind, this);
  button->setAccessibleName(text);
  connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
  _buttons->addWidget(button);
  return button;
}

void MavuDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme::Surface look = mavuTheme().dialog;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look.radius, look.radius);
  painter.fillPath(path, look.background);
}

void MavuDialog::addToButtonRow(QWidget* button) {
  button->setParent(this);
  _buttons->addWidget(button);
}

QCoro::Task<int> mavuDialogResult(QDialog* dialog) {
  // The wait is set up before open(), so a dialog that finishes at once is still heard. open()
  // itself does not block; the coroutine suspends at co_await.
  auto ending = mavuSignalOrGone(dialog, &QDialog::finished);
  dialog->open();
  const std::optional<int> result = co_await std::move(ending);
  co_return result.value_or(QDialog::Rejected);
}
