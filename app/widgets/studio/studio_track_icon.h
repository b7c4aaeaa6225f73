// The square that marks a track or a job in the studios: a diagonal gradient
// of the container colours with the icon in its centre. The same square, in
// other sizes and fills, stands before a studio's title and a section title.
#pragma once

#include <QtWidgets/QWidget>

class StudioTrackIcon : public QWidget {
  Q_OBJECT

 public:
  enum class Look {
    Track,    // 50 px, container gradient
    Heading,  // 40 px, primary fill
    Section,  // 35 px, primary container fill
  };

  explicit StudioTrackIcon(QString icon, QWidget* parent = nullptr);
  StudioTrackIcon(QString icon, Look look, QWidget* parent = nullptr);

  void setIconName(const QString& icon);
  const QString& iconName() const { return _icon; }
  Look look() const { return _look; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _icon;
  Look _look;
};
