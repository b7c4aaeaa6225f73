/*
 * Shows the state of the profile badge and of the professional roles, and starts applications for
 * them. load() fetches the record and show() turns it into one of three stacked pages: progress,
 * retry or the cards. The profile's button opens a web form in the browser, while a role's button
 * opens a dialog that sends the application itself; once that succeeds the page loads the record
 * again. Each load carries a generation number, so that an overtaken answer is dropped. The dialog
 * keeps one sending flag that locks its fields and refuses to close until the request ends.
 */
#include "screens/settings/mavu_verification_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/settings/mavu_settings_rows.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_assistant_room.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_verified_badge.h"

namespace {

// The category is the key for the role's status, its badge and the application sent; title and
// description are only shown. It is read as Latin-1, the other two as UTF-16.
struct Role {
  const char* category;
  const char16_t* title;
  const char16_t* description;
};

// show() makes one row for each entry, in this order.
const Role kRoles[] = {
    {"critic", u"Кинокритик",
     u"После одобрения в профиле появится раздел с вашими рецензиями на фильмы."},
    {"singer", u"Певец", u"После одобрения в профиле появятся ваши треки и клипы."},
};

// No status means no application yet and a negative one a refusal, so both may apply; 0 (waiting)
// and 1 (approved) may not. With applications open, -1 gives true and 0 gives false; with them
// closed the answer is false for each status.
bool canApply(const MavuVerificationRecord& record, std::optional<qint64> status) {
  return record.enabled && (!status || *status < 0);
}

// Cuts a pasted text to the limit without splitting a surrogate pair.
QString limited(QString text, int limit) {
  if (text.size() <= limit) return text;
  text.truncate(limit);
  // Example with limit 2000: an emoji in units 2000 and 2001 leaves its first half at the end
  // after the cut. That half is removed too, and the text ends up 1999 units long.
  if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
  return text;
}

QWidget* chip(std::optional<qint64> status) {
  auto* label = new QLabel(MavuVerificationScreen::chipText(status));
  label->setObjectName(QStringLiteral("statusChip"));
  label->setTextFormat(Qt::PlainText);
  // An empty optional compares unequal to 1, so a missing status takes the muted colours.
  const bool approved = status == 1;
  // Coloured anew at every design change, as the page stays open across one.
  mavuSettingsOnTheme(label, [label, approved] {
    // The text colour differs between the light and dark design, while the approved fill is one
    // colour at low opacity. The fill therefore needs HexArgb below to keep its alpha.
    const QColor ink = approved ? QColor::fromRgba(MavuColors::isLight() ? 0xFF17683B : 0xFF44D7A0)
                                : MavuColors::muted();
    const QColor fill =
        approved ? mavuWithOpacity(QColor::fromRgba(0xFF44D7A0), 0.16) : MavuColors::card2();
    label->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:10px;"
                                        "padding:3px 10px;font-size:12px;font-weight:700;}")
                             .arg(ink.name(), fill.name(QColor::HexArgb)));
  });
  return label;
}

}  // namespace

// An empty status matches none of the comparisons and ends at the last text, as does any number
// other than 1, 0 and -1.
QString MavuVerificationScreen::actionText(std::optional<qint64> status) {
  if (status == 1) return QStringLiteral("Подтверждено");
  if (status == 0) return QStringLiteral("На рассмотрении");
  if (status == -1) return QStringLiteral("Значок не присвоен");
  return QStringLiteral("Заявка не подана");
}

// Differs from actionText() only for status 1, where the word agrees with "Профиль", the heading
// it stands beside.
QString MavuVerificationScreen::chipText(std::optional<qint64> status) {
  if (status == 1) return QStringLiteral("Подтверждён");
  if (status == 0) return QStringLiteral("На рассмотрении");
  if (status == -1) return QStringLiteral("Значок не присвоен");
  return QStringLiteral("Заявка не подана");
}

MavuProfessionalApplication::MavuProfessionalApplication(std::shared_ptr<MavuServices> services,
                                                         QString category, QString title,
                                                         QWidget* parent)
    : QDialog(parent), _services(std::move(services)), _category(std::move(category)) {
  setObjectName(QStringLiteral("professionalApplication"));
  setWindowTitle(title);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // the fields and buttons take the focus
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* c = new QVBoxLayout(body);
  c->addWidget(mavuSettingsLabel(title, 20, QFont::ExtraBold, false));
  c->addSpacing(8);
  c->addWidget(
      mavuSettingsLabel(QStringLiteral("Расскажите о своей работе"), 13, QFont::DemiBold, false));
  _message = new QPlainTextEdit;
  _message->setObjectName(QStringLiteral("applicationMessage"));
  _message->setAccessibleName(QStringLiteral("Расскажите о своей работе"));
  // Tab moves on to the next field instead of typing a tab character, so the form can be filled in
  // by keyboard.
  _message->setTabChangesFocus(true);
  // Room for four lines of text plus 16 pixels: a line spacing of 18 gives 88. Longer texts scroll
  // inside the field.
  _message->setFixedHeight(_message->fontMetrics().lineSpacing() * 4 + 16);
  c->addWidget(_message);
  _messageCount = mavuSettingsLabel(QString(), 11, QFont::Normal, true);
  _messageCount->setAlignment(Qt::AlignRight);
  c->addWidget(_messageCount);
  c->addWidget(
      mavuSettingsLabel(QStringLiteral("Публичная ссылка на работы"), 13, QFont::DemiBold, false));
  _evidence = new QLineEdit;
  _evidence->setObjectName(QStringLiteral("applicationEvidence"));
  _evidence->setAccessibleName(QStringLiteral("Публичная ссылка на работы"));
  _evidence->setPlaceholderText(QStringLiteral("https://"));
  _evidence->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  _evidence->setMaxLength(kMaxEvidence);
  c->addWidget(_evidence);
  _evidenceCount = mavuSettingsLabel(QString(), 11, QFont::Normal, true);
  _evidenceCount->setAlignment(Qt::AlignRight);
  c->addWidget(_evidenceCount);
  _error = mavuMessageLabel();
  _error->setObjectName(QStringLiteral("applicationError"));
  c->addWidget(_error);
  scroll->setWidget(body);
  // The button row is added to the outer layout, not to the scrolled body, so it stays in view
  // when the window is too low for the fields.
  outer->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _cancel = new MavuButton(QStringLiteral("Отмена"));
  _cancel->setObjectName(QStringLiteral("applicationCancel"));
  _send = new MavuButton(QStringLiteral("Подать заявку"), MavuButton::Kind::Filled);
  _send->setObjectName(QStringLiteral("applicationSend"));
  buttons->addWidget(_cancel);
  buttons->addWidget(_send);
  outer->addLayout(buttons);
  connect(_cancel, &QPushButton::clicked, this, &MavuProfessionalApplication::reject);
  connect(_send, &QPushButton::clicked, this, &MavuProfessionalApplication::send);
  // QPlainTextEdit has no length limit of its own, unlike the line edit above, so the text is cut
  // here after each change. The counters are refreshed whether or not it was cut.
  connect(_message, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = _message->toPlainText();
    const QString kept = limited(text, kMaxMessage);
    if (kept != text) {
      // setPlainText() would otherwise emit textChanged and run this handler again from within
      // itself.
      const QSignalBlocker block(_message);
      _message->setPlainText(kept);
      // setPlainText() puts the cursor at the start; moving it lets the user go on from the end of
      // the kept text.
      _message->moveCursor(QTextCursor::End);
    }
    refresh();
  });
  connect(_evidence, &QLineEdit::textChanged, this, [this] { refresh(); });
  setMinimumWidth(420);
  // Fills in the counters, which start as "0/2000" and "0/500".
  refresh();
  mavuTabInReadingOrder(this);
}

// Brings counters, fields and buttons in line with the texts and _sending. It must be called after
// each change of that flag, as nothing else locks or unlocks the controls. Sizes are in UTF-16
// units, the same measure as the limits, so an emoji outside the basic plane counts as two.
void MavuProfessionalApplication::refresh() {
  _messageCount->setText(
      QStringLiteral("%1/%2").arg(_message->toPlainText().size()).arg(kMaxMessage));
  _evidenceCount->setText(QStringLiteral("%1/%2").arg(_evidence->text().size()).arg(kMaxEvidence));
  _message->setEnabled(!_sending);
  _evidence->setEnabled(!_sending);
  _cancel->setEnabled(!_sending);
  _send->setEnabled(!_sending);
  _send->setText(_sending ? QStringLiteral("Отправляем…") : QStringLiteral("Подать заявку"));
}

void MavuProfessionalApplication::reject() {
  // Disabling the cancel button is not enough, because the Escape key also ends up here.
  if (_sending) return;
  QDialog::reject();
}

// Handles the window's own close button. Ignoring the event keeps the window open while a send is
// running.
void MavuProfessionalApplication::closeEvent(QCloseEvent* event) {
  if (_sending) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void MavuProfessionalApplication::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::card());
}

void MavuProfessionalApplication::send() {
  // Covers direct calls to this public method as well; the disabled button only stops clicks.
  // run() sets the flag before its first wait.
  if (_sending) return;
  mavuLaunch(this, run(), "Verification application");
}

QCoro::Task<> MavuProfessionalApplication::run() {
  _sending = true;
  // Clears the message of an earlier attempt, so it does not stand beside the new one.
  mavuShowMessage(_error, QString());
  refresh();
  // The dialog can still be destroyed with its parent during the wait. The pointer detects that,
  // and the local services outlive the dialog for as long as the request needs them.
  QPointer<MavuProfessionalApplication> self(this);
  std::shared_ptr<MavuServices> services = _services;
  MavuSettingsOperations operations(services->api());
  // Being set is what marks a failure, so an error with an empty message is still not taken for
  // success.
  std::optional<QString> failure;
  try {
    auto sending =
        operations.applyForVerification(_category, _message->toPlainText(), _evidence->text());
    co_await std::move(sending);
  } catch (const MavuApiException& error) {
    // Handled ahead of the general case below, so the user sees the exception's message() and not
    // its what() text.
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  // Cleared for both outcomes, and before accept(), because the dialog refuses to close while it
  // is set.
  _sending = false;
  if (!failure) {
    // Emitted before accept(), so listeners hear of the success while the dialog is still open.
    Q_EMIT sendFinished(true);
    accept();
    co_return;
  }
  // The dialog stays open with both texts kept, and refresh() unlocks it, so the user can correct
  // them and send again.
  mavuShowMessage(_error, *failure);
  refresh();
  Q_EMIT sendFinished(false);
}

MavuVerificationScreen::MavuVerificationScreen(std::shared_ptr<MavuServices> services,
                                               MavuSettingsNavigationRef navigation,
                                               QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Верификация"), std::move(navigation), 560, parent),
      _services(std::move(services)) {
  setObjectName(QStringLiteral("verificationScreen"));
  // The floating assistant button starts at the bottom right here.
  mavuSetAssistantRouteSettings<MavuAssistantBottomRouteSettings>(this);
  auto* holder = new QWidget;
  // The order of the pages matters: show() selects progress as index 0 and retry as index 1. The
  // cards are added behind them later.
  _states = new QStackedLayout(holder);
  auto* progressPage = new QWidget;
  auto* progressLayout = new QVBoxLayout(progressPage);
  progressLayout->addWidget(new MavuCircularProgress(36), 0, Qt::AlignCenter);
  _states->addWidget(progressPage);
  auto* failedPage = new QWidget;
  auto* failedLayout = new QVBoxLayout(failedPage);
  _retry = mavuTextButton(QStringLiteral("Повторить загрузку"));
  _retry->setObjectName(QStringLiteral("verificationRetry"));
  connect(_retry, &QPushButton::clicked, this, &MavuVerificationScreen::refresh);
  failedLayout->addWidget(_retry, 0, Qt::AlignCenter);
  _states->addWidget(failedPage);
  column()->addWidget(holder);
  // The page's spare height goes below the cards, not between their rows.
  column()->addStretch(1);
  refresh();
}

void MavuVerificationScreen::refresh() {
  // A refresh during a load is allowed and overtakes it. If load 1 is still waiting when load 2
  // starts, the member is 2, so the answer of load 1 no longer matches and is dropped.
  const int generation = ++_generation;
  mavuLaunch(this, load(generation), "Verification record");
}

QCoro::Task<> MavuVerificationScreen::load(int generation) {
  _loading = true;
  // This is the class's own show(), not QWidget's; with _loading set it switches to the progress
  // page.
  show();
  QPointer<MavuVerificationScreen> self(this);
  std::shared_ptr<MavuServices> services = _services;
  MavuSettingsOperations operations(services->api());
  std::optional<MavuVerificationRecord> record;
  try {
    auto reading = operations.verification();
    // An exception is swallowed below and leaves the record empty, which is how a failure is
    // recognised after the wait.
    record = co_await std::move(reading);
  } catch (const std::exception&) {
  }
  // Only the latest load is shown.
  if (!self || generation != _generation) co_return;
  // Only the newest load gets here. An overtaken one leaves _loading set, so the progress page
  // stays until the newest has ended.
  _loading = false;
  _failed = !record;
  // A failed load keeps the earlier record in the member, though show() displays the retry page as
  // long as _failed is set.
  if (record) _record = record;
  show();
  // Comes after show(), so listeners can already find the new content and its apply buttons.
  Q_EMIT loaded();
}

QPushButton* MavuVerificationScreen::applyButton(const QString& category) const {
  // Gives null for a category without a button, such as one that is approved or under review.
  return _applyButtons.value(category);
}

// Builds the status text and, if an application is possible, the button beside it. The button is
// also entered in _applyButtons, so show() must empty that map before it calls this.
QWidget* MavuVerificationScreen::actionRow(const QString& category, std::optional<qint64> status,
                                           bool canSend, const QString& title) {
  auto* row = new QWidget;
  auto* flow = new MavuFlowLayout(row, 10);
  auto* text = mavuSettingsLabel(actionText(status), 13, QFont::Normal, true);
  text->setObjectName(QStringLiteral("actionText-") + category);
  text->setWordWrap(false);
  flow->addWidget(text);
  if (canSend) {
    auto* button = new MavuButton(QStringLiteral("Подать заявку"), MavuButton::Kind::Filled);
    button->setObjectName(QStringLiteral("apply-") + category);
    _applyButtons.insert(category, button);
    // The profile badge is applied for on the web, so this category opens the browser and needs no
    // title. The others open the dialog.
    if (category == QLatin1String("profile")) {
      connect(button, &QPushButton::clicked, this, &MavuVerificationScreen::openStandardForm);
    } else {
      // Category and title are captured as copies, since the references point to values that are
      // gone by the time of a click.
      connect(button, &QPushButton::clicked, this,
              [this, category, title] { this->apply(category, title); });
    }
    flow->addWidget(button);
  }
  return row;
}

// Hides QWidget::show() within this class: a plain show() here rebuilds the page and does not make
// the widget visible. Without a usable record it only switches pages and leaves the old cards in
// the stack.
void MavuVerificationScreen::show() {
  if (_loading || _failed || !_record) {
    _states->setCurrentIndex(_loading ? 0 : 1);
    return;
  }
  if (_content) {
    // removeWidget() takes the page out of the stack without deleting it. deleteLater() then waits
    // for the event loop, so a handler of an old button can finish first.
    _states->removeWidget(_content);
    _content->deleteLater();
  }
  // The old buttons go with the old content, and pointers to them must not stay behind.
  _applyButtons.clear();
  const MavuVerificationRecord& record = *_record;
  _content = new QWidget;
  auto* c = new QVBoxLayout(_content);
  c->setContentsMargins(0, 0, 0, 0);
  auto* profile = new MavuCard;
  auto* profileRows = new QVBoxLayout(profile);
  profileRows->setContentsMargins(16, 16, 16, 16);
  auto* head = new QHBoxLayout;
  head->addWidget(new MavuVerifiedBadge(28, QStringLiteral("verified")));
  head->addWidget(mavuSettingsLabel(QStringLiteral("Профиль"), 16, QFont::ExtraBold, false));
  const std::optional<qint64> profileStatus = record.profileStatus;
  // Approved or waiting shows as a chip beside the heading and needs no action row. With -1 or no
  // status it is the reverse: no chip, but a row with the text and, while applications are open,
  // the button.
  const bool decided = profileStatus == 1 || profileStatus == 0;
  if (decided) head->addWidget(chip(profileStatus));
  head->addStretch(1);
  profileRows->addLayout(head);
  profileRows->addWidget(mavuSettingsLabel(
      QStringLiteral("Значок рядом с именем показывает, что Mavu подтвердил профиль."), 13,
      QFont::Normal, true));
  if (!decided) {
    profileRows->addWidget(actionRow(QStringLiteral("profile"), profileStatus,
                                     canApply(record, profileStatus), QString()));
  }
  c->addWidget(profile);
  c->addSpacing(18);
  auto* heading =
      mavuSettingsLabel(QStringLiteral("Профессиональные роли"), 17, QFont::ExtraBold, false);
  // Tells assistive tools that this label serves as a heading.
  heading->setAccessibleDescription(QStringLiteral("Заголовок"));
  c->addWidget(heading);
  c->addSpacing(8);
  auto* roles = new MavuCard;
  auto* roleRows = new QVBoxLayout(roles);
  roleRows->setContentsMargins(0, 8, 0, 8);
  bool first = true;
  for (const Role& role : kRoles) {
    if (!first) {
      // The divider sits in a widget of its own so that the layout can inset it by 16 on both
      // sides, in line with the entries.
      auto* divider = new QWidget;
      auto* dividerRow = new QHBoxLayout(divider);
      dividerRow->setContentsMargins(16, 0, 16, 0);
      dividerRow->addWidget(mavuSettingsDivider());
      roleRows->addWidget(divider);
    }
    first = false;
    const QString category = QString::fromLatin1(role.category);
    const QString title = QString::fromUtf16(role.title);
    const std::optional<qint64> status = record.roleStatus(category);
    auto* entry = new QWidget;
    auto* rows = new QVBoxLayout(entry);
    rows->setContentsMargins(16, 12, 16, 12);
    auto* top = new QHBoxLayout;
    top->addWidget(new MavuVerifiedBadge(28, category));
    auto* texts = new QVBoxLayout;
    texts->addWidget(mavuSettingsLabel(title, 15, QFont::Bold, false));
    texts->addWidget(
        mavuSettingsLabel(QString::fromUtf16(role.description), 12, QFont::Normal, true));
    top->addLayout(texts, 1);
    rows->addLayout(top);
    // Unlike the profile card, a role shows this row for every status; an approved one reads
    // "Подтверждено" without a button.
    rows->addWidget(actionRow(category, status, canApply(record, status), title));
    roleRows->addWidget(entry);
  }
  c->addWidget(roles);
  if (!record.enabled) {
    c->addSpacing(12);
    auto* closed =
        mavuSettingsLabel(QStringLiteral("Приём заявок закрыт."), 13, QFont::Normal, true);
    closed->setObjectName(QStringLiteral("applicationsClosed"));
    c->addWidget(closed);
  }
  _states->addWidget(_content);
  _states->setCurrentWidget(_content);
  // The buttons are new after each rebuild, so the tab order has to be set again.
  mavuTabInReadingOrder(this);
}

void MavuVerificationScreen::openStandardForm() {
  MavuSettingsOperations operations(_services->api());
  // A true result only means that the system took the address. What happens in the form is not
  // reported back, so the record is not loaded again here.
  if (!QDesktopServices::openUrl(operations.verificationFormUrl())) {
    MavuSnackBar::show(this, kBrowserFailed, 4000);
  }
}

void MavuVerificationScreen::apply(const QString& category, const QString& title) {
  auto* dialog = new MavuProfessionalApplication(_services, category, title, this);
  // The dialog frees itself when closed; no member keeps a pointer to it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<MavuVerificationScreen> self(this);
  connect(dialog, &QDialog::finished, this, [self](int result) {
    // run() accepts the dialog only after a send without failure, so a cancelled application
    // causes no reload.
    if (self && result == QDialog::Accepted) self->refresh();
  });
  // open() returns at once, unlike exec(), so the signal below goes out while the dialog is on
  // screen.
  dialog->open();
  Q_EMIT applicationOpened(dialog);
}
