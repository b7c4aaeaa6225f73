// One post tile without widgets: counters read from the shared record, the
// like, repost and manage operations (nothing changes before the answer),
// copy link and open on the site, and the view report once the card has been
// visible enough for long enough. The owner keeps one state per post key, so
// it outlives the widget that paints it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_post_services.h"
#include "services/feed/post_comments_sheet_state.h"

class MavuTranslation;

class MavuPostTileState : public QObject {
  Q_OBJECT

 public:
  using BookmarkCallback = std::function<void(bool)>;
  using RemovalCallback = std::function<void(const QString&)>;
  using ViewCallback = std::function<QCoro::Task<std::optional<qint64>>(QString)>;

  struct Inputs {
    bool saved = false;
    bool activity = false;
    bool openComments = false;
    std::optional<QString> profileUserId;
    BookmarkCallback bookmark;
    RemovalCallback removal;
    ViewCallback view;
  };

  // std::invalid_argument without a translation.
  MavuPostTileState(MavuPostServices services, MavuFeedPostRef post, Inputs inputs,
                    QObject* parent = nullptr);

  // A new record from the owner: another id re-arms the view report, another
  // object re-reads the counters; the same object changes nothing.
  void setPost(MavuFeedPostRef post);
  void setSavedFlag(bool saved);
  // The tile's widget is gone or back; answers then only reach the record.
  void setShown(bool shown) { _shown = shown; }
  // True once: the first card that shows the post plays its entry; a card
  // made again for it later (scrolled back into view) does not.
  bool takeEntry() { return !std::exchange(_entered, true); }

  const MavuFeedPostRef& post() const { return _post; }
  // The state of the post's comments sheet, over the tile's services.
  std::unique_ptr<PostCommentsSheetState> makeCommentsState(
      PostCommentsSheetState::Inputs inputs) const;
  const Inputs& inputs() const { return _inputs; }
  // What translates the post's text (the page's when it shares one).
  const std::shared_ptr<MavuTranslation>& translation() const { return _services.translation; }
  bool liked() const { return _liked; }
  qint64 likes() const { return _likes; }
  qint64 comments() const { return _comments; }
  bool reposted() const { return _reposted; }
  qint64 reposts() const { return _reposts; }
  const std::optional<qint64>& views() const { return _views; }
  bool saved() const { return _saved; }
  bool pinned() const { return _pinned; }
  bool isLiking() const { return _liking; }
  bool isReposting() const { return _reposting; }
  bool isManaging() const { return _managing; }
  bool isRemoved() const { return _removed; }
  bool viewReported() const { return _viewReported; }
  bool viewTimerRunning() const { return _viewArmed; }
  bool interactive() const;
  bool canRepost() const;
  bool canManage() const { return interactive() && _post->flag("can_manage"); }
  // A repost is never edited here: its text is the original author's.
  bool canEdit() const { return interactive() && _post->flag("can_edit") && !_post->isRepost(); }
  bool commentsDisabled() const { return _post->flag("comments_disabled"); }
  bool canComment() const { return interactive() && !commentsDisabled(); }

  QCoro::Task<void> toggleLike();
  QCoro::Task<void> repost();
  QCoro::Task<std::optional<MavuPostManagement>> managePost(QString action,
                                                            std::optional<QString> message = {});
  // Delete after the user confirmed.
  QCoro::Task<void> deletePost();
  QCoro::Task<void> hideFromFeed();
  QCoro::Task<void> togglePinned();
  QCoro::Task<void> toggleComments();
  // The edit dialog's text; nothing is sent for an empty one.
  QCoro::Task<void> editPost(QString text);
  QCoro::Task<void> toggleSavedPost();
  // The local bookmark button.
  void toggleBookmark();
  // The comment count after the comments sheet changed it.
  void setCommentCount(std::optional<qint64> count);
  void share();
  void openWebPost();

  // The visibility of the card: what is visible of it and its full size.
  void visibilityChanged(qreal visibleWidth, qreal visibleHeight, qreal width, qreal height);
  // Whether a report may go out now: the page on top, the window shown and
  // not minimised, the tile in a live part of the interface.
  void setViewGate(std::function<bool()> gate) { _viewGate = std::move(gate); }
  // Delivers pending visibility changes before the report decides.
  void setVisibilityFlush(std::function<void()> flush) { _flush = std::move(flush); }
  void setViewDelay(std::chrono::milliseconds delay) { _viewTimer.setInterval(delay); }
  static constexpr std::chrono::milliseconds kViewDelay{750};

 Q_SIGNALS:
  void changed();
  void message(const QString& text);

 private:
  void readCounts();
  void reportView();
  bool idIsDigits() const;

  MavuPostServices _services;
  MavuFeedPostRef _post;
  Inputs _inputs;
  bool _shown = true;
  bool _entered = false;
  bool _liked = false;
  qint64 _likes = 0;
  qint64 _comments = 0;
  bool _reposted = false;
  qint64 _reposts = 0;
  std::optional<qint64> _views;
  bool _saved = false;
  bool _pinned = false;
  bool _liking = false;
  bool _reposting = false;
  bool _managing = false;
  bool _removed = false;
  bool _viewReported = false;
  bool _viewArmed = false;
  QTimer _viewTimer;
  std::function<bool()> _viewGate;
  std::function<void()> _flush;
};
