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
#include "services/feed/mavu_comment_rules.h"
#include "services/translation/mavu_translation.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

QString ru(const char* text) { return QString::fromUtf8(text); }

QLabel* lineLabel(QWidget* parent, const char* name, const char* text = "") {
  auto* label = new QLabel(ru(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QCoro::Task<bool> confirmDeletion(QPointer<QWidget> anchor) {
  if (!anchor) co_return false;
  QPointer<MavuDialog> dialog = new MavuDialog(ru("Удалить комментарий?"), anchor->window());
  dialog->setObjectName(QStringLiteral("cinemaCommentDeleteDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->addButton(ru("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  MavuButton* remove =
      dialog->addButton(ru("Удалить"), MavuButton::Kind::Filled, QDialog::Accepted);
  remove->setObjectName(QStringLiteral("cinemaCommentDeleteConfirm"));
  auto finishing = mavuDialogResult(dialog.data());
  const int result = co_await std::move(finishing);
  co_return result == QDialog::Accepted;
}

}  // namespace

CinemaComments::CinemaComments(MavuApi& api, qint64 movieId, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<MavuCinemaCommentState>(MavuCinemaOperations(api), movieId)),
      _translation(std::make_shared<MavuTranslation>(api)),
      _client(&api) {
  setObjectName(QStringLiteral("cinemaComments"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  _title = lineLabel(this, "cinemaCommentsTitle", "Обсуждение");
  header->addWidget(_title, 1);
  _searchToggle = new MavuIconButton(QStringLiteral("search"), ru("Найти комментарии"), this);
  _searchToggle->setObjectName(QStringLiteral("cinemaCommentsSearch"));
  connect(_searchToggle, &MavuIconButton::clicked, this, &CinemaComments::toggleSearch);
  header->addWidget(_searchToggle);
  _refresh =
      new MavuIconButton(QStringLiteral("refresh_rounded"), ru("Обновить комментарии"), this);
  _refresh->setObjectName(QStringLiteral("cinemaCommentsRefresh"));
  connect(_refresh, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->load(), "Cinema comments"); });
  header->addWidget(_refresh);
  column->addLayout(header);
  _searchSlot = new QVBoxLayout;
  column->addLayout(_searchSlot);

  _composer = new MavuCommentComposer(this);
  _composer->setObjectName(QStringLiteral("cinemaCommentsComposer"));
  connect(_composer, &MavuCommentComposer::sendRequested, this, [this] {
    mavuLaunch(_state.get(), _state->send(_composer->text()), "Cinema comment send");
  });
  connect(_composer, &MavuCommentComposer::cancelReplyRequested, this,
          [this] { _state->setReplyTarget(std::nullopt); });
  column->addWidget(_composer);

  _error = lineLabel(this, "cinemaCommentsError");
  column->addWidget(_error);
  _retry = new MavuButton(ru("Повторить загрузку"), MavuButton::Kind::Outlined, this);
  _retry->setObjectName(QStringLiteral("cinemaCommentsRetry"));
  connect(_retry, &QPushButton::clicked, this, [this] { _state->retry(); });
  column->addWidget(_retry, 0, Qt::AlignLeft);
  _empty = lineLabel(this, "cinemaCommentsEmpty", "Пока нет комментариев");
  column->addWidget(_empty);
  _closed = lineLabel(this, "cinemaCommentsClosed", "Комментирование недоступно");
  column->addWidget(_closed);
  _noMatches =
      lineLabel(this, "cinemaCommentsNoMatches", "В загруженных комментариях совпадений нет");
  column->addWidget(_noMatches);

  _threads = new QWidget(this);
  _threadsLayout = new QVBoxLayout(_threads);
  _threadsLayout->setContentsMargins(0, 0, 0, 0);
  _threadsLayout->setSpacing(6);
  column->addWidget(_threads);

  _progress = new QProgressBar(this);
  _progress->setObjectName(QStringLiteral("cinemaCommentsProgress"));
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(3);
  column->addWidget(_progress);
  _more = mavuTextButton(ru("Ещё комментарии"));
  _more->setParent(this);
  _more->setObjectName(QStringLiteral("cinemaCommentsMore"));
  connect(_more, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->load(true), "Cinema comments page"); });
  column->addWidget(_more, 0, Qt::AlignHCenter);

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
  mavuLaunch(_state.get(), _state->load(), "Cinema comments");
}

CinemaComments::~CinemaComments() { _state.release()->deleteLater(); }

void CinemaComments::restyle() {
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 19px; font-weight: 800;")
                            .arg(MavuColors::text().name()));
  const QString muted = QStringLiteral("color: %1;").arg(CinemaColors::muted().name());
  _empty->setStyleSheet(muted);
  _closed->setStyleSheet(muted);
  _noMatches->setStyleSheet(muted);
  mavuStyleMessageLabel(_error);
}

void CinemaComments::toggleSearch() {
  _searchOpen = !_searchOpen;
  _state->setQuery(QString());
  if (_search) {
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
  rebuild();
}

QList<MavuCommentCard*> CinemaComments::cards() const {
  QList<MavuCommentCard*> out;
  for (int i = 0; i < _threadsLayout->count(); ++i) {
    if (auto* card = qobject_cast<MavuCommentCard*>(_threadsLayout->itemAt(i)->widget()))
      out.append(card);
  }
  return out;
}

QPushButton* CinemaComments::threadButton(qint64 commentId) const {
  QPushButton* button = _toggles.value(commentId);
  return button && !button->isHidden() ? button : nullptr;
}

void CinemaComments::confirmDelete(qint64 commentId, std::optional<qint64> parent) {
  const MavuCinemaCommentState& s = *_state;
  if (s.busy() || s.loading()) return;
  QPointer<CinemaComments> self(this);
  mavuLaunch(
      _state.get(),
      [](QPointer<CinemaComments> self, qint64 id, std::optional<qint64> parent) -> QCoro::Task<> {
        auto asking = confirmDeletion(self.data());
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self || self->_state->busy() || self->_state->loading()) co_return;
        auto removing = self->_state->remove(id, parent);
        co_await std::move(removing);
      }(self, commentId, parent),
      "Cinema comment delete");
}

MavuCommentCard* CinemaComments::cardFor(const QJsonObject& comment, std::optional<qint64> parent) {
  const qint64 id = *MavuCinemaCommentState::commentId(comment);
  const MavuCinemaCommentState& s = *_state;
  const bool idle = !s.busy() && !s.loading();
  MavuCommentCard::Inputs inputs;
  inputs.comment = comment;
  inputs.client = _client;
  std::shared_ptr<MavuTranslation> translation = _translation;
  inputs.translate = [translation](QString text, QString language, std::function<bool()> current) {
    return translation->translateText(std::move(text), std::move(language), std::move(current));
  };
  inputs.isReply = parent.has_value();
  if (!parent && s.canComment() && idle) {
    inputs.onReply = [this, comment] {
      _state->setReplyTarget(comment);
      _composer->input()->setFocus(Qt::OtherFocusReason);
      for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
          scroll->ensureWidgetVisible(_composer);
          break;
        }
      }
    };
  }
  if (idle && comment.value(QLatin1String("can_delete")) == QJsonValue(true))
    inputs.onDelete = [this, id, parent] { confirmDelete(id, parent); };
  MavuCommentCard* card = _cards.value(id);
  if (card) {
    card->setInputs(std::move(inputs));
  } else {
    card = new MavuCommentCard(std::move(inputs), _threads);
    card->setObjectName(QStringLiteral("cinemaComment_%1").arg(id));
    _cards.insert(id, card);
  }
  if (parent) card->setContentsMargins(28, 0, 0, 0);
  return card;
}

QPushButton* CinemaComments::buttonFor(QHash<qint64, QPushButton*>& buttons, qint64 id,
                                       const char* name) {
  QPushButton* button = buttons.value(id);
  if (!button) {
    button = mavuTextButton();
    button->setParent(_threads);
    button->setObjectName(QString::fromLatin1(name));
    buttons.insert(id, button);
  }
  return button;
}

void CinemaComments::rebuild() {
  const MavuCinemaCommentState& s = *_state;
  const bool idle = !s.busy() && !s.loading();
  const bool searching = !s.query().isEmpty();
  _searchToggle->setIconName(_searchOpen ? QStringLiteral("search_off") : QStringLiteral("search"));
  _searchToggle->setToolTip(_searchOpen ? ru("Закрыть поиск комментариев")
                                        : ru("Найти комментарии"));
  _refresh->setEnabled(idle);

  _composer->setVisible(s.canComment());
  _composer->setSending(s.busy());
  _composer->setSendEnabled(!s.loading());
  _composer->setReplyToName(
      s.replyTarget() ? std::optional<QString>(mavu::feed::commentAuthorName(*s.replyTarget()))
                      : std::nullopt);
  _error->setVisible(s.error().has_value());
  _error->setText(s.error().value_or(QString()));
  _retry->setVisible(s.error().has_value() && s.canRetry());
  _retry->setEnabled(!s.loading());
  _empty->setVisible(s.loaded() && s.comments().isEmpty() && !s.loading() && !s.error());
  _closed->setVisible(s.loaded() && !s.canComment());

  while (_threadsLayout->count() > 0) delete _threadsLayout->takeAt(0);
  QSet<qint64> cards, toggles, more;
  const QList<QJsonObject> shown = s.shownComments();
  for (const QJsonObject& comment : shown) {
    const std::optional<qint64> id = MavuCinemaCommentState::commentId(comment);
    if (!id) continue;
    _threadsLayout->addWidget(cardFor(comment, std::nullopt));
    cards.insert(*id);
    const qint64 count = MavuCinemaCommentState::replyCount(comment);
    if (!searching && count > 0) {
      QPushButton* toggle = buttonFor(_toggles, *id, "cinemaCommentThread");
      toggle->setText(s.threadOpen(*id) ? ru("Свернуть ответы")
                                        : ru("Ответы · ") + QString::number(count));
      toggle->setEnabled(idle);
      toggle->disconnect(this);
      connect(toggle, &QPushButton::clicked, this, [this, id = *id] { _state->toggleThread(id); });
      _threadsLayout->addWidget(toggle, 0, Qt::AlignLeft);
      toggles.insert(*id);
    }
    for (const QJsonObject& reply : s.shownReplies(*id)) {
      const std::optional<qint64> replyId = MavuCinemaCommentState::commentId(reply);
      if (!replyId) continue;
      _threadsLayout->addWidget(cardFor(reply, *id));
      cards.insert(*replyId);
    }
    if (!searching && s.threadOpen(*id) && s.replyCursor(*id)) {
      QPushButton* button = buttonFor(_moreReplies, *id, "cinemaCommentMoreReplies");
      button->setText(ru("Ещё ответы"));
      button->setEnabled(idle);
      button->disconnect(this);
      connect(button, &QPushButton::clicked, this, [this, id = *id] {
        mavuLaunch(_state.get(), _state->load(true, id), "Cinema replies page");
      });
      _threadsLayout->addWidget(button, 0, Qt::AlignLeft);
      more.insert(*id);
    }
  }
  const auto prune = [](auto& widgets, const QSet<qint64>& kept) {
    for (auto it = widgets.begin(); it != widgets.end();) {
      if (kept.contains(it.key())) {
        it.value()->show();
        ++it;
      } else {
        it.value()->deleteLater();
        it = widgets.erase(it);
      }
    }
  };
  prune(_cards, cards);
  prune(_toggles, toggles);
  prune(_moreReplies, more);
  _noMatches->setVisible(searching && !s.loading() && s.loaded() && shown.isEmpty());
  _progress->setVisible(!idle);
  _more->setVisible(idle && s.nextCursor().has_value());
  mavuTabInReadingOrder(this);
}
