// The discussion of a title on its page: header with search and refresh, the
// composer while commenting is allowed, the comment cards with their threads,
// and the paging buttons, over MavuCinemaCommentState. It lives in the page's
// scrolling column and has no scrolling of its own.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

#include "screens/feed/mavu_comment_widgets.h"

class MavuCinemaCommentState;
class MavuIconButton;
class MavuTranslation;
class QLabel;
class QPushButton;
class QVBoxLayout;

class CinemaComments : public QWidget {
  Q_OBJECT

 public:
  // `translation` translates the comments; the first page loads at once.
  CinemaComments(std::unique_ptr<MavuCinemaCommentState> state,
                 std::shared_ptr<MavuTranslation> translation, QWidget* parent = nullptr);
  // The state goes when its running tasks end.
  ~CinemaComments() override;

  MavuCinemaCommentState& state() const { return *_state; }
  MavuCommentComposer* composer() const { return _composer; }
  MavuIconButton* searchButton() const { return _searchToggle; }
  MavuIconButton* refreshButton() const { return _refresh; }
  MavuCommentSearch* search() const { return _search; }
  QLabel* errorLabel() const;
  QPushButton* retryButton() const;
  QLabel* emptyLine() const;
  QLabel* closedLine() const { return _closed; }
  QLabel* noMatchesLine() const;
  QPushButton* moreButton() const;
  // The cards shown, in order (replies after their comment).
  QList<MavuCommentCard*> cards() const;
  // The thread button under a comment, when shown.
  QPushButton* threadButton(qint64 commentId) const;

  // Asks, then deletes (what the card's delete entry does).
  void confirmDelete(qint64 commentId, std::optional<qint64> parent);

 private:
  void rebuild();
  // `target`: makes the comment the reply's target.
  MavuCommentCard::Inputs inputsFor(qint64 id, MavuFeedComment comment,
                                    std::optional<qint64> parent, std::function<void()> target);
  void toggleSearch();
  void restyle();

  std::unique_ptr<MavuCinemaCommentState> _state;
  std::shared_ptr<MavuTranslation> _translation;
  bool _searchOpen = false;
  QLabel* _title = nullptr;
  MavuIconButton* _searchToggle = nullptr;
  MavuIconButton* _refresh = nullptr;
  QVBoxLayout* _searchSlot = nullptr;
  MavuCommentSearch* _search = nullptr;
  MavuCommentComposer* _composer = nullptr;
  QLabel* _closed = nullptr;
  MavuCommentThreads* _column = nullptr;
  bool _chainStale = false;
};
