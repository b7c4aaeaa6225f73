/*
 * Turns a text into a column of widgets, one for each piece the splitter returns: a word-wrapped
 * label for prose, or a box from codeBox for code. Every setText that changes something deletes
 * the old column and builds a new one. Both kinds of piece get their text through selectable, so
 * text from outside is shown literally, markup included.
 */
#include "screens/ai_chat/mavu_assistant_code_text.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "services/ai_chat/mavu_assistant_chat_message.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

QLabel* selectable(const QString& text) {
  auto* label = new QLabel(text);
  // Outside texts are never rich text: "<img src=…>" would read a local file.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace

MavuAssistantCodeText::MavuAssistantCodeText(QWidget* parent)
    : QWidget(parent), _column(new QVBoxLayout(this)) {
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
}

void MavuAssistantCodeText::setText(const QString& text, std::optional<QColor> color) {
  // The first call must build even when it passes an empty text and no colour, because these equal
  // the initial fields and would otherwise count as already shown.
  if (_built && text == _text && color == _color) return;
  _built = true;
  _text = text;
  _color = color;
  // takeAt hands over only the layout item, so its widget needs a delete of its own. Both go at
  // once, so setText must not be called from a signal handler of a widget in this column.
  while (QLayoutItem* item = _column->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const MavuAssistantCodePiece& piece : mavuAssistantCodePieces(text)) {
    if (piece.code) {
      _column->addWidget(codeBox(piece.language, piece.text));
      continue;
    }
    QLabel* prose = selectable(piece.text);
    prose->setObjectName(QStringLiteral("assistantProse"));
    prose->setWordWrap(true);
    QPalette palette = prose->palette();
    palette.setColor(QPalette::WindowText, color.value_or(MavuColors::text()));
    prose->setPalette(palette);
    _column->addWidget(prose);
  }
}

QWidget* MavuAssistantCodeText::codeBox(const QString& language, const QString& code) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("assistantCodeBox"));
  box->setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps this background and rounding off the labels and the button inside the
  // box.
  box->setStyleSheet(QStringLiteral("#assistantCodeBox { background: %1; border-radius: 14px; }")
                         .arg(MavuColors::background().name()));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 8, 12, 8);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel;
  title->setTextFormat(Qt::PlainText);
  const QString shown = language.isEmpty() ? QStringLiteral("Код") : language;
  // The title is cut to 480 pixels in the label's own font; the tooltip keeps the full language
  // name.
  title->setText(title->fontMetrics().elidedText(shown, Qt::ElideRight, 480));
  title->setToolTip(shown);
  header->addWidget(title, 1);
  auto* copy = new MavuIconButton(QStringLiteral("content_copy"), QStringLiteral("Копировать код"));
  copy->setObjectName(QStringLiteral("assistantCopyCode"));
  copy->setIconSize(18);
  // The handler holds its own copy of the code, and the connection ends with the button when the
  // column is rebuilt.
  connect(copy, &QAbstractButton::clicked, this, [this, code] {
    QGuiApplication::clipboard()->setText(code);
    MavuSnackBar::show(this, QStringLiteral("Код скопирован"));
  });
  header->addWidget(copy);
  column->addLayout(header);
  QLabel* lines = selectable(code);
  lines->setObjectName(QStringLiteral("assistantCode"));
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(13);
  lines->setFont(mono);
  lines->setWordWrap(false);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(lines);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With no vertical scroll bar the area must be tall enough for every line: a label 45 pixels
  // high gives 61. The hint is read after the font and wrapping are set, since both change it.
  scroll->setFixedHeight(lines->sizeHint().height() + 16);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  column->addWidget(scroll);
  return box;
}
