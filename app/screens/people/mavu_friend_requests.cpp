/*
 * Draws the pending requests held by a MavuFriendRequestsState and turns clicks and keys into its
 * two coroutines, load() and answer(). The constructor builds the fixed parts once: progress bar,
 * error row, empty block, card column and paging button. After that the state's changed signal
 * leads to rebuild(), which reads everything afresh through the getters, so no second copy of the
 * list has to be kept in step. The first load waits for the page to be shown.
 */
#include "screens/people/mavu_friend_requests.h"
#include "screens/people/mavu_people_widgets.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/people/mavu_friend_requests_state.h"
#include "screens/people/mavu_people_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Returns the bar without a parent; the layout it is added to hands it to that layout's widget.
QProgressBar* thinProgress(const QString& objectName) {
  auto* bar = new QProgressBar;
  bar->setObjectName(objectName);
  // A minimum equal to the maximum switches QProgressBar to its busy animation, since neither a
  // load nor an answer reports how far it is.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(2);
  return bar;
}

}  // namespace

// All child widgets must exist before the connections and the closing rebuild(), which uses them
// without null checks.
MavuFriendRequests::MavuFriendRequests(MavuFriendRequestsState* state, OpenProfile openProfile,
                                       QWidget* parent)
    : QWidget(parent), _state(state), _openProfile(std::move(openProfile)) {
  // The page becomes the owner, so the state is deleted with it and callers must not delete it
  // themselves.
  _state->setParent(this);
  setObjectName(QStringLiteral("friendRequests"));
  QVBoxLayout* column = mavuPeopleScrollColumn(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(10);

  _progress = thinProgress(QStringLiteral("requestsProgress"));
  column->addWidget(_progress);
  _errorRow = new QWidget;
  auto* errorLine = new QHBoxLayout(_errorRow);
  errorLine->setContentsMargins(0, 0, 0, 0);
  errorLine->addWidget(
      mavuPeopleLabel(mavuPeopleText(QStringLiteral("Не удалось загрузить заявки")),
                      QStringLiteral("requestsError")),
      1);
  QPushButton* retry = mavuTextButton(mavuPeopleText(QStringLiteral("Повторить")));
  retry->setObjectName(QStringLiteral("requestsRetry"));
  errorLine->addWidget(retry);
  column->addWidget(_errorRow);

  _empty = new QWidget;
  _empty->setObjectName(QStringLiteral("requestsEmpty"));
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->setContentsMargins(0, 40, 0, 40);
  emptyColumn->setSpacing(10);
  _emptyIcon = new QLabel;
  _emptyIcon->setObjectName(QStringLiteral("requestsEmptyIcon"));
  _emptyIcon->setAlignment(Qt::AlignCenter);
  _emptyText = mavuPeopleLabel(QString(), QStringLiteral("requestsEmptyText"));
  _emptyText->setAlignment(Qt::AlignCenter);
  _emptyProfile =
      new MavuButton(mavuPeopleText(QStringLiteral("Открыть профиль")), MavuButton::Kind::Outlined);
  _emptyProfile->setObjectName(QStringLiteral("requesterProfile"));
  emptyColumn->addWidget(_emptyIcon);
  emptyColumn->addWidget(_emptyText);
  emptyColumn->addWidget(_emptyProfile, 0, Qt::AlignHCenter);
  column->addWidget(_empty);

  _rows = new QVBoxLayout;
  _rows->setSpacing(8);
  column->addLayout(_rows);
  _more = mavuTextButton(mavuPeopleText(QStringLiteral("Показать ещё")));
  _more->setObjectName(QStringLiteral("moreRequests"));
  column->addWidget(_more, 0, Qt::AlignHCenter);
  // The trailing stretch takes the spare height, which keeps a short list at the top.
  column->addStretch(1);

  connect(_state, &MavuFriendRequestsState::changed, this, &MavuFriendRequests::rebuild);
  connect(_state, &MavuFriendRequestsState::notice, this,
          [this](const QString& text, int milliseconds) {
            // A duration of 0 selects the snack bar's default, while the 4000 sent after a failed
            // answer passes through as it is.
            MavuSnackBar::show(this, text,
                               milliseconds > 0 ? milliseconds : MavuSnackBar::kDefaultDurationMs);
          });
  connect(retry, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->load(), "Friend requests load"); });
  // load(true) asks for the page after the cursor and returns at once when there is no cursor or a
  // load is already running.
  connect(_more, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->load(true), "Friend requests page"); });
  // Both checks matter: calling an empty std::function throws, and an empty optional must not be
  // dereferenced.
  connect(_emptyProfile, &QPushButton::clicked, this, [this] {
    if (_openProfile && _state->requesterId()) _openProfile(*_state->requesterId());
  });
  // Pixmaps and the highlighted card's style sheet hold colours fixed when they were made, so a
  // theme change has to make them again.
  mavuOnThemeChange(this, [this] { rebuild(); });
  rebuild();
}

// Loads on the first show only. Coming back to the page later keeps the list and its loaded pages;
// F5 or the retry button refreshes it.
void MavuFriendRequests::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_started) return;
  _started = true;
  mavuLaunch(_state, _state->load(), "Friend requests load");
}

// Plain F5 reloads from the first page. With a modifier held, or for another key, the event goes
// on to the base class.
void MavuFriendRequests::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
    mavuLaunch(_state, _state->load(), "Friend requests load");
    return;
  }
  QWidget::keyPressEvent(event);
}

// Brings the whole page in line with the state. It runs after a state change, after a theme change
// and once from the constructor, so it must work with any mix of loading, error and held requests.
void MavuFriendRequests::rebuild() {
  const MavuFriendRequestsState& state = *_state;
  const bool single = state.requesterId().has_value();
  _progress->setVisible(state.loading());
  _errorRow->setVisible(state.loadError());
  // No requests alone is not enough: while loading only the progress bar speaks for the page, and
  // after a failed load only the error row does.
  const bool empty = state.requests().isEmpty() && !state.loading() && !state.loadError();
  _empty->setVisible(empty);
  if (empty) {
    // The answer is tested first because answering removes the single request, which would
    // otherwise read as no longer active. In the list of all requests the state leaves it at none,
    // so the last text is chosen there.
    const MavuFriendRequestsState::Answer answer = state.lastAnswer();
    _emptyText->setText(answer == MavuFriendRequestsState::Answer::accepted
                            ? mavuPeopleText(QStringLiteral("Заявка принята"))
                        : answer == MavuFriendRequestsState::Answer::declined
                            ? mavuPeopleText(QStringLiteral("Заявка отклонена"))
                        : single ? mavuPeopleText(QStringLiteral("Заявка больше не активна"))
                                 : mavuPeopleText(QStringLiteral("Новых заявок пока нет")));
    const QString icon = answer == MavuFriendRequestsState::Answer::accepted
                             ? QStringLiteral("how_to_reg")
                             : QStringLiteral("notifications_none");
    _emptyIcon->setProperty("iconName", icon);
    _emptyIcon->setPixmap(mavuIcon(icon, MavuColors::muted()).pixmap(40, 40));
    _emptyIcon->setVisible(single);
    _emptyProfile->setVisible(single);
  }
  // One requester's page has no further pages. In the full list the button stays visible during a
  // load but disabled, so it does not jump away and back.
  _more->setVisible(!single && state.cursor().has_value());
  _more->setEnabled(!state.loading());

  // The cards are few and change only on an answer or a page: rebuilt whole,
  // the focus goes back to the same request's control when it still exists.
  const QString focused =
      focusWidget() ? focusWidget()->property("requestControl").toString() : QString();
  // takeAt() gives up ownership of the item, hence the delete. The card itself goes through
  // deleteLater() because a click on one of its buttons can lead here through answer() and
  // changed, while that button is still handling the click.
  while (QLayoutItem* item = _rows->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (int i = 0; i < state.requests().size(); ++i) {
    _rows->addWidget(card(state.requests().at(i).id, i), 0, Qt::AlignHCenter);
  }
  // A layout shows new children only on its next activation and Tab skips
  // hidden widgets; new widgets also join the window's focus chain at its end.
  // Shown and rechained now, Tab reaches the cards in reading order at once.
  for (int i = 0; i < _rows->count(); ++i) {
    if (QWidget* row = _rows->itemAt(i)->widget(); row && isVisible()) row->show();
  }
  mavuTabInReadingOrder(this);
  for (QWidget* control : findChildren<QWidget*>()) {
    if (!focused.isEmpty() && control->property("requestControl").toString() == focused &&
        control->isVisible()) {
      control->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
}

// Builds one request's card. `index` must be the current position of `requestId` in the state's
// list, as the request is looked up by index but the controls act by id. `request` and `person`
// are references into that list and serve only during the build.
QWidget* MavuFriendRequests::card(const QString& requestId, int index) {
  const MavuFriendRequestsState::Request& request = _state->requests().at(index);
  const MavuActivityPerson& person = request.person;
  auto* card = new MavuCard;
  card->setObjectName(QStringLiteral("request_") + requestId);
  card->setMaximumWidth(620);
  // The 32 is the column's left and right margin of 16 each. A page 500 wide gives a minimum of
  // 468; from 652 on, minimum and maximum meet at 620 and the card's width is fixed.
  card->setMinimumWidth(qMin(620, width() - 32));
  // The requester a notice named stands out on the secondary surface.
  if (_state->requesterId() == person.id) {
    // Without this attribute a plain QWidget subclass does not paint a style sheet background.
    // HexArgb keeps the colour's alpha in the name.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;")
                            .arg(MavuColors::card2().name(QColor::HexArgb)));
  }
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  // The whole identity line is one button with a layout inside. It has no text of its own, so the
  // accessible name has to supply the person's name.
  auto* identity = new QPushButton;
  identity->setObjectName(QStringLiteral("requestProfile"));
  identity->setFlat(true);
  identity->setAccessibleName(person.name);
  identity->setEnabled(bool(_openProfile));
  // The key joins request id and role, such as "r7/profile" or "r7/accept". It lets rebuild()
  // recognise the same control on a newly built card.
  identity->setProperty("requestControl", requestId + QStringLiteral("/profile"));
  auto* line = new QHBoxLayout(identity);
  line->setContentsMargins(4, 4, 4, 4);
  line->addWidget(new MavuAvatar(person.name, person.picture.value_or(QString()), 23));
  auto* names = new QVBoxLayout;
  auto* name = new MavuAccountName(person.name, person.badges, mavuTheme().text.titleMedium, 15);
  name->setObjectName(QStringLiteral("requestName"));
  names->addWidget(name);
  if (!person.handle.isEmpty()) {
    names->addWidget(
        mavuPeopleLabel(QStringLiteral("@") + person.handle, QStringLiteral("requestHandle")));
  }
  line->addLayout(names, 1);
  auto* chevron = new QLabel;
  chevron->setPixmap(mavuIcon(QStringLiteral("chevron_right"), MavuColors::muted()).pixmap(20, 20));
  line->addWidget(chevron);
  // QPushButton computes its size from its own text and icon and ignores the layout inside it, so
  // the height is set by hand: 62 less the margins of 4 and 4 leaves 54 for the content.
  identity->setMinimumHeight(62);
  column->addWidget(identity);
  // The click handler needs its own copy, since the list behind `person` can change before the
  // click.
  const QString userId = person.id;
  connect(identity, &QPushButton::clicked, this, [this, userId] {
    if (_openProfile) _openProfile(userId);
  });
  // Read once per build. answer() emits changed after marking the id and again after clearing it,
  // and those two rebuilds show and remove the bar and disable and enable the buttons.
  const bool busy = _state->answering(requestId);
  if (busy) column->addWidget(thinProgress(QStringLiteral("answerProgress")));
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  // The order sets the layout: false comes first, so declining stands to the left of accepting.
  for (const bool accept : {false, true}) {
    // The cast gives both arms of the conditional the common type QPushButton*.
    QPushButton* button =
        accept ? static_cast<QPushButton*>(new MavuButton(mavuPeopleText(QStringLiteral("Принять")),
                                                          MavuButton::Kind::Filled))
               : mavuTextButton(mavuPeopleText(QStringLiteral("Отклонить")));
    button->setObjectName(accept ? QStringLiteral("accept") : QStringLiteral("decline"));
    // Each card repeats the same two captions, so the person's name is added to tell them apart
    // for a screen reader.
    button->setAccessibleName(button->text() + QStringLiteral(": ") + person.name);
    button->setEnabled(!busy);
    button->setProperty("requestControl", requestId + (accept ? QStringLiteral("/accept")
                                                              : QStringLiteral("/decline")));
    connect(button, &QPushButton::clicked, this, [this, requestId, accept] {
      if (_state->answering(requestId)) return;
      mavuLaunch(_state, _state->answer(requestId, accept), "Friend request answer");
    });
    actions->addWidget(button);
  }
  column->addLayout(actions);
  return card;
}
