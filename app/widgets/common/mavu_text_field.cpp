/*
 * Wraps a bare QLineEdit in a painted box with a label, an optional leading icon and an error line
 * below. The edit holds the text and the focus; this widget listens to its text and focus changes
 * to repaint and to choose between label and placeholder. place() sets the edit's geometry and
 * paintEvent() draws the rest, both starting from contentStart(), so the typed text and the label
 * line up. Both lay out left to right first and mirror the result for a right-to-left direction.
 */
#include "widgets/common/mavu_text_field.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

namespace {
constexpr qreal kBoxHeight = 56;
constexpr qreal kErrorHeight = 20;
constexpr qreal kIconSize = 22;
constexpr qreal kIconGap = 12;
}  // namespace

MavuTextField::MavuTextField(QString label, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _edit(new QLineEdit(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Focusing the field focuses the edit, so callers need not reach for it.
  setFocusProxy(_edit);
  _edit->setFrame(false);
  // The field paints its own box; the edit inside is bare.
  _edit->setStyleSheet(QStringLiteral(
      "QLineEdit { background: transparent; border: none; padding: 0; margin: 0; }"));
  _edit->setAccessibleName(_label);
  _edit->installEventFilter(this);
  // The repaint is needed because the label floats or returns as the text becomes non-empty or
  // empty.
  connect(_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    update();
    Q_EMIT textChanged(text);
  });
  connect(_edit, &QLineEdit::returnPressed, this, &MavuTextField::submitted);
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
}

void MavuTextField::setLabel(const QString& label) {
  _label = label;
  _edit->setAccessibleName(label);
  update();
}

void MavuTextField::setHint(const QString& hint) {
  _hint = hint;
  // A resting label occupies the line where the placeholder would appear, so the hint shows only
  // once the label floats or when there is none.
  _edit->setPlaceholderText(labelFloats() || _label.isEmpty() ? hint : QString());
  if (_label.isEmpty()) _edit->setAccessibleName(hint);
  update();
}

void MavuTextField::setErrorText(const QString& error) {
  _error = error;
  _edit->setAccessibleDescription(error);
  // The size hint grows or shrinks with the error, and with a fixed vertical policy the layout has
  // to be told to ask again.
  updateGeometry();
  place();
  update();
}

void MavuTextField::setLeadingIcon(const QString& materialName) {
  _leadingIcon = materialName;
  place();
  update();
}

qreal MavuTextField::contentStart() const {
  const qreal padX = mavuTheme().input.contentPadding.width();
  // With a padding of 16, an icon moves the content to 16 + 22 + 12 = 50.
  return _leadingIcon.isEmpty() ? padX : padX + kIconSize + kIconGap;
}

QString MavuTextField::text() const { return _edit->text(); }
void MavuTextField::setText(const QString& text) { _edit->setText(text); }

// paintEvent and the placeholder logic both rely on this test, so the label and the hint change
// together.
bool MavuTextField::labelFloats() const { return _edit->hasFocus() || !_edit->text().isEmpty(); }

QSize MavuTextField::sizeHint() const {
  // The height is 56 without an error and 76 with one.
  return {240, qCeil(kBoxHeight + (_error.isEmpty() ? 0 : kErrorHeight))};
}

// The box keeps to the top 56 whatever the widget's height, so an error line does not shift it.
QRectF MavuTextField::boxRect() const { return QRectF(0, 0, width(), kBoxHeight); }

// The palette and font are copied into the edit, so this has to run again on each theme change.
void MavuTextField::restyle() {
  const MavuTheme theme = mavuTheme();
  QPalette palette = _edit->palette();
  palette.setColor(QPalette::Text, MavuColors::text());
  palette.setColor(QPalette::PlaceholderText, theme.input.hint);
  _edit->setPalette(palette);
  _edit->setFont(theme.text.bodyLarge.font());
  update();
}

void MavuTextField::place() {
  const MavuTheme theme = mavuTheme();
  const qreal padX = theme.input.contentPadding.width();
  const bool labelled = !_label.isEmpty();
  // With a label the margins of 22 and 8 leave 26 of the 56 for the text line, set low under the
  // label; without one, 13 and 13 centre it.
  const int top = labelled ? 22 : 13;
  const int start = qRound(contentStart());
  // The edit spans the box's height and keeps its text line below the label
  // by margins, so a trailing action (show password) sits on the box's middle.
  const QRect logical(start, 0, qMax(0, width() - start - qRound(padX)), qRound(kBoxHeight));
  _edit->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
  _edit->setTextMargins(0, top, 0, labelled ? 8 : 13);
}

void MavuTextField::resizeEvent(QResizeEvent*) { place(); }

void MavuTextField::changeEvent(QEvent* event) {
  // Arabic mirrors the icon and the text to the other side.
  if (event->type() == QEvent::LayoutDirectionChange) place();
  QWidget::changeEvent(event);
}

bool MavuTextField::eventFilter(QObject* watched, QEvent* event) {
  // Qt has already moved the focus when these events arrive, so labelFloats() gives the new state
  // even though the edit handles the event after this filter.
  if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    _edit->setPlaceholderText(labelFloats() || _label.isEmpty() ? _hint : QString());
    update();
  }
  return QWidget::eventFilter(watched, event);
}

void MavuTextField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme theme = mavuTheme();
  const QRectF box = boxRect();
  const bool focused = _edit->hasFocus();
  const qreal radius = focused ? theme.input.focusedRadius : theme.input.radius;
  QPainterPath path;
  // The inset of 0.75 keeps a border of up to 1.5 inside the widget, as half of a stroke falls
  // outside its path.
  path.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
  painter.fillPath(path, isEnabled() ? theme.input.fill : mavuWithOpacity(theme.input.fill, 0.5));
  if (!_error.isEmpty() || focused) {
    // An error outranks focus, and its border shows without focus too.
    const QColor line = !_error.isEmpty() ? theme.input.error : theme.input.focusedBorder;
    painter.setPen(QPen(line, theme.input.focusedBorderWidth));
    painter.drawPath(path);
  }
  const qreal padX = theme.input.contentPadding.width();
  // visualRect() works on whole pixels, so the piece is first grown to the pixel rectangle around
  // it, then mirrored.
  const auto visual = [this](const QRectF& logical) {
    return QRectF(QStyle::visualRect(layoutDirection(), rect(), logical.toAlignedRect()));
  };
  if (!_leadingIcon.isEmpty()) {
    const QRectF icon(padX, (box.height() - kIconSize) / 2, kIconSize, kIconSize);
    mavuPaintIcon(painter, visual(icon), _leadingIcon,
                  !_error.isEmpty() ? theme.input.error : theme.input.hint);
  }
  if (!_label.isEmpty()) {
    const qreal start = contentStart();
    QFont font = theme.text.bodyLarge.font();
    QColor color = theme.input.hint;
    QRectF where(start, 0, width() - start - padX, box.height());
    // A floating label moves to a small line from 7 to 23 at the top of the box; a resting one is
    // centred over the full height.
    if (labelFloats()) {
      font = theme.text.bodySmall.font();
      where = QRectF(start, 7, width() - start - padX, 16);
      if (focused) color = MavuColors::primary();
    }
    // Set last so that the error colour overrides both the hint and the focus colour.
    if (!_error.isEmpty()) color = theme.input.error;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(visual(where), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                     _label);
  }
  if (!_error.isEmpty()) {
    painter.setFont(theme.text.bodySmall.font());
    painter.setPen(theme.input.error);
    // Equal padding on both sides makes this rectangle its own mirror image, so it needs no
    // visual(). It runs from 58 to 76, the full height the size hint asks for.
    painter.drawText(QRectF(padX, box.bottom() + 2, width() - 2 * padX, kErrorHeight - 2),
                     Qt::AlignLeading | Qt::AlignTop | Qt::TextSingleLine, _error);
  }
}
