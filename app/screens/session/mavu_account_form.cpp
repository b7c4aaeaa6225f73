/*
 * Shows registration or password recovery as one page and redraws it from a MavuAccountFormState,
 * which it owns as a child object. Edits are written straight into the state's values, while
 * presses start its coroutines; each `changed` signal comes back to rebuild(). That method
 * refreshes texts and enabled flags every time, but replaces the body only when structureKey()
 * differs from the key last shown. Text inputs are created once, kept in hashes and moved from
 * body to body, so their contents and cursor survive; combo boxes, chips and check boxes are made
 * anew and filled from the values.
 */
#include "screens/session/mavu_account_form.h"

#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/session/mavu_account_form_state.h"
#include "screens/session/mavu_login_texts.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The colour is fixed when the label is made, so a theme change reaches captions only because
// retranslate() forces a new body.
QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  return label;
}

// A choice of whole-number values; `current` none leaves it unselected.
// A wrapping label that reports clicks.
class MavuClickableLabel : public QLabel {
 public:
  explicit MavuClickableLabel(const QString& text) : QLabel(text) {
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
  }
  // Empty until set; a release then does only what QLabel does.
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (onClick) onClick();
  }
};

// Each entry's number is stored as item data, and callers read it back with itemData(), so the
// order or wording of the entries can change freely. A `current` that matches no entry also leaves
// the box unselected, since findData() then returns -1.
QComboBox* choice(const QList<MavuChoice>& entries, std::optional<int> current) {
  auto* box = new QComboBox;
  box->setMinimumHeight(48);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(4);
  for (const MavuChoice& entry : entries) box->addItem(entry.label, entry.value);
  box->setCurrentIndex(current ? box->findData(*current) : -1);
  return box;
}

// Both ends are included and the direction follows the arguments: numbers(1, 3) gives 1, 2, 3 and
// numbers(3, 1) gives 3, 2, 1.
QList<MavuChoice> numbers(int from, int to) {
  QList<MavuChoice> out;
  const int step = from <= to ? 1 : -1;
  // The loop stops one step past `to`. For 3 down to 1 the step is -1 and the end mark 0; for
  // equal ends, such as 5 and 5, the mark is 6 and one entry results.
  for (int n = from; n != to + step; n += step) out.append({n, QString::number(n)});
  return out;
}

}  // namespace

// The order at the end matters: retranslate() runs rebuild(), which touches every widget made
// here, so it comes after all of them. Loading starts last, when `changed` is already connected,
// so that the loading state it announces at once reaches the page.
MavuAccountForm::MavuAccountForm(MavuServices& services, bool registration, QWidget* parent)
    : QWidget(parent),
      _state(new MavuAccountFormState(MavuSessionOperations(services.api()), registration, this)) {
  setObjectName(QStringLiteral("accountForm"));
  setAutoFillBackground(true);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  _bar = new MavuAppBar;
  _bar->setBackVisible(true);
  connect(_bar, &MavuAppBar::back, this, [this] { Q_EMIT closed(false); });
  page->addWidget(_bar);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(20, 12, 20, 24);
  auto* content = new QWidget;
  // The cap works with the 1:100:1 stretches below. With 320 pixels to share, the content gets
  // about 314; on a wide page it stops at 520 and the two outer stretches split the rest, which
  // centres it.
  content->setMaximumWidth(520);
  centre->addStretch(1);
  centre->addWidget(content, 100);
  centre->addStretch(1);
  scroll->setWidget(holder);
  page->addWidget(scroll, 1);

  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  _heading = new QLabel;
  _heading->setObjectName(QStringLiteral("heading"));
  _subheading = new QLabel;
  _subheading->setObjectName(QStringLiteral("subheading"));
  _subheading->setWordWrap(true);
  column->addWidget(_heading);
  column->addWidget(_subheading);
  _bodyHolder = new QWidget;
  auto* holderLayout = new QVBoxLayout(_bodyHolder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_bodyHolder);
  _message = mavuMessageLabel();
  _message->setObjectName(QStringLiteral("message"));
  column->addWidget(_message);
  _primary = new MavuBusyButton;
  _primary->setObjectName(QStringLiteral("primary"));
  column->addWidget(_primary);
  _resend = mavuTextButton(QStringLiteral("Отправить код ещё раз"));
  _resend->setObjectName(QStringLiteral("resend"));
  column->addWidget(_resend, 0, Qt::AlignHCenter);
  column->addStretch(1);

  _backToSignIn = mavuTextButton();
  _backToSignIn->setObjectName(QStringLiteral("backToSignIn"));
  page->addWidget(_backToSignIn, 0, Qt::AlignHCenter);

  connect(_primary, &QPushButton::clicked, this, &MavuAccountForm::submit);
  connect(_resend, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->resend(), "Activation code resend"); });
  // Works in every state, also while a call runs; its answer is then dropped.
  connect(_backToSignIn, &QPushButton::clicked, this, [this] { Q_EMIT closed(false); });
  connect(_state, &MavuAccountFormState::changed, this, &MavuAccountForm::rebuild);
  connect(_state, &MavuAccountFormState::finished, this,
          [this](bool signedIn) { Q_EMIT closed(signedIn); });
  // Colours and fonts are copied into style sheets, fonts and icons, so they have to be applied
  // again when the theme changes.
  mavuOnThemeChange(this, [this] { retranslate(); });
  retranslate();
  // Recovery needs nothing from the server before its first step, so only registration loads here.
  if (registration) {
    mavuLaunch(_state, _state->loadRegistrationOptions(), "Registration options");
  }
}

MavuAccountForm::~MavuAccountForm() = default;

// Returns the input kept under this name, or makes it and ties it to its value in the state.
// `obscure` counts only on the call that creates the input; later calls return it as it is.
MavuTextField* MavuAccountForm::field(const QString& name, bool obscure) {
  if (MavuTextField* existing = _fields.value(name)) return existing;
  auto* input = new MavuTextField;
  input->setObjectName(name);
  QLineEdit* edit = input->lineEdit();
  edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  if (obscure) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData);
  }
  MavuRegistrationValues& v = _state->values();
  // The pointer leads into the state's own values object, which stays in place as long as the
  // state does, so the connection below can write through it on each edit. Any name not listed
  // here, in practice "code", ends at the code value.
  QString* target = name == QLatin1String("firstName")  ? &v.firstName
                    : name == QLatin1String("lastName") ? &v.lastName
                    : name == QLatin1String("username") ? &v.username
                    : name == QLatin1String("email")    ? &v.email
                    : name == QLatin1String("phone")    ? &v.phone
                    : name == QLatin1String("password") ? &v.password
                    : name == QLatin1String("repeat")   ? &v.passwordRepeat
                                                        : &v.code;
  input->setText(*target);
  // Typing writes the value without emitting `changed`, so a keystroke causes no rebuild.
  connect(input, &MavuTextField::textChanged, this,
          [target](const QString& text) { *target = text; });
  connect(input, &MavuTextField::submitted, this, &MavuAccountForm::submit);
  _fields.insert(name, input);
  return input;
}

// Runs at every layout of the registration fields. The toggle only flips a flag in the state; the
// flag is part of structureKey(), so the resulting rebuild comes back here to set the echo mode,
// icon and tooltip.
void MavuAccountForm::addPasswordToggle(MavuTextField* input, bool repeat) {
  QLineEdit* edit = input->lineEdit();
  // The input outlives the body, so the icon of the previous layout is still on it; without this
  // step each layout would add one more.
  for (QAction* action : edit->actions()) edit->removeAction(action);
  const bool shown = repeat ? _state->showRepeat() : _state->showPassword();
  edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  QAction* toggle = edit->addAction(
      mavuIcon(shown ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
               MavuColors::muted()),
      QLineEdit::TrailingPosition);
  toggle->setObjectName(repeat ? QStringLiteral("toggleRepeat") : QStringLiteral("togglePassword"));
  toggle->setToolTip(shown ? QStringLiteral("Скрыть пароль") : QStringLiteral("Показать пароль"));
  connect(toggle, &QAction::triggered, this,
          [this, repeat] { repeat ? _state->toggleShowRepeat() : _state->toggleShowPassword(); });
}

// Joins everything that decides which widgets the body holds or how they are built. A value that
// changes the layout has to be added here, or its change won't show until something else alters
// the key. When recovery has sent its code, for example, the sixth part goes from 0 to 1 and the
// code input appears. An unset month or year counts as 0, which no entry in those lists uses.
QString MavuAccountForm::structureKey() const {
  const MavuAccountFormState& s = *_state;
  const MavuRegistrationValues& v = s.values();
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12")
      .arg(s.loadingOptions())
      .arg(s.optionsError().value_or(QString()))
      .arg(s.optionsGeneration())
      .arg(s.site().registrationOpen)
      .arg(s.awaitingActivation())
      .arg(s.codeSent())
      .arg(s.codeConfirmed())
      .arg(v.birthMonth.value_or(0))
      .arg(v.birthYear.value_or(0))
      .arg(s.showPassword())
      .arg(s.showRepeat())
      .arg(s.optionsLoaded());
}

// Applies all that depends on the theme or the text table, then redraws the page. It can be called
// again at any time after construction.
void MavuAccountForm::retranslate() {
  QFont heading = mavuTheme().text.headlineSmall.font();
  heading.setWeight(QFont::Bold);
  _heading->setFont(heading);
  _subheading->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  _backToSignIn->setText(mavuLoginText(QStringLiteral("Вернуться ко входу")));
  mavuStyleTextButton(_backToSignIn);
  mavuStyleTextButton(_resend);
  mavuStyleMessageLabel(_message);
  // A real key contains separators and so never equals the empty string; clearing it makes the
  // next rebuild lay out the body even if no state changed.
  _shownStructure.clear();
  rebuild();
}

// Brings the page in line with the state and may run any number of times. The body is replaced
// first, so the enabled flags set further down also reach the controls just created.
void MavuAccountForm::rebuild() {
  const MavuAccountFormState& s = *_state;
  _bar->setTitle(mavuLoginText(s.title()));
  _heading->setText(mavuLoginText(s.heading()));
  _subheading->setText(mavuLoginText(s.subheading()));
  const QString key = structureKey();
  if (key != _shownStructure) {
    // Kept for the next comparison. Picking a gender, for instance, emits `changed` but leaves the
    // key alone, so the open body stays as it is.
    _shownStructure = key;
    relayout();
  }
  // The code input is emptied when activation follows the sign-up.
  if (MavuTextField* code = _fields.value(QStringLiteral("code"));
      code && code->text() != s.values().code) {
    // Done only when the texts differ, because setting the same text again would needlessly move
    // the cursor.
    code->setText(s.values().code);
  }
  const bool busy = s.busy();
  // Inputs are locked during a call, so the values the running step reads are not edited from the
  // page meanwhile.
  for (MavuTextField* input : std::as_const(_fields)) input->setEnabled(!busy);
  for (QWidget* input : std::as_const(_customInputs)) input->setEnabled(!busy);
  for (QWidget* control : std::as_const(_controls)) control->setEnabled(!busy);
  _primary->setVisible(s.primaryShown());
  _primary->setLabel(mavuLoginText(s.primaryText()));
  _primary->setBusy(busy);
  // During a call the button's state is left to setBusy(); otherwise it is held back only while
  // the site's fields load.
  if (!busy) _primary->setEnabled(!s.loadingOptions());
  _resend->setVisible(s.awaitingActivation());
  _resend->setEnabled(!busy);
  mavuShowMessage(_message, s.message() ? mavuLoginText(*s.message()) : QString());
}

// Rescues the lasting inputs from the old body, schedules that body for deletion and builds the
// one matching the current step. Its branches are tested in order: recovery, activation, loading,
// load failure, closed registration, and last the full set of fields.
void MavuAccountForm::relayout() {
  // Text inputs outlive the body they are shown in.
  for (MavuTextField* input : std::as_const(_fields)) {
    input->hide();
    // Deleting a widget deletes its children. Moving the inputs to the form first keeps them alive
    // and the pointers in the hash valid.
    input->setParent(this);
  }
  for (QWidget* input : std::as_const(_customInputs)) {
    input->hide();
    input->setParent(this);
  }
  // These controls belong to the old body and will be deleted with it, so rebuild() must no longer
  // reach them through the list.
  _controls.clear();
  if (_body) {
    _body->hide();
    // Deletion waits for the event loop because a layout can start inside a signal of one of these
    // widgets: picking a month emits `activated`, which leads through notify() and rebuild() to
    // this line while the combo box is still running its handler.
    _body->deleteLater();
  }
  _body = new QWidget;
  auto* column = new QVBoxLayout(_body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  const auto show = [column](QWidget* w) {
    column->addWidget(w);
    // The inputs were hidden explicitly above, and Qt keeps such widgets hidden when their parent
    // appears, so each has to be shown again.
    w->show();
  };
  const MavuAccountFormState& s = *_state;
  if (!s.registration()) {
    MavuTextField* email = field(QStringLiteral("email"));
    email->setLabel(QStringLiteral("Email"));
    email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    show(email);
    // Recovery adds inputs step by step and keeps the earlier ones visible: first the email, then
    // the code below it, then the new password.
    if (s.codeSent()) {
      MavuTextField* code = field(QStringLiteral("code"));
      code->setLabel(mavuLoginText(QStringLiteral("Код подтверждения")));
      show(code);
    }
    if (s.codeConfirmed()) {
      MavuTextField* password = field(QStringLiteral("password"), true);
      password->setLabel(mavuLoginText(QStringLiteral("Новый пароль")));
      show(password);
    }
  } else if (s.awaitingActivation()) {
    MavuTextField* code = field(QStringLiteral("code"));
    code->setLabel(QStringLiteral("Код подтверждения *"));
    code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    show(code);
  } else if (s.loadingOptions()) {
    auto* progress = new MavuCircularProgress(36);
    progress->setObjectName(QStringLiteral("loading"));
    column->addWidget(progress, 0, Qt::AlignHCenter);
  } else if (s.optionsError()) {
    auto* error = mavuMessageLabel();
    error->setObjectName(QStringLiteral("optionsError"));
    mavuShowMessage(error, *s.optionsError());
    column->addWidget(error);
    auto* retry = new MavuButton(QStringLiteral("Повторить загрузку полей"));
    retry->setObjectName(QStringLiteral("retry"));
    retry->setIcon(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()));
    connect(retry, &QPushButton::clicked, this, [this] {
      mavuLaunch(_state, _state->loadRegistrationOptions(), "Registration options");
    });
    column->addWidget(retry, 0, Qt::AlignLeft);
    // Listed so that rebuild() locks and unlocks it along with the other controls.
    _controls << retry;
  } else if (s.optionsLoaded() && !s.site().registrationOpen) {
    auto* closedLabel = new QLabel(QStringLiteral("Регистрация сейчас закрыта"));
    closedLabel->setObjectName(QStringLiteral("closed"));
    column->addWidget(closedLabel);
  } else if (s.optionsLoaded()) {
    addRegistrationFields(column);
  }
  _bodyHolder->layout()->addWidget(_body);
  mavuTabInReadingOrder(this);
}

// Builds the fields the loaded site asks for, in page order. It runs again whenever the key
// changes, for instance after a new birth month, so each control takes its starting value from the
// state.
void MavuAccountForm::addRegistrationFields(QVBoxLayout* column) {
  const MavuRegistrationSite& site = _state->site();
  MavuRegistrationValues& v = _state->values();
  const QDate today = _state->today();
  const auto show = [column](QWidget* w) {
    column->addWidget(w);
    w->show();
  };
  // Returns the input so that a caller can adjust it further, as the email and phone do with their
  // keyboard hints.
  const auto text = [&](const char* name, const QString& label, bool obscure = false) {
    MavuTextField* input = field(QString::fromLatin1(name), obscure);
    input->setLabel(label);
    input->lineEdit()->setMaxLength(obscure ? 128 : 254);
    show(input);
    return input;
  };
  const auto labelled = [&](const QString& label, QWidget* control) {
    column->addWidget(caption(label));
    column->addWidget(control);
    _controls << control;
  };

  if (!site.namesHidden) {
    text("firstName", QStringLiteral("Имя *"));
    text("lastName", QStringLiteral("Фамилия *"));
  }
  text("username", QStringLiteral("Имя пользователя *"));
  text("email", QStringLiteral("Email *"))
      ->lineEdit()
      ->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  if (site.smsActivation) {
    text("phone", QStringLiteral("Телефон для SMS *"))
        ->lineEdit()
        ->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  }
  if (!site.gendersDisabled) {
    QComboBox* gender = choice(site.genderChoices(), v.gender);
    gender->setObjectName(QStringLiteral("gender"));
    connect(gender, &QComboBox::activated, this, [this, gender](int index) {
      _state->values().gender = gender->itemData(index).toInt();
      _state->notify();
    });
    labelled(QStringLiteral("Пол *"), gender);
  }
  if (site.birthDateRequired) {
    column->addWidget(caption(QStringLiteral("Дата рождения *")));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The number of days depends on the chosen month and year. Both are in structureKey(), so
    // picking either one builds this list anew.
    QComboBox* day = choice(numbers(1, mavuDaysInMonth(v.birthMonth, v.birthYear)), v.birthDay);
    QComboBox* month = choice(numbers(1, 12), v.birthMonth);
    // The first argument is the larger, so the list counts down and the most recent year comes
    // first.
    QComboBox* year = choice(numbers(site.newestBirthYear(today), 1905), v.birthYear);
    const std::pair<QComboBox*, std::optional<int>*> parts[] = {
        {day, &v.birthDay}, {month, &v.birthMonth}, {year, &v.birthYear}};
    const char* names[] = {"birthDay", "birthMonth", "birthYear"};
    const char* hints[] = {"День", "Месяц", "Год"};
    int i = 0;
    for (const auto& [box, target] : parts) {
      box->setObjectName(QString::fromLatin1(names[i]));
      box->setPlaceholderText(QString::fromUtf8(hints[i]));
      box->setToolTip(QString::fromUtf8(hints[i]));
      rowLayout->addWidget(box, i == 2 ? 2 : 1);
      _controls << box;
      // Box and target are captured by value, because the loop variables are gone when the user
      // picks an entry. The target points into the state's values and stays valid.
      connect(box, &QComboBox::activated, this, [this, box, target](int index) {
        *target = box->itemData(index).toInt();
        _state->notify();
      });
      ++i;
    }
    column->addWidget(row);
  }
  // The invitation code shares its input and its value with the activation code. That is why the
  // state clears the value once sign-up succeeds and activation follows.
  if (site.invitationRequired) text("code", QStringLiteral("Код приглашения *"));
  if (site.accountTypeSelectable) {
    QComboBox* type = choice(site.accountTypeChoices(), v.accountType);
    type->setObjectName(QStringLiteral("accountType"));
    connect(type, &QComboBox::activated, this, [this, type](int index) {
      _state->values().accountType = type->itemData(index).toInt();
      _state->notify();
    });
    labelled(QStringLiteral("Тип аккаунта *"), type);
  }
  for (int i = 0; i < site.customFields.size(); ++i) addCustomField(column, i);

  MavuTextField* password = text("password", QStringLiteral("Пароль *"), true);
  addPasswordToggle(password, false);
  MavuTextField* repeat = text("repeat", QStringLiteral("Повторите пароль *"), true);
  addPasswordToggle(repeat, true);

  // Builds a check box with a separate label, since QCheckBox does not wrap its text. The value is
  // written directly without notify(), as nothing else in the layout depends on it.
  const auto box = [&](const char* name, const QString& label, bool* target) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* check = new QCheckBox;
    check->setObjectName(QString::fromLatin1(name));
    // The box has no text of its own, so assistive tools need the label's words here.
    check->setAccessibleName(label);
    check->setChecked(*target);
    connect(check, &QCheckBox::toggled, this, [target](bool on) { *target = on; });
    // The label wraps on narrow pages; a click on it ticks the box.
    auto* text = new MavuClickableLabel(label);
    // The label itself is not locked during a call, so the click checks whether the box is.
    text->onClick = [check] {
      if (check->isEnabled()) check->toggle();
    };
    layout->addWidget(check, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    column->addWidget(row);
    _controls << check;
  };
  box("terms", QStringLiteral("Я принимаю условия использования и политику конфиденциальности *"),
      &v.termsAccepted);
  if (site.newsletterOffered) {
    box("newsletter", QStringLiteral("Получать новости и обновления MAVU"), &v.newsletter);
  }
}

// Adds one field defined by the site, keyed by its id. Handlers capture the id and not the field,
// because a successful load replaces the site object that `f` refers to.
void MavuAccountForm::addCustomField(QVBoxLayout* column, int index) {
  const MavuCustomField& f = _state->site().customFields[index];
  const QString id = f.id();
  const QStringList options = f.options();
  MavuRegistrationValues& v = _state->values();
  switch (f.kind()) {
    case MavuCustomFieldKind::select: {
      column->addWidget(caption(f.displayLabel()));
      if (auto help = f.description()) column->addWidget(caption(*help));
      auto* box = new QComboBox;
      box->setObjectName(QStringLiteral("fld_") + id);
      box->setMinimumHeight(48);
      box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      box->setMinimumContentsLength(8);
      // Stands at index 0 with the data "none", so option 0 is at index 1 with the data "0". The
      // choice is stored as that position text, not as the option's wording.
      box->addItem(QStringLiteral("Выберите…"), QStringLiteral("none"));
      for (int i = 0; i < options.size(); ++i) box->addItem(options[i], QString::number(i));
      // An id without a choice yields "none", hence index 0. A stored value that matches no entry
      // gives -1, which is raised to 0 as well.
      box->setCurrentIndex(std::max(0, box->findData(v.selectChoices.value(id, "none"))));
      connect(box, &QComboBox::activated, this, [this, box, id](int i) {
        _state->values().selectChoices[id] = box->itemData(i).toString();
      });
      column->addWidget(box);
      _controls << box;
      break;
    }
    case MavuCustomFieldKind::multipleSelect: {
      column->addWidget(caption(f.displayLabel()));
      if (auto help = f.description()) column->addWidget(caption(*help));
      auto* chips = new QWidget;
      auto* flow = new MavuFlowLayout(chips, 8);
      for (int i = 0; i < options.size(); ++i) {
        auto* chip = new MavuChip(options[i]);
        const QString position = QString::number(i);
        chip->setObjectName(QStringLiteral("fld_%1_%2").arg(id, position));
        chip->setCheckable(true);
        // The set of chosen positions lives in the state, so new chips show the same selection
        // after a layout.
        chip->setChecked(v.multiChoices.value(id).contains(position));
        connect(chip, &QAbstractButton::clicked, this,
                [this, id, position] { _state->values().toggleMultiChoice(id, position); });
        flow->addWidget(chip);
        _controls << chip;
      }
      column->addWidget(chips);
      break;
    }
    case MavuCustomFieldKind::textArea: {
      auto* input = qobject_cast<QPlainTextEdit*>(_customInputs.value(id));
      if (!input) {
        input = new QPlainTextEdit;
        input->setObjectName(QStringLiteral("fld_") + id);
        input->setMinimumHeight(96);
        // Registers the field with an empty text even if the user never types. This happens only
        // when the input is created; doing it at each layout would wipe the stored text.
        v.customTexts.insert(id, QString());
        const std::optional<int> limit = f.maxLength();
        connect(input, &QPlainTextEdit::textChanged, this, [this, input, id, limit] {
          QString text = input->toPlainText();
          // QPlainTextEdit has no length limit of its own, so it is applied after each edit. With
          // a limit of 10, pasting 12 characters cuts the text to 10; setPlainText() then runs
          // this handler again, which finds nothing to cut and stores the 10. The cursor is moved
          // because setPlainText() puts it at the start.
          if (limit && *limit >= 0 && text.size() > *limit) {
            text.truncate(*limit);
            input->setPlainText(text);
            input->moveCursor(QTextCursor::End);
          }
          _state->values().customTexts[id] = text;
        });
        _customInputs.insert(id, input);
      }
      input->setPlaceholderText(f.displayLabel());
      input->setAccessibleName(f.displayLabel());
      column->addWidget(caption(f.displayLabel()));
      column->addWidget(input);
      input->show();
      break;
    }
    case MavuCustomFieldKind::line: {
      auto* input = qobject_cast<MavuTextField*>(_customInputs.value(id));
      if (!input) {
        input = new MavuTextField;
        input->setObjectName(QStringLiteral("fld_") + id);
        // Here the line edit enforces the limit itself; without a positive limit it keeps its
        // default.
        if (auto limit = f.maxLength(); limit && *limit > 0)
          input->lineEdit()->setMaxLength(*limit);
        v.customTexts.insert(id, QString());
        connect(input, &MavuTextField::textChanged, this,
                [this, id](const QString& text) { _state->values().customTexts[id] = text; });
        _customInputs.insert(id, input);
      }
      input->setLabel(f.displayLabel());
      column->addWidget(input);
      input->show();
      break;
    }
  }
}

// Serves both the primary button and Enter in the built-in text inputs. The state chooses the step
// to run and ignores the call when one is already running.
void MavuAccountForm::submit() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  mavuLaunch(_state, _state->submit(), "Account form");
}
