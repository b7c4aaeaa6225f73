// The bar shown while messages are selected: the count, the deletion's
// progress while it runs, and "Удалить" for the selection.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

class ChatSelectionBar : public QWidget {
  Q_OBJECT

 public:
  explicit ChatSelectionBar(QWidget* parent = nullptr);

  void show(int selected, bool deleting, int done, int total);
  QPushButton* deleteButton() const { return _delete; }

 Q_SIGNALS:
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _count;
  QLabel* _progress;
  QPushButton* _delete;
};
