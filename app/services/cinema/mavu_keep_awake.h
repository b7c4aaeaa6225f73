// Keeps the screen from blanking while a film plays: the desktop session's
// org.freedesktop.ScreenSaver inhibition, asked for and given back without
// blocking. Without such a service (or a session bus) it does nothing.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class MavuKeepAwake : public QObject {
  Q_OBJECT

 public:
  explicit MavuKeepAwake(QString reason, QObject* parent = nullptr);
  // Gives an inhibition back.
  ~MavuKeepAwake() override;

  void setAwake(bool awake);
  bool awake() const { return _wanted; }
  // The session's cookie while an inhibition holds.
  const std::optional<uint>& cookie() const { return _cookie; }

 Q_SIGNALS:
  // An inhibition was granted or given back.
  void changed();

 private:
  void inhibit();
  void release();

  QString _reason;
  bool _wanted = false;
  bool _asking = false;
  std::optional<uint> _cookie;
};
