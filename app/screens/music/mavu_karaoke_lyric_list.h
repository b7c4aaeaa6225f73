// The karaoke sheet's lyric list: one painted item per line at measured
// heights, the sung line filling word by word, following the music unless
// the user scrolls. One Tab stop: the arrows move its focus ring, Enter or a
// click moves the music to the line.
#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>
#include <QTextLayout>
#include <QVariantAnimation>

#include <memory>
#include <optional>

#include "services/karaoke/mavu_lyric_line.h"

class MavuKaraokeSheetState;

// Right to left when a right-to-left letter comes before any left-to-right one.
Qt::LayoutDirection mavuLyricDirection(const QString& text);

// A line laid out in the lyric style at `width`, lines spaced by 1.25.
std::unique_ptr<QTextLayout> mavuLayOutLyric(const QString& text, const QFont& font, qreal width,
                                             Qt::LayoutDirection direction, qreal lineHeight);

// Paints the fill of `layout` (laid out at the origin) for `position`: every
// highlight part already begun, clipped to its glyph boxes (from the right in
// right-to-left text), the running one in proportion and underlined.
void mavuPaintLyricFill(QPainter& painter, const QTextLayout& layout,
                        const QList<MavuLyricHighlightPart>& parts, double position,
                        const QColor& from, const QColor& to, bool reduced);

class MavuKaraokeLyricList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit MavuKaraokeLyricList(MavuKaraokeSheetState& state, QWidget* parent = nullptr);

  // Top and height of each item (for suites and the follow rule).
  const QList<qreal>& offsets() const { return _offsets; }
  const QList<qreal>& extents() const { return _extents; }
  int focusedLine() const { return _focus; }
  int itemAt(const QPoint& viewportPoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void measure();
  void stateChanged();
  void follow();
  void scrollTo(qreal target, bool animate);
  void ensureVisible(int line);
  qreal wrapWidth() const;

  QPointer<MavuKaraokeSheetState> _state;
  QList<qreal> _offsets;
  QList<qreal> _extents;
  struct Measured {
    int width = -1;
    int generation = -1;
    QFont font;
    Qt::LayoutDirection direction = Qt::LeftToRight;
  } _measured;
  int _focus = -1;
  int _shownActive = -1;
  int _shownJump = -1;
  double _shownPosition = 0;
  QVariantAnimation _fillMotion;
  QVariantAnimation _scrollMotion;
  QVariantAnimation _decoration;
  int _previousActive = -1;
  bool _scrollingByFollow = false;
  bool _followPending = false;
};
