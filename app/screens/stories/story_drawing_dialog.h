// The free-hand drawing of a story: strokes in one colour of five, "Готово"
// gives a transparent PNG twice the area's logical size.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtWidgets/QDialog>

#include <optional>

class StoryDrawingArea : public QWidget {
  Q_OBJECT

 public:
  explicit StoryDrawingArea(QWidget* parent = nullptr);

  static const QList<QColor>& palette();
  void setColour(const QColor& colour);
  const QColor& colour() const { return _colour; }
  const QList<QList<QPointF>>& strokes() const { return _strokes; }
  void clear();
  // The strokes rendered at twice the logical size on transparency, as PNG.
  QByteArray exportPng() const;

  // Pointer input (the mouse handlers and touch both come here).
  void panStart(QPointF at);
  void panUpdate(QPointF at);
  void panEnd();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paintStrokes(QPainter& painter) const;

  QList<QList<QPointF>> _strokes;
  bool _drawing = false;
  QColor _colour = Qt::white;
};

class StoryDrawingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit StoryDrawingDialog(QWidget* parent = nullptr);

  StoryDrawingArea* area() const { return _area; }
  // The PNG of "Готово"; none when closed otherwise.
  const std::optional<QByteArray>& result() const { return _result; }
  void save();

 private:
  StoryDrawingArea* _area;
  std::optional<QByteArray> _result;
};
