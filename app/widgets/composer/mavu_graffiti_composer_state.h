// The drawing behind the graffiti page: strokes, the colour and width for the
// next one, and the PNG export. No widgets: the page rebuilds from `changed`.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <optional>

class QPainter;

struct GraffitiStroke {
  QColor colour;
  qreal width = 4;
  QList<QPointF> points;
};

class MavuGraffitiComposerState : public QObject {
  Q_OBJECT

 public:
  static constexpr qreal kPixelRatio = 1.8;
  static constexpr qreal kCornerRadius = 18;
  static constexpr qsizetype kMaxPngBytes = 26'214'400;
  static constexpr int kMinWidth = 2;
  static constexpr int kMaxWidth = 15;
  static const QList<QColor>& palette();
  static QColor background() { return QColor::fromRgba(0xFF27364A); }

  explicit MavuGraffitiComposerState(QObject* parent = nullptr);

  const QList<GraffitiStroke>& strokes() const { return _strokes; }
  QColor colour() const { return _colour; }
  qreal width() const { return _width; }
  bool preparing() const { return _preparing; }
  bool hasStrokes() const { return !_strokes.isEmpty(); }
  bool canSend() const { return hasStrokes() && !_preparing; }

  void setColour(const QColor& colour);
  void setWidth(qreal width);
  // A drag's start begins a stroke; its moves add points to the newest one.
  void beginStroke(QPointF at);
  void extendStroke(QPointF at);
  void undo();
  void clear();

  // The canvas of `size` (logical pixels) at `ratio`: transparent outside the
  // rounded corners, the background, then the strokes oldest first.
  static QImage render(const QList<GraffitiStroke>& strokes, QSizeF size,
                       qreal ratio = kPixelRatio);
  static void paint(QPainter& painter, QSizeF size, const QList<GraffitiStroke>& strokes);
  // Why PNG bytes cannot be sent, or none.
  static std::optional<QString> pngProblem(const QByteArray& png);

  // Renders and encodes the drawing on a worker for a canvas of `size`; fails
  // with the message the page shows after "Граффити: ". Sets preparing for
  // its run; a second call meanwhile fails at once.
  QCoro::Task<QByteArray> exportPng(QSizeF size);

 Q_SIGNALS:
  void changed();

 private:
  QList<GraffitiStroke> _strokes;
  QColor _colour = Qt::white;
  qreal _width = 4;
  bool _preparing = false;
};
