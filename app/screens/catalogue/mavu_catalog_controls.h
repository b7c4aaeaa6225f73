// The catalogue's small controls, in its own fixed dark palette whatever the
// interface design: the drawn cover, the empty-content box, the section tabs
// and the photo viewer.
#pragma once

#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPainter;
class QPushButton;

namespace mavu::catalogue {
inline const QColor kPageBackground = QColor::fromRgba(0xFF0D0D1B);
inline const QColor kCardBackground = QColor::fromRgba(0xFF1B1B2E);
inline const QColor kCardBorder = QColor::fromRgba(0xFF343047);
inline const QColor kMutedText = QColor::fromRgba(0xFFADA9C2);
inline const QColor kAccent = QColor::fromRgba(0xFF8B5CF6);
inline const QColor kVerified = QColor::fromRgba(0xFFA77BFF);
inline const QColor kChip = QColor::fromRgba(0xFF28243A);

// The drawn cover: a violet gradient with two cut circles, a sparkle and the
// title on one line ("MAVU" without one).
void paintCoverFallback(QPainter& painter, const QRectF& rect, const QString& title);
// Draws `image` scaled to fill `rect`, cropping what does not fit.
void paintFilled(QPainter& painter, const QRectF& rect, const QImage& image);
// A dark page style for a widget tree (white text on the page colour).
void styleDarkPage(QWidget* page);
}  // namespace mavu::catalogue

// A cover band: the picture behind an https link, else the drawn cover.
class MavuCatalogCover : public QWidget {
  Q_OBJECT

 public:
  MavuCatalogCover(std::optional<QUrl> image, QString fallbackTitle, int height,
                   QWidget* parent = nullptr);
  bool showsPicture() const { return !_picture.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _title;
  QImage _picture;
};

// The box for empty or failed content: a badge, the title, the message and,
// with a retry action, "Проверить снова".
class MavuCatalogEmptyContent : public QFrame {
  Q_OBJECT

 public:
  MavuCatalogEmptyContent(const QString& title, const QString& message,
                          std::function<void()> retry = {}, QWidget* parent = nullptr);
  QString title() const;
  QString message() const;
  QPushButton* retryButton() const { return _retry; }

 private:
  QLabel* _title;
  QLabel* _message;
  QPushButton* _retry = nullptr;
};

// Four equal tabs "Стена", "Фото", "Видео", "Инфо"; a tab calls back with
// its index, also the selected one.
class MavuCatalogSectionTabs : public QWidget {
  Q_OBJECT

 public:
  MavuCatalogSectionTabs(int selected, std::function<void(int)> select, QWidget* parent = nullptr);
  QAbstractButton* tab(int index) const;

 private:
  QList<QAbstractButton*> _tabs;
};

// A photo on black under the title "Фото", fitted whole; the wheel zooms and
// a drag pans. Only https links on the site host are loaded; any other link
// shows the broken-image icon.
class MavuCatalogPhotoViewer : public QWidget {
  Q_OBJECT

 public:
  MavuCatalogPhotoViewer(const QString& link, const QString& siteHost, std::function<void()> close,
                         QWidget* parent = nullptr);
  bool accepted() const { return _url.has_value(); }
  bool broken() const { return _broken; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  std::optional<QUrl> _url;
  QImage _picture;
  bool _broken = false;
  qreal _zoom = 1;
  QPointF _offset;
  QPointF _dragStart;
};
