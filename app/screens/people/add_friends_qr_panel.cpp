/*
 * Builds the panel once and then mirrors a `MavuAddFriendsState` in it: `rebuild` reads the state
 * at each `changed` and sets what is visible, enabled and written. The state holds the data and
 * the running work; the panel passes it the typed link and shows its feedback. The first showing
 * starts the load of the own settings, and the main content stays hidden until that has ended
 * without an error. `confirmFriend` is given to the state as its question to the user, and answers
 * once the dialog is closed.
 */
#include "screens/people/add_friends_qr_panel.h"
#include "screens/people/mavu_people_widgets.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/people/mavu_add_friends_state.h"
#include "screens/people/mavu_people_texts.h"
#include "services/people/mavu_activity_person.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_qr_code.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// Keeps the font family of the people label and replaces just its size and weight.
QLabel* boldLabel(const QString& text, const QString& objectName, int pixels) {
  QLabel* label = mavuPeopleLabel(text, objectName);
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setWeight(QFont::Bold);
  label->setFont(font);
  return label;
}

}  // namespace

AddFriendsQrPanel::AddFriendsQrPanel(MavuAddFriendsState* state, QWidget* parent)
    : QWidget(parent), _adding(state) {
  // The panel takes ownership of the state, which therefore must not be null or be deleted by the
  // caller.
  _adding->setParent(this);
  setObjectName(QStringLiteral("addFriendsPanel"));
  QVBoxLayout* column = mavuPeopleScrollColumn(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  // Nothing but the spinner or the error until the own settings are read.
  _settingsSpinner = new MavuCircularProgress(28);
  _settingsSpinner->setObjectName(QStringLiteral("settingsSpinner"));
  column->addWidget(_settingsSpinner, 0, Qt::AlignHCenter);
  _settingsError = new ErrorView;
  _settingsError->setObjectName(QStringLiteral("settingsError"));
  column->addWidget(_settingsError);
  // Holds everything except the spinner and the error view, so `rebuild` can show or hide it all
  // with one call.
  _content = new QWidget;
  column->addWidget(_content);
  column->addStretch(1);
  auto* content = new QVBoxLayout(_content);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(12);

  auto* own = new MavuCard;
  own->setObjectName(QStringLiteral("ownQrCard"));
  auto* ownColumn = new QVBoxLayout(own);
  ownColumn->setContentsMargins(16, 16, 16, 16);
  ownColumn->setSpacing(8);
  QLabel* ownTitle =
      boldLabel(mavuPeopleText(QStringLiteral("Мой QR-код")), QStringLiteral("ownQrTitle"), 21);
  ownTitle->setAlignment(Qt::AlignCenter);
  ownColumn->addWidget(ownTitle);
  QLabel* ownHint = mavuPeopleLabel(
      mavuPeopleText(QStringLiteral("Покажите этот код другу, чтобы он мог найти ваш профиль.")),
      QStringLiteral("ownQrHint"));
  ownHint->setAlignment(Qt::AlignCenter);
  ownHint->setWordWrap(true);
  ownColumn->addWidget(ownHint);
  _noQr = mavuPeopleLabel(
      mavuPeopleText(QStringLiteral("Сервер не вернул имя профиля; QR-код пока недоступен.")),
      QStringLiteral("noQr"));
  _noQr->setAlignment(Qt::AlignCenter);
  _noQr->setWordWrap(true);
  ownColumn->addWidget(_noQr);
  // The code sits in a white box of its own, in any design.
  _qrBox = new QWidget;
  _qrBox->setObjectName(QStringLiteral("qrBox"));
  _qrBox->setAttribute(Qt::WA_StyledBackground);
  // The `#qrBox` selector keeps the white and the rounding to this box; without it the style would
  // reach the child widgets as well.
  _qrBox->setStyleSheet(QStringLiteral("#qrBox { background: white; border-radius: 18px; }"));
  auto* boxLayout = new QVBoxLayout(_qrBox);
  // Leaves white around the code. Scanners need such a quiet edge to find it, above all on a dark
  // theme.
  boxLayout->setContentsMargins(14, 14, 14, 14);
  _qr = new MavuQrCode;
  _qr->setObjectName(QStringLiteral("ownQr"));
  boxLayout->addWidget(_qr);
  ownColumn->addWidget(_qrBox, 0, Qt::AlignHCenter);
  _ownHandle = boldLabel(QString(), QStringLiteral("ownHandle"), 18);
  _ownHandle->setAlignment(Qt::AlignCenter);
  ownColumn->addWidget(_ownHandle);
  _copyLink = mavuTextButton(mavuPeopleText(QStringLiteral("Копировать ссылку")));
  _copyLink->setObjectName(QStringLiteral("copyLink"));
  ownColumn->addWidget(_copyLink, 0, Qt::AlignHCenter);
  content->addWidget(own);

  _scanner = new MavuButton(mavuPeopleText(QStringLiteral("Добавить друга по ссылке")),
                            MavuButton::Kind::Filled);
  _scanner->setObjectName(QStringLiteral("openScanner"));
  content->addWidget(_scanner);
  auto* addRow = new QHBoxLayout;
  _link = new MavuTextField(mavuPeopleText(QStringLiteral("Ссылка на профиль или @username")));
  _link->setObjectName(QStringLiteral("friendLink"));
  _link->setLeadingIcon(QStringLiteral("person_search"));
  _add = new MavuBusyButton;
  _add->setObjectName(QStringLiteral("addFriend"));
  _add->setLabel(mavuPeopleText(QStringLiteral("Найти и добавить")));
  addRow->addWidget(_link, 1);
  addRow->addWidget(_add, 0, Qt::AlignVCenter);
  content->addLayout(addRow);
  _busy = new MavuCircularProgress(24);
  _busy->setObjectName(QStringLiteral("addBusy"));
  content->addWidget(_busy, 0, Qt::AlignHCenter);
  QLabel* addNote = mavuPeopleLabel(
      mavuPeopleText(QStringLiteral(
          "Для добавления потребуется подтверждение. Друг получит заявку через Mavu.")),
      QStringLiteral("addNote"));
  addNote->setAlignment(Qt::AlignCenter);
  addNote->setWordWrap(true);
  content->addWidget(addNote);

  // The lambda holds the bare panel pointer, which fits because the state is the panel's child and
  // goes with it.
  _adding->setConfirm([this](MavuFriendRecord user) { return confirmFriend(std::move(user)); });
  connect(_adding, &MavuAddFriendsState::feedback, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  // The field is emptied on `sent` and not on submitting, so after a failed attempt the typed link
  // is still there to correct.
  connect(_adding, &MavuAddFriendsState::sent, _link, [this] { _link->setText(QString()); });
  connect(_adding, &MavuAddFriendsState::changed, this, &AddFriendsQrPanel::rebuild);
  // Runs the same load as the first showing, which `_started` would not let happen again.
  connect(_settingsError, &ErrorView::retry, this,
          [this] { mavuLaunch(_adding, _adding->loadSettings(), "Own profile settings"); });
  connect(_copyLink, &QPushButton::clicked, this, [this] {
    // The link is optional and must be checked before it is dereferenced, even though `rebuild`
    // hides this button when there is none.
    if (!_adding->link()) return;
    QGuiApplication::clipboard()->setText(*_adding->link());
    MavuSnackBar::show(this, mavuPeopleText(QStringLiteral("Ссылка на профиль скопирована.")));
  });
  connect(_scanner, &QPushButton::clicked, _adding, &MavuAddFriendsState::openScanner);
  // Shared by the button and by Enter in the field. The busy check stops a second request while
  // one is running, and a field holding only spaces is ignored. The text is trimmed just for this
  // check; the state gets it as typed.
  const auto submit = [this] {
    if (_adding->busy() || _link->text().trimmed().isEmpty()) return;
    mavuLaunch(_adding, _adding->resolveFriend(_link->text()), "Friend add");
  };
  connect(_add, &QPushButton::clicked, this, submit);
  connect(_link, &MavuTextField::submitted, this, submit);
  // Puts the widgets in line with the state before the panel is first shown.
  rebuild();
  mavuTabInReadingOrder(this);
}

void AddFriendsQrPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come each time the panel reappears, for instance on switching back to it, but the
  // settings are to be loaded only once from here. Starting at the first showing and not in the
  // constructor means that a panel built but not yet opened asks for nothing.
  if (_started) return;
  _started = true;
  mavuLaunch(_adding, _adding->loadSettings(), "Own profile settings");
}

void AddFriendsQrPanel::rebuild() {
  const MavuAddFriendsState& adding = *_adding;
  // Waiting and error each rule the content out: it shows only when the settings are neither
  // awaited nor failed. A retry that sets waiting again hides it until the answer comes.
  const bool loaded = !adding.settingsWaiting() && !adding.settingsError();
  _settingsSpinner->setVisible(adding.settingsWaiting());
  _settingsError->setVisible(adding.settingsError().has_value());
  if (adding.settingsError()) _settingsError->setMessage(*adding.settingsError());
  _content->setVisible(loaded);
  const std::optional<QString>& link = adding.link();
  // Without a web host there is no sample address to build, so the hint is left empty.
  _link->setHint(adding.webHost().isEmpty()
                     ? QString()
                     : QStringLiteral("https://") + adding.webHost() + QStringLiteral("/mavuff"));
  // One optional decides the whole card: without a link the notice stands alone, with a link the
  // code, the handle and the copy button take its place.
  _noQr->setVisible(!link);
  // Set even when there is no link, so the hidden code does not keep an earlier one.
  _qr->setText(link.value_or(QString()));
  _qrBox->setVisible(link.has_value());
  _ownHandle->setText(QStringLiteral("@") + adding.handle());
  _ownHandle->setVisible(link.has_value());
  _copyLink->setVisible(link.has_value());
  // The scanner, the add button and the field follow the same flag, so no second way of adding can
  // be started from here while one is under way.
  _scanner->setEnabled(!adding.busy());
  _add->setBusy(adding.busy());
  _link->setEnabled(!adding.busy());
  _busy->setVisible(adding.busy());
}

// A coroutine that suspends while the dialog is open. `user` is taken by value so that it lives in
// the coroutine's own frame and not in a caller that may have moved on.
QCoro::Task<bool> AddFriendsQrPanel::confirmFriend(MavuFriendRecord user) {
  // The panel can be destroyed during the wait; this pointer turns null then, whereas `this` would
  // dangle.
  QPointer<AddFriendsQrPanel> self(this);
  const QString handle = user.handle();
  const bool alreadyFriend = user.isFriend();
  const QString name = user.name();
  QPointer<MavuDialog> dialog =
      new MavuDialog(mavuPeopleText(QStringLiteral("Добавить друга?")), this);
  dialog->setObjectName(QStringLiteral("confirmFriend"));
  auto* content = new QWidget;
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new MavuAvatar(name, user.picture(), 23));
  auto* names = new QVBoxLayout;
  names->addWidget(boldLabel(name, QStringLiteral("confirmName"), 15));
  QLabel* handleLine =
      mavuPeopleLabel(QStringLiteral("@") + handle, QStringLiteral("confirmHandle"));
  handleLine->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  names->addWidget(handleLine);
  if (alreadyFriend) {
    QLabel* already = mavuPeopleLabel(mavuPeopleText(QStringLiteral("Уже в друзьях")),
                                      QStringLiteral("alreadyFriend"));
    already->setStyleSheet(QStringLiteral("color: #35D68B;"));
    names->addWidget(already);
  }
  line->addLayout(names, 1);
  dialog->setContent(content);
  dialog->addButton(mavuPeopleText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  // A friend already: only "Отмена" can be pressed.
  dialog
      ->addButton(mavuPeopleText(QStringLiteral("Добавить")), MavuButton::Kind::Filled,
                  QDialog::Accepted)
      ->setEnabled(!alreadyFriend);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The wait outlives the dialog, which is deleted as it closes.
  auto closing = mavuDialogResult(dialog);
  // After this line neither the dialog nor the panel's members may be touched. What is still
  // needed, the result and `alreadyFriend`, are plain local values.
  const int result = co_await std::move(closing);
  // True only if the panel still exists, the person was not a friend yet and "Добавить" closed the
  // dialog. Cancelling gives false, and so does an existing friend even if the dialog were
  // accepted by some way other than the disabled button.
  co_return self && !alreadyFriend && result == QDialog::Accepted;
}
