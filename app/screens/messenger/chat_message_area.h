// The conversation's message area: a spinner, an error, a no-match or an
// empty view while there is nothing to list, else the list with the row
// that loads earlier history at its old end and the floating jump to the
// newest messages with the count of held-back incoming ones.
#pragma once

#include <QString>
#include <QWidget>

class ChatScreenState;
class ChatMessageListView;
class MavuCircularProgress;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

// What the area shows for the present state.
enum class ChatAreaView { spinner, error, noMatchQuery, noMatchFilter, noneFound, empty, list };

struct ChatAreaRules {
  // The search is open and its trimmed text is not empty.
  static bool queryActive(const ChatScreenState& state);
  static ChatAreaView view(const ChatScreenState& state, qsizetype visibleCount);
  // The jump button: the timeline is shown and the view is away from the
  // newest end or incoming messages are held back.
  static bool jumpShown(const ChatScreenState& state);
  // The badge over the jump button: held-back incoming messages that are
  // not own, up to 99, "99+" beyond; empty for none.
  static QString jumpBadge(const ChatScreenState& state);
  // The earlier-history button's text; `timeline` is the plain wording.
  static QString earlierText(bool loading, bool timeline);
};

class ChatMessageArea : public QWidget {
  Q_OBJECT

 public:
  // The area shows `list` (it takes ownership) when there is something to list.
  explicit ChatMessageArea(ChatMessageListView* list, QWidget* parent = nullptr);

  void sync(const ChatScreenState& state, qsizetype visibleCount);
  ChatAreaView view() const { return _view; }
  QToolButton* jumpButton() const { return _jump; }
  QLabel* jumpBadge() const { return _badge; }
  // The earlier-history row at the list's old end.
  QPushButton* earlierButton() const { return _earlier; }
  // The no-match view's earlier-history and show-all buttons.
  QPushButton* searchEarlierButton() const { return _matchEarlier; }
  QPushButton* showAllButton() const { return _showAll; }
  QPushButton* retryButton() const { return _retry; }

 Q_SIGNALS:
  void retryRequested();
  void earlierRequested();
  void showAllRequested();
  void jumpRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  void syncEarlierRow();

  ChatMessageListView* _list;
  QStackedWidget* _pages;
  QWidget* _spinnerPage;
  MavuCircularProgress* _spinner;
  QWidget* _errorPage;
  QPushButton* _retry;
  QWidget* _noMatchPage;
  QLabel* _noMatchIcon;
  QLabel* _noMatchTitle;
  QLabel* _noMatchHint;
  QPushButton* _matchEarlier;
  QPushButton* _showAll;
  QWidget* _noneFoundPage;
  QWidget* _emptyPage;
  QToolButton* _jump;
  QLabel* _badge;
  QPushButton* _earlier;
  bool _earlierWanted = false;
  ChatAreaView _view = ChatAreaView::spinner;
};
