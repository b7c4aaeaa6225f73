// The square that marks a track or a job in the studios: a diagonal gradient
// of the container colours with the icon in its centre.
#pragma once

#include <QtWidgets/QWidget>

class StudioTrackIcon : public QWidget {
  Q_OBJECT

 public:
  explicit StudioTrackIcon(QString icon, QWidget* parent = nullptr);

  void setIconName(const QString& icon);
  const QString& iconName() const { return _icon; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _icon;
};
