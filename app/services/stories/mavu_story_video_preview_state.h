// The composer's preview of a picked video, still only in memory: its own
// player reads the bytes from memory, silent, looping the one file, outside
// the playback focus (it never sounds), paused while the application is not
// in front. The opening is never cut off: a preview that goes while its
// video still opens leaves the player to be disposed once the opening ends,
// and the engine shuts down off the UI thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>

class MavuMediaPlayer;

class MavuStoryVideoPreviewState : public QObject {
  Q_OBJECT

 public:
  // AtOnce: opens in the constructor. Held: waits for open(), so that a
  // picture's output can be made first (libmpv gives a file opened before it
  // no video, and the preview would fail).
  enum class Opening { AtOnce, Held };

  // `foreground` is whether the application is in front.
  explicit MavuStoryVideoPreviewState(QByteArray bytes, bool foreground = true,
                                      Opening opening = Opening::AtOnce, QObject* parent = nullptr);
  ~MavuStoryVideoPreviewState() override;

  const QByteArray& bytes() const { return _bytes; }
  MavuMediaPlayer* player() const { return _player; }
  // The video is open (after its opening, not before).
  bool ready() const { return _ready; }
  // It cannot be played: the preview shows its one line.
  bool failed() const { return _failed; }
  bool foreground() const { return _foreground; }
  // The opening has ended, successfully or not.
  bool opened() const { return !_held && _entry < 0; }
  // A held opening begins (once; nothing when it has begun or failed).
  void open();

  // Play when resumed, pause otherwise; nothing before the video is ready.
  void setForeground(bool resumed);

 Q_SIGNALS:
  void changed();

 private:
  void fail();

  QByteArray _bytes;
  // Not a child: it may outlive the preview until its opening ends.
  MavuMediaPlayer* _player = nullptr;
  // The playlist entry still opening, or -1.
  qint64 _entry = -1;
  bool _ready = false;
  bool _failed = false;
  bool _foreground = true;
  bool _held = false;
};
