// The music tab and the mini player on the session's player over a fake
// backend: rows listed and filtered, Enter and a double click play through
// the player, the mini player follows the current track.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/music/mavu_music_mini_player.h"
#include "screens/music/mavu_music_tab.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kWait = 5000;

QString hexId(char c) { return QString(32, QLatin1Char(c)); }

QJsonObject track(char c, QString title, QString artist, QJsonValue duration = {}) {
  return {{"id", hexId(c)}, {"mime", "audio/mpeg"}, {"published", true},
          {"title", title}, {"artist", artist},     {"duration", duration}};
}

QStringList titles(const MavuMusicTrackModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out.append(model.index(row).data().toString());
  return out;
}

}  // namespace

class MusicTab : public OperationsFixture {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<FakeMusicBackend>();
    fake = backend.get();
    MavuMusicPlayerOptions options = fakePlayerOptions(folder.path());
    auto player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend), options);
    wait(player->library().load());
    player->library().cacheCatalog({
        track('a', "<b>Звезда</b>", "Кино", 245),
        track('b', "Ёлка", "Бах", "61.9"),
        track('c', "Апрель", "Кино"),
    });
    session.adopt(std::move(player));
    window.resize(800, 600);
  }
  void TearDown() override { session.dispose(); }

  MavuMusicPlayer& player() { return *session.player(); }
  void chooseSection(MavuMusicTab& tab, MavuMusicSection section) {
    for (MavuChip* chip : tab.findChildren<MavuChip*>()) {
      if (chip->property("musicSection").toInt() == int(section)) chip->click();
    }
  }

  QTemporaryDir folder;
  MavuMusicSession session;
  FakeMusicBackend* fake = nullptr;
  QWidget window;
};

TEST_F(MusicTab, ListsFiltersAndPlaysRows) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  chooseSection(*tab, MavuMusicSection::tracks);
  ASSERT_EQ(tab->state()->tab(), MavuMusicSection::tracks);
  MavuMusicTrackModel& model = *tab->model();
  // Server titles stay as they are written: no markup is read.
  EXPECT_EQ(titles(model).size(), 3);
  EXPECT_TRUE(titles(model).contains("<b>Звезда</b>"));
  const struct {
    const char* search;
    QStringList expected;
  } cases[] = {
      {"елка", {"Ёлка"}},  // both sides in the search form
      {"КИНО апр", {"Апрель"}},
      {"нет такого", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.search);
    tab->searchField()->setText(QString::fromUtf8(row.search));
    EXPECT_EQ(titles(model), row.expected);
  }
  EXPECT_TRUE(tab->list()->isHidden());
  EXPECT_EQ(tab->findChild<QLabel*>("musicEmptyTitle")->text(), "Треки не найдены");

  tab->searchField()->setText(QStringLiteral("ёлка"));
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0).data(MavuMusicTrackModel::durationRole).toString(), "1:01");
  tab->list()->setFocus();
  tab->list()->setCurrentIndex(model.index(0));
  QTest::keyClick(tab->list(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, kWait));
  EXPECT_EQ(fake->opened.last(), "/music/" + hexId('b') + ".mp3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().current(); }, kWait));
  EXPECT_EQ(player().current()->value("id").toString(), hexId('b'));
  EXPECT_TRUE(model.index(0).data(MavuMusicTrackModel::currentRole).toBool());

  // A double click plays the whole visible list from that row.
  tab->searchField()->setText(QStringLiteral("кино"));
  ASSERT_EQ(model.rowCount(), 2);
  const int second = model.index(1).data(MavuMusicTrackModel::trackIndexRole).toInt();
  const QRect rect = tab->list()->visualRect(model.index(1));
  // A real double click: the press a view needs, then the second click.
  QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(tab->list()->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() == second; }, kWait));
  EXPECT_EQ(player().queueIndices().size(), 2);
}

TEST_F(MusicTab, MiniPlayerFollowsTheCurrentTrack) {
  auto* column = new QVBoxLayout(&window);
  auto* mini = new MavuMusicMiniPlayer(session);
  column->addWidget(mini);
  window.show();
  // No current track: no space taken.
  EXPECT_TRUE(mini->isHidden());

  wait(player().playCollection({0, 1, 2}, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kWait));
  EXPECT_EQ(mini->findChild<QLabel*>("miniTitle")->text(), player().currentTitle());
  EXPECT_EQ(mini->findChild<QLabel*>("miniTitle")->textFormat(), Qt::PlainText);
  auto* play = mini->findChild<MavuIconButton*>("miniPlay");
  EXPECT_EQ(play->toolTip(), "Пауза");
  play->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->playing(); }, kWait));
  EXPECT_EQ(play->toolTip(), "Воспроизвести");

  const int before = player().index();
  auto* next = mini->findChild<MavuIconButton*>("miniNext");
  ASSERT_TRUE(next->isEnabled());
  next->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() != before; }, kWait));

  // The session's player goes: the bar goes with it.
  session.dispose();
  EXPECT_TRUE(mini->isHidden());
}

TEST_F(MusicTab, TabChainRunsInReadingOrder) {
  auto* tab = new MavuMusicTab(session, &window);
  tab->resize(window.size());
  window.show();
  chooseSection(*tab, MavuMusicSection::tracks);
  QWidget* widget = tab->searchField()->lineEdit();
  QStringList chain;
  for (int step = 0; step < 9; ++step) {
    chain.append(widget->objectName());
    widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
      widget = widget->nextInFocusChain();
  }
  EXPECT_EQ(chain.mid(1, 7), QStringList({"musicChip0", "musicChip1", "musicChip2", "musicChip3",
                                          "musicChip4", "musicChip5", "musicTracks"}));
}
