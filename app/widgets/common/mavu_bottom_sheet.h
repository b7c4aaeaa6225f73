// A modal sheet rising from the bottom of a window over a dimmed page: top
// corners rounded, a drag handle, Escape, a tap outside or a drag down closes
// it. Sheets stack: one opened from another lies above it, and Escape closes
// the top one.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <chrono>
#include <optional>

class MavuBottomSheet : public QWidget {
  Q_OBJECT

 public:
  // `content` is owned by the sheet; `anchor` picks the window.
  MavuBottomSheet(QWidget* content, QWidget* anchor);

  // The sheet's height as a share of the window (0 = as high as the content).
  void setHeightFraction(qreal fraction);
  qreal heightFraction() const { return _fraction; }
  // A sheet of a set height that a drag of the panel makes taller or shorter
  // between these shares of the window; a drag below the lower one moves the
  // sheet down and closes it as usual. Unset, a drag only moves the sheet.
  void setHeightRange(qreal minimum, qreal maximum);
  // How long the sheet takes to rise and to go down (220 ms and at once
  // unless set). Zero, or reduced motion, is at once; a sheet going down
  // reports `closed` when it is down.
  void setDurations(std::chrono::milliseconds opening, std::chrono::milliseconds closing);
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
  void finishClosing();

  QWidget* _panel;
  QWidget* _content;
  qreal _fraction = 0;
  int _maximumWidth = 640;
  std::optional<qreal> _minimumFraction;
  qreal _maximumFraction = 1;
  std::chrono::milliseconds _opening{220};
  std::chrono::milliseconds _closing{0};
  std::optional<qreal> _dragFrom;
  qreal _dragFromFraction = 0;
  qreal _dragged = 0;
  qreal _shown = 0;  // 0 hidden .. 1 fully up
  bool _open = false;
  bool _closedOnlyByContent = false;
  QVariantAnimation _rise;
};
