// A section heading of the studios: the icon in a rounded tinted square and a
// bold title.
#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class StudioTrackIcon;

class StudioSectionTitle : public QWidget {
  Q_OBJECT

 public:
  StudioSectionTitle(QString icon, const QString& title, QWidget* parent = nullptr);

  void set(const QString& icon, const QString& title);
  QString title() const;

 private:
  StudioTrackIcon* _glyph;
  QLabel* _title;
};
