// What a tab or a menu section shows while its screen is not part of the
// build: its label and icon and one plain line saying so. No sample content,
// no buttons.
#pragma once

#include <QtWidgets/QWidget>

class QLabel;

class MavuPendingSection : public QWidget {
  Q_OBJECT

 public:
  // `label` in Russian; `icon` a Material icon name.
  MavuPendingSection(QString label, QString icon, QWidget* parent = nullptr);

  const QString& label() const { return _label; }
  // "Раздела «…» пока нет в этой сборке." in the interface language.
  QString notice() const;

 private:
  void restyle();

  QString _label;
  QString _icon;
  QLabel* _picture;
  QLabel* _title;
  QLabel* _line;
};
