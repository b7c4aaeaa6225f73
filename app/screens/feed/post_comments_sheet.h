// The comments sheet of one post: header with search, refresh and close,
// the search field, the threads of comment cards with their reply toggles and
// paging, the progress and error lines, and the composer or the notice that
// commenting is closed. Everything it shows comes from its
// PostCommentsSheetState; it forwards the input.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>

#include "screens/feed/mavu_comment_widgets.h"
#include "services/feed/post_comments_sheet_state.h"

class MavuBottomSheet;
class MavuIconButton;
class MavuPostTileState;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class PostCommentsSheet : public QWidget {
  Q_OBJECT

 public:
  explicit PostCommentsSheet(std::unique_ptr<PostCommentsSheetState> state,
                             QWidget* parent = nullptr);
  ~PostCommentsSheet() override;

  PostCommentsSheetState& state() const { return *_state; }
  MavuIconButton* searchToggle() const { return _searchToggle; }
  MavuIconButton* refreshButton() const { return _refresh; }
  MavuIconButton* closeButton() const { return _close; }
  MavuCommentSearch* search() const { return _search; }
  MavuCommentThreads* column() const { return _column; }
  QLabel* errorLine() const { return _column->errorLine(); }
  QPushButton* retryButton() const { return _column->retryButton(); }
  QLabel* emptyLine() const { return _column->emptyLine(); }
  QLabel* noMatchesLine() const { return _column->noMatchesLine(); }
  QProgressBar* progress() const { return _column->progress(); }
  QPushButton* moreButton() const { return _column->moreButton(); }
  MavuCommentComposer* composer() const { return _composer; }
  QLabel* closedLine() const { return _closedLine; }
  QScrollArea* list() const { return _list; }
  // The cards shown, top to bottom.
  QList<MavuCommentCard*> cards() const;
  // The card of a listed comment, made if it is out of view.
  MavuCommentCard* card(const QString& commentId) const { return _column->ensureCard(commentId); }
  QPushButton* threadToggle(const QString& commentId) const {
    return _column->threadToggle(commentId);
  }
  QPushButton* moreReplies(const QString& commentId) const {
    return _column->moreReplies(commentId);
  }

 Q_SIGNALS:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void syncView();
  void restyle();
  void syncSearch();
  MavuCommentCard::Inputs inputsFor(MavuFeedComment comment, bool isReply,
                                    const std::optional<QString>& parentId);

  std::unique_ptr<PostCommentsSheetState> _state;
  QLabel* _title = nullptr;
  MavuIconButton* _searchToggle = nullptr;
  MavuIconButton* _refresh = nullptr;
  MavuIconButton* _close = nullptr;
  QWidget* _divider = nullptr;
  QVBoxLayout* _searchSlot = nullptr;
  MavuCommentSearch* _search = nullptr;
  QScrollArea* _list = nullptr;
  MavuCommentThreads* _column = nullptr;
  bool _chainStale = false;
  bool _rebuilding = false;
  MavuCommentComposer* _composer = nullptr;
  QLabel* _closedLine = nullptr;
};

// Opens the comments of the tile's post in a sheet of 80 % of the window's
// height; nothing for a post id that is not all digits.
MavuBottomSheet* mavuOpenPostComments(MavuPostTileState& tile, QWidget* anchor);
