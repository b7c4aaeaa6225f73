// The studios' page header: an icon square, a heading and a subtitle on a
// tinted card, with an optional control under them. Its title row keeps room
// on the right while the floating assistant button shows over the page.
#pragma once

#include <QtWidgets/QFrame>

class QLabel;
class QHBoxLayout;

class MavuStudioHeader : public QFrame {
  Q_OBJECT

 public:
  MavuStudioHeader(const QString& icon, const QString& title, const QString& subtitle,
                   QWidget* bottom = nullptr, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return _title; }
  // The room the title row keeps on its right now.
  int titleRoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void followAssistantRoom();

  QLabel* _title;
  QHBoxLayout* _titleRow;
};
