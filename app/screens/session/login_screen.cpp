/*
 * Shows the sign-in card with its credentials step and code step, and stacks the account form or
 * the file-sharing page over it on request. Typing goes straight into the login state, and its
 * changed signal brings everything back through rebuild, which sets labels, visibility and enabled
 * states. Fixed texts, fonts and icons are set by retranslate, which runs at the start and on a
 * theme change and ends with rebuild. The card stays at index 0 of the stack, and both closing
 * methods rely on that to return to it. A successful sign-in, here or in the form, ends in the
 * same callback.
 */
#include "screens/session/login_screen.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/session/mavu_account_form.h"
#include "screens/session/mavu_login_state.h"
#include "screens/session/mavu_login_texts.h"
#include "screens/share/mavu_share_screen.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_logo.h"
#include "widgets/common/mavu_text_field.h"

LoginScreen::LoginScreen(MavuServices& services, std::function<void()> onSignedIn, QWidget* parent)
    : QWidget(parent),
      _services(services),
      _onSignedIn(std::move(onSignedIn)),
      _state(new MavuLoginState(MavuSessionOperations(services.api()), this)) {
  setObjectName(QStringLiteral("loginScreen"));
  // The widgets must exist before the connections and retranslate below, which use them without
  // null checks.
  build();
  connect(_state, &MavuLoginState::changed, this, &LoginScreen::rebuild);
  connect(_state, &MavuLoginState::codeStepEntered, this, [this] { _code->setFocus(); });
  connect(_state, &MavuLoginState::signedIn, this, [this] {
    // Calling an empty std::function would throw, so a screen built without a callback simply
    // stays as it is.
    if (_onSignedIn) _onSignedIn();
  });
  mavuOnThemeChange(this, [this] { retranslate(); });
  retranslate();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::build() {
  _pages = new QStackedLayout(this);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  // An opaque fill in the scroll area or its viewport would cover the gradient drawn in
  // paintEvent.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget;
  holder->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(20, 24, 20, 24);
  _column = new QWidget;
  _column->setMaximumWidth(420);
  _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  centre->addStretch(1);
  // The 1:100:1 stretch gives the column nearly the full width on a narrow window. With a holder
  // 1040 wide, 1000 remain inside the margins, the column stops at its maximum of 420 and the side
  // stretches share the other 580.
  centre->addWidget(_column, 100);
  centre->addStretch(1);
  scroll->setWidget(holder);
  _pages->addWidget(scroll);

  auto* column = new QVBoxLayout(_column);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  // Together with the stretch after the card, this centres the logo and card vertically while
  // there is spare height.
  column->addStretch(1);
  column->addWidget(mavuWordmark(), 0, Qt::AlignHCenter);

  auto* card = new MavuCard;
  auto* body = new QVBoxLayout(card);
  body->setContentsMargins(22, 22, 22, 18);
  body->setSpacing(12);
  _heading = new QLabel;
  _heading->setObjectName(QStringLiteral("heading"));
  body->addWidget(_heading);

  _inputs = new QWidget;
  auto* inputs = new QVBoxLayout(_inputs);
  inputs->setContentsMargins(0, 0, 0, 0);
  inputs->setSpacing(12);
  _login = new MavuTextField;
  _login->setObjectName(QStringLiteral("login"));
  _login->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                          Qt::ImhPreferLatin);
  _login->lineEdit()->setProperty("mavuAutofill", QStringLiteral("username"));
  _password = new MavuTextField;
  _password->setObjectName(QStringLiteral("password"));
  _password->lineEdit()->setEchoMode(QLineEdit::Password);
  _password->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                             Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  _password->lineEdit()->setProperty("mavuAutofill", QStringLiteral("password"));
  // The action starts with an empty icon; rebuild gives it the icon and text that match the
  // current visibility.
  _togglePassword = _password->lineEdit()->addAction(QIcon(), QLineEdit::TrailingPosition);
  _togglePassword->setObjectName(QStringLiteral("togglePassword"));
  _code = new MavuTextField;
  _code->setObjectName(QStringLiteral("code"));
  _code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData |
                                         Qt::ImhNoPredictiveText);
  _code->lineEdit()->setProperty("mavuAutofill", QStringLiteral("oneTimeCode"));
  // Hidden from the start, because rebuild swaps the fields only when the step differs from the
  // one last shown.
  _code->hide();
  for (MavuTextField* field : {_login, _password, _code}) inputs->addWidget(field);
  body->addWidget(_inputs);

  _forgot = mavuTextButton();
  _forgot->setObjectName(QStringLiteral("forgot"));
  body->addWidget(_forgot, 0, Qt::AlignRight);

  _error = mavuMessageLabel();
  _error->setObjectName(QStringLiteral("error"));
  body->addWidget(_error);

  _primary = new MavuBusyButton;
  _primary->setObjectName(QStringLiteral("primary"));
  body->addWidget(_primary);
  _back = mavuTextButton();
  _back->setObjectName(QStringLiteral("back"));
  _back->hide();
  body->addWidget(_back, 0, Qt::AlignHCenter);
  _create = new MavuButton;
  _create->setObjectName(QStringLiteral("create"));
  _create->setMinimumHeight(44);
  body->addWidget(_create);
  // Files from a nearby phone need no account.
  _shareButton = mavuTextButton();
  _shareButton->setObjectName(QStringLiteral("share"));
  body->addWidget(_shareButton, 0, Qt::AlignHCenter);
  column->addWidget(card);
  column->addStretch(1);

  mavuTabInReadingOrder(this);

  // Input flows from the fields to the state. Of these three, only the code is written back by
  // rebuild, so a login or password changed in the state alone would not appear in its field.
  connect(_login, &MavuTextField::textChanged, _state, &MavuLoginState::setLogin);
  connect(_password, &MavuTextField::textChanged, _state, &MavuLoginState::setPassword);
  connect(_code, &MavuTextField::textChanged, _state, &MavuLoginState::setCode);
  connect(_login, &MavuTextField::submitted, this, [this] { _password->setFocus(); });
  // Enter in the password or code field and the main button share one slot, so its busy check
  // covers them all.
  connect(_password, &MavuTextField::submitted, this, &LoginScreen::signin);
  connect(_code, &MavuTextField::submitted, this, &LoginScreen::signin);
  connect(_togglePassword, &QAction::triggered, _state, &MavuLoginState::toggleShowPassword);
  connect(_primary, &QPushButton::clicked, this, &LoginScreen::signin);
  connect(_back, &QPushButton::clicked, _state, &MavuLoginState::backToCredentials);
  connect(_forgot, &QPushButton::clicked, this, [this] { openForm(false); });
  connect(_create, &QPushButton::clicked, this, [this] { openForm(true); });
  connect(_shareButton, &QPushButton::clicked, this, &LoginScreen::openShare);
}

// Icons are drawn in theme colours and have to be made again when the theme changes. The closing
// rebuild refreshes texts that depend on the step, and update() repaints the gradient, which ends
// in the theme's background colour.
void LoginScreen::retranslate() {
  const MavuTheme theme = mavuTheme();
  QFont heading = theme.text.titleLarge.font();
  heading.setWeight(QFont::Bold);
  _heading->setFont(heading);
  _login->setLabel(mavuLoginText(QStringLiteral("Логин или email")));
  _password->setLabel(mavuLoginText(QStringLiteral("Пароль")));
  _code->setLabel(mavuLoginText(QStringLiteral("Код подтверждения")));
  _login->setLeadingIcon(QStringLiteral("person"));
  _password->setLeadingIcon(QStringLiteral("lock"));
  _code->setLeadingIcon(QStringLiteral("vpn_key"));
  _forgot->setText(mavuLoginText(QStringLiteral("Забыли пароль?")));
  _back->setText(mavuLoginText(QStringLiteral("Вернуться ко входу")));
  _create->setText(mavuLoginText(QStringLiteral("Создать аккаунт")));
  _shareButton->setText(mavuLoginText(QStringLiteral("MavuShare без входа")));
  _shareButton->setIcon(mavuIcon(QStringLiteral("qr_code_2"), MavuColors::primary()));
  mavuStyleMessageLabel(_error);
  mavuStyleTextButton(_forgot);
  mavuStyleTextButton(_back);
  rebuild();
  update();
}

void LoginScreen::rebuild() {
  const MavuLoginState& s = *_state;
  const bool codeStep = s.codeStep();
  _heading->setText(mavuLoginText(codeStep ? QStringLiteral("Подтвердите вход")
                                           : QStringLiteral("Вход в аккаунт")));
  // animateInputs records the new step itself, so later rebuilds within the same step do not start
  // the motion again.
  if (codeStep != _codeStepShown) animateInputs(codeStep);
  // The comparison stops an echo: typing updates the state, which calls rebuild, and writing the
  // same text back could move the cursor while the user edits in the middle.
  if (_code->text() != s.code()) _code->setText(s.code());

  _password->lineEdit()->setEchoMode(s.showPassword() ? QLineEdit::Normal : QLineEdit::Password);
  const QString toggle = mavuLoginText(s.showPassword() ? QStringLiteral("Скрыть пароль")
                                                        : QStringLiteral("Показать пароль"));
  _togglePassword->setIcon(
      mavuIcon(s.showPassword() ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
               MavuColors::muted()));
  _togglePassword->setToolTip(toggle);
  _togglePassword->setText(toggle);

  const bool busy = s.busy();
  _login->setEnabled(!busy);
  _code->setEnabled(!busy);
  // Read-only rather than disabled, so the show-password toggle still works.
  _password->lineEdit()->setReadOnly(busy);
  _forgot->setEnabled(!busy);
  _back->setEnabled(!busy);
  _create->setEnabled(!busy);
  _shareButton->setEnabled(!busy);
  _forgot->setVisible(!codeStep);
  _create->setVisible(!codeStep);
  _back->setVisible(codeStep);
  _primary->setLabel(
      mavuLoginText(codeStep ? QStringLiteral("Подтвердить код") : QStringLiteral("Войти")));
  _primary->setBusy(busy);
  mavuShowMessage(_error, s.error() ? mavuLoginText(*s.error()) : QString());
}

// Swaps the credential fields and the code field, then slides the box from its old height to the
// new one. The swap comes before the early return, so without motion the right fields still
// appear.
void LoginScreen::animateInputs(bool codeStep) {
  _codeStepShown = codeStep;
  // Read before the fields are swapped, or the old height would be lost. If the step changes back
  // in mid-motion, this is the height reached so far and the slide continues from there.
  const int from = _inputs->height();
  _login->setVisible(!codeStep);
  _password->setVisible(!codeStep);
  _code->setVisible(codeStep);
  if (mavuReducedMotion() || !isVisible()) return;
  // Read after the swap, so it describes the new fields. If each field were 56 high, leaving the
  // credentials step would go from 56 + 12 + 56 = 124 down to 56.
  const int to = _inputs->sizeHint().height();
  if (!_inputsAnimation) {
    _inputsAnimation = new QVariantAnimation(this);
    _inputsAnimation->setDuration(180);
    _inputsAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Every tick pins both the minimum and maximum height. The finished handler releases them;
    // otherwise the box would stay locked at its last height and could not follow a later change
    // in its contents.
    connect(_inputsAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _inputs->setFixedHeight(value.toInt()); });
    connect(_inputsAnimation, &QVariantAnimation::finished, this, [this] {
      _inputs->setMinimumHeight(0);
      _inputs->setMaximumHeight(QWIDGETSIZE_MAX);
    });
  }
  // The animation object is reused, so a run still in progress is stopped before it gets new end
  // points.
  _inputsAnimation->stop();
  _inputsAnimation->setStartValue(from);
  _inputsAnimation->setEndValue(to);
  _inputsAnimation->start();
}

void LoginScreen::signin() {
  if (_state->busy()) return;
  // Takes the focus out of the field, so typing does not go on there while the request runs.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  mavuLaunch(_state, _state->signin(), "Sign-in");
}

// Opens the registration form for true and the password recovery form for false. _form also marks
// that one is open, so a second click does nothing until closeForm clears it.
void LoginScreen::openForm(bool registration) {
  if (_state->busy() || _form) return;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  _form = new MavuAccountForm(_services, registration);
  connect(_form, &MavuAccountForm::closed, this, &LoginScreen::closeForm);
  _pages->addWidget(_form);
  _pages->setCurrentWidget(_form);
  // The distance grows with the page: 2.5% of the height, so 20 for a form 800 high.
  mavuRiseIn(_form, 240, _form->height() * 0.025);
}

// Puts the sharing page and its back bar over the card. The sharing screen takes a shared_ptr,
// while this class has just a reference, so the aliasing constructor is used with an empty owner:
// the pointer refers to _services but neither counts nor deletes it.
void LoginScreen::openShare() {
  if (_state->busy() || _form || _share) return;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  _share = new QWidget;
  _share->setObjectName(QStringLiteral("sharePage"));
  auto* layout = new QVBoxLayout(_share);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new MavuAppBar(QStringLiteral("MavuShare"));
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, &LoginScreen::closeShare);
  layout->addWidget(bar);
  // The services outlive the sign-in screen and so its pages.
  layout->addWidget(
      new MavuShareScreen(std::shared_ptr<MavuServices>(std::shared_ptr<void>(), &_services)), 1);
  _pages->addWidget(_share);
  _pages->setCurrentWidget(_share);
  mavuRiseIn(_share, 240, _share->height() * 0.025);
}

void LoginScreen::closeShare() {
  // The member is cleared first, so a repeated back signal finds null and returns, and the page
  // can be opened anew.
  QWidget* share = std::exchange(_share, nullptr);
  if (!share) return;
  _pages->setCurrentIndex(0);
  _pages->removeWidget(share);
  share->hide();
  // Deletion waits for the event loop, because this runs inside a signal from the bar, which is a
  // child of the page being removed.
  share->deleteLater();
}

void LoginScreen::closeForm(bool signedIn) {
  MavuAccountForm* form = _form;
  if (!form) return;
  // Cleared before the transition starts, so a second closed signal during it returns at the check
  // above. The lambda keeps its own pointer to finish the removal.
  _form = nullptr;
  // The route closes with its exit transition; the form takes no input meanwhile.
  form->setEnabled(false);
  mavuFallOut(form, 240, form->height() * 0.025, [this, form, signedIn] {
    _pages->setCurrentIndex(0);
    _pages->removeWidget(form);
    form->hide();
    form->deleteLater();
    // Called last, once the form is out of the stack, so nothing here touches the screen after the
    // callback, even if that replaces it.
    if (signedIn && _onSignedIn) _onSignedIn();
  });
}

void LoginScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box = rect();
  // The factors place the centre at 10% of the width and 7.5% of the height. A 400 by 800 window
  // gives the point (40, 60) and a radius of 1.4 * 400 = 560.
  const QPointF centre(box.width() * (1 - 0.8) / 2, box.height() * (1 - 0.85) / 2);
  QRadialGradient gradient(centre, 1.4 * std::min(box.width(), box.height()));
  gradient.setColorAt(0, QColor::fromRgba(0xFF31224F));
  gradient.setColorAt(1, MavuColors::background());
  painter.fillRect(box, gradient);
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show event also comes when the screen is shown again after being hidden, so the flag limits
  // the entrance motion to the first time.
  if (_entered) return;
  _entered = true;
  mavuRiseIn(_column, 330, 12);
}
