/*
 * Shows one call as one of three stacked pages: loading, failed, or the record. The first two are
 * built once in the constructor and stay at indexes 0 and 1, while the record page is built anew
 * by every rebuild that finds the call shown. Control runs in a circle: a button calls the state,
 * the state emits changed, and rebuild reads the state's phase and fields afresh. The page keeps
 * no copy of the call apart from the person and name held by the chat button.
 */
#include "screens/calls/mavu_call_activity_page.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>

#include "base/mavu_launch.h"
#include "screens/calls/mavu_call_activity_state.h"
#include "screens/calls/mavu_call_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// The label is returned without a parent; the layout it is added to hands it to that layout's
// widget.
QLabel* centredLine(const QString& text) {
  auto* label = new QLabel(text);
  // Names and times come from the service: never markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// A failed answer reaches the user; the state reads the record again either
// way.
QCoro::Task<void> answerShowingFailure(QPointer<QWidget> page, MavuCallActivityState* state) {
  try {
    // A QCoro task starts running when it is called, so the raw state pointer is used before the
    // first suspension only. The page is needed after the wait and may be gone by then, hence its
    // QPointer.
    auto answering = state->answer();
    co_await std::move(answering);
  } catch (...) {
    if (page)
      MavuSnackBar::show(page, mavuFailureText(std::current_exception(),
                                               callText(QStringLiteral("Не удалось ответить"))));
  }
}

}  // namespace

MavuCallActivityPage::MavuCallActivityPage(
    MavuCallActivityState* state,
    std::function<void(const MavuActivityPerson&, const QString&)> openChat, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _openChat(std::move(openChat)),
      _pages(new QStackedLayout(this)),
      _record(nullptr) {
  setObjectName(QStringLiteral("callActivityPage"));
  // As a child of the page, the state is deleted with it, so the raw _state pointer holds for the
  // page's whole life.
  _state->setParent(this);

  auto* loading = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loading);
  auto* progress = new MavuCircularProgress;
  progress->setObjectName(QStringLiteral("callActivityLoading"));
  loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
  _pages->addWidget(loading);

  auto* failed = new QWidget;
  failed->setObjectName(QStringLiteral("callActivityFailed"));
  auto* failedColumn = new QVBoxLayout(failed);
  failedColumn->addStretch(1);
  failedColumn->addWidget(centredLine(callText(QStringLiteral("Не удалось открыть звонок"))));
  auto* retry = new MavuButton(callText(QStringLiteral("Повторить")));
  retry->setObjectName(QStringLiteral("callActivityRetry"));
  // Goes straight to the state: reload() moves the phase to loading and emits changed, which
  // brings back page 0 through rebuild.
  connect(retry, &QPushButton::clicked, _state, &MavuCallActivityState::reload);
  failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
  failedColumn->addStretch(1);
  _pages->addWidget(failed);

  connect(_state, &MavuCallActivityState::changed, this, &MavuCallActivityPage::rebuild);
  // Colours and text styles are read while the record is built and the muted colour is written
  // into a style sheet, so a new theme reaches the record only by building it again.
  mavuOnThemeChange(this, [this] { rebuild(); });
  // A read may already be over (a record at hand).
  rebuild();
}

void MavuCallActivityPage::rebuild() {
  using Phase = MavuCallActivityState::Phase;
  // The old record goes before the phase is looked at, so no stale call stays in the stack while
  // loading or after a failure. Pressing the answer button leads here synchronously: answer()
  // emits changed before its first wait, while the click is still being handled.
  if (_record) {
    // Out of the page at once; deleted later, since its own button may be
    // what led here.
    _pages->removeWidget(_record);
    _record->hide();
    _record->setParent(nullptr);
    _record->deleteLater();
    _record = nullptr;
  }
  if (_state->phase() == Phase::loading) {
    // Indexes 0 and 1 rely on the order in which the constructor added the pages; the record is
    // added after them, so they don't shift.
    _pages->setCurrentIndex(0);
    return;
  }
  if (_state->phase() == Phase::failed) {
    _pages->setCurrentIndex(1);
    mavuTabInReadingOrder(this);
    return;
  }

  const std::optional<MavuActivityPerson>& person = _state->person();
  const QString name = _state->name();
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setObjectName(QStringLiteral("callActivityRecord"));
  // Lets the body grow to the viewport, so the stretches above and below centre a short record,
  // while a tall one scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 32, 24, 24);
  column->setSpacing(10);
  column->addStretch(1);
  // The person can be absent even for a shown call; then the avatar gets an empty picture, the
  // name no badges, and the chat button is left out.
  column->addWidget(
      new MavuAvatar(name, person ? person->picture.value_or(QString()) : QString(), 48), 0,
      Qt::AlignHCenter);
  auto* title = new MavuAccountName(name, person ? person->badges : QStringList(),
                                    mavuTheme().text.titleLarge, 15);
  title->setObjectName(QStringLiteral("callActivityPeer"));
  column->addWidget(title, 0, Qt::AlignHCenter);
  QLabel* kind = centredLine(_state->kindLine());
  kind->setObjectName(QStringLiteral("callActivityKind"));
  column->addWidget(kind);
  QLabel* status = centredLine(_state->statusLine());
  status->setObjectName(QStringLiteral("callActivityStatus"));
  status->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  column->addWidget(status);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  if (_state->canAnswer()) {
    auto* answer = new MavuButton(callText(QStringLiteral("Ответить")), MavuButton::Kind::Filled);
    answer->setObjectName(QStringLiteral("callActivityAnswer"));
    answer->setIcon(mavuIcon(QStringLiteral("call"), mavuTheme().scheme.onPrimary));
    // Disabled while an attempt runs. The state refuses a second attempt as well, so the button
    // only makes that visible.
    answer->setEnabled(!_state->answering());
    connect(answer, &QPushButton::clicked, this, &MavuCallActivityPage::answer);
    buttons->addWidget(answer);
  }
  if (person && _openChat) {
    auto* chat = new MavuButton(callText(QStringLiteral("Переписка")));
    chat->setObjectName(QStringLiteral("callActivityChat"));
    chat->setIcon(mavuIcon(QStringLiteral("chat_bubble_outline"), MavuColors::primary()));
    // Copied, because person refers into the state's record, which the next finished read
    // replaces.
    const MavuActivityPerson peer = *person;
    connect(chat, &QPushButton::clicked, this, [this, peer, name] { _openChat(peer, name); });
    buttons->addWidget(chat);
  }
  buttons->addStretch(1);
  column->addSpacing(8);
  column->addLayout(buttons);
  column->addStretch(1);
  scroll->setWidget(body);
  // Remembered so that the next rebuild can take exactly this page out again.
  _record = scroll;
  _pages->addWidget(scroll);
  _pages->setCurrentWidget(scroll);
  mavuTabInReadingOrder(this);
}

void MavuCallActivityPage::answer() {
  mavuLaunch(this, answerShowingFailure(QPointer<QWidget>(this), _state), "Answer from call page");
}
