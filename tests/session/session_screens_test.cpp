// The session screens driven by keyboard and mouse, offscreen, against the
// local gateway; every step is rendered to a PNG for people to look at.
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariantAnimation>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdlib>

#include "base/mavu_launch.h"
#include "l10n/mavu_localizations.h"
#include "mavu_service_model.h"
#include "screens/cinema/movie_detail_screen.h"
#include "screens/home/conversations_panel.h"
#include "screens/home/home_screen.h"
#include "screens/home/mavu_chat_list_model.h"
#include "screens/home/mavu_home_pages.h"
#include "screens/messenger/chat_header_avatar.h"
#include "screens/messenger/chat_screen.h"
#include "screens/notifications/mavu_notification_details.h"
#include "screens/people/mavu_chat_movie_picker.h"
#include "screens/profile/friend_profile_screen.h"
#include "screens/profile/friend_profile_state.h"
#include "screens/session/api_panel.h"
#include "screens/session/login_screen.h"
#include "screens/session/mavu_account_form.h"
#include "screens/session/mavu_account_form_state.h"
#include "screens/session/mavu_api_panel_state.h"
#include "screens/session/mavu_app.h"
#include "screens/session/mavu_login_state.h"
#include "screens/video_studio/mavu_local_video_screen.h"
#include "screens/video_studio/mavu_local_video_state.h"
#include "services/appearance/mavu_appearance.h"
#include "services/cinema/mavu_cinema_title.h"
#include "services/gateway/mavu_api.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/notifications/mavu_notifications.h"
#include "services/session/mavu_account_storage.h"
#include "session_fixture.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_profile_badges.h"
#include "widgets/common/mavu_text_field.h"

namespace {

using namespace std::chrono_literals;

// Flushes pending layout and paint work before grabbing, so the picture shows the state the test
// has just reached. The name becomes a file in the session output folder: "login_empty" is saved
// as login_empty.png. A failed save is recorded without stopping the test, since the pictures are
// for people and no later check reads them.
void render(QWidget* widget, const QString& name) {
  widget->repaint();
  QApplication::processEvents();
  const QString path = QDir(mavu::test::outputDir("session")).filePath(name + ".png");
  EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

// Searches the whole subtree by object name and type. A miss is recorded as a failure but still
// returned as null, so a caller that goes on to use the pointer for several steps asserts on it
// first.
template <typename T = QWidget>
T* child(QWidget* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// The object name belongs to the MavuTextField around the input, not to the QLineEdit inside it,
// so the lookup goes through the wrapper. Null comes back when the wrapper is not found.
QLineEdit* edit(QWidget* root, const char* name) {
  MavuTextField* field = child<MavuTextField>(root, name);
  return field ? field->lineEdit() : nullptr;
}

// Replaces what the field holds instead of adding to it, so a test can retype a value after a
// refused attempt. The assertion leaves only this helper; the calling test carries on with the
// failure recorded.
void type(QWidget* root, const char* name, const QString& text) {
  QLineEdit* line = edit(root, name);
  ASSERT_NE(line, nullptr);
  line->setFocus();
  line->clear();
  // keyClicks knows only ASCII; Cyrillic arrives as key events with text.
  for (const QChar c : text) {
    // QLineEdit inserts the text an event carries, so the key code can stay unknown. Sending one
    // character at a time makes the field's change handling run as it would for a person typing.
    QTest::sendKeyEvent(QTest::Click, line, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// Requires the button to be visible but not enabled: Qt ignores a mouse click on a disabled
// button, so a test that needs the click to work has to check its effect. As in the typing helper,
// a failed assertion returns from here and not from the test.
void click(QWidget* root, const char* name) {
  auto* button = child<QAbstractButton>(root, name);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible()) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

class ScreensTest : public SessionFixture {
 protected:
  // Reduced motion lets pages and forms be replaced without an exit animation, which is why tests
  // can check right after a click that a form is gone. Russian is applied because the tests
  // compare exact Russian texts unless they switch the language themselves.
  ScreensTest() {
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
    MavuLocaleController::instance().applyCode("ru");
  }
  // The locale controller is shared by the whole process, so a test that switched to English would
  // otherwise pass that on. Being in the destructor, this also runs when an assertion ends a test
  // early.
  ~ScreensTest() override { MavuLocaleController::instance().applyCode("ru"); }

  // The root shown and signed in as the demo account; its home, or null.
  static HomeScreen* signInDemo(MavuApp& app) {
    app.resize(1280, 720);
    app.show();
    // The root decides between sign-in and home asynchronously, so the inputs can't be filled
    // until the sign-in page is really there. Callers must check for null, which stands for either
    // page failing to appear within five seconds.
    if (!QTest::qWaitFor([&app] { return app.page()->objectName() == "loginScreen"; }, 5000))
      return nullptr;
    type(app.page(), "login", "demo");
    type(app.page(), "password", "mavu-demo");
    click(app.page(), "primary");
    if (!QTest::qWaitFor([&app] { return app.page()->objectName() == "home"; }, 5000))
      return nullptr;
    return qobject_cast<HomeScreen*>(app.page());
  }
};

// Shows the sign-in screen by itself, without the root around it. Success is therefore seen
// through the callback's counter and not through a change of page.
class LoginScreenTest : public ScreensTest {
 protected:
  void SetUp() override {
    // Counting calls, where a flag would do for success, lets the tests tell one notification from
    // two and confirm that a finished recovery or an abandoned form reported none.
    screen = std::make_unique<LoginScreen>(services(), [this] { ++signedIn; });
    screen->resize(480, 760);
    screen->show();
    // Several tests check which input has the focus, and that needs a window the platform has
    // really put up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  }

  // Returns at once if nothing is running, so it must come after the action that starts the call.
  // The timeout is recorded as a failure here, and the test then continues to its own checks.
  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !screen->state().busy(); }, 5000));
  }

  // A hidden label counts as no error even if it still holds an old text, so the result is what
  // the user can actually see at that moment.
  QString errorText() const {
    auto* error = screen->findChild<QLabel*>("error");
    return error && error->isVisible() ? error->text() : QString();
  }

  std::unique_ptr<LoginScreen> screen;
  int signedIn = 0;
};

TEST_F(LoginScreenTest, SignsInWithKeyboardAndMouse) {
  render(screen.get(), "login_empty");
  // Both inputs are empty, so the complaint has to come from the form's own check: the text is
  // compared straight after the click, with no wait for an answer.
  click(screen.get(), "primary");
  EXPECT_EQ(errorText(), "Введите логин и пароль");
  render(screen.get(), "login_error_empty");

  type(screen.get(), "login", "demo");
  // Return in the login field moves on to the password and doesn't submit. The password is then
  // typed with no click in between, and Return there does submit.
  QTest::keyClick(edit(screen.get(), "login"), Qt::Key_Return);
  EXPECT_TRUE(edit(screen.get(), "password")->hasFocus());
  QTest::keyClicks(edit(screen.get(), "password"), "wrong");
  QTest::keyClick(edit(screen.get(), "password"), Qt::Key_Return);
  // Checked before the event loop has had time to deliver the answer. The way to registration must
  // be closed during the call, so the form can't be swapped out under a running sign-in.
  EXPECT_TRUE(screen->state().busy());
  EXPECT_FALSE(child<QWidget>(screen.get(), "create")->isEnabled());
  render(screen.get(), "login_busy");
  waitIdle();
  EXPECT_EQ(errorText(), "Не удалось войти. Проверьте данные аккаунта.");
  render(screen.get(), "login_error_wrong_password");

  // The helper clears the field first, so "wrong" isn't left in front of the right password. The
  // login typed earlier is reused, which shows that a refused attempt keeps it.
  type(screen.get(), "password", "mavu-demo");
  click(screen.get(), "primary");
  ASSERT_TRUE(QTest::qWaitFor([this] { return signedIn == 1; }, 5000));
  EXPECT_TRUE(api().isAuthenticated());
}

// The "guard" account has the right password but needs a code as well, so the first call ends with
// the code step and not with a sign-in. The test then goes through a wrong code, the way back and
// a second full pass.
TEST_F(LoginScreenTest, TwoFactorStepAndBack) {
  type(screen.get(), "login", "guard");
  type(screen.get(), "password", "mavu-guard");
  QTest::keyClick(edit(screen.get(), "password"), Qt::Key_Return);
  waitIdle();
  ASSERT_TRUE(screen->state().codeStep());
  EXPECT_EQ(child<QLabel>(screen.get(), "heading")->text(), "Подтвердите вход");
  EXPECT_TRUE(edit(screen.get(), "code")->isVisible());
  EXPECT_FALSE(edit(screen.get(), "login")->isVisible());
  EXPECT_TRUE(edit(screen.get(), "code")->hasFocus());
  EXPECT_EQ(child<MavuBusyButton>(screen.get(), "primary")->label(), "Подтвердить код");
  render(screen.get(), "login_code_step");

  QTest::keyClicks(edit(screen.get(), "code"), "111");
  QTest::keyClick(edit(screen.get(), "code"), Qt::Key_Return);
  waitIdle();
  EXPECT_EQ(errorText(), "Проверьте код подтверждения.");
  render(screen.get(), "login_code_wrong");

  // Going back drops the code step and its error but keeps the login. The next press of the
  // primary button types nothing, so the password must have been kept too.
  click(screen.get(), "back");
  EXPECT_FALSE(screen->state().codeStep());
  EXPECT_EQ(edit(screen.get(), "login")->text(), "guard");
  EXPECT_TRUE(errorText().isEmpty());

  click(screen.get(), "primary");
  waitIdle();
  ASSERT_TRUE(screen->state().codeStep());
  // The rejected "111" must be gone: the code is typed below without clearing the field, and a
  // leftover would give "111246810".
  EXPECT_TRUE(edit(screen.get(), "code")->text().isEmpty());
  QTest::keyClicks(edit(screen.get(), "code"), "246810");
  click(screen.get(), "primary");
  ASSERT_TRUE(QTest::qWaitFor([this] { return signedIn == 1; }, 5000));
}

TEST_F(LoginScreenTest, PasswordToggleWorksWhileBusy) {
  type(screen.get(), "login", "demo");
  type(screen.get(), "password", "mavu-demo");
  // Holding the reply for 400 ms keeps the call running while the checks below are made. Without
  // it, a quick local answer could end the busy state before the toggle is tried.
  gateway.setFault("auth/signin", MavuGatewayFault::holdHeaders(400ms));
  click(screen.get(), "primary");
  ASSERT_TRUE(screen->state().busy());
  QLineEdit* password = edit(screen.get(), "password");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  auto* toggle = screen->findChild<QAction*>("togglePassword");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->toolTip(), "Показать пароль");
  // The toggle is an action inside the input and not a button, so the click helper can't find it.
  // Showing the password must work during the call, unlike the form's buttons.
  toggle->trigger();
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(toggle->toolTip(), "Скрыть пароль");
  // The form buttons do nothing while the call runs.
  QTest::mouseClick(child<QPushButton>(screen.get(), "forgot"), Qt::LeftButton);
  EXPECT_EQ(screen->accountForm(), nullptr);
  // Lets the held call finish while the screen and the gateway still exist, so the test doesn't
  // end in the middle of a request.
  waitIdle();
}

TEST_F(LoginScreenTest, FollowsTheInterfaceLanguage) {
  // The screen was built in Russian by the fixture, so the English texts below can appear only if
  // the existing widgets are updated in place.
  MavuLocaleController::instance().applyCode("en");
  EXPECT_EQ(child<QLabel>(screen.get(), "heading")->text(), "Sign in to your account");
  EXPECT_EQ(child<MavuBusyButton>(screen.get(), "primary")->label(), "Sign in");
  click(screen.get(), "primary");
  EXPECT_EQ(errorText(), "Enter your username and password");
  render(screen.get(), "login_english");
  // A transport failure has no row in the table and stays Russian.
  type(screen.get(), "login", "demo");
  type(screen.get(), "password", "x");
  // The gateway takes the request and then drops the connection. The client gets no answer to read
  // a reason from, so the message has to be the transport one and not the wrong-password one.
  gateway.setFault("auth/signin", MavuGatewayFault::dropAfterRequest());
  click(screen.get(), "primary");
  waitIdle();
  EXPECT_EQ(errorText(), "Не удалось выполнить вход. Проверьте подключение и попробуйте ещё раз.");
}

TEST_F(LoginScreenTest, RegistrationFormWithActivation) {
  // Replaces the settings reply before the form asks for it. The activation switch is what makes
  // the later signup stop at a code step instead of signing in directly.
  gateway.route("app/settings", [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(
        QJsonObject{{"system", QJsonObject{{"activation_enabled", 1},
                                           {"age_restriction", 1},
                                           {"newsletter_consent", 1}}}});
  });
  // One required text field and one optional multiple choice. Their ids appear in the control
  // names and in the request: field 4 is "fld_4", and the options of field 5 are "fld_5_0" to
  // "fld_5_2".
  MavuServiceModel::of(gateway).customFields = QJsonArray{
      QJsonObject{{"field_id", 4}, {"label", "Город"}, {"type", "text"}, {"mandatory", 1}},
      QJsonObject{{"field_id", 5},
                  {"label", "Интересы"},
                  {"type", "multipleselectbox"},
                  {"options", QJsonArray{"Кино", "Музыка", "Спорт"}}}};
  click(screen.get(), "create");
  MavuAccountForm* form = screen->accountForm();
  ASSERT_NE(form, nullptr);
  // The custom inputs come from the loaded options, so typing has to wait for them. The extra pass
  // of the event loop lets queued layout work finish before the picture is taken.
  ASSERT_TRUE(QTest::qWaitFor([form] { return form->state().optionsLoaded(); }, 5000));
  QApplication::processEvents();
  render(screen.get(), "register_fields");

  type(form, "firstName", "Олег");
  type(form, "lastName", "Новиков");
  type(form, "username", "oleg.n");
  type(form, "email", "oleg@mavu.local");
  type(form, "password", "secret-9");
  type(form, "repeat", "secret-9");
  // The form reports one problem at a time: consent first and then, once the box is ticked, the
  // empty required field by its label. Neither attempt may reach the service, because the first
  // recorded signup is later expected to hold the complete data.
  click(form, "primary");
  EXPECT_EQ(form->state().message(),
            "Подтвердите согласие с условиями и политикой конфиденциальности");
  QTest::mouseClick(child<QCheckBox>(form, "terms"), Qt::LeftButton);
  click(form, "primary");
  EXPECT_EQ(form->state().message(), "Заполните поле «Город»");
  render(screen.get(), "register_check_failed");
  type(form, "fld_4", "Тверь");
  // Options are clicked out of order on purpose. The request carries their positions as strings in
  // the order of clicking, so the third and then the first give ["2", "0"], not a sorted list and
  // not the labels.
  click(form, "fld_5_2");
  click(form, "fld_5_0");
  click(form, "primary");
  ASSERT_TRUE(QTest::qWaitFor([form] { return form->state().awaitingActivation(); }, 5000));
  QApplication::processEvents();
  // Reading with a default means that a missing call shows up as failed comparisons and not as an
  // access outside the list.
  const MavuGatewayCall signup = gateway.callsTo("auth/signup").value(0);
  EXPECT_EQ(signup.body["fld_4"], "Тверь");
  EXPECT_EQ(signup.body["fld_5"], (QJsonArray{"2", "0"}));
  // The test picks no birth date, so this is the year the form submits by itself.
  EXPECT_EQ(signup.body["birth_year"], 2008);
  EXPECT_EQ(child<QLabel>(form, "heading")->text(), "Подтвердите аккаунт");
  EXPECT_TRUE(edit(form, "code")->text().isEmpty());
  render(screen.get(), "register_activation");

  type(form, "code", "111111");
  QTest::keyClick(edit(form, "code"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([this] { return signedIn == 1; }, 5000));
  // The form must be closed by the time success is reported, so the owner of the callback doesn't
  // find it still on top of the sign-in screen.
  EXPECT_EQ(screen->accountForm(), nullptr);
}

// Recovery goes through three steps in one form: email, code and new password. Each wait is for
// the state flag of the step just finished, because the next step's inputs are of no use before
// the service has accepted the previous one.
TEST_F(LoginScreenTest, RecoveryFormSteps) {
  click(screen.get(), "forgot");
  MavuAccountForm* form = screen->accountForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(child<QLabel>(form, "subheading")->text(), "Укажите email, связанный с аккаунтом");
  render(screen.get(), "recovery_email");
  type(form, "email", "demo@mavu.local");
  click(form, "primary");
  ASSERT_TRUE(QTest::qWaitFor([form] { return form->state().codeSent(); }, 5000));
  QApplication::processEvents();
  type(form, "code", "222222");
  render(screen.get(), "recovery_code");
  click(form, "primary");
  ASSERT_TRUE(QTest::qWaitFor([form] { return form->state().codeConfirmed(); }, 5000));
  QApplication::processEvents();
  type(form, "password", "brand-new-1");
  render(screen.get(), "recovery_new_password");
  click(form, "primary");
  // The form closes itself after the new password is accepted. That must lead back to the sign-in
  // inputs without signing in, so the callback count stays at zero.
  ASSERT_TRUE(QTest::qWaitFor([this] { return screen->accountForm() == nullptr; }, 5000));
  EXPECT_EQ(signedIn, 0);
  // The sign-in inputs are as they were.
  EXPECT_TRUE(edit(screen.get(), "login")->text().isEmpty());
}

TEST_F(LoginScreenTest, BackWhileACallRunsDropsItsAnswer) {
  click(screen.get(), "forgot");
  MavuAccountForm* form = screen->accountForm();
  ASSERT_NE(form, nullptr);
  type(form, "email", "demo@mavu.local");
  gateway.setFault("auth/forget_password", MavuGatewayFault::holdHeaders(300ms));
  // Taken before the click, so the later comparison can tell that this particular call has ended,
  // however many the screen made before it.
  const quint64 ended = api().endedCalls();
  click(form, "primary");
  ASSERT_TRUE(form->state().busy());
  // The form goes away while its request is still held. With reduced motion there is no exit
  // animation, so it must be gone as soon as the click returns.
  click(form, "backToSignIn");
  EXPECT_EQ(screen->accountForm(), nullptr);
  // The held answer arrives and is taken in by its task, which finds the form gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().endedCalls() > ended; }, 5000));
  // Shows that the request really reached the gateway. Otherwise the test could pass because
  // nothing had been sent, with no late answer to drop.
  ASSERT_EQ(gateway.callsTo("auth/forget_password").size(), 1);
  EXPECT_EQ(signedIn, 0);
  EXPECT_EQ(screen->accountForm(), nullptr);
}

TEST_F(LoginScreenTest, RegistrationLoadFailureOffersRetry) {
  // The fault stays in force until it is cleared, so the form can't recover by itself before the
  // error state has been checked.
  gateway.setFault("app/settings", MavuGatewayFault::httpStatus(500));
  click(screen.get(), "create");
  MavuAccountForm* form = screen->accountForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([form] { return form->state().optionsError().has_value(); }, 5000));
  QApplication::processEvents();
  // With no settings the form doesn't know which fields to ask for, so submitting isn't offered
  // until a retry has loaded them.
  EXPECT_FALSE(child<QWidget>(form, "primary")->isVisible());
  render(screen.get(), "register_load_failed");
  gateway.clearFaults();
  click(form, "retry");
  ASSERT_TRUE(QTest::qWaitFor([form] { return form->state().optionsLoaded(); }, 5000));
  QApplication::processEvents();
  EXPECT_TRUE(child<QWidget>(form, "primary")->isVisible());
}

// ---------------------------------------------------------------- root

// What this build has of the menu's sections is registered by the root; the
// rest stays pending.
TEST_F(ScreensTest, RootRegistersTheSectionsThisBuildHas) {
  // Building the root is enough: the pages are registered by its constructor, so the test shows no
  // window and runs no event loop.
  MavuApp app(options());
  const MavuHomePages& pages = app.homePages();
  for (const MavuMenuSection section :
       {MavuMenuSection::settings, MavuMenuSection::updates, MavuMenuSection::pages,
        MavuMenuSection::communities, MavuMenuSection::petGame, MavuMenuSection::share,
        MavuMenuSection::localVideo}) {
    EXPECT_TRUE(pages.hasSection(section)) << static_cast<int>(section);
  }
  EXPECT_TRUE(pages.tour);
  // Kept as a list so that another pending section can be added. When a section gets its page, it
  // moves from here to the list above.
  for (const MavuMenuSection section : {MavuMenuSection::aiPhoto}) {
    EXPECT_FALSE(pages.hasSection(section)) << static_cast<int>(section);
  }
  // Other tests select this tab to reach the display name, the diagnostics button and the logout
  // row.
  EXPECT_TRUE(pages.hasTab(5));
  // The chat list keeps its copy in the messenger's encrypted store.
  EXPECT_TRUE(pages.chatStore.readInbox && pages.chatStore.saveInbox &&
              pages.chatStore.clearSnapshot);
}

TEST_F(ScreensTest, RootRestoresSignsOutAndSignsInAgain) {
  // Signs in through the state object alone, without a screen, so that a token is in the store
  // before the root starts. The root then has to come up at home without showing the sign-in page.
  MavuLoginState login{MavuSessionOperations(api())};
  login.setLogin("demo");
  login.setPassword("mavu-demo");
  wait(login.signin());
  ASSERT_TRUE(storedToken().has_value());

  MavuApp app(options());
  app.resize(480, 760);
  app.show();
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.page()->objectName() == "home"; }, 5000));
  auto* home = qobject_cast<HomeScreen*>(app.page());
  ASSERT_NE(home, nullptr);
  home->selectTab(5);
  // Home appears before the account's data has arrived, so the name is waited for separately. It
  // also shows that the restored token is good for real calls and not merely present.
  ASSERT_TRUE(QTest::qWaitFor(
      [&app] { return app.page()->findChild<QLabel*>("displayName")->text() == "Анна Смирнова"; },
      5000));
  render(&app, "root_signed_in");

  click(app.page(), "diagnostics");
  auto* panel = app.page()->findChild<ApiPanel*>();
  ASSERT_NE(panel, nullptr);
  click(panel, "check4");
  ASSERT_TRUE(QTest::qWaitFor([panel] { return !panel->state().busy(); }, 5000));
  // The answer comes from the service, so it confirms that the panel's requests carry the restored
  // session.
  EXPECT_TRUE(panel->state().result().contains("\"logged_in\": true"));
  render(&app, "root_diagnostics");

  // Puts a push id in place before the logout, so there is a registration to withdraw. Exactly one
  // unregister call is expected from it below.
  MavuPreferences::setValue("mavu_google_push_fid_v1", "fid-7");
  app.state().logout();
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.page()->objectName() == "loginScreen"; }, 5000));
  // By the time the sign-in page shows, the secure store may hold nothing of the account, only the
  // naming key that the helper leaves out.
  EXPECT_EQ(keysBesideTheNamingKey(), QStringList());
  EXPECT_EQ(gateway.callsTo("mavu/push/unregister").size(), 1);
  render(&app, "root_signed_out");

  // Signs in again within the same root object, so a logout must leave its services fit for a
  // second session and not just for closing the program.
  type(app.page(), "login", "demo");
  type(app.page(), "password", "mavu-demo");
  click(app.page(), "primary");
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.page()->objectName() == "home"; }, 5000));
}

// Signed in from the sign-in screen, the home's own calls carry the session.
TEST_F(ScreensTest, TheHomeAfterSignInLoadsWithTheSession) {
  MavuApp app(options());
  HomeScreen* home = signInDemo(app);
  ASSERT_NE(home, nullptr);
  home->selectTab(1);
  auto* panel = app.page()->findChild<ConversationsPanel*>();
  ASSERT_NE(panel, nullptr);
  // Both conditions are needed: a list may already be there while the load is still running, and
  // its error and items are final only after the load has ended.
  ASSERT_TRUE(QTest::qWaitFor(
      [panel] { return panel->state().conversations() && !panel->state().dialogsLoading(); },
      5000));
  EXPECT_FALSE(panel->state().conversations()->error)
      << panel->state().conversations()->error.value_or(QString()).toStdString();
  EXPECT_FALSE(panel->state().conversations()->items.isEmpty());
}

// A draft the conversation screen keeps shows in its chat-list row at once:
// the list opens the messenger's own store under the same key.
TEST_F(ScreensTest, ChatListShowsTheConversationScreensDraft) {
  MavuApp app(options());
  HomeScreen* home = signInDemo(app);
  ASSERT_NE(home, nullptr);
  home->selectTab(1);
  auto* panel = app.page()->findChild<ConversationsPanel*>();
  ASSERT_NE(panel, nullptr);
  // The drafts store opens separately from the loading of the list, and the keys compared below
  // need both.
  ASSERT_TRUE(QTest::qWaitFor(
      [panel] {
        return panel->state().draftsOpen() && panel->state().conversations() &&
               !panel->state().conversations()->items.isEmpty();
      },
      5000));
  // Keeps the last row that has a recipient, since the draft key is built from one. If no row has
  // one, the record stays empty and the assertion on the recipient stops the test.
  MavuChatListRecord record;
  for (const MavuChatListRecord& item : panel->state().conversations()->items)
    if (item.recipientId) record = item;
  // Takes the root's own services and not the fixture's, so the draft is saved in the session the
  // visible list belongs to.
  MavuServices& services = app.state().services();
  const std::optional<QString> account = mavuWait(MavuAccountStorage::accountName(services.api()));
  const QString recipient = record.recipientId.value_or(QString());
  ASSERT_FALSE(recipient.isEmpty());
  // Builds the key from the account name, the user id and the recipient, as the conversation
  // screen does. If the list built it differently, it would look under another key and the draft
  // would not show in the row.
  const std::optional<QString> screenKey = MavuChatDrafts::key(
      account, MavuSessionOperations(services.api()).sessionUserId(), recipient, std::nullopt);
  ASSERT_TRUE(screenKey);
  EXPECT_EQ(panel->state().draftKey(record), *screenKey);
  // The row's preview is the last message's text, read as the messenger reads a message.
  const QString lastText = record.stored.value("last_message")
                               .toObject()
                               .value("message")
                               .toString()
                               .section('\n', 0, 0);
  ASSERT_FALSE(lastText.isEmpty());
  // Checked before any draft exists, so that the later change of the preview can be put down to
  // the draft alone. The row is found by conversation id because its position isn't fixed.
  bool previewed = false;
  for (const MavuChatListRow& row : panel->model().rows())
    if (row.record.conversationId == record.conversationId)
      previewed = row.preview.text == lastText;
  EXPECT_TRUE(previewed) << lastText.toStdString();

  // Saves through the drafts object held by the app's services. The test asks for no reload, so
  // the row has to react to the save by itself.
  MavuChatDrafts& drafts =
      services.areaObject<MavuChatDrafts>([] { return std::make_shared<MavuChatDrafts>(); });
  ASSERT_TRUE(drafts.save(screenKey, QStringLiteral("Привет,\n  как дела")));
  // Copies the first row that has a draft, or gives a default row without one. Both waits below
  // can therefore use the same lookup, for the draft appearing and for it going away.
  const auto draftRow = [panel] {
    for (const MavuChatListRow& row : panel->model().rows())
      if (row.draft) return row;
    return MavuChatListRow{};
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return draftRow().draft; }, 5000));
  // The line break and the two spaces after it become a single space, so the text saved on two
  // lines fits the one-line preview after the draft label.
  EXPECT_EQ(draftRow().preview.text, QStringLiteral("Черновик · Привет, как дела"));
  // Saving an empty text removes the draft, and the row must drop its label again without a
  // reload.
  drafts.save(screenKey, QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !draftRow().draft; }, 5000));
}

TEST_F(ScreensTest, LogoutButtonEndsOnTheSignInScreen) {
  storeDemoSession();
  MavuApp app(options());
  app.show();
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.page()->objectName() == "home"; }, 5000));
  qobject_cast<HomeScreen*>(app.page())->selectTab(5);
  // The row stands on the profile or, when it cannot load, under its retry.
  ASSERT_TRUE(QTest::qWaitFor(
      [&app] {
        auto* logout = app.page()->findChild<QWidget*>("logout");
        return logout && logout->isVisible();
      },
      5000));
  click(app.page(), "logout");
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.page()->objectName() == "loginScreen"; }, 5000));
  // Reaching the sign-in page isn't enough: the button must also have cleared the account's
  // entries from the secure store, as the direct logout does.
  EXPECT_EQ(keysBesideTheNamingKey(), QStringList());
}

// One way for a stored token to be refused. The name ends up in the test's name, the failure text
// and the picture's file name, so it must hold only letters, digits or underscores.
struct RejectedSessionCase {
  const char* name;
  bool expiredDemoToken;  // else a token the service never issued
  bool answer401;         // else the settings answer holds no user
};

class RejectedSessionTest : public ScreensTest,
                            public ::testing::WithParamInterface<RejectedSessionCase> {};

// A stored token the service turns down ends on the sign-in screen with the
// reason, the stored session gone and the account's unsent draft kept for
// the next sign-in.
TEST_P(RejectedSessionTest, EndsOnTheSignInScreenAndKeepsTheAccountsDrafts) {
  const RejectedSessionCase c = GetParam();
  // Stays empty when the token belongs to no known account. The second half of the test, about the
  // draft, is skipped in that case.
  std::optional<QString> draftKey;
  if (c.expiredDemoToken) {
    const QString token = storeDemoSession();
    // The session is removed on the gateway only. The device still holds the token and believes it
    // is signed in, which is the state an expired session leaves behind.
    gateway.removeSession(token);
    // The account name and user id used in the key are read from this api object, so the session
    // is restored on it first.
    mavuWait(MavuSessionOperations(api()).restoreSession());
    // The same account's name, read as the chat screen reads it.
    const std::optional<QString> account = mavuWait(MavuAccountStorage::accountName(api()));
    draftKey = MavuChatDrafts::key(account, MavuSessionOperations(api()).sessionUserId(),
                                   QStringLiteral("1002"), std::nullopt);
    ASSERT_TRUE(draftKey);
    // Written through a temporary object and read back later through others, so the check depends
    // on what was stored and not on something kept in memory.
    ASSERT_TRUE(MavuChatDrafts().save(draftKey, QStringLiteral("Не отправлено")));
  } else {
    mavuWait(store.write(MavuSessionOperations::kSessionTokenKey, "stale.token.value"));
  }
  // The two expired cases differ here: one gets a 401 and the other a normal answer without a
  // user. Both must be taken as a refusal.
  if (c.answer401) gateway.setFault("app/settings", MavuGatewayFault::httpStatus(401));

  MavuApp app(options());
  app.resize(480, 760);
  app.show();
  // The page is checked for null as well, since the condition may be asked before the root has set
  // one.
  ASSERT_TRUE(QTest::qWaitFor(
      [&app] { return app.page() && app.page()->objectName() == "loginScreen"; }, 15000))
      << c.name;
  EXPECT_EQ(app.page()->findChild<QLabel*>("error")->text(),
            "Сессия истекла или была завершена. Войдите снова.");
  // The token must be gone both from the running api and from the store. If it stayed in the
  // store, the next start would repeat the same refusal.
  EXPECT_FALSE(app.state().api().sessionToken().has_value());
  EXPECT_FALSE(storedToken().has_value());
  render(&app, QStringLiteral("root_session_rejected_") + c.name);
  if (!draftKey) return;

  EXPECT_EQ(MavuChatDrafts().read(draftKey), QStringLiteral("Не отправлено"));
  type(app.page(), "login", "demo");
  type(app.page(), "password", "mavu-demo");
  click(app.page(), "primary");
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.page()->objectName() == "home"; }, 15000));
  const std::optional<QString> account =
      mavuWait(MavuAccountStorage::accountName(app.state().api()));
  // A new sign-in brings a new token, but the key must come out the same. If it depended on the
  // token, the kept draft would still exist and no longer be found.
  EXPECT_EQ(MavuChatDrafts::key(account, MavuSessionOperations(app.state().api()).sessionUserId(),
                                QStringLiteral("1002"), std::nullopt),
            draftKey);
  EXPECT_EQ(MavuChatDrafts().read(draftKey), QStringLiteral("Не отправлено"));
}

INSTANTIATE_TEST_SUITE_P(Tokens, RejectedSessionTest,
                         ::testing::Values(RejectedSessionCase{"unknownToken", false, false},
                                           RejectedSessionCase{"expiredToken", true, false},
                                           RejectedSessionCase{"expiredToken401", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way for the account check to fail without saying anything about the session. The fault is
// applied to the same settings call that the rejected cases rely on.
struct KeptSessionCase {
  const char* name;
  MavuGatewayFault fault;
};

class KeptSessionTest : public ScreensTest,
                        public ::testing::WithParamInterface<KeptSessionCase> {};

// Failures that are not the service turning the session down keep it: the
// home stays, offline use goes on.
TEST_P(KeptSessionTest, AnAccountCheckThatFailsOtherwiseKeepsTheSession) {
  const KeptSessionCase& c = GetParam();
  storeDemoSession();
  gateway.setFault("app/settings", c.fault);
  MavuApp app(options());
  app.show();
  // Waits for the check to finish and not just for the home page. Home can be showing while the
  // check still runs, and the expectations would then pass without having tested anything.
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.state().sessionChecked(); }, 15000)) << c.name;
  EXPECT_EQ(app.page()->objectName(), "home") << c.name;
  EXPECT_TRUE(app.state().authenticated()) << c.name;
  EXPECT_TRUE(app.state().api().sessionToken().has_value()) << c.name;
  EXPECT_TRUE(storedToken().has_value()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KeptSessionTest,
    ::testing::Values(KeptSessionCase{"forbidden", MavuGatewayFault::httpStatus(403)},
                      KeptSessionCase{"serverError", MavuGatewayFault::httpStatus(500)},
                      KeptSessionCase{"connectionLost", MavuGatewayFault::dropAfterRequest()}),
    [](const auto& info) { return std::string(info.param.name); });

// A sign-in's token is a moment old: an account read that names no user
// does not sign it out again, as it does a stored one.
TEST_F(ScreensTest, AFreshSignInSurvivesAnAccountReadWithoutAUser) {
  // The fault hook is used here to replace a reply, not to break it: status 200 and "success", but
  // with empty data, so no user is named.
  gateway.setFault("app/settings",
                   MavuGatewayFault::httpStatus(
                       200, QJsonObject{{"status", "success"}, {"data", QJsonObject{}}}));
  MavuApp app(options());
  HomeScreen* home = signInDemo(app);
  ASSERT_NE(home, nullptr);
  // As long as the check is open, being signed in proves nothing, so the session is examined after
  // the doubtful answer has been handled.
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.state().sessionChecked(); }, 15000));
  EXPECT_TRUE(app.state().authenticated());
  EXPECT_EQ(app.page()->objectName(), "home");
  EXPECT_TRUE(app.state().api().sessionToken().has_value());
}

TEST_F(ScreensTest, NoStoredSessionShowsSignIn) {
  MavuApp app(options());
  app.show();
  ASSERT_TRUE(QTest::qWaitFor([&app] { return app.page()->objectName() == "loginScreen"; }, 5000));
}

struct ModeCase {
  QStringList arguments;
  MavuStartMode mode;
};

// A switch counts only as a whole argument in exact case: "--Local-Video" and "--local-video=1"
// both start the social client. Its position doesn't matter, as "x" before it shows, and the phone
// switch wins over the plain one in either order.
TEST(StartMode, SwitchesAreExact) {
  const ModeCase cases[] = {
      {{}, MavuStartMode::socialClient},
      {{"--local-video"}, MavuStartMode::videoStudio},
      {{"x", "--local-video-phone"}, MavuStartMode::videoStudioPhone},
      {{"--local-video", "--local-video-phone"}, MavuStartMode::videoStudioPhone},
      {{"--local-video-phone", "--local-video"}, MavuStartMode::videoStudioPhone},
      {{"--Local-Video"}, MavuStartMode::socialClient},
      {{"--local-video=1"}, MavuStartMode::socialClient},
      {{"--local-video-phone=yes"}, MavuStartMode::socialClient},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(mavuStartMode(c.arguments), c.mode) << c.arguments.join(' ').toStdString();
  }
}

TEST(StartMode, BothVideoSwitchesOpenTheStudioWindow) {
  for (const bool phone : {false, true}) {
    // The start function hands over a window that the caller must delete. The owning pointer
    // closes the first studio before the second pass opens another.
    std::unique_ptr<QWidget> window(
        mavuStartApplication({phone ? "--local-video-phone" : "--local-video"}));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Видеостудия Mavu");
    auto* screen = child<MavuLocalVideoScreen>(window.get(), "localVideoScreen");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->state()->phoneMode(), phone);
    window->resize(720, 900);
    window->show();
    // The signal only wakes the loop and loading() decides when it ends, so a change for another
    // reason just causes one more look. Ten seconds without a signal fails the test.
    QSignalSpy read(screen->state(), &MavuLocalVideoState::changed);
    while (screen->state()->loading()) ASSERT_TRUE(read.wait(10000));
    render(window.get(), phone ? "video_studio_window_phone" : "video_studio_window");
  }
}

// ---------------------------------------------------------------- diagnostics

TEST_F(ScreensTest, DiagnosticsPanelDisablesButtonsWhileBusy) {
  ApiPanel panel(services());
  panel.resize(480, 760);
  panel.show();
  EXPECT_EQ(child<QLabel>(&panel, "siteName")->text(), "127.0.0.1");
  render(&panel, "api_panel_initial");
  // Keeps the ping running for 200 ms, long enough to see the disabled buttons and the waiting
  // text and to try a second click.
  gateway.setFault("ping", MavuGatewayFault::holdHeaders(200ms));
  click(&panel, "check2");
  EXPECT_FALSE(child<QWidget>(&panel, "check0")->isEnabled());
  EXPECT_EQ(child<QLabel>(&panel, "result")->text(), "Выполняется запрос…");
  // The click lands on a disabled button. Once the ping is over, the empty list of health calls
  // shows that it was neither carried out at once nor queued for later.
  QTest::mouseClick(child<QPushButton>(&panel, "check0"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&panel] { return !panel.state().busy(); }, 5000));
  EXPECT_TRUE(gateway.callsTo("gateway/health").isEmpty());
  EXPECT_TRUE(child<QWidget>(&panel, "check0")->isEnabled());
  click(&panel, "check1");
  ASSERT_TRUE(QTest::qWaitFor([&panel] { return !panel.state().busy(); }, 8000));
  render(&panel, "api_panel_routes");
}

// Colours set on the panel's rows follow a design change made while it is open.
TEST_F(ScreensTest, DiagnosticsPanelColoursFollowTheDesign) {
  ApiPanel panel(services());
  panel.show();
  auto* host = child<QLabel>(&panel, "siteName");
  // Searched for from the host label's parent, so it is the icon beside that label and not one
  // from elsewhere in the panel.
  QLabel* icon = host->parentWidget()->findChild<QLabel*>("icon");
  ASSERT_NE(icon, nullptr);
  // Reads the pixmap anew on each call, because a recoloured icon is a new picture. An image
  // without any opaque pixel leaves the transparent start value and fails the alpha check.
  const auto iconCentre = [icon] {
    const QImage image = icon->pixmap().toImage();
    // The glyph's most opaque pixel.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() > best.alpha()) best = c;
      }
    }
    // The colour is compared exactly, and blended edge pixels can lose precision when alpha is
    // converted. A fully opaque pixel keeps the glyph's colour as it was drawn.
    EXPECT_EQ(best.alpha(), 255);
    return best.rgb();
  };
  for (MavuDesign design : {MavuDesign::SocialDark, MavuDesign::Brisola, MavuDesign::Classic}) {
    // Changes the design while the panel is open. The expected colours are read after the change,
    // so a style fixed when the panel was built would fail as soon as the designs differ.
    MavuAppearance::instance().showForTesting(design);
    EXPECT_TRUE(host->styleSheet().contains(MavuColors::muted().name()))
        << static_cast<int>(design) << " " << host->styleSheet().toStdString();
    EXPECT_EQ(iconCentre(), MavuColors::primary().rgb()) << static_cast<int>(design);
  }
}

}  // namespace

namespace {

// The name a control goes by in an order: a field's inner edit counts as the field.
QString controlName(QWidget* widget) {
  // Focus lands on the QLineEdit inside a field, while tests know the field by the wrapper's name.
  // A widget without a name goes by its class, so it still shows in a failed comparison.
  if (auto* field = qobject_cast<MavuTextField*>(widget->parentWidget())) widget = field;
  return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                        : widget->objectName();
}

// The control that has the keyboard focus after each Tab, by name.
QStringList tabOrder(QWidget* root, QWidget* first, int steps) {
  QStringList order;
  // Focus is given as if by Tab, so the walk starts the way keyboard use would. The first control
  // is recorded before any key is sent and so counts as one of the steps.
  first->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // Tab goes round in a circle within a window, so the number of steps is what ends the walk.
  // Asking for as many steps as there are controls gives one full round.
  for (int i = 0; i < steps; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) break;
    order << controlName(focused);
    QTest::keyClick(focused, Qt::Key_Tab);
    QApplication::processEvents();
    // Stops when focus has left the tested part or is nowhere, so controls outside the root don't
    // get into the list.
    if (!root->isAncestorOf(QApplication::focusWidget())) break;
  }
  return order;
}

TEST_F(LoginScreenTest, TabReachesEveryControlInReadingOrder) {
  // Qt reports a focus widget only for the active window, so without this the walk could end
  // before its first entry.
  screen->activateWindow();
  const QStringList order = tabOrder(screen.get(), edit(screen.get(), "login"), 5);
  EXPECT_EQ(order, (QStringList{"login", "password", "forgot", "primary", "create"}));
}

TEST_F(LoginScreenTest, TabWalksTheRecoveryForm) {
  click(screen.get(), "forgot");
  MavuAccountForm* form = screen->accountForm();
  ASSERT_NE(form, nullptr);
  QApplication::processEvents();
  // The sign-in inputs lie behind the open form. Starting at the email and naming just the form's
  // own controls shows that Tab doesn't stray into them.
  const QStringList order = tabOrder(form, edit(form, "email"), 3);
  EXPECT_EQ(order, (QStringList{"email", "primary", "backToSignIn"}));
}

// Every control Tab can reach, as a reader meets them: through the widget
// tree, siblings by rows from the top and each row from the left (a row: tops
// within a few pixels), so a scrolled column comes whole before what follows
// its viewport.
QList<QWidget*> readingOrder(QWidget* root) {
  QList<QWidget*> controls;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // Visibility is asked relative to the root, so the answer doesn't depend on the root being on
    // screen. A widget with a focus proxy is left out because the proxy takes the focus and is
    // found as a control itself.
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(root) &&
        widget->isEnabled() && !widget->focusProxy()) {
      controls << widget;
    }
  }
  // Lists the ancestors from just below the root down to the widget, so that two controls can be
  // compared at the point where their branches part.
  const auto path = [root](QWidget* widget) {
    QList<QWidget*> chain;
    for (QWidget* w = widget; w && w != root; w = w->parentWidget()) chain.prepend(w);
    return chain;
  };
  std::stable_sort(controls.begin(), controls.end(), [&](QWidget* a, QWidget* b) {
    const QList<QWidget*> pa = path(a);
    const QList<QWidget*> pb = path(b);
    qsizetype i = 0;
    while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) ++i;
    // One path is the beginning of the other, so one control contains the other and the container
    // comes first. This also keeps the lookups below inside both lists.
    if (i == pa.size() || i == pb.size()) return pa.size() < pb.size();
    // At the fork both widgets have the same parent, so their geometry is in the same coordinates.
    // Comparing the controls' own geometry would mix positions measured from different parents.
    const QRect ga = pa[i]->geometry();
    const QRect gb = pb[i]->geometry();
    // Tops of 100 and 104 count as one row and are ordered from the left; 100 and 107 are two
    // rows. The tolerance absorbs small differences in height between controls standing side by
    // side.
    if (std::abs(ga.top() - gb.top()) > 6) return ga.top() < gb.top();
    return ga.left() < gb.left();
  });
  return controls;
}

QStringList names(const QList<QWidget*>& widgets) {
  QStringList list;
  for (QWidget* widget : widgets) list << controlName(widget);
  return list;
}

TEST_F(LoginScreenTest, TabWalksTheRegistrationFormInReadingOrder) {
  MavuServiceModel::of(gateway).customFields = QJsonArray{
      QJsonObject{{"field_id", 4}, {"label", "Город"}, {"type", "text"}, {"mandatory", 1}},
      QJsonObject{{"field_id", 5},
                  {"label", "Интересы"},
                  {"type", "multipleselectbox"},
                  {"options", QJsonArray{"Кино", "Музыка"}}}};
  click(screen.get(), "create");
  MavuAccountForm* form = screen->accountForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([form] { return form->state().optionsLoaded(); }, 5000));
  screen->activateWindow();
  QApplication::processEvents();
  const QList<QWidget*> controls = readingOrder(form);
  const QStringList expected = names(controls);
  // The expected order is computed from the layout, so a form that is half built would agree with
  // itself. The minimum count and the named controls make sure that the custom fields are really
  // in it.
  ASSERT_GE(expected.size(), 10) << expected.join(",").toStdString();
  EXPECT_TRUE(expected.contains("fld_4"));
  EXPECT_TRUE(expected.contains("fld_5_1"));
  EXPECT_EQ(expected.last(), "backToSignIn");
  EXPECT_EQ(tabOrder(form, controls.first(), int(expected.size())), expected);
}

TEST_F(ScreensTest, TabWalksTheDiagnosticsPanelInReadingOrder) {
  ApiPanel panel(services());
  panel.resize(480, 760);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.activateWindow();
  const QList<QWidget*> controls = readingOrder(&panel);
  const QStringList expected = names(controls);
  // Names the first three controls outright, so the comparison with the computed order doesn't
  // rest on the layout alone.
  EXPECT_EQ(expected.mid(0, 3), (QStringList{"check0", "check1", "check2"}));
  EXPECT_EQ(tabOrder(&panel, controls.first(), int(expected.size())), expected);
}

// The busy primary button shows a white circle, in every design.
TEST_F(LoginScreenTest, BusyCircleIsWhite) {
  auto* primary = child<MavuBusyButton>(screen.get(), "primary");
  ASSERT_NE(primary, nullptr);
  // Sets the busy state directly on the button, so the circle can be examined with no request
  // running and no time limit.
  primary->setBusy(true);
  EXPECT_TRUE(primary->progress()->isVisible());
  EXPECT_EQ(primary->progress()->colour(), QColor(Qt::white));
}

// Leaving the account form runs its exit transition when motion is on.
TEST_F(LoginScreenTest, AccountFormClosesWithItsExitTransition) {
  click(screen.get(), "forgot");
  MavuAccountForm* form = screen->accountForm();
  ASSERT_NE(form, nullptr);
  // Turned on after the form has opened, so only the way out is animated and the opening adds no
  // waiting.
  mavuSetReducedMotionForTesting(false);
  // Becomes null when the form is destroyed, which lets the wait below notice the deletion without
  // touching a dead object.
  QPointer<MavuAccountForm> watched(form);
  click(form, "backToSignIn");
  auto* fallOut = form->findChild<QVariantAnimation*>("fallOut");
  ASSERT_NE(fallOut, nullptr);
  EXPECT_EQ(fallOut->duration(), 240);
  // The form must stay on screen during the transition and be destroyed afterwards. Deleting it
  // straight away would cut the animation off.
  EXPECT_TRUE(form->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 3000));
  // The setting is shared by the whole process, so it is put back for whatever runs next.
  mavuSetReducedMotionForTesting(true);
}

}  // namespace

// The root's event pages: a call opens its activity page once the incoming
// check finds nothing ringing, a watch invitation the details page with its
// invitation button, a person's event his page.
// The conversation's picture opens the other person's page on its stack.
TEST_F(ScreensTest, TheConversationsPictureOpensThePeersPage) {
  MavuApp app(options());
  HomeScreen* home = signInDemo(app);
  ASSERT_NE(home, nullptr);
  auto* stack = home->findChild<MavuPageStack*>();
  ASSERT_NE(stack, nullptr);
  const MavuHomePages& pages = app.homePages();
  // The factory is checked before the call, since calling an empty function object would throw
  // instead of giving a readable failure.
  ASSERT_TRUE(pages.chatScreen);
  MavuChatScreenArgs chat;
  chat.title = QStringLiteral("Иван Петров");
  chat.recipientId = QStringLiteral("1003");
  stack->push(pages.chatScreen(home->context(), chat));
  // Measured after the chat has been pushed, so exactly one more page has to come from the click
  // on the picture.
  const int depth = stack->depth();
  auto* avatar = stack->top()->findChild<ChatHeaderAvatar*>();
  ASSERT_NE(avatar, nullptr);
  ASSERT_TRUE(avatar->clickable());
  EXPECT_EQ(avatar->focusPolicy(), Qt::StrongFocus);
  QTest::mouseClick(avatar, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == depth + 1; }, 10000));
  QWidget* top = stack->top();
  // The page on the stack may be the profile itself or a wrapper around it, so both are tried
  // before the test gives up.
  auto* profile = qobject_cast<FriendProfileScreen*>(top);
  if (!profile) profile = top->findChild<FriendProfileScreen*>();
  ASSERT_NE(profile, nullptr) << top->metaObject()->className();
  EXPECT_EQ(profile->state().userId(), QStringLiteral("1003"));
}

// The demo's chat with two unread messages, opened from the list, read and
// left: its row counts none, also after a visit that starts from the stored
// history.
TEST_F(ScreensTest, AChatReadAndLeftCountsNoUnreadMessagesInTheList) {
  // The chats have to be in the service before the root signs in, so that the first load of the
  // list already finds the unread ones.
  seedHomeDemoChats(gateway);
  MavuApp app(options());
  HomeScreen* home = signInDemo(app);
  ASSERT_NE(home, nullptr);
  home->selectTab(1);
  auto* panel = app.page()->findChild<ConversationsPanel*>();
  ASSERT_NE(panel, nullptr);
  const auto rowWithUnread = [panel](int unread) {
    const QList<MavuChatListRow>& rows = panel->model().rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
      if (rows[i].kind == MavuChatListRow::Kind::conversation && rows[i].record.unread == unread)
        return int(i);
    }
    return -1;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowWithUnread(2) >= 0; }, 10000));
  // The row is known by its unread count only at the start. Reading changes the count and a reload
  // can move the row, so the conversation id is what identifies it from here on.
  const QString id = panel->model().rows().at(rowWithUnread(2)).record.conversationId;
  const auto unread = [panel, id] {
    for (const MavuChatListRow& row : panel->model().rows())
      if (row.record.conversationId == id) return row.record.unread;
    return -1;
  };
  auto* stack = home->findChild<MavuPageStack*>();
  ASSERT_NE(stack, nullptr);
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  MavuServiceModel::Conversation* conversation = model.conversation(id.toLongLong());
  ASSERT_NE(conversation, nullptr);
  for (const char* visit : {"first", "from the stored history"}) {
    SCOPED_TRACE(visit);
    ASSERT_EQ(unread(), 2);
    const int depth = stack->depth();
    // The position is looked up again on each visit, since the list may have been reordered by the
    // previous one.
    int at = -1;
    for (qsizetype i = 0; i < panel->model().rows().size(); ++i)
      if (panel->model().rows()[i].record.conversationId == id) at = int(i);
    ASSERT_GE(at, 0);
    // Forgets the receipts of the earlier visit; otherwise the second pass would find two read
    // marks already counted and leave the chat too soon.
    gateway.clearCalls();
    Q_EMIT panel->list()->activated(panel->list()->model()->index(at, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == depth + 1; }, 10000));
    // Read as a user reads: the marks go out before the page is left.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // Adds up the ids over all receipts since the visit began: one call with two ids and two
          // calls with one id each both give 2.
          int read = 0;
          for (const auto& call : gateway.callsTo("mavu/chat/receipt"))
            read += int(call.body.value("read_ids").toArray().size());
          return read >= 2;
        },
        10000));
    ASSERT_TRUE(stack->back());
    EXPECT_TRUE(QTest::qWaitFor([&] { return unread() == 0; }, 10000));
    // The peer's two messages unread again for the next visit.
    for (MavuServiceModel::Message* message : model.visibleMessages(*conversation, 1001))
      if (message->userId != 1001 && message->readAt.contains(1001)) message->readAt.remove(1001);
    // Brings the service's restored count into the list, so the next visit starts from two unread
    // messages again, as its first assertion demands.
    mavuWait(panel->state().reload());
  }
}

TEST_F(ScreensTest, OpenedEventsReachThePagesTheRootRegisters) {
  MavuApp app(options());
  HomeScreen* home = signInDemo(app);
  ASSERT_NE(home, nullptr);
  auto* stack = home->findChild<MavuPageStack*>();
  ASSERT_NE(stack, nullptr);
  const QString room = QStringLiteral("fedcba9876543210fedcba9876543210");
  // An event and the object name of the page it should open. A null name means the page is not
  // pinned down, and the test just makes sure that it isn't the placeholder for pending events.
  struct Case {
    QJsonObject event;
    const char* content;
  };
  const Case cases[] = {
      {{{"id", 901},
        {"kind", "call"},
        {"target_type", "call"},
        {"target_id", "0123456789abcdef0123456789abcdef"}},
       "callActivityPage"},
      {{{"id", 902}, {"kind", "watch"}, {"target_type", "watch"}, {"target_id", room}},
       "notificationDetails"},
      {{{"id", 903}, {"kind", "system"}, {"target_type", "profile"}, {"target_id", "1003"}},
       nullptr},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.event.value("id").toInt());
    const int depth = stack->depth();
    // Goes through the home's own handling of events, so what gets tested is the choice of page
    // from the event's target and not a page built by hand.
    home->notifications().openEvent(MavuNotificationEvent(row.event));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == depth + 1; }, 10000));
    QWidget* top = stack->top();
    if (row.content) {
      QWidget* page = top->objectName() == QLatin1String(row.content)
                          ? top
                          : top->findChild<QWidget*>(QLatin1String(row.content));
      ASSERT_NE(page, nullptr) << top->objectName().toStdString();
    } else {
      EXPECT_EQ(top->findChild<QWidget*>(QStringLiteral("pendingEventPage")), nullptr);
      EXPECT_NE(top->objectName(), QStringLiteral("pendingEventPage"));
    }
    if (row.event.value("kind") == QLatin1String("watch")) {
      auto* details = qobject_cast<MavuNotificationDetails*>(top);
      ASSERT_NE(details, nullptr);
      EXPECT_NE(details->invitationButton(), nullptr);
    }
  }
}

// A conversation opened from a notice knows only its id: it takes the peer's
// name and badges from the service. "Смотреть вместе" from it opens the
// chosen film's page to watch with that peer.
TEST_F(ScreensTest, AChatFromANoticeFindsItsPeerAndWatchesTogetherWithHim) {
  MavuApp app(options());
  HomeScreen* home = signInDemo(app);
  ASSERT_NE(home, nullptr);
  auto* stack = home->findChild<MavuPageStack*>();
  ASSERT_NE(stack, nullptr);
  // Asks the service for the conversation with this person first, because the notice below has to
  // carry a real conversation id.
  MavuChatOperations chats(app.state().services().api());
  const std::optional<MavuChatConversation> withIvan =
      mavuWait(chats.conversationForUser(QStringLiteral("1003")));
  ASSERT_TRUE(withIvan);
  const int depth = stack->depth();
  // The event holds neither a name nor a recipient. A title or badge that shows up later can
  // therefore only have been fetched.
  home->notifications().openEvent(MavuNotificationEvent(QJsonObject{{"id", 904},
                                                                    {"kind", "message"},
                                                                    {"target_type", "conversation"},
                                                                    {"target_id", withIvan->id}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == depth + 1; }, 10000));
  auto* chat = stack->top()->findChild<ChatScreen*>();
  if (!chat) chat = qobject_cast<ChatScreen*>(stack->top());
  ASSERT_NE(chat, nullptr);
  // The page opens before the peer is known, so the title and badges are read after he has
  // arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->state().peer().has_value(); }, 10000));
  EXPECT_EQ(chat->state().chatTitle(), QStringLiteral("Иван Петров"));
  EXPECT_EQ(chat->findChild<QLabel*>("title")->text(), QStringLiteral("Иван Петров"));
  auto* badges = chat->findChild<MavuProfileBadges*>("peerBadges");
  ASSERT_NE(badges, nullptr);
  EXPECT_EQ(badges->kinds(), QStringList({"critic"}));

  // Launched and not waited for, because the sheet it opens needs a button pressed by this same
  // test.
  mavuLaunch(chat, chat->state().showMessengerFeatures(), "features");
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == QStringLiteral("featuresSheet");
      },
      5000));
  QApplication::activeModalWidget()->findChild<QPushButton*>("feature-1")->click();
  MavuChatMoviePicker* picker = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        picker = stack->top()->findChild<MavuChatMoviePicker*>();
        if (!picker) picker = qobject_cast<MavuChatMoviePicker*>(stack->top());
        // An open picker is not enough; it needs at least one row of films before there is a
        // button to press. The picker is searched for again on each try because the top page
        // changes in the meantime.
        return picker && picker->rowCount() > 0;
      },
      10000));
  QAbstractButton* first =
      picker->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^movie-\\d+$")))
          .value(0);
  ASSERT_NE(first, nullptr);
  // "movie-" is six characters long, so "movie-42" gives 42. The id is read before the click,
  // while the button is sure to exist.
  const qint64 movieId = first->objectName().mid(6).toLongLong();
  first->click();
  MovieDetailScreen* title = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        title = qobject_cast<MovieDetailScreen*>(stack->top());
        if (!title) title = stack->top()->findChild<MovieDetailScreen*>();
        return title != nullptr;
      },
      10000));
  // The peer must travel from the chat through the picker to the film's page. The details are
  // awaited separately, since the page is there before the film's data.
  EXPECT_TRUE(title->options().watchTogether);
  EXPECT_EQ(title->options().inviteUserId, QStringLiteral("1003"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return title->title().detail().has_value(); }, 10000));
  EXPECT_EQ(title->title().movieId(), movieId);
  EXPECT_EQ(title->playButton()->text(), QStringLiteral("Смотреть вместе"));
}
