// The painted phone miniature of a design and the card of the design picker.
#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include "services/appearance/mavu_appearance.h"

class QPainter;
class MavuCircularProgress;

// Paints the miniature into `size` (134 x 262 units, x and y scaled apart).
void mavuPaintDesignPreview(QPainter& painter, const QSizeF& size, MavuDesign design);

// The miniature, kept as a picture per design, size and pixel ratio.
class MavuDesignPreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kAspect = 134.0 / 262.0;

  explicit MavuDesignPreview(MavuDesign design, QWidget* parent = nullptr);
  void setDesign(MavuDesign design);
  MavuDesign design() const { return _design; }
  // How often the picture was painted anew (a rebuild with the same design
  // and size reuses it).
  int paintCount() const { return _paints; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuDesign _design;
  QPixmap _cache;
  MavuDesign _cachedDesign = MavuDesign::Classic;
  int _paints = 0;
};

struct MavuDesignOption {
  QString id;
  QString title;
  QString badge;
};

// The four options of the interface page, in its order.
const QList<MavuDesignOption>& mavuDesignOptions();

class MavuDesignCard : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MavuDesignCard(MavuDesignOption option, QWidget* parent = nullptr);
  void setState(bool selected, bool busy, bool enabled);
  const MavuDesignOption& option() const { return _option; }
  bool selected() const { return _selected; }
  bool busy() const { return _busy; }
  MavuDesignPreview* preview() const { return _preview; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  MavuDesignOption _option;
  MavuDesignPreview* _preview;
  MavuCircularProgress* _progress;
  bool _selected = false;
  bool _busy = false;
};
