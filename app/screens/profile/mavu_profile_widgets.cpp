/*
 * Builds labels and centred columns, answers which design is on, and draws the tappable card. A
 * centred column is a page widget inside a wrapper that caps its width; the wrapper has no layout
 * of its own, so it reports the page's sizes upwards and places the page itself on resize. The
 * card keeps one flag for whether it can be tapped, and that flag governs focus, cursor, mouse and
 * keyboard alike. Its colours are looked up at each paint rather than stored, apart from the fill
 * and border it was given.
 */
#include "screens/profile/mavu_profile_widgets.h"

#include <QtCore/QEvent>
#include <QtGui/QFontInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"

QLabel* mavuPlainLabel(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  // QLabel guesses the format by default and would render text that looks like HTML; this turns
  // the guess off.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

bool mavuProfileClassicDesign() {
  return MavuAppearance::instance().designValue() == MavuDesign::Classic;
}

QLabel* mavuIconLabel(const QString& name, const QColor& color, int size) {
  auto* label = new QLabel;
  // The ratio of 2.0 asks for twice the pixels, so a 20 px icon is backed by up to 40 px and stays
  // sharp on dense screens.
  label->setPixmap(mavuIcon(name, color).pixmap(QSize(size, size), 2.0));
  label->setFixedSize(size, size);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Installs a layout on `outer`, which must not have one yet. Callers add their widgets to the
// returned column, which belongs to the inner page.
QVBoxLayout* mavuCentredColumn(QWidget* outer, const QMargins& margins, int maxWidth, int spacing) {
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(margins);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  centre->addWidget(new MavuCentredPage(page, maxWidth));
  return column;
}

MavuCentredPage::MavuCentredPage(QWidget* page, int maxWidth, QWidget* parent)
    : QWidget(parent), _page(page), _maxWidth(maxWidth) {
  // Starts from the page's own policy, so a layout stretches the wrapper as it would the page, and
  // adds the dependence of height on width.
  QSizePolicy policy = page->sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Makes the page a child, so it is destroyed together with this widget.
  page->setParent(this);
}

int MavuCentredPage::heightForWidth(int width) const {
  const int inner = std::min(width, _maxWidth);
  // A page whose height does not depend on width gives -1 here and falls back to its size hint.
  // With a cap of 640 and an offer of 900, the page is asked about 640.
  const int height = _page->hasHeightForWidth() ? _page->heightForWidth(inner) : -1;
  return height >= 0 ? height : _page->sizeHint().height();
}

QSize MavuCentredPage::sizeHint() const {
  const int width = std::min(_page->sizeHint().width(), _maxWidth);
  return {width, heightForWidth(width)};
}

QSize MavuCentredPage::minimumSizeHint() const {
  const QSize least = _page->minimumSizeHint();
  return {std::min(least.width(), _maxWidth), least.height()};
}

// Without a layout here, a change in the page's size hints would stop at this widget; passing it
// on makes the layout above measure again.
bool MavuCentredPage::event(QEvent* event) {
  // The page's wishes changed: ours follow from them.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

void MavuCentredPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = std::min(this->width(), _maxWidth);
  // Splits the spare width evenly: 900 px with a cap of 640 puts the page at x = 130. The page
  // takes the full height.
  _page->setGeometry((this->width() - width) / 2, 0, width, height());
}

QIcon mavuFilledButtonIcon(const QString& name) { return mavuIcon(name, QColor(Qt::white)); }

void mavuSetTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

bool mavuSocialProfileLayout() {
  const MavuDesign design = MavuAppearance::instance().designValue();
  return design == MavuDesign::SocialLight || design == MavuDesign::SocialDark;
}

void mavuSetPixelFont(QLabel* label, int pixels, int weight) {
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
}

void mavuSetSpacedText(QLabel* label, const QString& text, qreal lineHeight, const QColor& color) {
  // QLabel has no line height of its own: a fixed block line height in its
  // rich text gives one, and escaping keeps server text from reading as markup.
  label->setTextFormat(Qt::RichText);
  // The pixel size is -1 for a font set in points, so the resolved size is used then. The line
  // height is fixed at this moment: set the font first, and call again after changing it. A 15 px
  // font with a factor of 1.45 gives 21.75 px.
  const qreal pixels = label->font().pixelSize() > 0 ? label->font().pixelSize()
                                                     : QFontInfo(label->font()).pixelSize();
  // The three values go in through a single `arg` call, so a "%1" inside the text is not taken for
  // a placeholder.
  label->setText(
      QStringLiteral(
          "<div style=\"line-height:%1px; -qt-line-height-type:fixed; white-space:pre-wrap; "
          "color:%2;\">%3</div>")
          .arg(QString::number(qRound(pixels * lineHeight * 100) / 100.0),
               color.name(QColor::HexArgb), text.toHtmlEscaped()));
}

MavuProfileTapCard::MavuProfileTapCard(std::function<void()> tap, qreal radius, QColor fill,
                                       QColor border, QWidget* parent)
    : QFrame(parent), _tap(std::move(tap)), _radius(radius), _fill(fill), _border(border) {
  setTappable(bool(_tap));
}

void MavuProfileTapCard::setTappable(bool tappable) {
  // Asking for a tappable card has no effect without a callback, so the handlers can call `_tap`
  // once this flag is set.
  _tappable = tappable && _tap;
  setFocusPolicy(_tappable ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(_tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MavuProfileTapCard::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the card and released outside does not count as a tap.
  if (_tappable && rect().contains(event->position().toPoint())) {
    _tap();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void MavuProfileTapCard::keyPressEvent(QKeyEvent* event) {
  if (_tappable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                    event->key() == Qt::Key_Space)) {
    _tap();
    return;
  }
  QFrame::keyPressEvent(event);
}

void MavuProfileTapCard::setFill(const QColor& fill) {
  if (fill == _fill) return;
  _fill = fill;
  update();
}

void MavuProfileTapCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The 1 px inset leaves room for the 2 px focus pen, half of which falls outside the path and
  // would otherwise be clipped at the edge.
  path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), _radius, _radius);
  painter.fillPath(path, MavuColors::card());
  // Painted over the card colour, so a translucent fill tints the card instead of letting the
  // parent show through.
  if (_fill.alpha() > 0) painter.fillPath(path, _fill);
  const bool focus = hasFocus();
  const QColor border = _border.isValid() ? _border : MavuColors::outline();
  painter.setPen(QPen(focus ? MavuColors::primary() : border, focus ? 2 : 1));
  painter.drawPath(path);
}
