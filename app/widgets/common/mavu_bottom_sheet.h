// A modal sheet rising from the bottom of a window over a dimmed page: top
// corners rounded, a drag handle, Escape or a tap outside closes it.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

class MavuBottomSheet : public QWidget {
  Q_OBJECT

 public:
  // `content` is owned by the sheet; `anchor` picks the window.
  MavuBottomSheet(QWidget* content, QWidget* anchor);

  // The sheet's height as a share of the window (0 = as high as the content).
  void setHeightFraction(qreal fraction);
  void open();
  void close();
  bool isOpen() const { return _open; }
  QWidget* content() const { return _content; }
  QWidget* panel() const { return _panel; }

 Q_SIGNALS:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QWidget* _panel;
  QWidget* _content;
  qreal _fraction = 0;
  qreal _shown = 0;  // 0 hidden .. 1 fully up
  bool _open = false;
  QVariantAnimation _rise;
};
