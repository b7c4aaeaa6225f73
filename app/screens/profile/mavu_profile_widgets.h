// Small pieces the profile pages share: labels that never read server text
// as markup, icon labels, and the rounded card that acts on a click, Enter
// or Space with a focus ring.
#pragma once

#include <QtCore/QMargins>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QFrame>

#include <functional>

class QLabel;
class QVBoxLayout;

// Whether the classic design is on (its profile differs from the others).
bool mavuProfileClassicDesign();
// A wrapping label in plain text.
QLabel* mavuPlainLabel(const QString& text, const QString& objectName = {});
// A Material icon as a decorative label of `size` pixels.
QLabel* mavuIconLabel(const QString& name, const QColor& color, int size = 20);
void mavuSetTextColor(QLabel* label, const QColor& color);
// A Material icon for a filled button: white, as the button's label in every
// design (the page's background colour would be dark on the action colour).
QIcon mavuFilledButtonIcon(const QString& name);
// A column at most `maxWidth` wide, centred in `outer` within `margins`.
QVBoxLayout* mavuCentredColumn(QWidget* outer, const QMargins& margins, int maxWidth, int spacing);

// Holds `page` at most `maxWidth` wide, centred. Its height for a width is
// the page's at the width the page gets: a layout sizing a capped widget at
// the whole width it offers would hand the page the height of a wider one
// (a singer's slider taller, text on fewer lines), which the page's rows
// then share out or lack.
class MavuCentredPage : public QWidget {
 public:
  MavuCentredPage(QWidget* page, int maxWidth, QWidget* parent = nullptr);

  QWidget* page() const { return _page; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* _page;
  int _maxWidth;
};
// Whether a social design shows: the own profile lays itself out its own
// way there.
bool mavuSocialProfileLayout();
// The pixel size and weight of a label's font.
void mavuSetPixelFont(QLabel* label, int pixels, int weight = QFont::Normal);
// Shows plain `text` (escaped, its line breaks kept) on a rich-text label
// with each line `lineHeight` times the label's pixel size high, in `color`.
void mavuSetSpacedText(QLabel* label, const QString& text, qreal lineHeight, const QColor& color);

class MavuProfileTapCard : public QFrame {
  Q_OBJECT

 public:
  // Transparent `fill` and an invalid `border` give the card colour and the
  // outline; without `tap` the card takes no focus.
  explicit MavuProfileTapCard(std::function<void()> tap = {}, qreal radius = 16,
                              QColor fill = Qt::transparent, QColor border = {},
                              QWidget* parent = nullptr);

  void setTappable(bool tappable);
  bool tappable() const { return _tappable; }
  void setBorder(const QColor& border) { _border = border; }
  void setFill(const QColor& fill);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> _tap;
  qreal _radius;
  QColor _fill;
  QColor _border;
  bool _tappable = false;
};
