/*
 * Holds what a post's card paints: values read from the shared record, then replaced by the
 * server's answers. Likes and reposts call the feed operations directly, while delete, hide, pin,
 * comments, edit and save go through managePost, which runs one at a time and reports failures
 * itself, so its callers handle success only. View reporting is a separate path: visibilityChanged
 * arms a timer, and reportView checks the conditions again before it sends. The tile can be
 * destroyed during a wait, so the operations watch it through a QPointer and test that before they
 * touch members again.
 */
#include "services/feed/mavu_post_tile_state.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/translation/mavu_translation.h"

using namespace mavu::feed;

// The post must not be null: readCounts dereferences it before the constructor ends.
MavuPostTileState::MavuPostTileState(MavuPostServices services, MavuFeedPostRef post, Inputs inputs,
                                     QObject* parent)
    : QObject(parent),
      _services(std::move(services)),
      _post(std::move(post)),
      _inputs(std::move(inputs)) {
  if (!_services.translation) throw std::invalid_argument("A post tile needs a translation");
  // Single shot, so one arming leads to at most one reportView call.
  _viewTimer.setSingleShot(true);
  _viewTimer.setInterval(kViewDelay);
  connect(&_viewTimer, &QTimer::timeout, this, &MavuPostTileState::reportView);
  readCounts();
}

std::unique_ptr<PostCommentsSheetState> MavuPostTileState::makeCommentsState(
    PostCommentsSheetState::Inputs inputs) const {
  return std::make_unique<PostCommentsSheetState>(_services, std::move(inputs));
}

// Overwrites the local values with the record's, which is why operations that change a flag also
// write it to the record. Only _views is optional, so an unknown count can stay distinct from
// zero.
void MavuPostTileState::readCounts() {
  const QJsonObject& record = _post->record();
  const auto value = [&record](const char* key) { return record.value(QLatin1String(key)); };
  _liked = value("liked").toBool();
  _likes = number(value("reactions_count"));
  _comments = number(value("comments_count"));
  _reposted = value("reposted").toBool();
  _reposts = number(value("shares_count"));
  _views = mavuJsonWhole(value("views_count"));
  // Either source is enough: a post the owner marks as saved shows as saved even when its record
  // says otherwise.
  _saved = value("saved").toBool() || _inputs.saved;
  _pinned = value("pinned").toBool();
}

void MavuPostTileState::setPost(MavuFeedPostRef post) {
  if (!post || post == _post) return;
  // Compared before _post is replaced. A fresh object for the same id keeps the view and removal
  // state, so a refresh neither reports the view twice nor brings back a removed card.
  if (post->id() != _post->id()) {
    _viewTimer.stop();
    _viewArmed = false;
    _viewReported = false;
    _removed = false;
  }
  _post = std::move(post);
  readCounts();
  Q_EMIT changed();
}

void MavuPostTileState::setSavedFlag(bool saved) {
  // Compared with the owner's last flag, not with _saved, so repeating that flag leaves a change
  // made by toggleSavedPost in place.
  if (saved == _inputs.saved) return;
  _inputs.saved = saved;
  _saved = saved;
  Q_EMIT changed();
}

// Only tiles marked as activity depend on the record's flag; other tiles are interactive whatever
// it says.
bool MavuPostTileState::interactive() const {
  return !_inputs.activity || _post->flag("feed_interactive");
}

// Without a profile user id an interactive post can be reposted; with one, the record must allow
// it as well.
bool MavuPostTileState::canRepost() const {
  if (!interactive()) return false;
  return !_inputs.profileUserId || _post->flag("can_repost");
}

bool MavuPostTileState::idIsDigits() const { return allDigits(_post->id()); }

// Asks for the opposite of the current state, but takes both the flag and the count from the
// answer, so likes by others made meanwhile are included.
QCoro::Task<void> MavuPostTileState::toggleLike() {
  const QString id = _post->id();
  if (_liking || id.isEmpty()) co_return;
  _liking = true;
  Q_EMIT changed();
  QPointer<MavuPostTileState> self(this);
  // The copy lives in the coroutine's frame, so the call does not depend on the tile's own member
  // while it waits.
  MavuFeedOperations feed = _services.feed;
  QString failure;
  std::optional<QJsonObject> answer;
  try {
    auto pending = feed.reactToFeedPost(id, !_liked, _inputs.profileUserId);
    answer = co_await std::move(pending);
  } catch (const MavuApiException& error) {
    failure = error.statusCode() == 403
                  ? QStringLiteral("Публикация сейчас недоступна для реакции.")
                  : QStringLiteral("Не удалось изменить реакцию. Попробуйте ещё раз.");
  } catch (...) {
    failure = QStringLiteral("Не удалось изменить реакцию. Попробуйте ещё раз.");
  }
  if (!self) co_return;
  // A tile that is not shown keeps its old values, yet _liking is still cleared below; left set,
  // it would block further likes.
  if (answer && _shown) {
    _liked = answer->value(QLatin1String("liked")).toBool();
    _likes = number(answer->value(QLatin1String("reactions_count")));
  }
  if (!failure.isEmpty()) Q_EMIT message(failure);
  _liking = false;
  Q_EMIT changed();
}

// Works one way only: a post already reposted gives a message and sends no request.
QCoro::Task<void> MavuPostTileState::repost() {
  if (!canRepost() || _reposting) co_return;
  if (_reposted) {
    Q_EMIT message(QStringLiteral("Эта публикация уже есть в вашей ленте"));
    co_return;
  }
  if (!idIsDigits()) co_return;
  _reposting = true;
  Q_EMIT changed();
  QPointer<MavuPostTileState> self(this);
  MavuFeedOperations feed = _services.feed;
  std::optional<QJsonObject> answer;
  // Keeps the exception beyond its handler, so the tile's existence is checked first and the text
  // is built afterwards.
  std::exception_ptr failure;
  try {
    auto pending = feed.repostFeedPost(_post->id(), _inputs.profileUserId);
    answer = co_await std::move(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (answer) {
    _reposted = answer->value(QLatin1String("reposted")).toBool();
    _reposts = number(answer->value(QLatin1String("shares_count")));
    Q_EMIT message(QStringLiteral("Репост опубликован в вашей ленте"));
  } else {
    Q_EMIT message(QStringLiteral("Не удалось сделать репост: ") + failureText(failure));
  }
  _reposting = false;
  Q_EMIT changed();
}

// An empty result means refused or failed. Callers need not tell these apart, because a failure
// has already been announced here. The text is passed on for "edit" alone.
QCoro::Task<std::optional<MavuPostManagement>> MavuPostTileState::managePost(
    QString action, std::optional<QString> message) {
  // A second operation while one runs is dropped without a word.
  if (_managing || !idIsDigits()) co_return std::nullopt;
  _managing = true;
  Q_EMIT changed();
  QPointer<MavuPostTileState> self(this);
  MavuFeedOperations feed = _services.feed;
  std::optional<MavuPostManagement> answer;
  std::exception_ptr failure;
  try {
    auto pending = feed.managePost(_post->id(), action,
                                   action == QLatin1String("edit") ? message : std::nullopt,
                                   _inputs.profileUserId);
    answer = co_await std::move(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    // The parameter named message hides the signal, so the signal has to be reached through this.
    if (!answer)
      Q_EMIT this->message(QStringLiteral("Не удалось выполнить действие: ") +
                           failureText(failure));
    // Cleared before the caller resumes, so its own changed signal already finds the tile free for
    // another operation.
    _managing = false;
    Q_EMIT changed();
  }
  co_return answer;
}

QCoro::Task<void> MavuPostTileState::deletePost() {
  QPointer<MavuPostTileState> self(this);
  auto managing = managePost(QStringLiteral("delete"));
  const auto answer = co_await std::move(managing);
  // An answer alone is not enough here: the card goes only when the server confirms the deletion.
  // hideFromFeed accepts any answer.
  if (!self || !answer || !answer->deleted) co_return;
  _removed = true;
  Q_EMIT changed();
  Q_EMIT message(QStringLiteral("Публикация удалена"));
  // The owner hears of it last, once the card is marked removed and its signals are out.
  if (_inputs.removal) _inputs.removal(_post->id());
}

QCoro::Task<void> MavuPostTileState::hideFromFeed() {
  QPointer<MavuPostTileState> self(this);
  auto managing = managePost(QStringLiteral("hide"));
  const auto answer = co_await std::move(managing);
  if (!self || !answer) co_return;
  _removed = true;
  Q_EMIT changed();
  Q_EMIT message(QStringLiteral("Публикация скрыта из ленты"));
  if (_inputs.removal) _inputs.removal(_post->id());
}

// The action is chosen from the current state, but the new state comes from the answer. It is
// stored in the record too, so a later readCounts agrees with it.
QCoro::Task<void> MavuPostTileState::togglePinned() {
  QPointer<MavuPostTileState> self(this);
  auto managing = managePost(_pinned ? QStringLiteral("unpin") : QStringLiteral("pin"));
  const auto answer = co_await std::move(managing);
  if (!self || !answer) co_return;
  _pinned = answer->pinned;
  _post->setFlag("pinned", _pinned);
  Q_EMIT changed();
  Q_EMIT message(_pinned ? QStringLiteral("Публикация закреплена в профиле")
                         : QStringLiteral("Публикация откреплена"));
}

// The record's flag is the only place this state is kept; commentsDisabled() reads it from there.
QCoro::Task<void> MavuPostTileState::toggleComments() {
  QPointer<MavuPostTileState> self(this);
  auto managing = managePost(commentsDisabled() ? QStringLiteral("comments_on")
                                                : QStringLiteral("comments_off"));
  const auto answer = co_await std::move(managing);
  if (!self || !answer) co_return;
  const bool disabled = answer->commentsDisabled;
  _post->setFlag("comments_disabled", disabled);
  Q_EMIT changed();
  Q_EMIT message(disabled ? QStringLiteral("Комментарии отключены")
                          : QStringLiteral("Комментарии включены"));
}

QCoro::Task<void> MavuPostTileState::editPost(QString text) {
  text = text.trimmed();
  if (text.isEmpty()) co_return;
  QPointer<MavuPostTileState> self(this);
  auto managing = managePost(QStringLiteral("edit"), text);
  const auto answer = co_await std::move(managing);
  if (!self || !answer) co_return;
  // The server's version of the text wins; the trimmed text that was sent stands in when the
  // answer carries none.
  _post->setText(answer->text.value_or(text));
  Q_EMIT changed();
  Q_EMIT message(QStringLiteral("Публикация обновлена"));
}

QCoro::Task<void> MavuPostTileState::toggleSavedPost() {
  QPointer<MavuPostTileState> self(this);
  auto managing = managePost(_saved ? QStringLiteral("unsave") : QStringLiteral("save"));
  const auto answer = co_await std::move(managing);
  if (!self || !answer) co_return;
  _saved = answer->saved;
  _post->setFlag("saved", _saved);
  Q_EMIT changed();
  // With a bookmark callback the owner is told and no message appears; the message is for tiles
  // without one.
  if (_inputs.bookmark) {
    _inputs.bookmark(_saved);
  } else {
    Q_EMIT message(_saved ? QStringLiteral("Публикация сохранена")
                          : QStringLiteral("Убрано из сохранённого"));
  }
}

// Changes nothing in the tile: it passes the wanted flag to the owner, whose reply can come back
// through setSavedFlag.
void MavuPostTileState::toggleBookmark() {
  if (_inputs.bookmark) _inputs.bookmark(!_inputs.saved);
}

void MavuPostTileState::setCommentCount(std::optional<qint64> count) {
  // Also while the card is away: the state outlives it and paints it again.
  _comments = count ? *count : _comments + 1;
  Q_EMIT changed();
}

void MavuPostTileState::share() {
  // Only an id made of digits is turned into a link; for others the call does nothing.
  if (!idIsDigits()) return;
  QGuiApplication::clipboard()->setText(_services.feed.postUrl(_post->id()).toString());
  Q_EMIT message(QStringLiteral("Ссылка на публикацию скопирована"));
}

void MavuPostTileState::openWebPost() {
  if (!idIsDigits()) return;
  // The desktop has no in-app browser view: the outside browser is the one way.
  if (!QDesktopServices::openUrl(_services.feed.postUrl(_post->id())))
    Q_EMIT message(QStringLiteral("Не удалось открыть публикацию на сайте"));
}

// Enough is visible when half the width shows and half the height or 180, whichever is smaller: a
// card 1000 high needs 180, one 200 high needs 100. A card without height never qualifies.
void MavuPostTileState::visibilityChanged(qreal visibleWidth, qreal visibleHeight, qreal width,
                                          qreal height) {
  if (!_shown || _viewReported || !_inputs.view) return;
  if (height > 0 && visibleHeight >= std::min(height / 2, qreal(180)) &&
      visibleWidth >= width / 2) {
    // Further calls while armed leave the timer running, so scrolling a card that stays visible
    // does not postpone its report. Dropping below the limit stops the timer, and the wait then
    // starts from zero.
    if (!_viewArmed) {
      _viewArmed = true;
      _viewTimer.start();
    }
    return;
  }
  _viewArmed = false;
  _viewTimer.stop();
}

namespace {

// Takes its arguments by value, so the callback and the id live in the coroutine's frame even if
// the tile goes first. An empty answer leaves the shown count as it was.
QCoro::Task<void> deliverView(QPointer<MavuPostTileState> tile,
                              MavuPostTileState::ViewCallback view, QString id,
                              std::function<void(qint64)> apply) {
  auto pending = view(id);
  const std::optional<qint64> views = co_await std::move(pending);
  if (tile && views) apply(*views);
}

}  // namespace

void MavuPostTileState::reportView() {
  // Pending visibility changes come first: they may disarm the report.
  if (_flush) _flush();
  // The flag must still be set during the flush: a flush that finds the card visible then does not
  // start the timer again, and one that finds it hidden clears the flag and ends the report here.
  if (!_viewArmed) return;
  _viewArmed = false;
  if (!_shown || !_inputs.view || _removed) return;
  // A refusal leaves the view unreported and disarmed, so a later visibility change can start a
  // new wait.
  if (_viewGate && !_viewGate()) return;
  const QString id = _post->id();
  // Set before the delivery, so a failed or unanswered report is not repeated until the tile gets
  // a post with another id.
  _viewReported = true;
  Q_EMIT changed();
  QPointer<MavuPostTileState> self(this);
  auto apply = [self, id](qint64 views) {
    // Only for the post the report was made for.
    if (!self || !self->_shown || self->_post->id() != id) return;
    self->_views = views;
    Q_EMIT self->changed();
  };
  mavuLaunch(this, deliverView(self, _inputs.view, id, std::move(apply)), "feed view report");
}
