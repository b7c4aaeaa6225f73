// The own profile panel over the local gateway: the header from the summary,
// the failure page with its retry and service rows, sign-out and F5.
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QVBoxLayout>

#include "operations_fixture.h"
#include "profile_test_pictures.h"
#include "profile_test_services.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/profile/mavu_profile_sheet_row.h"
#include "screens/profile/profile_about_card.h"
#include "screens/profile/profile_achievements_screen.h"
#include "screens/profile/profile_content_card.h"
#include "screens/profile/profile_header.h"
#include "screens/profile/profile_motion.h"
#include "screens/profile/profile_panel.h"
#include "screens/profile/profile_panel_state.h"
#include "screens/profile/profile_share_sheet.h"
#include "screens/profile/profile_tab_bar.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "support/test_pull.h"
#include "support/test_time.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/activity/mavu_activity_card.h"
#include "widgets/activity/mavu_activity_presentation.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_qr_code.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_tabs.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

class ProfilePanelTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  void makePanel(ProfilePanel::BroadcastPanel broadcast = {}) {
    panel = std::make_unique<ProfilePanel>(
        new ProfilePanelState(profileTestServices(api())), [this] { ++logouts; },
        [this] { ++diagnostics; }, std::move(broadcast));
    panel->resize(480, 800);
    panel->show();
  }
  template <typename T = QWidget>
  T* child(const char* name) {
    return panel->findChild<T*>(QString::fromLatin1(name));
  }
  bool shown(const char* name) {
    QWidget* widget = child(name);
    return widget && widget->isVisibleTo(panel.get());
  }
  void waitLoaded() {
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
          return !panel->state().summarySlot().loading && !panel->state().postsSlot().loading;
        },
        20000));
  }

  void makeScrollablePanel();
  // Every block has entered (a block shows its picture while it moves).
  void waitEntered() {
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
          for (ProfileMotion* motion : panel->findChildren<ProfileMotion*>()) {
            if (motion->moving()) return false;
          }
          return true;
        },
        20000));
  }
  // A widget a rebuild made shows a turn later and takes its height from
  // its parents' layouts turns after that, maybe after every block stopped
  // moving: it is laid out once it shows at the height it asks for.
  void waitLaidOut(QWidget* widget) {
    ASSERT_TRUE(QTest::qWaitFor(
        [widget] {
          const int wanted = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width())
                                                         : widget->sizeHint().height();
          return widget->isVisible() && widget->height() > 0 && widget->height() == wanted;
        },
        mavu::test::limitMs(20000)))
        << widget->width() << "x" << widget->height();
  }

  std::unique_ptr<ProfilePanel> panel;
  int logouts = 0;
  int diagnostics = 0;
};

TEST_F(ProfilePanelTest, TheHeaderShowsTheNameAndTheCountersOfTheSummary) {
  makePanel();
  waitLoaded();
  const MavuProfileSummary summary = panel->state().summary();
  ASSERT_TRUE(shown("profileContent"));
  EXPECT_FALSE(summary.displayName.isEmpty());
  EXPECT_EQ(child<QLabel>("displayName")->text(), summary.displayName);
  EXPECT_EQ(child<QLabel>("userName")->text(), QStringLiteral("@demo"));
  EXPECT_EQ(child<QLabel>("postsCount")->text(), summary.postsCount);
  EXPECT_EQ(child<QLabel>("friendsCount")->text(), summary.friendsCount);
  EXPECT_NE(summary.postsCount, QStringLiteral("—"));
  EXPECT_NE(summary.friendsCount, QStringLiteral("—"));
  EXPECT_EQ(child<QLabel>("displayName")->textFormat(), Qt::PlainText);
  auto* tabs = child<QTabBar>("profileTabs");
  EXPECT_EQ(tabs->count(), panel->state().showsProfileTab() ? 5 : 4);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Публикации"));
  // The service rows stand below the content as well.
  EXPECT_TRUE(shown("logout"));
  EXPECT_TRUE(shown("diagnostics"));

  tabs->setCurrentIndex(3);
  EXPECT_EQ(panel->state().selectedTab(), 3);
  ASSERT_NE(child<QLabel>("biography"), nullptr);
}

// The music broadcast panel, when the panel is given one, stands on the top
// card between the activity card and the counters, and in the Tab chain there.
TEST_F(ProfilePanelTest, TheBroadcastPanelStandsUnderTheActivityCard) {
  int made = 0;
  makePanel([&made](QWidget* parent) -> QWidget* {
    ++made;
    auto* broadcast = new QPushButton(QStringLiteral("Музыка в статусе"), parent);
    broadcast->setObjectName(QStringLiteral("broadcastPanel"));
    return broadcast;
  });
  waitLoaded();
  EXPECT_EQ(made, 1);
  auto* broadcast = child<QPushButton>("broadcastPanel");
  ASSERT_NE(broadcast, nullptr);
  ASSERT_TRUE(shown("broadcastPanel"));
  QWidget* top = child("profileTopCard");
  ASSERT_TRUE(top->isAncestorOf(broadcast));
  const auto topOf = [top](QWidget* widget) { return widget->mapTo(top, QPoint(0, 0)).y(); };
  QWidget* activity = child("ownActivity");
  ASSERT_NE(activity, nullptr);
  EXPECT_GE(topOf(broadcast), topOf(activity) + activity->height());
  EXPECT_LT(topOf(broadcast) + broadcast->height(), topOf(child("postsCount")));
  // Tab goes from the activity card to the broadcast panel.
  activity->setFocus(Qt::TabFocusReason);
  QWidget* next = activity->nextInFocusChain();
  while (next != broadcast && !(next->focusPolicy() & Qt::TabFocus && next->isVisible()))
    next = next->nextInFocusChain();
  EXPECT_EQ(next, broadcast);

  makePanel();
  waitLoaded();
  EXPECT_EQ(child("broadcastPanel"), nullptr);
}

// "Редактировать профиль" is the tour's profile target; pressing it tells
// the tour before the options sheet opens.
TEST_F(ProfilePanelTest, TheEditButtonIsTheToursTargetAndAPressIsPractice) {
  QWidget host;
  auto* targets = new MavuTourTargets(&host);
  QList<MavuTourControl> practised;
  targets->setPractice([&](MavuTourControl control) { practised.append(control); });
  targets->update(MavuTourControl::editProfile, 1);
  auto* own = new ProfilePanel(
      new ProfilePanelState(profileTestServices(api())), [] {}, [] {}, {}, &host);
  host.resize(480, 900);
  host.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [own] { return !own->state().summarySlot().loading && !own->state().postsSlot().loading; },
      20000));
  auto* target = own->findChild<MavuTourTarget*>();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->child()->objectName(), "editProfile");
  EXPECT_EQ(targets->target(), target);
  EXPECT_TRUE(practised.isEmpty());
  QTest::mouseClick(target->child(), Qt::LeftButton);
  EXPECT_EQ(practised, QList<MavuTourControl>({MavuTourControl::editProfile}));
  EXPECT_NE(host.findChild<MavuBottomSheet*>(), nullptr);
}

// The counters are taps: "Публикации" selects the publications tab (and in
// the social layout brings the tab bar to the top of the view), "Друзья"
// opens the friends page; both by mouse and by Enter.
TEST_F(ProfilePanelTest, TheCountersLeadToThePublicationsAndTheFriends) {
  MavuThemeController::instance().install();
  mavuSetReducedMotionForTesting(true);
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  makePanel();
  int friendsPages = 0;
  panel->setFriendsPage([&] { ++friendsPages; });
  waitLoaded();
  QWidget* posts = child("postsCountCounter");
  QWidget* friends = child("friendsCountCounter");
  ASSERT_NE(posts, nullptr);
  ASSERT_NE(friends, nullptr);
  EXPECT_TRUE(posts->focusPolicy() & Qt::TabFocus);

  panel->state().selectTab(int(MavuProfileTab::about));
  QTest::mouseClick(posts, Qt::LeftButton);
  EXPECT_EQ(panel->state().selectedTab(), int(MavuProfileTab::publications));
  auto* content = child<QScrollArea>("profileContent");
  QScrollBar* bar = content->verticalScrollBar();
  QWidget* tabs = child("profileTabs");
  // The tab bar at the top, or the view scrolled as far as it goes.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return bar->value() > 0 && (tabs->mapTo(content->viewport(), QPoint(0, 0)).y() == 0 ||
                                    bar->value() == bar->maximum());
      },
      20000));

  QTest::mouseClick(friends, Qt::LeftButton);
  EXPECT_EQ(friendsPages, 1);
  friends->setFocus(Qt::TabFocusReason);
  QTest::keyClick(friends, Qt::Key_Return);
  EXPECT_EQ(friendsPages, 2);
  panel->state().selectTab(int(MavuProfileTab::photos));
  posts->setFocus(Qt::TabFocusReason);
  QTest::keyClick(posts, Qt::Key_Space);
  EXPECT_EQ(panel->state().selectedTab(), int(MavuProfileTab::publications));
  MavuAppearance::instance().resetForTesting();
  mavuSetReducedMotionForTesting(false);
}

TEST_F(ProfilePanelTest, AFailedSummaryShowsItsTextRetryAndTheServiceRows) {
  answerOnce(QStringLiteral("mavu/profile/summary"),
             {{"status", "error"}, {"message", "Сервис недоступен"}}, 500);
  makePanel();
  ASSERT_TRUE(QTest::qWaitFor([this] { return shown("profileFailure"); }, 20000));
  EXPECT_EQ(child<QLabel>("failureText")->text(),
            QStringLiteral("Не удалось загрузить профиль: Сервис недоступен"));
  ASSERT_TRUE(shown("retry"));
  ASSERT_TRUE(shown("logout"));
  ASSERT_TRUE(shown("diagnostics"));
  // Tab goes in reading order: retry, then the two service rows.
  QWidget* retry = child("retry");
  EXPECT_EQ(retry->nextInFocusChain(), child("diagnostics"));
  EXPECT_EQ(child("diagnostics")->nextInFocusChain(), child("logout"));

  QTest::mouseClick(child<QPushButton>("diagnostics"), Qt::LeftButton);
  EXPECT_EQ(diagnostics, 1);
  QTest::mouseClick(child<QPushButton>("retry"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return shown("profileContent"); }, 20000));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/profile/summary")).size(), 2);
  EXPECT_EQ(logouts, 0);
}

TEST_F(ProfilePanelTest, TheLogoutRowCallsOnLogoutOnce) {
  makePanel();
  waitLoaded();
  auto* logout = child<QPushButton>("logout");
  QTest::mouseClick(logout, Qt::LeftButton);
  QTest::mouseClick(logout, Qt::LeftButton);
  EXPECT_EQ(logouts, 1);
}

TEST_F(ProfilePanelTest, F5RefreshesTheSummaryAndThePublications) {
  makePanel();
  waitLoaded();
  const auto summaries = gateway.callsTo(QStringLiteral("mavu/profile/summary")).size();
  panel->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  child("displayName")->setFocus();
  QTest::keyClick(panel.get(), Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return gateway.callsTo(QStringLiteral("mavu/profile/summary")).size() == summaries + 1;
      },
      20000));
  waitLoaded();
}

}  // namespace

// The activity card under the header opens the status editor; a save shows
// on the card at once, and a cleared status brings back "Установить статус".
TEST_F(ProfilePanelTest, TheActivityCardOpensTheStatusEditorAndShowsTheSave) {
  makePanel();
  waitLoaded();
  auto* card = child<MavuActivityCard>("ownActivity");
  ASSERT_NE(card, nullptr);
  const auto before = panel->state().summary().activity;
  const bool hadStatus = before.has_value();
  const QString kind = hadStatus && before->kind() == "coffee" ? "work" : "coffee";
  EXPECT_EQ(card->markIcon(), hadStatus ? "edit" : "add");
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
  MavuBottomSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (sheet = panel->window()->findChild<MavuBottomSheet*>("activityEditorSheet")); },
      20000));
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(panel->window()->findChildren<MavuBottomSheet*>("activityEditorSheet").size(), 1)
      << "one editor at a time";
  QAbstractButton* chip = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (chip = sheet->findChild<QAbstractButton*>("chip_" + kind)) != nullptr; },
      20000));
  chip->click();
  sheet->findChild<QPushButton*>("saveStatus")->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return panel->state().summary().activity &&
               panel->state().summary().activity->kind() == kind;
      },
      20000));
  auto* shown = child<MavuActivityCard>("ownActivity");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->markIcon(), "edit");
  EXPECT_EQ(shown->leadingIcon(), mavuActivityIcon(*panel->state().summary().activity));
}

// The share button opens the profile link as QR code and text; copying puts
// it on the clipboard, closes the sheet and says so. A name the link rule
// refuses shares nothing.
TEST_F(ProfilePanelTest, TheShareSheetCopiesTheProfileLinkAndRefusesOddNames) {
  makePanel();
  waitLoaded();
  auto* share = child<QAbstractButton>("shareProfile");
  ASSERT_NE(share, nullptr);
  ASSERT_TRUE(share->isEnabled());
  EXPECT_EQ(share->toolTip(), "Поделиться профилем");
  share->click();
  auto* sheet = panel->window()->findChild<MavuBottomSheet*>("profileShareSheet");
  ASSERT_NE(sheet, nullptr);
  const QString link = "https://" + api().siteName() + "/demo";
  EXPECT_EQ(sheet->findChild<QLabel*>("shareLink")->text(), link);
  EXPECT_EQ(sheet->findChild<QLabel*>("shareHandle")->text(), "@demo");
  EXPECT_EQ(sheet->findChild<MavuQrCode*>("shareQr")->text(), link);
  sheet->findChild<QAbstractButton*>("shareCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  EXPECT_FALSE(sheet->isOpen());
  const auto bars = panel->window()->findChildren<MavuSnackBar*>();
  ASSERT_FALSE(bars.isEmpty());
  EXPECT_EQ(bars.last()->text(), "Ссылка на профиль скопирована");

  for (const char* name : {"a", "..", "с пробелом", "Кирилл", "demo user", ""}) {
    EXPECT_EQ(ProfileShareSheet::open(panel.get(), QString::fromUtf8(name), api().siteName()),
              nullptr)
        << name;
  }
}

namespace {

// A singer with a biography and a status, as the summary gives him.
QJsonObject singerSummary() {
  return QJsonObject{
      {"user",
       QJsonObject{{"user_id", 1001},
                   {"user_name", "demo"},
                   {"user_firstname", "Дима"},
                   {"user_lastname", "Демидов"},
                   {"user_biography",
                    "Пою по вечерам, днём пишу код и гуляю с собакой по "
                    "набережной, а по выходным играю в группе на маленьких сценах города. Зимой "
                    "катаюсь на лыжах, летом езжу к морю и снимаю закаты."},
                   {"professional_badges", QJsonArray{"singer"}},
                   {"activity_status", QJsonObject{{"kind", "coffee"}}},
                   {"posts_count", 3},
                   {"friends_count", 5}}}};
}

int topIn(QWidget* widget, QWidget* root) { return widget->mapTo(root, QPoint(0, 0)).y(); }

}  // namespace

// Under the header in this order: the status card, the counters, "Подарки",
// the biography card, the story archive, the achievements; then the tabs.
// The avatar wears the status badge; each card leads where it says.
TEST_F(ProfilePanelTest, TheSectionsAboveTheTabsLeadWhereTheySay) {
  answerDataOnce(QStringLiteral("mavu/profile/summary"), singerSummary());
  makePanel();
  int archives = 0;
  int clips = 0;
  panel->setStoryArchivePage([&] { ++archives; });
  panel->setClipsPage([&] { ++clips; });
  waitLoaded();
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return !panel->state().achievementsSlot().loading; }, 20000));

  auto* frame = child<MavuActivityAvatar>("avatarFrame");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->badge(), nullptr);
  EXPECT_EQ(frame->badge()->size(), QSize(26, 26));
  // Bottom left of the avatar.
  EXPECT_EQ(frame->badge()->geometry().bottomLeft(), QPoint(0, frame->height() - 1));

  QWidget* content = panel->findChild<QWidget*>("profileContent");
  const QList<QWidget*> order = {child("ownActivity"),
                                 child("postsCount"),
                                 child("editProfile"),
                                 child("ownGifts"),
                                 child("biographyCard"),
                                 child("storyArchiveCard"),
                                 panel->findChild<ProfileAchievementsPreview*>(),
                                 child("profileTabs")};
  for (QWidget* widget : order) ASSERT_NE(widget, nullptr);
  // Widgets added to a shown page show and are placed on the next turn.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* widget : order) {
          if (!widget->isVisibleTo(panel.get())) return false;
        }
        return true;
      },
      20000));
  for (int i = 0; i < order.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(topIn(order.at(i - 1), content), topIn(order.at(i), content)) << i;
    }
  }

  // The biography in two lines at most, cut with an ellipsis; a tap opens
  // the about tab.
  auto* preview = child<QLabel>("biographyPreview");
  const QString biography = panel->state().summary().biography;
  EXPECT_EQ(preview->toolTip(), biography);
  EXPECT_TRUE(preview->text().endsWith(QChar(0x2026))) << preview->text().toStdString();
  EXPECT_LE(preview->heightForWidth(preview->width()),
            preview->fontMetrics().lineSpacing() * 2 + 4);
  QTest::mouseClick(child("biographyCard"), Qt::LeftButton);
  EXPECT_EQ(panel->state().selectedTab(), 3);

  child<QAbstractButton>("storyArchiveCard")->click();
  EXPECT_EQ(archives, 1);

  // A singer's profile tab: "Клипы", then "Редактировать профиль".
  panel->state().selectTab(4);
  auto* clipsRow = child<MavuProfileSheetRow>("openClips");
  ASSERT_NE(clipsRow, nullptr);
  EXPECT_EQ(clipsRow->title(), "Клипы");
  EXPECT_EQ(clipsRow->subtitle(), "Загрузка, редактирование и видеофон");
  ASSERT_NE(child("profileTabEdit"), nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return topIn(clipsRow, content) < topIn(child("profileTabEdit"), content); }, 20000));
  clipsRow->click();
  EXPECT_EQ(clips, 1);
}

// Without a biography there is no card; without a status no badge; another
// user than a singer has no clips row.
TEST_F(ProfilePanelTest, WithoutBiographyStatusOrSingerTheirPartsStayAway) {
  QJsonObject summary = singerSummary();
  QJsonObject user = summary.value("user").toObject();
  user.remove("user_biography");
  user.remove("activity_status");
  user.remove("professional_badges");
  summary.insert("user", user);
  answerDataOnce(QStringLiteral("mavu/profile/summary"), summary);
  makePanel();
  waitLoaded();
  EXPECT_FALSE(shown("biographyCard"));
  EXPECT_EQ(child<MavuActivityAvatar>("avatarFrame")->badge(), nullptr);
  panel->state().selectTab(4);
  EXPECT_EQ(child("openClips"), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([this] { return shown("profileTabEdit"); }, 20000));
}

// The achievements card follows its own request: waiting, failed with its
// retry, then the preview; the rest of the panel stays.
TEST_F(ProfilePanelTest, AFailedAchievementsRequestShowsItsCardAndRetries) {
  answerOnce(QStringLiteral("mavu/profile/achievements"),
             {{"status", "error"}, {"message", "Сбой"}}, 500);
  makePanel();
  ASSERT_TRUE(QTest::qWaitFor([this] { return shown("achievementsFailed"); }, 20000));
  waitLoaded();
  EXPECT_TRUE(shown("profileContent"));
  EXPECT_EQ(child<QLabel>("achievementsError")->text(), "Не удалось загрузить награды");
  EXPECT_EQ(panel->findChild<ProfileAchievementsPreview*>(), nullptr);
  const auto requests = gateway.callsTo(QStringLiteral("mavu/profile/achievements")).size();
  child<QAbstractButton>("retryAchievements")->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return panel->findChild<ProfileAchievementsPreview*>() != nullptr; }, 20000));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/profile/achievements")).size(), requests + 1);
  EXPECT_EQ(child("achievementsFailed"), nullptr);
}

// The whole panel in each design, saved for people to look at.
TEST_F(ProfilePanelTest, ThePanelInEveryDesign) {
  MavuThemeController::instance().install();
  answerDataOnce(QStringLiteral("mavu/profile/summary"), singerSummary());
  makePanel();
  panel->resize(480, 1100);
  waitLoaded();
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return !panel->state().achievementsSlot().loading; }, 20000));
  waitEntered();
  const QString folder = mavu::test::outputDir("profile_screens");
  auto* content = child<QScrollArea>("profileContent");
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    // Nothing is wider than the panel: no sideways scrolling, no cut edge.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content->widget()->width() == content->viewport()->width(); }, 20000))
        << design.name;
    EXPECT_LE(content->widget()->minimumSizeHint().width(), content->viewport()->width())
        << design.name;
    EXPECT_TRUE(child("profileTabs")->isVisibleTo(panel.get())) << design.name;
    EXPECT_GT(child("profileTabs")->height(), 30) << design.name;
    // A singer gets the singer header in place of the panel's own.
    QWidget* singer = child("singerHeader");
    ASSERT_TRUE(singer && singer->isVisibleTo(panel.get())) << design.name;
    EXPECT_FALSE(child("profileHeader")->isVisibleTo(panel.get())) << design.name;
    EXPECT_TRUE(child("singerName")->isVisibleTo(singer)) << design.name;
    const QImage shot = panel->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral("%1/profile_panel_%2.png").arg(folder, design.name)));
  }
  MavuAppearance::instance().resetForTesting();
}

// The panel's own header in each design: the height of the design's layout
// (the switch lays it out again on a later turn), and the handle line fits.
TEST_F(ProfilePanelTest, TheOwnHeaderInEveryDesign) {
  MavuThemeController::instance().install();
  makePanel();
  panel->resize(480, 1100);
  waitLoaded();
  waitEntered();
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    QWidget* header = child("profileHeader");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->height() == header->heightForWidth(header->width()); }, 20000))
        << design.name << " " << header->height() << " " << header->heightForWidth(header->width())
        << " " << header->width() << " " << header->parentWidget()->height() << " "
        << header->parentWidget()->heightForWidth(header->width());
    QWidget* handle = child("userName");
    ASSERT_TRUE(handle->isVisibleTo(header)) << design.name;
    EXPECT_LE(handle->geometry().bottom(), header->height()) << design.name;
  }
  MavuAppearance::instance().resetForTesting();
}

// The stagger's delays and the look along the way.
TEST(ProfileMotionRules, DelaysAndFrames) {
  const struct {
    std::optional<int> index;
    int delay;
  } delays[] = {{std::nullopt, 0}, {0, 0}, {3, 126}, {6, 252}, {9, 252}, {-2, 0}};
  for (const auto& c : delays) EXPECT_EQ(ProfileMotion::delayFor(c.index), c.delay);
  const ProfileMotion::Frame start = ProfileMotion::frameAt(0, false);
  EXPECT_DOUBLE_EQ(start.opacity, 0.65);
  EXPECT_DOUBLE_EQ(start.shift, 0.035);
  EXPECT_DOUBLE_EQ(start.scale, 0.975);
  const ProfileMotion::Frame end = ProfileMotion::frameAt(1, false);
  EXPECT_DOUBLE_EQ(end.opacity, 1);
  EXPECT_DOUBLE_EQ(end.shift, 0);
  EXPECT_DOUBLE_EQ(end.scale, 1);
  // Ease-out cubic: half the time is seven eighths of the way.
  EXPECT_NEAR(ProfileMotion::frameAt(0.5, false).opacity, 0.65 + 0.35 * 0.875, 1e-9);
  const ProfileMotion::Frame fade = ProfileMotion::frameAt(0, true);
  EXPECT_DOUBLE_EQ(fade.opacity, 0.65);
  EXPECT_DOUBLE_EQ(fade.shift, 0);
  EXPECT_DOUBLE_EQ(fade.scale, 1);
}

// A delayed block waits at its first frame, out of sight but still in the
// Tab chain, then moves for 320 ms on the given clock and stands in place;
// the tab content's form plays only when its key changes; reduced motion
// plays nothing.
TEST(ProfileMotionRules, BlocksHoldThenEnterAndTheTabContentFadesOnAKeyChange) {
  qint64 now = 1000;
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  auto* button = new QPushButton("Блок");
  auto* block = new ProfileMotion(button, 3);
  block->setClock([&] { return now; });
  auto* tabs = ProfileMotion::fading(new QLabel("Вкладка"), 0);
  tabs->setClock([&] { return now; });
  column->addWidget(block);
  column->addWidget(tabs);
  page.resize(300, 200);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  ASSERT_TRUE(block->moving());
  EXPECT_EQ(block->frame(), ProfileMotion::frameAt(0, false));
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->size(), block->size());
  EXPECT_LT(button->geometry().right(), 0) << "drawn from its picture meanwhile";
  now += 125;
  block->tick();
  EXPECT_EQ(block->frame(), ProfileMotion::frameAt(0, false)) << "still held";
  now += 1 + 160;
  block->tick();
  EXPECT_NEAR(block->frame().opacity, ProfileMotion::frameAt(0.5, false).opacity, 1e-9);
  now += 160;
  block->tick();
  EXPECT_FALSE(block->moving());
  EXPECT_EQ(button->geometry(), QRect(QPoint(0, 0), block->size()));

  EXPECT_FALSE(tabs->moving()) << "nothing on first showing";
  tabs->setSwitchKey(0);
  EXPECT_FALSE(tabs->moving());
  tabs->setSwitchKey(2);
  ASSERT_TRUE(tabs->moving());
  EXPECT_EQ(tabs->frame(), ProfileMotion::frameAt(0, true));
  now += ProfileMotion::kSwitchMs;
  tabs->tick();
  EXPECT_FALSE(tabs->moving());

  mavuSetReducedMotionForTesting(true);
  tabs->setSwitchKey(3);
  EXPECT_FALSE(tabs->moving());
  auto* still = new ProfileMotion(new QLabel("Сразу"), 5);
  column->addWidget(still);
  still->show();
  EXPECT_FALSE(still->moving());
  mavuSetReducedMotionForTesting(false);
}

namespace {

QJsonObject ownPost(int id, const char* text, const char* repost = "") {
  return QJsonObject{{"post_id", id},
                     {"user_id", 1001},
                     {"user_name", "demo"},
                     {"text", QString::fromUtf8(text)},
                     {"repost_message", QString::fromUtf8(repost)}};
}

}  // namespace

// A panel 600 px high over twelve publications: it scrolls.
void ProfilePanelTest::makeScrollablePanel() {
  QJsonArray posts;
  for (int i = 1; i <= 12; ++i) posts.append(ownPost(i, "Публикация"));
  answerDataOnce(QStringLiteral("mavu/profile_posts"), QJsonObject{{"items", posts}});
  makePanel();
  panel->resize(480, 600);
  waitLoaded();
}

// The publications are post cards. In the social layout a search filters
// them as one types (text or repost message, any case, spaces around the
// query ignored); no match offers all of them again. The classic design has
// no search bar and filters nothing.
TEST_F(ProfilePanelTest, PublicationsArePostCardsAndTheSocialLayoutSearchesThem) {
  MavuThemeController::instance().install();
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  answerDataOnce(QStringLiteral("mavu/profile_posts"),
                 QJsonObject{{"items", QJsonArray{ownPost(1, "Закат у моря"), ownPost(2, "Утро"),
                                                  ownPost(3, "", "Снова про МОРЕ")}}});
  makePanel();
  waitLoaded();
  const auto cards = [this] {
    QStringList names;
    for (PostTile* tile : panel->findChildren<PostTile*>()) names.append(tile->objectName());
    names.sort();
    return names;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 3; }, 20000));
  EXPECT_EQ(cards(), QStringList({"profile-1", "profile-2", "profile-3"}));
  ASSERT_TRUE(shown("publicationSearchBar"));
  EXPECT_FALSE(shown("clearPublicationSearch"));
  auto* search = child<MavuTextField>("publicationSearch");
  search->lineEdit()->setFocus();
  ASSERT_EQ(panel->window()->focusWidget(), search->lineEdit());
  // Typed a letter at a time (QTest types only ASCII).
  for (const QChar letter : QStringLiteral(" мор ")) search->lineEdit()->insert(letter);
  EXPECT_EQ(cards(), QStringList({"profile-1", "profile-3"}));
  EXPECT_TRUE(shown("clearPublicationSearch"));
  EXPECT_EQ(panel->window()->focusWidget(), search->lineEdit()) << "typing keeps the field";
  search->setText(QStringLiteral("горы"));
  EXPECT_TRUE(cards().isEmpty());
  EXPECT_EQ(child<QLabel>("emptyTitle")->text(), "Совпадений нет");
  child<QPushButton>("showAllPublications")->click();
  EXPECT_EQ(cards().size(), 3);
  EXPECT_TRUE(search->text().isEmpty());
  EXPECT_FALSE(shown("clearPublicationSearch"));

  // Other tabs have no search bar.
  panel->state().selectTab(1);
  EXPECT_FALSE(shown("publicationSearchBar"));
  panel->state().selectTab(0);
  search->setText(QStringLiteral("утро"));
  EXPECT_EQ(cards(), QStringList({"profile-2"}));
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  panel->state().selectTab(1);
  panel->state().selectTab(0);
  EXPECT_FALSE(shown("publicationSearchBar"));
  EXPECT_EQ(cards().size(), 3) << "the classic design filters nothing";
  MavuAppearance::instance().resetForTesting();
}

// Scrolled past it, the tab bar stays at the top of the view; its copy
// selects tabs like the bar itself and leaves the Tab chain alone.
TEST_F(ProfilePanelTest, TheTabBarStaysAtTheTopWhileScrolling) {
  makeScrollablePanel();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel->findChildren<PostTile*>().size() == 12; }, 20000));
  auto* content = child<QScrollArea>("profileContent");
  auto* pinned = child<MavuTabs>("pinnedProfileTabs");
  ASSERT_NE(pinned, nullptr);
  EXPECT_FALSE(pinned->isVisible());
  EXPECT_EQ(pinned->focusPolicy(), Qt::NoFocus);
  QScrollBar* bar = content->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 600; }, 20000));
  bar->setValue(child("profileTabs")->mapTo(content->widget(), QPoint(0, 0)).y() + 200);
  EXPECT_TRUE(pinned->isVisible());
  EXPECT_EQ(pinned->mapTo(content, QPoint(0, 0)).y(), content->viewport()->y());
  EXPECT_EQ(pinned->count(), child<MavuTabs>("profileTabs")->count());
  pinned->setCurrentIndex(3);
  EXPECT_EQ(panel->state().selectedTab(), 3);
  EXPECT_EQ(child<MavuTabs>("profileTabs")->currentIndex(), 3);
  bar->setValue(0);
  EXPECT_FALSE(pinned->isVisible());
}

// The header's height follows the template (classic: cover + 111, compact:
// cover + 101); the avatar overlaps the cover's edge; the edit buttons stop
// while an upload runs, which shows its line.
TEST_F(ProfilePanelTest, TheHeaderFollowsTheTemplateAndTheUpload) {
  makePanel();
  waitLoaded();
  auto* header = panel->findChild<ProfileHeader*>();
  ASSERT_NE(header, nullptr);
  for (const char* id : {"classic", "compact", "wide_cover"}) {
    SCOPED_TRACE(id);
    header->setTemplate(QString::fromLatin1(id));
    const int extra = QByteArray(id) == "compact" ? 101 : 111;
    const int cover =
        mavuProfileTemplateMeasures(QString::fromLatin1(id), header->width()).coverHeight;
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->height() == cover + extra; }, 20000))
        << header->height() << " " << cover;
    QWidget* frame = child("avatarFrame");
    const int top = frame->mapTo(header, QPoint(0, 0)).y();
    EXPECT_LT(top, cover);
    EXPECT_GT(top + frame->height(), cover);
  }
  QSignalSpy covers(header, &ProfileHeader::editCover);
  child<QAbstractButton>("editCover")->click();
  EXPECT_EQ(covers.count(), 1);
  ProfileHeader::Inputs busy;
  busy.displayName = QStringLiteral("Дима");
  busy.uploading = true;
  busy.progress = 0.5;
  header->setInputs(busy);
  EXPECT_FALSE(child<QAbstractButton>("editCover")->isEnabled());
  EXPECT_FALSE(child<QAbstractButton>("editAvatar")->isEnabled());
  EXPECT_TRUE(shown("uploadProgress"));
}

namespace {

QJsonObject summaryWith(const QJsonObject& changes) {
  QJsonObject summary = singerSummary();
  QJsonObject user = summary.value("user").toObject();
  for (auto it = changes.begin(); it != changes.end(); ++it) user.insert(it.key(), it.value());
  summary.insert("user", user);
  return summary;
}

// What a label shows, markup or not.
QString shownText(const QLabel* label) {
  return label->textFormat() == Qt::PlainText
             ? label->text()
             : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

}  // namespace

// Each tab without content shows its card: icon, title, message and only
// where there is one the action. A failed load offers a retry that loads
// the publications alone; photos without one usable link say so.
TEST_F(ProfilePanelTest, EmptyFailedAndUnmatchedTabsShowTheirCards) {
  MavuThemeController::instance().install();
  answerDataOnce(QStringLiteral("mavu/profile_posts"), QJsonObject{{"items", QJsonArray{}}});
  makePanel();
  waitLoaded();
  const auto card = [this] { return panel->findChild<ProfileContentCard*>(); };
  struct Empty {
    int tab;
    const char* icon;
    const char* title;
    const char* message;
  };
  const Empty empties[] = {
      {0, "dynamic_feed", "Публикаций пока нет", "Новые записи этого профиля появятся здесь."},
      {1, "photo_library", "Фотографий пока нет", "Загруженные фотографии появятся здесь."},
      {2, "personal_video", "Видео пока нет", "Видео из публикаций будут собраны в этом разделе."},
  };
  for (const Empty& empty : empties) {
    SCOPED_TRACE(empty.tab);
    panel->state().selectTab(empty.tab);
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(card()->icon(), QString::fromLatin1(empty.icon));
    EXPECT_EQ(card()->title()->text(), QString::fromUtf8(empty.title));
    EXPECT_EQ(card()->message()->accessibleName(), QString::fromUtf8(empty.message));
    EXPECT_TRUE(card()->message()->text().contains(QString::fromUtf8(empty.message)));
    EXPECT_EQ(card()->action(), nullptr);
    // Laid out once the tab's fade lets it show.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return card()->title()->isVisible() && card()->title()->width() <= 360; }, 20000))
        << card()->title()->width();
  }
  // The social layout's search over an empty answer is still "no posts yet".
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  panel->state().selectTab(0);
  panel->state().setQuery(QStringLiteral("море"));
  EXPECT_EQ(card()->title()->text(), "Публикаций пока нет");
  panel->state().setQuery(QString());

  answerOnce(QStringLiteral("mavu/profile_posts"), {{"status", "error"}, {"message", "Нет сети"}},
             500);
  const auto summaries = gateway.callsTo(QStringLiteral("mavu/profile/summary")).size();
  panel->state().reloadPosts();
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return panel->state().postsSlot().error.has_value(); }, 20000));
  ASSERT_NE(card(), nullptr);
  EXPECT_EQ(card()->icon(), "cloud_off");
  EXPECT_EQ(card()->title()->text(), "Не удалось загрузить записи");
  EXPECT_EQ(card()->message()->accessibleName(), "Проверьте соединение и попробуйте ещё раз.");
  ASSERT_NE(card()->action(), nullptr);
  // Laid out, the title stands under the icon's 58 px circle.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return card()->isVisible() && card()->title()->mapTo(card(), QPoint()).y() >= 58; },
      20000))
      << card()->title()->mapTo(card(), QPoint()).y();
  EXPECT_TRUE(card()->grab().toImage().save(mavu::test::outputDir("profile_screens") +
                                            QStringLiteral("/profile_posts_failed.png")));
  EXPECT_EQ(card()->action()->text(), "Повторить");
  EXPECT_EQ(card()->action()->objectName(), "retryPosts");
  // The other tabs work without the publications.
  panel->state().selectTab(3);
  EXPECT_NE(panel->findChild<ProfileAboutCard*>(), nullptr);
  panel->state().selectTab(0);
  answerDataOnce(
      QStringLiteral("mavu/profile_posts"),
      QJsonObject{{"items", QJsonArray{QJsonObject{
                                {"post_id", 5},
                                {"text", "Старое фото"},
                                {"photos", QJsonArray{"http://example.org/a.jpg",
                                                      "https://user:pw@example.org/b.jpg"}}}}}});
  const auto postCalls = gateway.callsTo(QStringLiteral("mavu/profile_posts")).size();
  card()->action()->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        return !panel->state().postsSlot().loading && panel->state().postsSlot().data &&
               !panel->state().postsSlot().error;
      },
      20000));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/profile_posts")).size(), postCalls + 1);
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/profile/summary")).size(), summaries)
      << "the retry loads the publications only";
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->findChildren<PostTile*>().size() == 1; }, 20000));
  panel->state().selectTab(1);
  EXPECT_EQ(card(), nullptr);
  // The tab's content shows once its fade is over.
  ASSERT_TRUE(QTest::qWaitFor([this] { return shown("photosUnavailable"); }, 20000));
  EXPECT_EQ(child<QLabel>("photosUnavailable")->text(), "Фотографии недоступны");
  MavuAppearance::instance().resetForTesting();
}

// The about tab: in the social layout the handle with its copy button and
// the biography under its heading with the edit button, selectable; the
// classic and brisola designs show a plain card without actions.
TEST_F(ProfilePanelTest, TheAboutTabInEachLayout) {
  MavuThemeController::instance().install();
  answerDataOnce(QStringLiteral("mavu/profile/summary"), singerSummary());
  makePanel();
  waitLoaded();
  panel->state().selectTab(3);
  const QString biography = panel->state().summary().biography;
  ASSERT_FALSE(biography.isEmpty());
  for (const auto& design : mavu::test::kDesigns) {
    SCOPED_TRACE(design.name);
    MavuAppearance::instance().showForTesting(design.design);
    // A design switch alone does not rebuild the tab: choose it again.
    panel->state().selectTab(0);
    panel->state().selectTab(3);
    auto* about = panel->findChild<ProfileAboutCard*>();
    ASSERT_NE(about, nullptr);
    const bool social = mavuSocialProfileLayout();
    EXPECT_EQ(shownText(about->biography()), biography);
    EXPECT_EQ(bool(about->biography()->textInteractionFlags() & Qt::TextSelectableByMouse), social);
    auto* copy = about->findChild<QAbstractButton*>("copyUserName");
    auto* edit = about->findChild<QAbstractButton*>("editBiography");
    EXPECT_EQ(copy != nullptr, social);
    EXPECT_EQ(edit != nullptr, social);
    waitEntered();
    waitLaidOut(about);
    EXPECT_TRUE(about->grab().toImage().save(
        QStringLiteral("%1/profile_about_%2.png")
            .arg(mavu::test::outputDir("profile_screens"), design.name)));
    QStringList texts;
    for (QLabel* label : about->findChildren<QLabel*>()) texts.append(label->text());
    if (!social) {
      EXPECT_TRUE(texts.contains("Обо мне"));
      continue;
    }
    EXPECT_TRUE(texts.contains("Имя пользователя"));
    EXPECT_TRUE(texts.contains("Биография"));
    EXPECT_EQ(about->findChild<QLabel*>("aboutUserName")->text(), "@demo");
    EXPECT_EQ(copy->toolTip(), "Скопировать имя пользователя");
    EXPECT_EQ(edit->toolTip(), "Редактировать биографию");
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "@demo");
    const auto bars = panel->window()->findChildren<MavuSnackBar*>();
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_EQ(bars.last()->text(), "Имя пользователя скопировано");
  }
  // No biography and no user name: the placeholder and no name row.
  MavuAppearance::instance().showForTesting(MavuDesign::SocialDark);
  answerDataOnce(QStringLiteral("mavu/profile/summary"),
                 summaryWith({{"user_biography", "  "}, {"user_name", ""}}));
  panel->refresh();
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return panel->state().summary().userName.isEmpty(); }, 20000));
  waitLoaded();
  auto* about = panel->findChild<ProfileAboutCard*>();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(shownText(about->biography()), "Информация о себе пока не добавлена");
  EXPECT_EQ(about->findChild<QAbstractButton*>("copyUserName"), nullptr);
  EXPECT_NE(about->findChild<QAbstractButton*>("editBiography"), nullptr);
  MavuAppearance::instance().resetForTesting();
}

// The biography's lines are one and a half times its 14 px high in every
// layout; its line breaks stay and markup in it shows as written.
TEST_F(ProfilePanelTest, TheBiographyKeepsItsLinesAndTheirHeight) {
  MavuThemeController::instance().install();
  for (const bool social : {true, false}) {
    SCOPED_TRACE(social);
    const auto shown = [social](const QString& text) {
      ProfileAboutCard::Inputs inputs;
      inputs.biography = text;
      inputs.userName = QStringLiteral("demo");
      inputs.social = social;
      ProfileAboutCard card(std::move(inputs));
      return std::pair(card.biography()->heightForWidth(600), shownText(card.biography()));
    };
    const QString one = QStringLiteral("<b>Первая</b> & строка");
    const QString two = one + QStringLiteral("\nвторая");
    const auto [oneHeight, oneText] = shown(one);
    const auto [twoHeight, twoText] = shown(two);
    EXPECT_EQ(oneText, one);
    EXPECT_EQ(twoText, two);
    EXPECT_GE(oneHeight, 21);
    EXPECT_EQ(twoHeight - oneHeight, 21);
  }
}

const char* const kNarrowLabels[] = {"Публикации", "Фото", "Видео", "Обо мне", "Профиль"};

// The tab bar's look follows the design (classic: icon tabs 54 px high;
// else text tabs 46 px high); a new selection moves over its animation, at
// once under reduced motion; tapping the selected tab changes nothing.
TEST_F(ProfilePanelTest, TheTabBarTakesEachDesignsLookAndMovesItsSelection) {
  MavuThemeController::instance().install();
  makePanel();
  waitLoaded();
  auto* tabs = child<ProfileTabBar>("profileTabs");
  ASSERT_NE(tabs, nullptr);
  const QString folder = mavu::test::outputDir("profile_screens");
  int next = 1;
  for (const auto& design : mavu::test::kDesigns) {
    SCOPED_TRACE(design.name);
    MavuAppearance::instance().showForTesting(design.design);
    const int height = design.design == MavuDesign::Classic ? 54 : 46;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->height() == height; }, 20000)) << tabs->height();
    panel->state().selectTab(next);
    EXPECT_TRUE(tabs->moving());
    EXPECT_LT(tabs->selectionProgress(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs->moving(); }, 20000));
    EXPECT_EQ(tabs->selectionProgress(), 1);
    EXPECT_EQ(tabs->currentIndex(), next);
    EXPECT_TRUE(tabs->grab().toImage().save(
        QStringLiteral("%1/profile_tabs_%2.png").arg(folder, design.name)));
    next = next % 3 + 1;
  }
  // The selected tab again: no move, no rebuild.
  QSignalSpy changes(&panel->state(), &ProfilePanelState::changed);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tabs->currentIndex()).center());
  EXPECT_FALSE(tabs->moving());
  EXPECT_EQ(changes.count(), 0);
  mavuSetReducedMotionForTesting(true);
  panel->state().selectTab(0);
  EXPECT_FALSE(tabs->moving());
  EXPECT_EQ(tabs->selectionProgress(), 1);
  mavuSetReducedMotionForTesting(false);
  EXPECT_EQ(ProfileTabBar::iconOf(2), "personal_video");
  // A narrow bar keeps its five tabs inside, their labels cut or scaled.
  ProfileTabBar narrow(QStringLiteral("Разделы профиля"));
  narrow.setExpanding(true);
  for (int i = 0; i < 5; ++i) narrow.addTab(QString::fromUtf8(kNarrowLabels[i]));
  narrow.resize(288, 60);
  narrow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
  for (const auto& design : mavu::test::kDesigns) {
    SCOPED_TRACE(design.name);
    MavuAppearance::instance().showForTesting(design.design);
    EXPECT_LE(narrow.minimumSizeHint().width(), 288);
    // A tab bar lays its tabs out again on its next turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return narrow.tabRect(4).right() < narrow.width(); }, 20000))
        << narrow.tabRect(4).right();
  }
  MavuAppearance::instance().resetForTesting();
}

// In the classic design a changed counter slides in; at once in the other
// designs and under reduced motion, and never for the first value.
TEST_F(ProfilePanelTest, AChangedCounterSlidesInInTheClassicDesign) {
  MavuThemeController::instance().install();
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  answerDataOnce(QStringLiteral("mavu/profile/summary"), summaryWith({{"posts_count", 3}}));
  makePanel();
  waitLoaded();
  waitEntered();
  auto* posts = child<QLabel>("postsCount");
  ASSERT_EQ(posts->text(), "3");
  const auto slides = [posts] { return posts->property("slides").toInt(); };
  EXPECT_EQ(slides(), 0) << "the first value does not slide";
  struct Step {
    int count;
    bool reduced;
    MavuDesign design;
    int slides;
  };
  const Step steps[] = {{4, false, MavuDesign::Classic, 1},
                        {5, true, MavuDesign::Classic, 1},
                        {6, false, MavuDesign::SocialLight, 1},
                        {7, false, MavuDesign::Classic, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.count);
    MavuAppearance::instance().showForTesting(step.design);
    mavuSetReducedMotionForTesting(step.reduced);
    answerDataOnce(QStringLiteral("mavu/profile/summary"),
                   summaryWith({{"posts_count", step.count}}));
    panel->refresh();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return posts->text() == QString::number(step.count); }, 20000));
    waitLoaded();
    EXPECT_EQ(slides(), step.slides);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return posts->property("slideProgress").toReal() == 1.0; }, 20000));
  }
  mavuSetReducedMotionForTesting(false);
  MavuAppearance::instance().resetForTesting();
}

// Turning the wheel up past the top pulls the indicator down; a full pull
// refreshes once and the indicator spins until the refresh is over. Turning
// down lets go, and a scrolled view scrolls instead.
TEST_F(ProfilePanelTest, PullingPastTheTopRefreshes) {
  makeScrollablePanel();
  auto* content = child<QScrollArea>("profileContent");
  QWidget* viewport = content->viewport();
  auto* indicator = child<MavuCircularProgress>("pullIndicator");
  ASSERT_NE(indicator, nullptr);
  EXPECT_FALSE(indicator->isVisible());
  // The pull's ring is drawn 2.5 px wide (a 26 px ring would get 2.6).
  EXPECT_DOUBLE_EQ(indicator->strokeWidth(), 2.5);
  const auto summaries = [this] {
    return gateway.callsTo(QStringLiteral("mavu/profile/summary")).size();
  };
  const auto before = summaries();

  mavu::test::wheelOver(viewport, 120);
  EXPECT_TRUE(indicator->isVisible());
  ASSERT_TRUE(indicator->value().has_value());
  EXPECT_DOUBLE_EQ(*indicator->value(), 0.5);
  // Turning down lets go (and scrolls down).
  mavu::test::wheelOver(viewport, -120);
  EXPECT_FALSE(indicator->isVisible());
  content->verticalScrollBar()->setValue(0);
  mavu::test::wheelOver(viewport, 120);
  mavu::test::wheelOver(viewport, 120);
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_FALSE(indicator->value().has_value()) << "spinning while the refresh runs";
  // More turns while it runs start nothing more.
  mavu::test::wheelOver(viewport, 240);
  ASSERT_TRUE(QTest::qWaitFor([&] { return summaries() == before + 1; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->isVisible(); }, 20000));
  EXPECT_FALSE(panel->state().summarySlot().loading);
  EXPECT_FALSE(panel->state().postsSlot().loading);
  EXPECT_EQ(summaries(), before + 1);

  // Away from the top the wheel scrolls.
  QScrollBar* bar = content->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 300; }, 20000));
  bar->setValue(300);
  mavu::test::wheelOver(viewport, 240);
  EXPECT_FALSE(indicator->isVisible());
  EXPECT_LT(bar->value(), 300);
  EXPECT_EQ(summaries(), before + 1);
}

// Dragging down with the mouse from the top pulls the indicator as the
// wheel does: letting go short of a full pull refreshes nothing, a full pull
// refreshes once; dragging up lets go, and a scrolled view does not pull.
TEST_F(ProfilePanelTest, DraggingDownFromTheTopRefreshes) {
  makeScrollablePanel();
  auto* content = child<QScrollArea>("profileContent");
  auto* indicator = child<MavuCircularProgress>("pullIndicator");
  ASSERT_NE(indicator, nullptr);
  waitEntered();
  // A label of the contents: it leaves the mouse to the view.
  QLabel* target = nullptr;
  for (QLabel* label : content->widget()->findChildren<QLabel*>()) {
    if (label->isVisible() && label->textFormat() == Qt::PlainText &&
        !(label->textInteractionFlags() & Qt::TextSelectableByMouse)) {
      target = label;
      break;
    }
  }
  ASSERT_NE(target, nullptr);
  const auto summaries = [this] {
    return gateway.callsTo(QStringLiteral("mavu/profile/summary")).size();
  };
  const auto before = summaries();

  mavu::test::mouseOver(target, QEvent::MouseButtonPress, 5);
  mavu::test::mouseOver(target, QEvent::MouseMove, 5 + 48);
  EXPECT_TRUE(indicator->isVisible());
  ASSERT_TRUE(indicator->value().has_value());
  EXPECT_DOUBLE_EQ(*indicator->value(), 0.5);
  // Back above where it started: let go.
  mavu::test::mouseOver(target, QEvent::MouseMove, 2);
  EXPECT_FALSE(indicator->isVisible());
  mavu::test::mouseOver(target, QEvent::MouseButtonRelease, 2);
  // Short of a full pull.
  mavu::test::mouseOver(target, QEvent::MouseButtonPress, 5);
  mavu::test::mouseOver(target, QEvent::MouseMove, 5 + 60);
  EXPECT_TRUE(indicator->isVisible());
  mavu::test::mouseOver(target, QEvent::MouseButtonRelease, 5 + 60);
  EXPECT_FALSE(indicator->isVisible());
  EXPECT_EQ(summaries(), before);
  // A full pull: the indicator spins until the refresh is over.
  mavu::test::mouseOver(target, QEvent::MouseButtonPress, 5);
  mavu::test::mouseOver(target, QEvent::MouseMove, 5 + 120);
  ASSERT_TRUE(indicator->value().has_value());
  EXPECT_DOUBLE_EQ(*indicator->value(), 1.0);
  mavu::test::mouseOver(target, QEvent::MouseButtonRelease, 5 + 120);
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_FALSE(indicator->value().has_value()) << "spinning while the refresh runs";
  ASSERT_TRUE(QTest::qWaitFor([&] { return summaries() == before + 1; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->isVisible(); }, 20000));
  EXPECT_FALSE(panel->state().summarySlot().loading);
  EXPECT_FALSE(panel->state().postsSlot().loading);

  // Away from the top a drag pulls nothing.
  QScrollBar* bar = content->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 300; }, 20000));
  bar->setValue(300);
  QWidget* viewport = content->viewport();
  mavu::test::mouseOver(viewport, QEvent::MouseButtonPress, 5);
  mavu::test::mouseOver(viewport, QEvent::MouseMove, 5 + 120);
  EXPECT_FALSE(indicator->isVisible());
  mavu::test::mouseOver(viewport, QEvent::MouseButtonRelease, 5 + 120);
  EXPECT_EQ(summaries(), before + 1);
}

// A new cover fades in over the old once its picture came, and a cover
// taken away fades out; a new avatar fades and grows in. Neither moves
// under reduced motion or while the header is hidden.
TEST_F(ProfilePanelTest, TheHeaderCrossFadesANewCoverAndAvatar) {
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  QStringList covers;
  for (int i = 0; i < 3; ++i) {
    covers.append(servePicture(gateway, QStringLiteral("/uploads/cover%1.png").arg(i),
                               filledPicture(600, 300, QColor::fromHsv(i * 100, 160, 200))));
  }
  ProfileHeader header;
  header.resize(480, header.heightForWidth(480));
  ProfileHeader::Inputs inputs;
  inputs.displayName = QStringLiteral("Дима");
  inputs.coverLink = covers[0];
  header.setInputs(inputs);
  header.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
  ASSERT_TRUE(QTest::qWaitFor([&] { return header.hasCoverPicture(); }, 20000));
  // The first picture fades in over the gradient.
  EXPECT_EQ(header.coverFades(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !header.coverFading(); }, 20000));

  inputs.coverLink = covers[1];
  header.setInputs(inputs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return header.hasCoverPicture(); }, 20000));
  EXPECT_EQ(header.coverFades(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !header.coverFading(); }, 20000));
  // Taken away: the old picture fades out at once.
  inputs.coverLink.clear();
  header.setInputs(inputs);
  EXPECT_EQ(header.coverFades(), 3);
  EXPECT_TRUE(header.coverFading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !header.coverFading(); }, 20000));

  inputs.pictureLink = covers[2];
  header.setInputs(inputs);
  EXPECT_EQ(header.avatarEntries(), 1);
  EXPECT_TRUE(header.avatarEntering());
  EXPECT_FALSE(header.findChild<QWidget*>("avatar")->isVisible()) << "drawn from its picture";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !header.avatarEntering(); }, 20000));
  EXPECT_TRUE(header.findChild<QWidget*>("avatar")->isVisible());
  // The same link again is no change.
  header.setInputs(inputs);
  EXPECT_EQ(header.avatarEntries(), 1);

  mavuSetReducedMotionForTesting(true);
  inputs.coverLink = covers[2];
  inputs.pictureLink = covers[0];
  header.setInputs(inputs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return header.hasCoverPicture(); }, 20000));
  EXPECT_EQ(header.coverFades(), 3);
  EXPECT_EQ(header.avatarEntries(), 1);
  EXPECT_TRUE(header.findChild<QWidget*>("avatar")->isVisible());
  mavuSetReducedMotionForTesting(false);
}

// A critic's and a singer's sections stand between the biography card and
// the story archive, each loading its role once for the signed-in user; a
// rebuild keeps them, and without the badges they go.
TEST_F(ProfilePanelTest, AnAccountTheServiceMadeASingerGetsTheSingerHeader) {
  // The roles come in the own summary as the service keeps them, with no
  // answer made up for the suite.
  model().account(1001)->extra.insert(QStringLiteral("professional_badges"),
                                      QJsonArray{QStringLiteral("singer")});
  makePanel();
  waitLoaded();
  ASSERT_TRUE(QTest::qWaitFor([this] { return child("singerHeader") != nullptr; }, 20000));
  EXPECT_FALSE(child("profileHeader")->isVisibleTo(panel.get()));
  EXPECT_NE(child("ownProfessionalSections"), nullptr);
}

TEST_F(ProfilePanelTest, ProfessionalSectionsStandUnderTheBiographyForCriticsAndSingers) {
  const QString path = QStringLiteral("mavu/profile/professional");
  answerDataOnce(QStringLiteral("mavu/profile/summary"),
                 summaryWith({{"professional_badges", QJsonArray{"critic", "singer"}}}));
  makePanel();
  panel->resize(480, 1400);
  waitLoaded();
  QWidget* sections = child("ownProfessionalSections");
  ASSERT_NE(sections, nullptr);
  // The sections' two roles, and the singer header's clips and tracks.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.callsTo(path).size() == 4; }, 20000));
  QStringList roles;
  for (const MavuGatewayCall& call : gateway.callsTo(path)) {
    EXPECT_EQ(call.query.value("user_id").toString(), "1001");
    roles.append(call.query.value("role").toString());
  }
  roles.sort();
  EXPECT_EQ(roles, QStringList({"critic", "singer", "singer", "singer_clips"}));
  waitEntered();
  EXPECT_LT(topIn(child("biographyCard"), panel.get()), topIn(sections, panel.get()));
  EXPECT_LT(topIn(sections, panel.get()), topIn(child("storyArchiveCard"), panel.get()));
  panel->state().selectTab(2);
  EXPECT_EQ(child("ownProfessionalSections"), sections) << "a rebuild keeps the sections";
  EXPECT_EQ(gateway.callsTo(path).size(), 4);

  answerDataOnce(QStringLiteral("mavu/profile/summary"),
                 summaryWith({{"professional_badges", QJsonArray{}}}));
  panel->refresh();
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return child("ownProfessionalSections") == nullptr; }, 20000));
  // The sections never asked again (the singer header reloads with the refresh).
  const auto criticCalls = [&] {
    const auto calls = gateway.callsTo(path);
    return std::count_if(calls.begin(), calls.end(), [](const MavuGatewayCall& call) {
      return call.query.value("role").toString() == QLatin1String("critic");
    });
  };
  EXPECT_EQ(criticCalls(), 1);
}

// The role sections take their colours when made: a design chosen while the
// panel is open makes them again, so none keeps the old design's text colour.
TEST_F(ProfilePanelTest, ADesignChosenLaterMakesTheRoleSectionsAgain) {
  MavuThemeController::instance().install();
  answerDataOnce(QStringLiteral("mavu/profile/summary"),
                 summaryWith({{"professional_badges", QJsonArray{"critic"}}}));
  makePanel();
  waitLoaded();
  QPointer<QWidget> sections = child("ownProfessionalSections");
  ASSERT_TRUE(sections);
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  const bool remade = QTest::qWaitFor(
      [&] { return sections.isNull() && child("ownProfessionalSections") != nullptr; }, 20000);
  MavuAppearance::instance().resetForTesting();
  EXPECT_TRUE(remade);
}

TEST_F(ProfilePanelTest, AWideColumnIsAt790AndItsCardsTakeTheHeightTheyNeedThere) {
  // A singer's slider is as tall as its width allows: a column laid out as
  // if it had the whole width once gave its cards the rest.
  MavuThemeController::instance().install();
  model().account(1001)->extra.insert(QStringLiteral("professional_badges"),
                                      QJsonArray{QStringLiteral("singer")});
  makePanel();
  panel->resize(1100, 900);
  waitLoaded();
  ASSERT_TRUE(QTest::qWaitFor([this] { return child("singerHeader") != nullptr; }, 20000));
  waitEntered();
  QWidget* column = child("profileColumn");
  ASSERT_TRUE(QTest::qWaitFor([&] { return column->width() == 790; }, 20000)) << column->width();
  QWidget* biography = child("biographyCard");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return biography->height() == biography->heightForWidth(biography->width()); }, 5000))
      << biography->height() << " " << biography->heightForWidth(biography->width());
  QWidget* archive = child("storyArchiveCard");
  EXPECT_EQ(archive->height(), archive->sizeHint().height());
  // The singer's sections fill in after their own answers; the column
  // settles at their height once they have.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return column->height() == column->heightForWidth(790); }, 5000))
      << column->height() << " " << column->heightForWidth(790);
}
