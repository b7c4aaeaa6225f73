// The floating assistant button over the pushed page: a round card with the
// assistant's button, shown while an assistant is attached, the page leaves
// room and no panel is open; it can be dragged and keeps inside the window.
#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <optional>

class MavuAssistant;
class MavuAssistantButton;
class MavuAssistantSurface;

class MavuAssistantOverlay : public QWidget {
  Q_OBJECT

 public:
  // The card's side; the button sits 8 pixels in (a 4-pixel ring on a
  // 56-pixel disc, the rest its shadow).
  static constexpr int kSide = 64;
  static constexpr int kMargin = 8;

  // A child of `host` above its pages, placed over `host`'s area.
  MavuAssistantOverlay(QWidget* host, MavuAssistantSurface& surface);

  MavuAssistantButton* button() const { return _button; }
  // The button's top-left corner for a wanted one, kept inside the host.
  QPoint clamped(QPoint wanted) const;
  // Where the button starts on this page when it was never dragged there.
  QPoint start() const;
  // The dragged positions on ordinary and on bottom-aligned pages.
  const std::optional<QPoint>& topOffset() const { return _topOffset; }
  const std::optional<QPoint>& bottomOffset() const { return _bottomOffset; }
  // Moves the button by `delta` from where it stands, as a drag does.
  void dragBy(QPoint delta);

  // Follows the surface now (also run on each of its notifications).
  void rebuild();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  std::optional<QPoint>& offset();
  void attachTo(MavuAssistant* assistant);

  MavuAssistantSurface& _surface;
  MavuAssistantButton* _button;
  std::optional<QPoint> _topOffset;
  std::optional<QPoint> _bottomOffset;
  MavuAssistant* _followed = nullptr;
  std::optional<QPoint> _pressedAt;
  QPoint _dragStart;
  bool _dragging = false;
};
