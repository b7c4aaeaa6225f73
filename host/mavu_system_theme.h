// The desktop's light/dark preference: the XDG desktop portal's
// org.freedesktop.appearance color-scheme where a portal runs, otherwise the
// lightness of the platform theme's window colour. Announces every change.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <optional>

class MavuSystemTheme : public QObject {
  Q_OBJECT

 public:
  explicit MavuSystemTheme(QObject* parent = nullptr,
                           QDBusConnection bus = QDBusConnection::sessionBus());

  bool dark() const { return _dark; }

  // The portal's color-scheme value: 1 prefers dark, 2 prefers light, any
  // other value expresses no preference.
  static std::optional<bool> darkFromColorScheme(uint value);
  // Dark when the palette's window colour is dark.
  static bool darkFromPalette();

 Q_SIGNALS:
  void darkChanged(bool dark);

 public Q_SLOTS:
  // The portal's SettingChanged signal (group, key, value). QtDBus delivers
  // only to public slots.
  void onSettingChanged(const QDBusMessage& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update(std::optional<bool> fromPortal);

  QDBusConnection _bus;
  std::optional<bool> _portal;
  bool _dark = false;
};
