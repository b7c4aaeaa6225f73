// The own profile's entrance: a block fades in from 65 %, rises by 3.5 % of
// its height and grows from 97.5 % to full size over 320 ms (ease-out
// cubic), the n-th block 42 ms after the one before (six steps at most); a
// delayed block waits at its first frame, so it never shows in full first.
// The tab content's form only fades, over 180 ms, each time its key
// changes, and not when it first shows. While it moves the block is drawn
// from a picture of it and the block itself waits out of sight at its own
// size: nothing is laid out again. Reduced motion shows everything at once.
#pragma once

#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class ProfileMotion : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStepMs = 42;
  static constexpr int kMaxIndex = 6;
  static constexpr int kEnterMs = 320;
  static constexpr int kSwitchMs = 180;

  // Milliseconds on a monotonic clock.
  using Clock = std::function<qint64()>;

  struct Frame {
    qreal opacity = 1;
    qreal shift = 0;  // downwards, in parts of the block's height
    qreal scale = 1;
    bool operator==(const Frame&) const = default;
  };

  // A block of the stagger; no index enters at once.
  ProfileMotion(QWidget* child, std::optional<int> index, QWidget* parent = nullptr);
  // The tab content's form, fading again whenever `key` changes.
  static ProfileMotion* fading(QWidget* child, const QVariant& key, QWidget* parent = nullptr);

  // The delay of a block: its index kept within 0..6, times 42 ms.
  static int delayFor(std::optional<int> index);
  // The look at `progress` (0..1 of the time).
  static Frame frameAt(qreal progress, bool fadeOnly);

  QWidget* child() const { return _child; }
  void setSwitchKey(const QVariant& key);
  // Waiting for its delay or running.
  bool moving() const { return _phase != Phase::still; }
  Frame frame() const;
  // Tests set the time; the frame timer reads it.
  void setClock(Clock clock);
  // One frame: the time read again, the picture taken again, the end seen.
  void tick();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Phase { still, held, running };

  ProfileMotion(QWidget* child, std::optional<int> index, bool fadeOnly, QWidget* parent);
  void begin(int delay, int duration);
  void finish();
  void placeChild();
  void takeShot();

  QWidget* _child;
  std::optional<int> _index;
  bool _fadeOnly;
  QVariant _key;
  bool _first = true;
  Phase _phase = Phase::still;
  qint64 _startAt = 0;
  int _duration = 0;
  QPixmap _shot;
  bool _taking = false;
  QTimer _frames;
  Clock _clock;
};
