// The one-time entrance of newly arrived messages: over 280 ms (ease-out
// cubic) a row slides in by 8 px from its own side and 4 px from below and
// fades from 0.45 to full. Each key plays at most once; reduced motion shows
// rows as they are.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

struct ChatEntranceFrame {
  double dx = 0;
  double dy = 0;
  double opacity = 1;
};

class ChatMessageEntrance : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 280;

  explicit ChatMessageEntrance(QObject* parent = nullptr);

  // Starts the entrance of `key` unless it played before.
  void start(const QString& key, bool own);
  bool running(const QString& key) const { return _started.contains(key); }
  bool anyRunning() const { return !_started.isEmpty(); }
  // The row's place and opacity now.
  ChatEntranceFrame frame(const QString& key) const;
  // The frame at progress t (0..1) for a row of the given side.
  static ChatEntranceFrame at(double t, bool own);

 Q_SIGNALS:
  // A frame is due (the view repaints).
  void tick();

 private:
  struct Entry {
    QElapsedTimer clock;
    bool own = false;
  };
  QHash<QString, Entry> _started;
  QSet<QString> _played;
  QTimer _frames;
};
