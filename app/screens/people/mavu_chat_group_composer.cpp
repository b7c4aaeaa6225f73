/*
 * Shows the form for a group chat and keeps it in step with its state object, which holds the
 * name, the search, the ticks and the progress. Edits go to the state, its changed() signal leads
 * to refresh(), and refresh() writes the result back into the widgets. When the state reports the
 * new chat, the signal passes through the page to openMavuChatGroupComposer(), which stores the
 * result and closes the page. The connections must be in place before the friends are loaded.
 */
#include "screens/people/mavu_chat_group_composer.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "base/mavu_launch.h"
#include "screens/people/mavu_people_texts.h"
#include "screens/people/mavu_people_widgets.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kBodyWidth = 620;

// One friend: avatar, name (two lines at most), "Собеседник" for the peer,
// and the tick box, which a click anywhere on the row toggles.
class FriendRow : public QWidget {
 public:
  FriendRow(const QString& name, const QString& picture, bool peer, QCheckBox* box) : _box(box) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(12);
    row->addWidget(new MavuAvatar(name, picture, 20));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = mavuPeopleLabel(name, QStringLiteral("groupFriendName"));
    title->setWordWrap(true);
    // Two lines plus 2 spare pixels: a line spacing of 18 gives a limit of 38, and longer names
    // are cut off.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(title);
    if (peer) {
      auto* subtitle = mavuPeopleLabel(mavuPeopleText(QStringLiteral("Собеседник")),
                                       QStringLiteral("groupFriendPeer"));
      subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
      column->addWidget(subtitle);
    }
    row->addLayout(column, 1);
    box->setAccessibleName(name);
    row->addWidget(box);
  }

 protected:
  // A click on the box itself is handled by the box and does not arrive here, so it cannot toggle
  // twice. A release outside the row cancels the click, as with a button.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        _box->isEnabled())
      _box->click();
  }

 private:
  QCheckBox* _box;
};

// Hands the label back so that it can be used inside a member initialiser.
QLabel* centred(QLabel* label) {
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The stretches above and below keep the message and button in the middle. A click is only passed
// on as retry(); the owner decides what to load again.
ChatFeatureRetry::ChatFeatureRetry(const QString& message, QWidget* parent)
    : QWidget(parent), _message(centred(mavuPeopleLabel(message, QStringLiteral("featureRetry")))) {
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  column->addWidget(_message);
  auto* retry = new MavuButton(mavuPeopleText(QStringLiteral("Повторить")));
  retry->setObjectName(QStringLiteral("featureRetryButton"));
  column->addWidget(retry, 0, Qt::AlignHCenter);
  column->addStretch(1);
  connect(retry, &QAbstractButton::clicked, this, &ChatFeatureRetry::retry);
}

// Members are built in the order the class declares them: _rows has to stay ahead of _rowColumn,
// which is installed on it. The page takes the state over by becoming its parent near the end.
MavuChatGroupComposer::MavuChatGroupComposer(MavuChatGroupComposerState* state, QWidget* parent)
    : QWidget(parent),
      _state(*state),
      _name(new MavuTextField(mavuPeopleText(QStringLiteral("Название группы")))),
      _search(new MavuTextField),
      _body(new QStackedLayout),
      _retry(new ChatFeatureRetry(mavuPeopleText(QStringLiteral("Не удалось загрузить друзей")))),
      _notice(centred(mavuPeopleLabel(QString(), QStringLiteral("groupNotice")))),
      _rows(new QWidget),
      _rowColumn(new QVBoxLayout(_rows)),
      _error(mavuPeopleLabel(QString(), QStringLiteral("groupError"))),
      _create(new MavuButton(QString(), MavuButton::Kind::Filled)) {
  setObjectName(QStringLiteral("groupComposer"));
  auto* bar = new MavuAppBar(mavuPeopleText(QStringLiteral("Новый групповой чат")));
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  new MavuBackGuard(this, [this] { return _state.canLeave(); });

  _name->setObjectName(QStringLiteral("groupName"));
  _name->lineEdit()->setMaxLength(MavuChatGroupComposerState::kMaxNameLength);
  _search->setObjectName(QStringLiteral("groupSearch"));
  _search->setHint(mavuPeopleText(QStringLiteral("Найти друга")));
  _search->setLeadingIcon(QStringLiteral("search"));
  _create->setObjectName(QStringLiteral("groupCreate"));
  _error->setWordWrap(true);

  auto* spinner = new QWidget;
  (new QVBoxLayout(spinner))->addWidget(new MavuCircularProgress(32), 0, Qt::AlignCenter);
  _rowColumn->setContentsMargins(0, 0, 0, 0);
  _rowColumn->setSpacing(0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("groupFriends"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(_rows);
  // refresh() picks these by number: 0 spinner, 1 retry, 2 notice, 3 list. A new page in between
  // would shift the numbers there.
  _body->addWidget(spinner);
  _body->addWidget(_retry);
  _body->addWidget(_notice);
  _body->addWidget(scroll);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(10);
  column->addWidget(_name);
  column->addWidget(_search);
  column->addLayout(_body, 1);
  column->addWidget(_error);
  column->addWidget(_create);
  auto* body = new QWidget;
  body->setMaximumWidth(kBodyWidth);
  body->setLayout(column);
  auto* centre = new QHBoxLayout;
  centre->addStretch(0);
  centre->addWidget(body, 1);
  centre->addStretch(0);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(bar);
  page->addLayout(centre, 1);

  connect(_name, &MavuTextField::textChanged, this,
          [this](const QString& text) { _state.setName(text); });
  connect(_search, &MavuTextField::textChanged, this,
          [this](const QString& text) { _state.setSearch(text); });
  connect(_retry, &ChatFeatureRetry::retry, this,
          [this] { mavuLaunch(this, _state.loadFriends(), "Group composer friends"); });
  connect(_create, &QAbstractButton::clicked, this, [this] {
    if (!_state.canCreate()) return;
    // Focus leaves the fields while the creation runs.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    _create->setFocus(Qt::OtherFocusReason);
    mavuLaunch(this, _state.create(), "Group creation");
  });
  // Connected before the first load, since the load coroutine runs up to its first wait inside the
  // call and may already emit changed().
  connect(&_state, &MavuChatGroupComposerState::changed, this, &MavuChatGroupComposer::refresh);
  connect(&_state, &MavuChatGroupComposerState::created, this,
          [this](const QString& id, const QString& name) {
            Q_EMIT created(MavuChatGroupResult{id, name});
          });
  // The last child, so the widgets that show the state go before it.
  _state.setParent(this);
  // refresh() sets the error colour from the theme, so a theme change has to run it again.
  mavuOnThemeChange(this, [this] { refresh(); });
  refresh();
  mavuLaunch(this, _state.loadFriends(), "Group composer friends");
}

// Focus goes to the name the first time only; a page shown again keeps the user's place.
void MavuChatGroupComposer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_focused) return;
  _focused = true;
  _name->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// The label keeps its old text while another page is in front, so the text counts only when the
// notice is the current one.
QString MavuChatGroupComposer::notice() const {
  return _body->currentWidget() == _notice ? _notice->text() : QString();
}

bool MavuChatGroupComposer::showsRetry() const { return _body->currentWidget() == _retry; }

QString MavuChatGroupComposer::errorText() const { return _state.error().value_or(QString()); }

// Runs on every changed() and may leave early: the spinner or retry page covers the list, whose
// rows stay as they were until friends are shown again.
void MavuChatGroupComposer::refresh() {
  const bool busy = _state.busy();
  _name->setEnabled(!busy);
  _search->setEnabled(!busy);
  _error->setStyleSheet(QStringLiteral("color: %1;").arg(mavuTheme().scheme.error.name()));
  _error->setText(_state.error().value_or(QString()));
  _error->setHidden(!_state.error());
  _create->setText(_state.buttonLabel());
  _create->setEnabled(_state.canCreate());

  if (_state.loading()) {
    _body->setCurrentIndex(0);
    return;
  }
  if (_state.loadFailed()) {
    _body->setCurrentIndex(1);
    return;
  }
  const QList<MavuFriendRecord> visible = _state.visible();
  if (visible.isEmpty()) {
    _notice->setText(_state.friends().isEmpty()
                         ? mavuPeopleText(QStringLiteral("У вас пока нет друзей в Mavu"))
                         : mavuPeopleText(QStringLiteral("Никого не нашли")));
    _body->setCurrentIndex(2);
    // Drops the old rows, so box() does not return one for a friend that is no longer shown.
    rebuildRows({});
    return;
  }
  rebuildRows(visible);
  _body->setCurrentIndex(3);
  for (auto it = _boxes.cbegin(); it != _boxes.cend(); ++it) {
    // Ticks are set from the state in silence: toggled would call _state.toggle() and flip the
    // very selection being shown.
    const QSignalBlocker quiet(it.value());
    it.value()->setChecked(_state.isSelected(it.key()));
    it.value()->setEnabled(_state.canToggle(it.key()));
  }
}

void MavuChatGroupComposer::rebuildRows(const QList<MavuFriendRecord>& visible) {
  QList<qint64> ids;
  for (const MavuFriendRecord& record : visible) {
    if (const auto id = MavuChatGroupComposerState::friendId(record)) ids.append(*id);
  }
  // Rows stay as they are while the same friends show: a tick keeps its focus.
  if (ids == _shown) return;
  _shown = ids;
  // Forgotten before the widgets go, as the hash holds plain pointers to the boxes deleted below.
  _boxes.clear();
  while (QLayoutItem* item = _rowColumn->takeAt(0)) {
    // The hint and the rows are widgets; the stretch at the end has none, and deleting a null
    // pointer does nothing.
    delete item->widget();
    delete item;
  }
  if (visible.isEmpty()) return;
  auto* hint = mavuPeopleLabel(mavuPeopleText(QStringLiteral("Выберите от 2 до 20 друзей")),
                               QStringLiteral("groupHint"));
  hint->setContentsMargins(4, 4, 4, 8);
  _rowColumn->addWidget(hint);
  // Tab goes from the search field through the boxes, top to bottom, to the create button. Each
  // box gets its row, and so its window, before setTabOrder(), which needs both widgets in one
  // window.
  QWidget* previous = _search->lineEdit();
  for (const MavuFriendRecord& record : visible) {
    const auto id = MavuChatGroupComposerState::friendId(record);
    if (!id) continue;
    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("groupFriend-%1").arg(*id));
    const qint64 userId = *id;
    connect(box, &QCheckBox::toggled, this, [this, userId] { _state.toggle(userId); });
    _boxes.insert(userId, box);
    _rowColumn->addWidget(new FriendRow(MavuChatGroupComposerState::friendName(record),
                                        record.picture(), _state.isPeer(record), box));
    setTabOrder(previous, box);
    previous = box;
  }
  setTabOrder(previous, _create);
  _rowColumn->addStretch(1);
}

QCoro::Task<std::optional<MavuChatGroupResult>> openMavuChatGroupComposer(
    MavuPageStack& stack, MavuChatGroupComposerState* state) {
  auto* page = new MavuChatGroupComposer(state);
  // Shared because both the handler, tied to the page, and this coroutine use it; after the wait
  // the page is not touched, as it may already be gone.
  auto chosen = std::make_shared<std::optional<MavuChatGroupResult>>();
  const QPointer<MavuPageStack> guard(&stack);
  QObject::connect(page, &MavuChatGroupComposer::created, page,
                   [chosen, guard, page](const MavuChatGroupResult& result) {
                     // Only the first result counts. It is stored before close(), because closing
                     // lets the waiting coroutine go on and read it.
                     if (chosen->has_value()) return;
                     *chosen = result;
                     if (guard) guard->close(page);
                   });
  auto waiting = stack.pushAndWait(page);
  co_await std::move(waiting);
  const std::optional<MavuChatGroupResult> result = *chosen;
  co_return result;
}
