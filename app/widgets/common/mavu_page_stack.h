// Pages over a root page: push a page, wait for it to close, leave the top
// page with a back request its page may refuse, and tell whether a page is the
// one on top. Closing a page deletes it.
#pragma once

#include <QtCore/QObject>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QStackedLayout;

// Refuses or allows a back request for the page it sits in: made as a child of
// any widget of that page, it lives as long as that widget. `allowBack` runs
// on every request; false keeps the page (it may do something else instead,
// such as clearing a selection).
class MavuBackGuard : public QObject {
  Q_OBJECT

 public:
  MavuBackGuard(QWidget* owner, std::function<bool()> allowBack);
  bool allowBack() const { return _allowBack(); }

 private:
  std::function<bool()> _allowBack;
};

class MavuPageStack : public QWidget {
  Q_OBJECT

 public:
  // `root` stays at the bottom and is never closed; the stack owns it.
  explicit MavuPageStack(QWidget* root, QWidget* parent = nullptr);
  ~MavuPageStack() override;

  // The stack takes ownership and shows `page` on top.
  void push(QWidget* page);
  // Pushes and completes when the page has closed (or the stack has gone).
  QCoro::Task<> pushAndWait(QWidget* page);
  // A back request to the top page: false when there is only the root or a
  // guard of the top page refused; otherwise the page closes.
  bool back();
  // Closes `page` and every page above it, guards or not.
  void close(QWidget* page);

  QWidget* root() const { return _root; }
  QWidget* top() const;
  int depth() const;
  // Whether `page` is open in this stack (closing ones are not).
  bool contains(const QWidget* page) const { return _pages.contains(page); }
  // Whether `widget` belongs to the page on top (the root counts when alone).
  bool isOnTop(const QWidget* widget) const;

  // The nearest stack above `widget`, or none.
  static MavuPageStack* of(const QWidget* widget);
  // Whether `widget` is on the top page of its stack; a widget outside any
  // stack counts as on top.
  static bool onTop(const QWidget* widget);
  // The application counts as in the foreground for `widget` while its window
  // is shown and not minimised.
  static bool resumed(const QWidget* widget);

 Q_SIGNALS:
  void topChanged();

 private:
  QWidget* pageOf(const QWidget* widget) const;

  QStackedLayout* _layout;
  QWidget* _root;
  QList<QWidget*> _pages;
};
