// The comments sheet of one post: header with search, refresh and close,
// the search field, the threads of comment cards with their reply toggles and
// paging, the progress and error lines, and the composer or the notice that
// commenting is closed. Everything it shows comes from its
// PostCommentsSheetState; it forwards the input.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>

#include "services/feed/post_comments_sheet_state.h"

class MavuBottomSheet;
class MavuCommentCard;
class MavuCommentComposer;
class MavuCommentSearch;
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
  QLabel* errorLine() const { return _error; }
  QPushButton* retryButton() const { return _retry; }
  QLabel* emptyLine() const { return _empty; }
  QLabel* noMatchesLine() const { return _noMatches; }
  QProgressBar* progress() const { return _progress; }
  QPushButton* moreButton() const { return _more; }
  MavuCommentComposer* composer() const { return _composer; }
  QLabel* closedLine() const { return _closedLine; }
  QScrollArea* list() const { return _list; }
  // The cards shown, top to bottom.
  QList<MavuCommentCard*> cards() const;
  MavuCommentCard* card(const QString& commentId) const { return _cards.value(commentId); }
  QPushButton* threadToggle(const QString& commentId) const { return _toggles.value(commentId); }
  QPushButton* moreReplies(const QString& commentId) const { return _moreReplies.value(commentId); }

 Q_SIGNALS:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void restyle();
  void syncSearch();
  MavuCommentCard* cardFor(const QJsonObject& comment, bool isReply,
                           const std::optional<QString>& parentId);
  QPushButton* buttonIn(QHash<QString, QPushButton*>& buttons, const QString& id, const char* name);

  std::unique_ptr<PostCommentsSheetState> _state;
  QLabel* _title = nullptr;
  MavuIconButton* _searchToggle = nullptr;
  MavuIconButton* _refresh = nullptr;
  MavuIconButton* _close = nullptr;
  QWidget* _divider = nullptr;
  QVBoxLayout* _searchSlot = nullptr;
  MavuCommentSearch* _search = nullptr;
  QScrollArea* _list = nullptr;
  QLabel* _error = nullptr;
  QPushButton* _retry = nullptr;
  QLabel* _empty = nullptr;
  QLabel* _noMatches = nullptr;
  QWidget* _threads = nullptr;
  QVBoxLayout* _threadsLayout = nullptr;
  QProgressBar* _progress = nullptr;
  QPushButton* _more = nullptr;
  MavuCommentComposer* _composer = nullptr;
  QLabel* _closedLine = nullptr;
  QHash<QString, MavuCommentCard*> _cards;
  QHash<QString, QPushButton*> _toggles;
  QHash<QString, QPushButton*> _moreReplies;
};

// Opens the comments of the tile's post in a sheet of 80 % of the window's
// height; nothing for a post id that is not all digits.
MavuBottomSheet* mavuOpenPostComments(MavuPostTileState& tile, QWidget* anchor);
