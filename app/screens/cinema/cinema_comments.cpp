/*
 * Draws a film's discussion from MavuCinemaCommentState and turns clicks into calls on it. A
 * button, the composer or a card asks the state to load, send, reply or delete; the state answers
 * with `changed`, and rebuild() reads it afresh and resets the controls and rows. The query, the
 * reply target and the open threads live in the state, not here. The constructor builds and
 * connects everything before it starts the first load, because rebuild() touches nearly every
 * widget.
 */
#include "screens/cinema/cinema_comments.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_comment_widgets.h"
#include "services/cinema/mavu_cinema_comment_state.h"
#include "services/translation/mavu_translation.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

// Plain-text format keeps Qt from guessing that a string is rich text. `text` is read as UTF-8 for
// the Russian literals, while `name` has to stay within Latin-1.
QLabel* lineLabel(QWidget* parent, const char* name, const char* text = "") {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// What a card shows of a film's comment; an unnamed author reads as the feed's.
MavuFeedComment cardOf(const MavuCinemaComment& comment) {
  // The comment's id and reply count are not copied: rebuild() hands the id to inputsFor() beside
  // the card and reads the count from the comment itself.
  MavuFeedComment card;
  card.authorName =
      comment.authorName.isEmpty() ? QString::fromUtf8("Пользователь") : comment.authorName;
  card.authorPicture = comment.authorPicture;
  card.badges = comment.badges;
  card.text = comment.text;
  card.time = comment.time;
  card.canDelete = comment.canDelete;
  return card;
}

}  // namespace

CinemaComments::CinemaComments(std::unique_ptr<MavuCinemaCommentState> state,
                               std::shared_ptr<MavuTranslation> translation, QWidget* parent)
    : QWidget(parent), _state(std::move(state)), _translation(std::move(translation)) {
  setObjectName(QStringLiteral("cinemaComments"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  _title = lineLabel(this, "cinemaCommentsTitle", "Обсуждение");
  header->addWidget(_title, 1);
  _searchToggle =
      new MavuIconButton(QStringLiteral("search"), QString::fromUtf8("Найти комментарии"), this);
  _searchToggle->setObjectName(QStringLiteral("cinemaCommentsSearch"));
  connect(_searchToggle, &MavuIconButton::clicked, this, &CinemaComments::toggleSearch);
  header->addWidget(_searchToggle);
  _refresh = new MavuIconButton(QStringLiteral("refresh_rounded"),
                                QString::fromUtf8("Обновить комментарии"), this);
  _refresh->setObjectName(QStringLiteral("cinemaCommentsRefresh"));
  connect(_refresh, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->load(), "Cinema comments"); });
  header->addWidget(_refresh);
  column->addLayout(header);
  // An empty slot between the header and the composer; toggleSearch() puts the search field here,
  // so it opens in place without the column being laid out again by hand.
  _searchSlot = new QVBoxLayout;
  column->addLayout(_searchSlot);

  _composer = new MavuCommentComposer(this);
  _composer->setObjectName(QStringLiteral("cinemaCommentsComposer"));
  // The text is not cleared on the click but on the state's `sent` signal below, so what was typed
  // stays in the composer until then.
  connect(_composer, &MavuCommentComposer::sendRequested, this, [this] {
    mavuLaunch(_state.get(), _state->send(_composer->text()), "Cinema comment send");
  });
  connect(_composer, &MavuCommentComposer::cancelReplyRequested, this,
          [this] { _state->setReplyTarget(std::nullopt); });
  column->addWidget(_composer);

  _closed = lineLabel(this, "cinemaCommentsClosed", "Комментирование недоступно");
  column->addWidget(_closed);
  _column = new MavuCommentThreads(this);
  connect(_column, &MavuCommentThreads::retryRequested, this, [this] { _state->retry(); });
  // `load(true)` asks for the next page, while the plain `load()` of the refresh button and of the
  // start begins from the first.
  connect(_column, &MavuCommentThreads::moreRequested, this,
          [this] { mavuLaunch(_state.get(), _state->load(true), "Cinema comments page"); });
  column->addWidget(_column);

  connect(_state.get(), &MavuCinemaCommentState::changed, this, &CinemaComments::rebuild);
  connect(_state.get(), &MavuCinemaCommentState::sent, this, [this] {
    _composer->setText(QString());
    _composer->input()->clearFocus();
  });
  mavuOnThemeChange(this, [this] {
    restyle();
    rebuild();
  });
  restyle();
  rebuild();
  // Comes last so that a `changed` raised by the load finds the connections made and the widgets
  // there.
  mavuLaunch(_state.get(), _state->load(), "Cinema comments");
}

// Releasing the pointer stops unique_ptr from deleting the state on the spot; deleteLater() leaves
// that to the event loop. The state's connections to this widget end with the widget, so a late
// `changed` does not reach rebuild().
CinemaComments::~CinemaComments() { _state.release()->deleteLater(); }

void CinemaComments::restyle() {
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 19px; font-weight: 800;")
                            .arg(MavuColors::text().name()));
  _closed->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
}

void CinemaComments::toggleSearch() {
  _searchOpen = !_searchOpen;
  // The query is dropped on opening as well as on closing, so a closed search leaves no filter on
  // the list and a new field starts with nothing applied.
  _state->setQuery(QString());
  if (_search) {
    // The pointer is nulled along with the deferred deletion, so search() gives null, not a field
    // about to go.
    _search->deleteLater();
    _search = nullptr;
  }
  if (_searchOpen) {
    _search = new MavuCommentSearch(this);
    _search->setObjectName(QStringLiteral("cinemaCommentsSearchField"));
    connect(_search, &MavuCommentSearch::queryChanged, this,
            [this](const QString& query) { _state->setQuery(query); });
    _searchSlot->addWidget(_search);
  }
  // The field has come or gone without the comment rows moving, which endRows() would not report;
  // the flag makes rebuild() set the tab order again anyway.
  _chainStale = true;
  rebuild();
}

QList<MavuCommentCard*> CinemaComments::cards() const { return _column->cards(); }

QPushButton* CinemaComments::threadButton(qint64 commentId) const {
  // The key is the id in decimal, as rebuild() registers it: comment 42 is found under "42".
  return _column->threadToggle(QString::number(commentId));
}

void CinemaComments::confirmDelete(qint64 commentId, std::optional<qint64> parent) {
  const MavuCinemaCommentState& s = *_state;
  // Checked here before asking and once more after the answer, because a load or a send may start
  // while the question is open.
  if (s.busy() || s.loading()) return;
  QPointer<CinemaComments> self(this);
  // The coroutine takes its data as parameters, not captures: parameters are copied into its
  // frame, while captures would die with the temporary lambda at the first suspension. The
  // QPointer tells it after the dialog whether this widget still exists, and nothing of the widget
  // is read once the removal has begun.
  mavuLaunch(
      _state.get(),
      [](QPointer<CinemaComments> self, qint64 id, std::optional<qint64> parent) -> QCoro::Task<> {
        auto asking = mavuConfirmCommentDeletion(self.data(), false);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self || self->_state->busy() || self->_state->loading()) co_return;
        auto removing = self->_state->remove(id, parent);
        co_await std::move(removing);
      }(self, commentId, parent),
      "Cinema comment delete");
}

MavuCommentCard::Inputs CinemaComments::inputsFor(qint64 id, MavuFeedComment comment,
                                                  std::optional<qint64> parent,
                                                  std::function<void()> target) {
  const MavuCinemaCommentState& s = *_state;
  const bool idle = !s.busy() && !s.loading();
  // Read before `comment` is moved into the inputs below.
  const bool deletable = comment.canDelete;
  MavuCommentCard::Inputs inputs;
  inputs.comment = std::move(comment);
  inputs.client = _translation.get();
  // The closure holds its own shared_ptr, so a translation begun from a card does not depend on
  // this widget for the service's lifetime.
  std::shared_ptr<MavuTranslation> translation = _translation;
  inputs.translate = [translation](QString text, QString language, std::function<bool()> current) {
    return translation->translateText(std::move(text), std::move(language), std::move(current));
  };
  inputs.isReply = parent.has_value();
  // Replies get no reply action, so threads stay one level deep; that is why rebuild() may pass an
  // empty `target` for them. While the state is busy or loading, neither reply nor delete is
  // offered.
  if (!parent && s.canComment() && idle) {
    inputs.onReply = [this, target = std::move(target)] {
      target();
      _composer->input()->setFocus(Qt::OtherFocusReason);
      // This widget does not scroll, so the nearest QScrollArea above it is asked to bring the
      // composer into view. Without one, only the focus moves.
      for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
          scroll->ensureWidgetVisible(_composer);
          break;
        }
      }
    };
  }
  if (idle && deletable) inputs.onDelete = [this, id, parent] { confirmDelete(id, parent); };
  return inputs;
}

void CinemaComments::rebuild() {
  const MavuCinemaCommentState& s = *_state;
  const bool idle = !s.busy() && !s.loading();
  const bool searching = !s.query().isEmpty();
  _searchToggle->setIconName(_searchOpen ? QStringLiteral("search_off") : QStringLiteral("search"));
  _searchToggle->setToolTip(_searchOpen ? QString::fromUtf8("Закрыть поиск комментариев")
                                        : QString::fromUtf8("Найти комментарии"));
  _refresh->setEnabled(idle);

  _composer->setVisible(s.canComment());
  _composer->setSending(s.busy());
  _composer->setSendEnabled(!s.loading());
  // The name goes through cardOf() so that an unnamed author is called the same here as on the
  // card.
  _composer->setReplyToName(
      s.replyTarget() ? std::optional<QString>(cardOf(*s.replyTarget()).authorName) : std::nullopt);
  QLabel* error = _column->errorLine();
  error->setVisible(s.error().has_value());
  error->setText(s.error().value_or(QString()));
  _column->retryButton()->setVisible(s.error().has_value() && s.canRetry());
  _column->retryButton()->setEnabled(!s.loading());
  // Needs a finished load without an error, so the empty line neither flashes before the first
  // answer nor stands beside an error.
  _column->emptyLine()->setVisible(s.loaded() && s.comments().isEmpty() && !s.loading() &&
                                   !s.error());
  // Waits for `loaded`, since until then it is not known whether commenting is allowed.
  _closed->setVisible(s.loaded() && !s.canComment());

  // Cards, toggles and reply buttons are added between beginRows() and endRows() in display order:
  // a comment, its toggle, its replies, then its button for more.
  _column->beginRows();
  QSet<QString> loaded;
  const QList<MavuCinemaComment> shown = s.shownComments();
  for (const MavuCinemaComment& comment : shown) {
    const qint64 id = comment.id;
    const QString key = QString::number(id);
    _column->addCard(key, inputsFor(id, cardOf(comment), std::nullopt,
                                    [this, comment] { _state->setReplyTarget(comment); }));
    // A search hides the thread controls, leaving the matches alone. Otherwise a closed thread
    // with 3 replies reads "Ответы · 3".
    if (!searching && comment.replyCount > 0) {
      _column->addToggle(key,
                         s.threadOpen(id)
                             ? QString::fromUtf8("Свернуть ответы")
                             : QString::fromUtf8("Ответы · ") + QString::number(comment.replyCount),
                         idle, [this, id] { _state->toggleThread(id); });
    }
    for (const MavuCinemaComment& reply : s.shownReplies(id))
      _column->addCard(QString::number(reply.id), inputsFor(reply.id, cardOf(reply), id, {}));
    if (!searching && s.threadOpen(id) && s.replyCursor(id)) {
      _column->addMoreReplies(key, idle, [this, id] {
        mavuLaunch(_state.get(), _state->load(true, id), "Cinema replies page");
      });
    }
  }
  // What a search leaves out keeps its card, hidden.
  for (const MavuCinemaComment& comment : s.comments()) {
    // Takes in all loaded comments and replies, not just the shown ones, so endRows() can tell a
    // filtered row from one that is gone.
    loaded.insert(QString::number(comment.id));
    for (const MavuCinemaComment& reply : s.replies(comment.id))
      loaded.insert(QString::number(reply.id));
  }
  const bool rowsMoved = _column->endRows(loaded);
  _column->noMatchesLine()->setVisible(searching && !s.loading() && s.loaded() && shown.isEmpty());
  _column->progress()->setVisible(!idle);
  _column->moreButton()->setVisible(idle && s.nextCursor().has_value());
  // The tab order is set again only after rows moved or the search field changed, not on every
  // `changed`.
  if (rowsMoved || std::exchange(_chainStale, false)) mavuTabInReadingOrder(this);
}

QLabel* CinemaComments::errorLabel() const { return _column->errorLine(); }
QPushButton* CinemaComments::retryButton() const { return _column->retryButton(); }
QLabel* CinemaComments::emptyLine() const { return _column->emptyLine(); }
QLabel* CinemaComments::noMatchesLine() const { return _column->noMatchesLine(); }
QPushButton* CinemaComments::moreButton() const { return _column->moreButton(); }
