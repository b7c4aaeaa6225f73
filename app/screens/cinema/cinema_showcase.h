// Home's showcase: one featured title at a time over its poster, in a pager
// that slides over 260 ms (a swipe or a drag moves one slide), with back and
// forward buttons and a dot per title whose width and colour change over
// 180 ms. It never moves by itself; under reduced motion nothing slides.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>

#include "services/cinema/mavu_movie_records.h"

class CinemaPicture;
class MavuIconButton;
class QLabel;

// The featured title card: poster, gradient, detail line, title and the
// "Подробнее" pill; the whole card is one button.
class CinemaFeaturedCard : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CinemaFeaturedCard(QWidget* parent = nullptr);
  void setRecord(const MavuMovieRecord& record);
  QString titleText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  CinemaPicture* _poster;
  QWidget* _veil;
  QLabel* _meta;
  QLabel* _title;
  QLabel* _description;
  QLabel* _pill;
};

// One dot: 7 high, 19 wide for the current slide and 7 for the others,
// the width and the colour following the selection.
class CinemaShowcaseDot : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kChangeMs = 180;

  CinemaShowcaseDot(int index, int count, bool current, QWidget* parent);
  void setCurrent(bool current);
  // 0 for the others' look .. 1 for the current slide's.
  qreal selection() const { return _selection; }
  qreal pillWidth() const { return 7 + 12 * _selection; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal _selection = 0;
  QVariantAnimation _change;
};

class CinemaShowcase : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSlideMs = 260;

  CinemaShowcase(std::function<void(const MavuMovieRecord& record, const QString& heroTag)> open,
                 QWidget* parent = nullptr);

  // A different set of titles starts again at the first slide; true then.
  bool setRecords(const QList<MavuMovieRecord>& records);
  const QList<MavuMovieRecord>& records() const { return _records; }
  int current() const { return _current; }
  // Slides the pager to that slide; the current index follows the page
  // nearest the middle of the view.
  void goTo(int index);

  // The current slide's card.
  CinemaFeaturedCard* card() const;
  QList<CinemaFeaturedCard*> cards() const { return _cards; }
  // How far the pager has moved, in slides (1.5: half way from the second
  // to the third).
  qreal position() const;
  bool sliding() const { return _slide.state() == QAbstractAnimation::Running; }
  MavuIconButton* backButton() const { return _back; }
  MavuIconButton* forwardButton() const { return _forward; }
  QList<QAbstractButton*> dots() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void rebuild();
  void placeCards();
  void setOffset(qreal offset);
  void slideTo(int index);
  // The drag of a card: follows the pointer, then settles on a slide.
  bool drag(QWidget* card, QEvent* event);

  std::function<void(const MavuMovieRecord&, const QString&)> _open;
  QList<MavuMovieRecord> _records;
  QString _key;
  int _current = 0;
  QWidget* _pager;
  QList<CinemaFeaturedCard*> _cards;
  // The pager's scroll in pixels: slide i at i × width.
  qreal _offset = 0;
  QVariantAnimation _slide;
  struct Drag {
    bool pressed = false;
    bool moving = false;
    QPointF start;
    qreal startOffset = 0;
  } _drag;
  QWidget* _row;
  MavuIconButton* _back;
  MavuIconButton* _forward;
  QWidget* _dots;
};
