// The conversation's list: the newest row at the bottom, a short history
// anchored to the bottom edge, and the view stays on the newest end while it
// is there. The rows come newest first from ChatMessageListModel and are
// shown reversed.
#pragma once

#include <QListView>

class QSortFilterProxyModel;

class ChatMessageListView : public QListView {
  Q_OBJECT

 public:
  explicit ChatMessageListView(QWidget* parent = nullptr);

  // The newest-first model; the view shows it oldest at the top.
  void setMessages(QAbstractItemModel* model);
  // Distance from the newest end in pixels.
  double distanceFromNewest() const;
  void scrollToNewest();

 Q_SIGNALS:
  void scrolled(double distance);

 protected:
  void updateGeometries() override;

 private:
  QSortFilterProxyModel* _reversed;
  bool _following = true;
};
