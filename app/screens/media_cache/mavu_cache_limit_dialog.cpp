/*
 * Turns typed digits into an optional gigabyte count and lets the dialog be accepted only while
 * that count is at most 1024. Each text change runs through parse(), which feeds both the stored
 * value and the enabled state of the save button, and submitting the field obeys that same state.
 * The value is kept even when it is out of range, so a caller reading value() after closing has to
 * check the range itself.
 */
#include "screens/media_cache/mavu_cache_limit_dialog.h"

#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "screens/media_cache/mavu_cache_texts.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_text_field.h"

std::optional<int> MavuCacheLimitDialog::parse(const QString& text) {
  // Nine digits always fit an int, as 999999999 is below 2147483647, so toInt() cannot overflow.
  // Leading zeros pass: "0005" gives 5.
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  return text.toInt();
}

MavuCacheLimitDialog::MavuCacheLimitDialog(MavuCacheCategory category, int currentGb,
                                           QWidget* parent)
    : MavuDialog(mavuCacheText(QStringLiteral("Лимит · %1"))
                     .arg(mavuCacheText(mavuCategoryLabel(category))),
                 parent) {
  setObjectName(QStringLiteral("cacheLimitDialog"));
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  _field = new MavuTextField(mavuCacheText(QStringLiteral("Лимит в ГБ")));
  _field->setObjectName(QStringLiteral("cacheLimitField"));
  // The pattern also matches empty text, so the field can be cleared; parse() then gives none and
  // saving is off.
  _field->lineEdit()->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), _field));
  auto* suffix = new QLabel(mavuCacheText(QStringLiteral("ГБ")), _field->lineEdit());
  suffix->setTextFormat(Qt::PlainText);
  // The suffix label lies inside the line edit; this margin keeps the digits from running under
  // it.
  _field->lineEdit()->setTextMargins(0, 0, 28, 0);
  auto* row = new QHBoxLayout(_field->lineEdit());
  row->setContentsMargins(0, 0, 4, 0);
  row->addStretch(1);
  row->addWidget(suffix);
  column->addWidget(_field);
  auto* note = new QLabel(mavuCacheText(
      QStringLiteral("От 0 до 1024 ГБ. Ноль отключает кэш категории. При уменьшении лимита сначала "
                     "удаляется автокэш, затем самые старые загрузки.")));
  note->setWordWrap(true);
  note->setTextFormat(Qt::PlainText);
  QPalette palette = note->palette();
  palette.setColor(QPalette::WindowText, MavuColors::muted());
  note->setPalette(palette);
  column->addWidget(note);
  scroll->setWidget(content);
  setContent(scroll);
  addButton(mavuCacheText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined, Rejected);
  _save = addButton(mavuCacheText(QStringLiteral("Сохранить")), MavuButton::Kind::Filled, Accepted);
  connect(_field, &MavuTextField::textChanged, this, [this](const QString& text) {
    _value = parse(text);
    // Only the upper bound needs a test, since parse() accepts no minus sign.
    _save->setEnabled(_value && *_value <= 1024);
  });
  connect(_field, &MavuTextField::submitted, this, [this] {
    if (_save->isEnabled()) accept();
  });
  _field->setText(QString::number(currentGb));
  _value = parse(_field->text());
  _save->setEnabled(_value && *_value <= 1024);
  _field->lineEdit()->setFocus();
}
