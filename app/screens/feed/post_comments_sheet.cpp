/*
 * Shows the comments of one post and turns input into calls on PostCommentsSheetState. Data runs
 * in a circle: a button, key or typed text calls the state, the state emits changed, and rebuild()
 * copies what the state holds into the widgets. Scrolling takes a second path, in which syncView()
 * tells the thread column which band of it is visible. _rebuilding and _chainStale are shared by
 * rebuild(), syncSearch() and the rowsChanged handler, so that a rebuild walks the Tab chain once
 * at its end, and only if needed. The state may outlive the sheet, which shapes the destructor and
 * the callbacks handed to the state.
 */
#include "screens/feed/post_comments_sheet.h"

#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_comment_widgets.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_comment_rules.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_post_tile_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"

using namespace mavu::feed;

namespace {

// Plain text format keeps markup characters in a text, such as an error message, from being read
// as rich text. Without a text the label starts empty.
QLabel* lineLabel(QWidget* parent, const char* name, const char* text = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setObjectName(QString::fromLatin1(name));
  if (text) label->setText(mavuFeedText(text));
  return label;
}

}  // namespace

// The order matters: the first rebuild() uses the column, the composer and the closed line, so
// they are built before it. The load is launched last, when the signals are connected and the
// widgets can already take a change.
PostCommentsSheet::PostCommentsSheet(std::unique_ptr<PostCommentsSheetState> state, QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
  setObjectName(QStringLiteral("postCommentsSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 4, 8, 4);
  header->setSpacing(2);
  _title = lineLabel(this, "commentsTitle", "Комментарии");
  header->addWidget(_title, 1);
  _searchToggle =
      new MavuIconButton(QStringLiteral("search"), mavuFeedText("Найти комментарии"), this);
  _searchToggle->setObjectName(QStringLiteral("commentsSearchToggle"));
  connect(_searchToggle, &MavuIconButton::clicked, this, [this] { _state->toggleSearch(); });
  header->addWidget(_searchToggle);
  _refresh =
      new MavuIconButton(QStringLiteral("refresh"), mavuFeedText("Обновить комментарии"), this);
  _refresh->setObjectName(QStringLiteral("commentsRefresh"));
  connect(_refresh, &MavuIconButton::clicked, this, [this] {
    // No thread id is passed, so this concerns the comment list itself; the "more replies" button
    // passes the id of its thread instead. F5 makes the same call.
    mavuLaunch(_state.get(), _state->load(std::nullopt, true), "Comments refresh");
  });
  header->addWidget(_refresh);
  _close = new MavuIconButton(QStringLiteral("close"), mavuFeedText("Закрыть комментарии"), this);
  _close->setObjectName(QStringLiteral("commentsClose"));
  connect(_close, &MavuIconButton::clicked, this, &PostCommentsSheet::closeRequested);
  header->addWidget(_close);
  column->addLayout(header);
  _divider = new QWidget(this);
  _divider->setFixedHeight(1);
  column->addWidget(_divider);

  // An empty layout that holds the place between header and list; syncSearch() puts the search
  // field here when search opens.
  _searchSlot = new QVBoxLayout;
  column->addLayout(_searchSlot);

  _list = new QScrollArea(this);
  _list->setFocusPolicy(Qt::NoFocus);
  _list->setObjectName(QStringLiteral("commentsList"));
  // The page follows the viewport's width, so with the horizontal bar off its text has to wrap
  // instead of scrolling sideways.
  _list->setWidgetResizable(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("commentsPage"));
  auto* items = new QVBoxLayout(page);
  items->setContentsMargins(12, 8, 12, 8);
  items->setSpacing(6);
  _column = new MavuCommentThreads(page);
  connect(_column, &MavuCommentThreads::retryRequested, this,
          [this] { mavuLaunch(_state.get(), _state->retry(), "Comments retry"); });
  connect(_column, &MavuCommentThreads::moreRequested, this,
          [this] { mavuLaunch(_state.get(), _state->load(), "Comments page"); });
  connect(_column, &MavuCommentThreads::rowsChanged, this, [this] {
    // Rows made or dropped by a scroll take their turn in the Tab chain at
    // once; during a rebuild, at its end.
    _chainStale = true;
    if (_rebuilding) return;
    _chainStale = false;
    mavuTabInReadingOrder(this);
  });
  items->addWidget(_column);
  // Takes up the spare height when there are few comments, so that they stay at the top.
  items->addStretch(1);
  _list->setWidget(page);
  column->addWidget(_list, 1);
  QScrollBar* bar = _list->verticalScrollBar();
  // The visible band changes with the scroll value, but also when the content grows or the
  // viewport shrinks while the value stays the same, hence both signals.
  connect(bar, &QScrollBar::valueChanged, this, &PostCommentsSheet::syncView);
  connect(bar, &QScrollBar::rangeChanged, this, &PostCommentsSheet::syncView);
  // Two more causes the scroll bar need not report: the viewport gets another height, or the rows
  // are shifted within the page, for example when a line above them appears. eventFilter() catches
  // both.
  _list->viewport()->installEventFilter(this);
  _column->rows()->installEventFilter(this);

  _composer = new MavuCommentComposer(this);
  // The state gets the text before rebuild() reads from it. rebuild() does not set the composer's
  // text, so typing is not written back over itself.
  connect(_composer, &MavuCommentComposer::textChanged, this, [this](const QString& text) {
    _state->setInput(text);
    rebuild();
  });
  connect(_composer, &MavuCommentComposer::sendRequested, this,
          [this] { mavuLaunch(_state.get(), _state->send(), "Comment send"); });
  connect(_composer, &MavuCommentComposer::cancelReplyRequested, this,
          [this] { _state->cancelReply(); });
  column->addWidget(_composer);
  _closedLine = lineLabel(this, "commentsClosed", "Комментирование недоступно");
  _closedLine->setAlignment(Qt::AlignCenter);
  _closedLine->setContentsMargins(12, 12, 12, 16);
  column->addWidget(_closedLine);

  // The state can outlive the sheet and keeps this callback, so it holds a QPointer, which turns
  // null when the sheet is destroyed, instead of a raw pointer.
  QPointer<QWidget> anchor(this);
  _state->setConfirmDelete(
      [anchor](bool withReplies) { return mavuConfirmCommentDeletion(anchor, withReplies); });
  connect(_state.get(), &PostCommentsSheetState::changed, this, &PostCommentsSheet::rebuild);
  connect(_state.get(), &PostCommentsSheetState::focusInput, this,
          [this] { _composer->input()->setFocus(Qt::OtherFocusReason); });
  connect(_state.get(), &PostCommentsSheetState::inputCleared, this,
          [this] { _composer->setText(QString()); });
  connect(_state.get(), &PostCommentsSheetState::scrollToTop, this, [this] {
    QScrollBar* bar = _list->verticalScrollBar();
    // With no start value set, the animation begins at the bar's current position. Each step emits
    // valueChanged, so syncView() runs along the way. Under reduced motion the duration is 0 and
    // the bar jumps to the top. The animation deletes itself when it stops.
    auto* motion = new QPropertyAnimation(bar, "value", bar);
    motion->setDuration(mavuReducedMotion() ? 0 : 200);
    motion->setEasingCurve(QEasingCurve::OutCubic);
    motion->setEndValue(0);
    motion->start(QAbstractAnimation::DeleteWhenStopped);
  });
  mavuOnThemeChange(this, [this] {
    restyle();
    rebuild();
  });
  restyle();
  rebuild();
  mavuLaunch(_state.get(), _state->load(), "Comments first page");
}

// release() empties the unique_ptr, so destroying the members does not delete the state at once;
// deleteLater() leaves that to the event loop. The child widgets are destroyed after this body,
// when _state is already null, so nothing they trigger then may go through it.
PostCommentsSheet::~PostCommentsSheet() {
  // Answers still on their way change nothing any more; the count they carry
  // still reaches the tile.
  _state->close();
  // The state goes on living until its running tasks end.
  _state.release()->deleteLater();
}

QList<MavuCommentCard*> PostCommentsSheet::cards() const { return _column->cards(); }

// Builds what a card needs from one comment. The callbacks capture the ids by value, because they
// are called long after the comment passed in is gone. parentId is empty for a top-level comment
// and names the thread for a reply, and deleteComment() receives it unchanged.
MavuCommentCard::Inputs PostCommentsSheet::inputsFor(MavuFeedComment comment, bool isReply,
                                                     const std::optional<QString>& parentId) {
  // The id and the delete right are read before the comment is moved into the inputs below;
  // afterwards its contents can no longer be relied on.
  const QString id = comment.id;
  const bool enabled = _state->actionsEnabled();
  const bool deletable = comment.canDelete;
  MavuCommentCard::Inputs inputs;
  inputs.comment = std::move(comment);
  inputs.client = _state->translationSource();
  inputs.translate = _state->translator();
  inputs.isReply = isReply;
  // Only a top-level card gets a reply callback, and only while commenting is open and actions are
  // enabled. Otherwise onReply stays unset, just as onDelete does for a comment that cannot be
  // deleted.
  if (!isReply && _state->canComment() && enabled)
    inputs.onReply = [this, id] { _state->reply(id); };
  if (enabled && deletable) {
    inputs.onDelete = [this, id, parentId] {
      mavuLaunch(_state.get(), _state->deleteComment(id, parentId), "Comment delete");
    };
  }
  return inputs;
}

// Copies the whole state into the widgets, so it can run after any change without knowing what
// changed. _rebuilding must be reset on every way out: while it is set, the rowsChanged handler
// only marks the Tab chain as stale.
void PostCommentsSheet::rebuild() {
  const PostCommentsSheetState& s = *_state;
  _rebuilding = true;
  const bool enabled = s.actionsEnabled();
  _searchToggle->setIconName(s.searchOpen() ? QStringLiteral("search_off")
                                            : QStringLiteral("search"));
  _searchToggle->setToolTip(
      mavuFeedText(s.searchOpen() ? "Закрыть поиск комментариев" : "Найти комментарии"));
  _refresh->setEnabled(enabled);
  // Runs inside the rebuild because a new search field marks the Tab chain as stale, and the end
  // of this method acts on that mark.
  syncSearch();

  _column->errorLine()->setText(s.error().value_or(QString()));
  _column->errorLine()->setVisible(s.error().has_value());
  _column->retryButton()->setVisible(s.canRetry());
  _column->retryButton()->setEnabled(!s.isLoading() && !s.isSending());
  _column->emptyLine()->setVisible(s.showsEmpty());
  _column->noMatchesLine()->setVisible(s.showsNoMatches());

  // Rows are listed from top to bottom between beginRows() and endRows(). A thread with a toggle,
  // two replies and more to load gives: card, toggle, reply, reply, "more replies" button.
  _column->beginRows();
  for (const PostCommentsSheetState::Thread& thread : s.threads()) {
    _column->addCard(thread.id, inputsFor(thread.comment.card, false, std::nullopt));
    // Copied for the lambdas below, which outlive this pass of the loop.
    const QString id = thread.id;
    if (thread.showToggle) {
      // An open thread offers to collapse; a closed one shows its count, so a toggleCount of 3
      // reads "Ответы · 3".
      _column->addToggle(id,
                         thread.open
                             ? mavuFeedText("Свернуть ответы")
                             : mavuFeedText("Ответы · ") + QString::number(thread.toggleCount),
                         true, [this, id] { _state->toggleThread(id); });
    }
    for (const MavuPostComment& reply : thread.replies)
      _column->addCard(reply.id(), inputsFor(reply.card, true, id));
    if (thread.moreReplies) {
      _column->addMoreReplies(id, enabled, [this, id] {
        mavuLaunch(_state.get(), _state->load(id), "Comment replies");
      });
    }
  }
  // A search only hides: the cards of loaded comments stay (with their
  // translations); those of comments gone from the list go.
  QSet<QString> loaded;
  // Collected from comments(), not from the threads() shown above, so a comment that is loaded but
  // filtered out still counts. Ids of comments and replies share one set.
  for (const MavuPostCommentThread& thread : s.comments()) {
    loaded.insert(thread.id());
    for (const MavuPostComment& reply : thread.replies) loaded.insert(reply.id());
  }
  _column->endRows(loaded);

  // While a page loads, the progress bar takes the place of the "more" button. During a send or a
  // deletion the button stays visible but disabled, so the list does not jump.
  _column->progress()->setVisible(s.isLoading() || s.isDeleting());
  _column->moreButton()->setVisible(!s.isLoading() && s.hasMore());
  _column->moreButton()->setEnabled(!s.isSending() && !s.isDeleting());

  _composer->setVisible(s.canComment());
  _closedLine->setVisible(!s.canComment());
  _composer->setSending(s.isSending());
  _composer->setSendEnabled(!s.isLoading() && !s.isDeleting());
  _composer->setReplyToName(s.replyTo() ? std::optional<QString>(s.replyTo()->card.authorName)
                                        : std::nullopt);
  _rebuilding = false;
  // The chain is walked again only when rows came, went or moved: hidden
  // ones drop out of it by themselves.
  if (std::exchange(_chainStale, false)) mavuTabInReadingOrder(this);
}

// The threads learn which part of them is in view.
void PostCommentsSheet::syncView() {
  QWidget* rows = _column->rows();
  // The viewport's top left corner in the rows' coordinates; mapFrom() needs the viewport to be an
  // ancestor of the rows. If the rows start 40 px down the page, a scroll of 500 gives 460, and a
  // viewport 600 px high makes the band 460 to 1060. Unscrolled, the top is -40.
  const int top = rows->mapFrom(_list->viewport(), QPoint(0, 0)).y();
  _column->setView(top, top + _list->viewport()->height());
}

// Only listens: the base class returns false, so the watched widget still gets its event. Qt has
// already stored the new geometry when it sends Resize or Move, so syncView() reads current
// values.
bool PostCommentsSheet::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == _list->viewport() && event->type() == QEvent::Resize) ||
      (watched == _column->rows() && event->type() == QEvent::Move)) {
    syncView();
  }
  return QWidget::eventFilter(watched, event);
}

// Makes the search field exist exactly while the state says search is open. If both agree it
// returns at once, so the many rebuilds during a search keep the same field with its text and
// focus.
void PostCommentsSheet::syncSearch() {
  if (_state->searchOpen() == (_search != nullptr)) return;
  if (_search) {
    // The field lives until control returns to the event loop, in case this call came from one of
    // its own signals. The pointer is cleared now, so the next rebuild already counts the field as
    // gone.
    _search->deleteLater();
    _search = nullptr;
    return;
  }
  _search = new MavuCommentSearch(this);
  // The field is not a row of the column, so no rowsChanged reports it; the mark is set by hand to
  // bring it into the Tab chain.
  _chainStale = true;
  connect(_search, &MavuCommentSearch::queryChanged, this,
          [this](const QString& query) { _state->setQuery(query); });
  _searchSlot->addWidget(_search);
}

// The colours are written into the style sheets as fixed names, so this has to run again after
// each theme change.
void PostCommentsSheet::restyle() {
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;")
                            .arg(MavuColors::text().name()));
  _divider->setStyleSheet(QStringLiteral("background: %1;").arg(MavuColors::outline().name()));
  const QString muted = QStringLiteral("color: %1;").arg(MavuColors::muted().name());
  _closedLine->setStyleSheet(muted);
  // The sheet's panel shows through the list.
  _list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // QScrollArea::setWidget() turns background filling on for the page, so it is switched off after
  // that call, for the viewport as well.
  _list->viewport()->setAutoFillBackground(false);
  _list->widget()->setAutoFillBackground(false);
}

// Keys handled here return without the base call and so do not travel on to the parent. F5 is
// consumed even while actions are disabled, so that it cannot set off something else further up.
void PostCommentsSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    if (_state->actionsEnabled())
      mavuLaunch(_state.get(), _state->load(std::nullopt, true), "Comments refresh");
    return;
  }
  if (event->matches(QKeySequence::Find)) {
    _state->toggleSearch();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The tile must have a post, since its id is read first. The sheet deletes itself after closing,
// so a caller that keeps the returned pointer should hold it in a QPointer.
MavuBottomSheet* mavuOpenPostComments(MavuPostTileState& tile, QWidget* anchor) {
  const QString postId = tile.post()->id();
  if (!allDigits(postId)) return nullptr;
  PostCommentsSheetState::Inputs inputs;
  inputs.postId = postId;
  inputs.canComment = tile.canComment();
  inputs.activity = tile.inputs().activity;
  inputs.profileUserId = tile.inputs().profileUserId;
  // A count can arrive after the tile's state is gone, because the comments state may outlive the
  // sheet; the QPointer then reads null and the count is dropped.
  QPointer<MavuPostTileState> owner(&tile);
  inputs.onCommentsCount = [owner](std::optional<qint64> count) {
    if (owner) owner->setCommentCount(count);
  };
  auto* content = new PostCommentsSheet(tile.makeCommentsState(std::move(inputs)));
  auto* sheet = new MavuBottomSheet(content, anchor);
  sheet->setObjectName(QStringLiteral("postComments"));
  sheet->setHeightFraction(0.8);
  QObject::connect(content, &PostCommentsSheet::closeRequested, sheet, &MavuBottomSheet::close);
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  return sheet;
}
