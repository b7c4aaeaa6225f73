// The graffiti page: a dark page of its own colours with the canvas, the
// palette, the width slider and "Отправить граффити". It closes with the PNG
// bytes of the drawing; leaving it gives nothing.
#pragma once

#include <QtCore/QByteArray>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "widgets/composer/mavu_graffiti_composer_state.h"

class QLabel;
class QPushButton;
class MavuAppBar;
class MavuIconButton;
class MavuSlider;
class GraffitiCanvas;

// A round colour swatch of the palette; the current one is wider with a ring.
class GraffitiSwatch : public QAbstractButton {
 public:
  explicit GraffitiSwatch(QColor colour);
  QColor colour() const { return _colour; }
  void setCurrent(bool current);
  bool current() const { return _current; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _colour;
  bool _current = false;
};

class MavuGraffitiComposer : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kPage = 0xFF101722;

  explicit MavuGraffitiComposer(QWidget* parent = nullptr);

  MavuGraffitiComposerState& state() { return _state; }
  QWidget* canvas() const;
  MavuIconButton* undoButton() const { return _undo; }
  MavuIconButton* clearButton() const { return _clear; }
  QPushButton* sendButton() const { return _send; }
  MavuSlider* widthSlider() const { return _slider; }
  QLabel* widthLabel() const { return _widthLabel; }
  QList<GraffitiSwatch*> swatches() const { return _swatches; }

 Q_SIGNALS:
  void sent(const QByteArray& png);

 private:
  void sync();
  QCoro::Task<void> send();

  MavuGraffitiComposerState _state;
  MavuAppBar* _bar;
  MavuIconButton* _undo;
  MavuIconButton* _clear;
  GraffitiCanvas* _canvas;
  QList<GraffitiSwatch*> _swatches;
  MavuSlider* _slider;
  QLabel* _widthLabel;
  QPushButton* _send;
};

// Pushes the page on `context`'s page stack: the PNG bytes when sent, none
// when left (or there is no stack).
QCoro::Task<std::optional<QByteArray>> composeMavuGraffiti(QWidget* context);
