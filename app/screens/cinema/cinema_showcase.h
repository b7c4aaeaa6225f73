// Home's showcase: one featured title at a time over its poster, with back
// and forward buttons and a dot per title. It never moves by itself.
#pragma once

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

class CinemaShowcase : public QWidget {
  Q_OBJECT

 public:
  CinemaShowcase(std::function<void(const MavuMovieRecord& record, const QString& heroTag)> open,
                 QWidget* parent = nullptr);

  // A different set of titles starts again at the first slide; true then.
  bool setRecords(const QList<MavuMovieRecord>& records);
  const QList<MavuMovieRecord>& records() const { return _records; }
  int current() const { return _current; }
  void goTo(int index);

  CinemaFeaturedCard* card() const { return _card; }
  MavuIconButton* backButton() const { return _back; }
  MavuIconButton* forwardButton() const { return _forward; }
  QList<QAbstractButton*> dots() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  std::function<void(const MavuMovieRecord&, const QString&)> _open;
  QList<MavuMovieRecord> _records;
  QString _key;
  int _current = 0;
  CinemaFeaturedCard* _card;
  QWidget* _row;
  MavuIconButton* _back;
  MavuIconButton* _forward;
  QWidget* _dots;
};
