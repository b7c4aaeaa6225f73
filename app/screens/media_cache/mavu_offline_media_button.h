// The round button a feed photo or video carries to keep that file for
// offline viewing in the media category. It takes no space for an address
// the cache would refuse or a file that is neither mp4 nor a photo.
#pragma once

#include <QtWidgets/QAbstractButton>

class MavuOfflineSaveState;

class MavuOfflineMediaButton : public QAbstractButton {
  Q_OBJECT

 public:
  // Takes the state over when it has no parent of its own.
  explicit MavuOfflineMediaButton(MavuOfflineSaveState* state, QWidget* parent = nullptr);

  MavuOfflineSaveState& state() const { return *_state; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  // The save ended; `message` is what the user was told (empty when cancelled).
  void finished(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void follow();

  MavuOfflineSaveState* _state;
  int _spin = 0;
  int _spinTimer = 0;
};
