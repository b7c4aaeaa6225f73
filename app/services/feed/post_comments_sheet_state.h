// The comments sheet of one post without widgets: top-level pages and each
// thread's reply pages, one load at a time, a search over what is loaded,
// writing a comment or a reply, deleting what the server allows, and every
// change of the post's comment total reported to the tile. Nothing is kept
// once the sheet closes.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/feed/mavu_comment_card_state.h"
#include "services/feed/mavu_post_comments.h"
#include "services/feed/mavu_post_services.h"

class MavuTranslation;

class PostCommentsSheetState : public QObject {
  Q_OBJECT

 public:
  struct Inputs {
    // Digits only; the tile opens no sheet for another id.
    QString postId;
    // Until the server says otherwise.
    bool canComment = true;
    // The post's new total, or none when the answer had none (one more).
    std::function<void(std::optional<qint64>)> onCommentsCount;
    // An activity photo: its comments are read without the profile.
    bool activity = false;
    std::optional<QString> profileUserId;
  };
  // Asks whether to delete; `withReplies` adds that the thread goes too.
  using ConfirmDelete = std::function<QCoro::Task<bool>(bool withReplies)>;

  // One thread as the list shows it, after the search.
  struct Thread {
    MavuPostComment comment;
    QString id;
    QList<MavuPostComment> replies;  // the replies listed (all loaded, or the matching ones)
    bool open = false;
    bool showToggle = false;
    // The count a closed thread's toggle shows.
    qint64 toggleCount = 0;
    bool moreReplies = false;
  };

  // The cards translate through the services' translation;
  // std::invalid_argument without one.
  PostCommentsSheetState(MavuPostServices services, Inputs inputs, QObject* parent = nullptr);
  ~PostCommentsSheetState() override;

  void setConfirmDelete(ConfirmDelete confirm) { _confirmDelete = std::move(confirm); }

  // The first page anew (reset), the next top-level page, or the next page
  // of the replies of the top-level comment `parentId`. Nothing while a load
  // runs.
  QCoro::Task<void> load(std::optional<QString> parentId = std::nullopt, bool reset = false);
  // Repeats the load that failed.
  QCoro::Task<void> retry();
  // Sends the input's text as a comment or as a reply to the target.
  QCoro::Task<void> send();
  // Asks first; `parentId` for a reply.
  QCoro::Task<void> deleteComment(QString commentId,
                                  std::optional<QString> parentId = std::nullopt);
  // Answers the top-level comment: the banner, its thread opens, the input
  // takes the focus.
  void reply(const QString& commentId);
  void cancelReply();
  void toggleThread(const QString& commentId);
  void toggleSearch();
  // Already trimmed and lower-cased by the search field.
  void setQuery(const QString& query);
  void setInput(const QString& text) { _input = text; }
  // The sheet is gone: later answers change nothing here.
  void close();

  const QString& input() const { return _input; }
  const QList<MavuPostCommentThread>& comments() const { return _commentList; }
  QList<Thread> threads() const;
  bool isExpanded(const QString& id) const { return _expanded.contains(id); }
  std::optional<qint64> replyPage(const QString& id) const;
  const std::optional<MavuPostComment>& replyTo() const { return _replyTo; }
  bool isLoading() const { return _loading; }
  bool isSending() const { return _sending; }
  bool isDeleting() const { return _deleting; }
  bool actionsEnabled() const { return !_loading && !_sending && !_deleting; }
  bool hasMore() const { return _hasMore; }
  int nextPage() const { return _nextPage; }
  const std::optional<QString>& error() const { return _error; }
  bool canRetry() const { return _retryLoad.has_value(); }
  bool searchOpen() const { return _searchOpen; }
  const QString& query() const { return _query; }
  bool canComment() const { return _canComment; }
  bool isClosed() const { return _closed; }
  // "Пока нет комментариев"
  bool showsEmpty() const;
  // "В загруженных комментариях совпадений нет"
  bool showsNoMatches() const;
  const Inputs& inputs() const { return _inputs; }

  // The translation service the sheet's cards use.
  MavuCommentCardState::Translate translator() const;
  // Names the service the translations come from (cards keep theirs while it stays).
  const void* translationSource() const { return _translation.get(); }

 Q_SIGNALS:
  void changed();
  // The user chose to reply: the input takes the focus.
  void focusInput();
  // A sent text is gone from the input.
  void inputCleared();
  // A new top-level comment sits at the head of the list.
  void scrollToTop();

 private:
  MavuPostCommentThread* topLevel(const QString& id);
  void fail(std::optional<QString> parentId, bool reset);
  bool matches(const MavuPostComment& comment) const;

  MavuFeedOperations _feed;
  Inputs _inputs;
  ConfirmDelete _confirmDelete;
  std::shared_ptr<MavuTranslation> _translation;
  QString _input;
  QList<MavuPostCommentThread> _commentList;
  QSet<QString> _expanded;
  QHash<QString, qint64> _replyPages;  // -1: no more
  std::optional<MavuPostComment> _replyTo;
  bool _loading = false;
  bool _sending = false;
  bool _hasMore = false;
  int _nextPage = 0;
  std::optional<QString> _error;
  struct Retry {
    std::optional<QString> parentId;
    bool reset = false;
  };
  std::optional<Retry> _retryLoad;
  bool _searchOpen = false;
  QString _query;
  // The lower-cased author and text a search looks in, per comment id: made
  // when a comment is first searched and again only when what it says
  // changes, so a keystroke lowers no text twice.
  struct Lowered {
    QString author;
    QString text;
    QString authorLower;
    QString textLower;
  };
  mutable QHash<QString, Lowered> _lowered;
  bool _deleting = false;
  bool _canComment;
  bool _closed = false;
};
