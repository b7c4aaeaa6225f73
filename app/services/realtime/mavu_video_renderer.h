// A video surface without a widget: the newest frame of a stream, announced
// on the UI thread. The call page paints it; suites read it.
#pragma once

#include <QtCore/QObject>
#include <QtGui/QImage>

class MavuVideoRenderer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // A stream is attached (its frames may not have come yet).
  bool hasSource() const { return _source; }
  void setSource(bool attached) {
    if (_source == attached) return;
    _source = attached;
    if (!attached) _frame = QImage();
    Q_EMIT frameChanged();
  }
  const QImage& frame() const { return _frame; }
  int frameCount() const { return _frames; }
  void showFrame(QImage frame) {
    if (!_source) return;
    _frame = std::move(frame);
    ++_frames;
    Q_EMIT frameChanged();
  }

 Q_SIGNALS:
  void frameChanged();

 private:
  bool _source = false;
  QImage _frame;
  int _frames = 0;
};
