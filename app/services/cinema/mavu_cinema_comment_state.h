// The discussion of one title: pages of comments and of each thread's
// replies, sending with a nonce that a retry repeats, deleting, and a search
// within what is loaded.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/cinema/mavu_cinema_comment.h"
#include "services/cinema/mavu_cinema_operations.h"

// 8 bytes of OpenSSL's RAND_bytes as 16 lower-case hexadecimal digits; fails
// with std::runtime_error when the generator fails.
QString mavuCommentNonce();

class MavuCinemaCommentState : public QObject {
  Q_OBJECT

 public:
  using NonceSource = std::function<QString()>;

  MavuCinemaCommentState(MavuCinemaOperations operations, qint64 movieId,
                         NonceSource nonces = mavuCommentNonce, QObject* parent = nullptr);
  ~MavuCinemaCommentState() override;

  // The first page (more false) or the next one, of the top level or of a
  // thread. Nothing while a load runs.
  QCoro::Task<void> load(bool more = false, std::optional<qint64> parent = std::nullopt);
  // Sends the text as a comment, or as a reply to the reply target.
  QCoro::Task<void> send(QString text);
  // After the user confirmed.
  QCoro::Task<void> remove(qint64 commentId, std::optional<qint64> parent);
  // Opens or closes a thread; a first opening loads its replies.
  void toggleThread(qint64 commentId);
  void setReplyTarget(std::optional<MavuCinemaComment> comment);
  // Lower-cased and trimmed by the search field.
  void setQuery(const QString& query);
  // Repeats the load that failed.
  void retry();

  const QList<MavuCinemaComment>& comments() const { return _comments; }
  QList<MavuCinemaComment> replies(qint64 commentId) const { return _replies.value(commentId); }
  bool hasReplies(qint64 commentId) const { return _replies.contains(commentId); }
  std::optional<qint64> replyCursor(qint64 commentId) const {
    return _replyCursors.value(commentId);
  }
  std::optional<qint64> nextCursor() const { return _nextCursor; }
  bool threadOpen(qint64 commentId) const { return _open.contains(commentId); }
  const std::optional<MavuCinemaComment>& replyTarget() const { return _replyTarget; }
  const QString& query() const { return _query; }
  bool loading() const { return _loading; }
  bool busy() const { return _busy; }
  bool loaded() const { return _loaded; }
  bool canComment() const { return _canComment; }
  const std::optional<QString>& error() const { return _error; }
  bool canRetry() const { return bool(_retry); }
  // The top-level comments the search shows, and the replies under one.
  QList<MavuCinemaComment> shownComments() const;
  QList<MavuCinemaComment> shownReplies(qint64 commentId) const;

 Q_SIGNALS:
  void changed();
  // A send succeeded: the composer clears.
  void sent();

 private:
  MavuCinemaOperations _operations;
  qint64 _movieId;
  NonceSource _nonces;
  QList<MavuCinemaComment> _comments;
  QHash<qint64, QList<MavuCinemaComment>> _replies;
  QHash<qint64, std::optional<qint64>> _replyCursors;
  std::optional<qint64> _nextCursor;
  QSet<qint64> _open;
  std::optional<MavuCinemaComment> _replyTarget;
  QString _query;
  bool _loading = false;
  bool _busy = false;
  bool _loaded = false;
  bool _canComment = false;
  std::optional<QString> _error;
  std::function<void()> _retry;
  std::optional<QString> _lastText;
  std::optional<qint64> _lastParent;
  QString _nonce;
};
