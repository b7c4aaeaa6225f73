// The discussion of a title on its page: header with search and refresh, the
// composer while commenting is allowed, the comment cards with their threads,
// and the paging buttons, over MavuCinemaCommentState. It lives in the page's
// scrolling column and has no scrolling of its own.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>

class MavuApi;
class MavuCinemaCommentState;
class MavuCommentCard;
class MavuCommentComposer;
class MavuCommentSearch;
class MavuIconButton;
class MavuTranslation;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class CinemaComments : public QWidget {
  Q_OBJECT

 public:
  CinemaComments(MavuApi& api, qint64 movieId, QWidget* parent = nullptr);
  // The state goes when its running tasks end.
  ~CinemaComments() override;

  MavuCinemaCommentState& state() const { return *_state; }
  MavuCommentComposer* composer() const { return _composer; }
  MavuIconButton* searchButton() const { return _searchToggle; }
  MavuIconButton* refreshButton() const { return _refresh; }
  MavuCommentSearch* search() const { return _search; }
  QLabel* errorLabel() const { return _error; }
  QPushButton* retryButton() const { return _retry; }
  QLabel* emptyLine() const { return _empty; }
  QLabel* closedLine() const { return _closed; }
  QLabel* noMatchesLine() const { return _noMatches; }
  QPushButton* moreButton() const { return _more; }
  // The cards shown, in order (replies after their comment).
  QList<MavuCommentCard*> cards() const;
  // The thread button under a comment, when shown.
  QPushButton* threadButton(qint64 commentId) const;

  // Asks, then deletes (what the card's delete entry does).
  void confirmDelete(qint64 commentId, std::optional<qint64> parent);

 private:
  void rebuild();
  MavuCommentCard* cardFor(const QJsonObject& comment, std::optional<qint64> parent);
  QPushButton* buttonFor(QHash<qint64, QPushButton*>& buttons, qint64 id, const char* name);
  void toggleSearch();
  void restyle();

  std::unique_ptr<MavuCinemaCommentState> _state;
  std::shared_ptr<MavuTranslation> _translation;
  const void* _client;
  bool _searchOpen = false;
  QLabel* _title = nullptr;
  MavuIconButton* _searchToggle = nullptr;
  MavuIconButton* _refresh = nullptr;
  QVBoxLayout* _searchSlot = nullptr;
  MavuCommentSearch* _search = nullptr;
  MavuCommentComposer* _composer = nullptr;
  QLabel* _error = nullptr;
  QPushButton* _retry = nullptr;
  QLabel* _empty = nullptr;
  QLabel* _closed = nullptr;
  QLabel* _noMatches = nullptr;
  QWidget* _threads = nullptr;
  QVBoxLayout* _threadsLayout = nullptr;
  QHash<qint64, MavuCommentCard*> _cards;
  QHash<qint64, QPushButton*> _toggles;
  QHash<qint64, QPushButton*> _moreReplies;
  QProgressBar* _progress = nullptr;
  QPushButton* _more = nullptr;
};
