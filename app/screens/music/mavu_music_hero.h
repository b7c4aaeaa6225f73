// The overview's banner: a picture we draw of a guitarist (seated or
// standing, 1672:941) on a dark blue-violet gradient, and an action panel
// with "Слушать" (the wave) and "Каталог" over the same picture blurred.
// Both pictures are made on a worker; until they arrive the gradient shows.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class MavuButton;
class MavuTourTarget;

class MavuMusicHero : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 900;
  static constexpr int kPictureWidth = 1672;
  static constexpr int kPictureHeight = 941;
  // From this width the panel lies over the picture.
  static constexpr int kOverlayWidth = 540;

  explicit MavuMusicHero(bool seated, QWidget* parent = nullptr);

  bool seated() const { return _seated; }
  void setSeated(bool seated);
  void setPlayable(bool playable);
  MavuButton* playButton() const { return _play; }
  MavuButton* catalogButton() const { return _catalog; }
  // Whether the panel lies over the picture (wide) or below it.
  bool panelOverPicture() const;
  bool hasPicture() const { return !_picture.isNull(); }

  // The drawn picture at `size` and its copy blurred with a Gaussian of
  // sigma 16 at the picture's full scale. Plain functions for a worker.
  static QImage drawPicture(bool seated, QSize size);
  static QImage blurred(const QImage& picture, qreal sigma);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void playRequested();
  void catalogRequested();
  void picturesReady();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void makePictures();
  void placePanel();
  QRect pictureRect() const;
  QRect panelRect() const;
  int panelHeight() const;

  bool _seated;
  int _generation = 0;
  QImage _picture;
  QImage _blurred;
  QWidget* _panel = nullptr;
  MavuButton* _play = nullptr;
  MavuButton* _catalog = nullptr;
  MavuTourTarget* _catalogTarget = nullptr;
};
