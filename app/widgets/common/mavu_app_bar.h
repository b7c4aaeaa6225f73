// The bar at the top of a page: an optional back button, the title aligned to
// the start, and action buttons at the end; flat on the page background.
#pragma once

#include <QtWidgets/QWidget>

class QHBoxLayout;
class QLabel;
class MavuIconButton;

class MavuAppBar : public QWidget {
  Q_OBJECT

 public:
  explicit MavuAppBar(QString title = {}, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  // Shows the back button (tooltip "Назад"), which emits `back`.
  void setBackVisible(bool visible);
  MavuIconButton* backButton() const { return _back; }
  MavuIconButton* addAction(const QString& iconName, const QString& tooltip);
  // Shows `title` (the bar takes it) in place of the title text, which stays
  // the bar's accessible name.
  void setTitleWidget(QWidget* title);

 Q_SIGNALS:
  void back();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  MavuIconButton* _back;
  QLabel* _title;
  QHBoxLayout* _row;
};
