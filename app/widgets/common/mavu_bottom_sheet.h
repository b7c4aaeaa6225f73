// A modal sheet rising from the bottom of a window over a dimmed page: top
// corners rounded, a drag handle, Escape, a tap outside or a drag down closes
// it. Sheets stack: one opened from another lies above it, and Escape closes
// the top one.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <optional>

class MavuBottomSheet : public QWidget {
  Q_OBJECT

 public:
  // `content` is owned by the sheet; `anchor` picks the window.
  MavuBottomSheet(QWidget* content, QWidget* anchor);

  // The sheet's height as a share of the window (0 = as high as the content).
  void setHeightFraction(qreal fraction);
  // The panel's widest extent in logical pixels (640 unless set).
  void setMaximumPanelWidth(int width);
  // A drag of the panel further down than this closes the sheet.
  static constexpr int kDragCloseDistance = 96;
  // A sheet that only its own controls close: no drag, no tap outside, no
  // Escape of its own (its content handles Escape).
  void setClosedOnlyByContent(bool only) { _closedOnlyByContent = only; }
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
  int _maximumWidth = 640;
  std::optional<qreal> _dragFrom;
  qreal _dragged = 0;
  qreal _shown = 0;  // 0 hidden .. 1 fully up
  bool _open = false;
  bool _closedOnlyByContent = false;
  QVariantAnimation _rise;
};
