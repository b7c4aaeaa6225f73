/*
 * Gives a list one row callback for both mouse and keyboard, the latter through an event filter
 * owned by the list, and gives a page its refresh shortcut.
 */
#include "screens/notifications/mavu_event_list_keys.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QListView>

namespace {

class EnterOpens : public QObject {
 public:
  EnterOpens(QListView* list, std::function<void(int)> open)
      : QObject(list), _list(list), _open(std::move(open)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _list && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (_list->currentIndex().isValid()) _open(_list->currentIndex().row());
        // Enter is consumed even when no row is current, so the list's own key handling does not
        // see it.
        return true;
      }
    }
    return false;
  }

 private:
  QListView* _list;
  std::function<void(int)> _open;
};

}  // namespace

void mavuOpenRowsOnActivation(QListView* list, std::function<void(int)> open) {
  QObject::connect(list, &QListView::clicked, list,
                   [open](const QModelIndex& index) { open(index.row()); });
  // The click lambda above holds its own copy of `open`, so the original can be moved here.
  list->installEventFilter(new EnterOpens(list, std::move(open)));
}

void mavuRefreshOnF5(QWidget* page, std::function<void()> refresh) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), page);
  // Fires while the focus is on the page or one of its children, not elsewhere in the window.
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(shortcut, &QShortcut::activated, page, std::move(refresh));
}
