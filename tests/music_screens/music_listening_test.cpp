// Listening rooms: the picker's filters and texts, the time format, covers
// only from the service, the queue sheet's rows and buttons, and two accounts
// in one room over the local gateway on libmpv with null outputs and tones
// made here: the guest follows the host, an ended track advances the queue
// once and the next one starts by itself, and failures with their texts.
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "routes_cinema.h"
#include "screens/cinema/mavu_watch_panel.h"
#include "screens/music/listening_queue_sheet.h"
#include "screens/music/mavu_listening_picker.h"
#include "screens/music/mavu_listening_picker_state.h"
#include "screens/music/mavu_listening_screen.h"
#include "screens/music/mavu_listening_screen_state.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/track_controls.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/music/mavu_music_media_backend.h"
#include "services/session/mavu_session_operations.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for one wait. A wait ends as soon as its condition holds, so a large
// value costs time only when a test is about to fail.
constexpr int kWait = 30000;

// Builds a 32-character id by repeating one character, so hexId('1') is thirty-two ones. The first
// character alone then tells the tracks apart, which describe() relies on.
QString hexId(char c) { return QString(32, QLatin1Char(c)); }

// The album is the same for each track made here, so a search for it matches them all; title,
// artist and `published` are what the picker cases vary.
QJsonObject track(const QString& id, const QString& title, const QString& artist = {},
                  bool published = true) {
  return {{"id", id},
          {"title", title},
          {"artist", artist},
          {"album", QStringLiteral("Альбом")},
          {"published", published},
          {"mime", "audio/mpeg"}};
}

// A loader that answers with a prepared list. The lambda holds its own copy of the records, so it
// still works after a temporary `tracks` list, such as the one passed for `none`, is gone.
MavuListeningPickerState::Loader fixed(const QList<QJsonObject>& tracks) {
  QList<MavuTrackRecord> records;
  for (const QJsonObject& record : tracks) records.append(MavuTrackRecord(record));
  return [records]() -> QCoro::Task<QList<MavuTrackRecord>> { co_return records; };
}

// All three operation sets share one MavuApi, so the account signed in on that api decides who the
// room state acts as.
MavuListeningServices servicesOf(MavuApi& api) {
  return {MavuMusicOperations(api), MavuCinemaOperations(api), MavuPeopleOperations(api)};
}

// Without `roomId` the state opens a track outside a room, from which a host can create one. With
// `roomId` it comes as a guest, and room() tells the two apart by this field.
MavuListeningRoomArgs roomArgs(const QString& trackId, std::optional<QString> roomId = {},
                               const QString& title = {}) {
  MavuListeningRoomArgs args;
  args.trackId = trackId;
  args.roomId = std::move(roomId);
  args.title = title;
  return args;
}

// What a failed wait shows of a room.
std::string describe(const MavuListeningScreenState& state) {
  QStringList parts;
  const auto prepared = state.preparedTrack();
  // Prints the prepared key beside the room's key, each as first id character and revision.
  // "prepared 1/1, room 2/2" would mean the room has moved to track 2 while the player still holds
  // track 1.
  parts << QStringLiteral("prepared %1/%2")
               .arg(prepared ? prepared->first.left(1) : QStringLiteral("-"))
               .arg(prepared ? prepared->second : -1)
        << QStringLiteral("room %1/%2")
               .arg(state.currentKey().first.left(1))
               .arg(state.currentKey().second)
        << QStringLiteral("loading %1").arg(int(state.loading()))
        << QStringLiteral("error %1").arg(state.error().value_or(QString()))
        << QStringLiteral("queue %1").arg(state.party().listeningQueue().size())
        << QStringLiteral("busy %1").arg(int(state.party().queueBusy()))
        << QStringLiteral("notice %1").arg(state.party().queueNotice().value_or(QString()));
  // The player is absent while nothing is prepared and after a failed preparation, so its part is
  // left out then.
  if (state.player()) {
    parts << QStringLiteral("playing %1 completed %2 at %3/%4")
                 .arg(int(state.player()->playing()))
                 .arg(int(state.player()->completed()))
                 .arg(state.player()->position().count())
                 .arg(state.player()->duration().count());
  }
  return parts.join(QStringLiteral(", ")).toStdString();
}

// Waits by running the event loop, so timers, replies and coroutines go on between checks. The
// predicate is checked again and again and must therefore have no side effects that matter.
template <typename Predicate>
bool until(Predicate predicate) {
  return QTest::qWaitFor(predicate, kWait);
}

}  // namespace

// Three states cover the three reasons for an empty list, each with its own text: a search without
// a match, all published tracks excluded, and nothing published at all.
TEST(MusicListeningPicker, FiltersPublishedServiceTracksBySearchAndExclusion) {
  const QList<QJsonObject> library{
      track(hexId('a'), QStringLiteral("Ёлка"), QStringLiteral("Хор")),
      track(hexId('b'), QStringLiteral("Елка в лесу")),
      track(hexId('c'), QStringLiteral("Берёзы"), QStringLiteral("Ансамбль")),
      track(hexId('d'), QStringLiteral("Не опубликован"), {}, false),
      // Upper case or 31 characters: never listed, even when published.
      track(QString(32, QLatin1Char('E')), QStringLiteral("Заглавные")),
      track(QString(31, QLatin1Char('f')), QStringLiteral("Короткий")),
  };
  MavuListeningPickerState state(fixed(library), MavuListeningPickerMode::change, {hexId('c')});
  QSignalSpy changed(&state, &MavuListeningPickerState::changed);
  state.load();
  ASSERT_TRUE(until([&] { return !state.loading(); }));
  EXPECT_EQ(state.title(), QStringLiteral("Сменить трек"));
  // Counts a, b and c: the unpublished track and the two malformed ids are dropped. The excluded c
  // still counts, because exclusion applies only to matching().
  EXPECT_EQ(state.published().size(), 3);
  // Collects the ids in the order of matching(), so the comparisons below check the order of the
  // list as well as its content.
  const auto ids = [&] {
    QStringList out;
    for (const MavuTrackRecord& record : state.matching()) out.append(record.id());
    return out;
  };
  // Title, artist and album are all searched, and outer spaces are ignored. "берез" would find
  // "Берёзы" if c were not excluded, and "заглавные" is the title of the track whose id is in
  // upper case, so both give nothing.
  const struct {
    const char* search;
    QStringList ids;
  } cases[] = {
      {"", {hexId('a'), hexId('b')}},
      // Capitals with Ё find е and ё alike.
      {"  ЁЛКА ", {hexId('a'), hexId('b')}},
      {"елка в", {hexId('b')}},
      {"хор", {hexId('a')}},
      {"альбом", {hexId('a'), hexId('b')}},
      {"берез", {}},
      {"заглавные", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.search);
    state.setSearch(QString::fromUtf8(row.search));
    EXPECT_EQ(ids(), row.ids);
  }
  // The last search of the loop is still set here, so the list is empty because of the search and
  // not for want of tracks.
  EXPECT_EQ(state.emptyText(), QStringLiteral("Треки не найдены"));

  // Excludes each listable track and sets no search, which has to give a different text from a
  // search that finds nothing.
  MavuListeningPickerState all(fixed(library), MavuListeningPickerMode::enqueue,
                               {hexId('a'), hexId('b'), hexId('c')});
  all.load();
  ASSERT_TRUE(until([&] { return !all.loading(); }));
  EXPECT_TRUE(all.matching().isEmpty());
  EXPECT_EQ(all.emptyText(), QStringLiteral("Все доступные треки уже выбраны"));
  EXPECT_EQ(all.title(), QStringLiteral("Добавить в очередь"));

  // Record 3 is the unpublished one, so this library has a track but nothing to list.
  MavuListeningPickerState none(fixed({library.at(3)}), MavuListeningPickerMode::open, {});
  none.load();
  ASSERT_TRUE(until([&] { return !none.loading(); }));
  EXPECT_EQ(none.emptyText(), QStringLiteral("Нет опубликованных треков"));
  EXPECT_EQ(none.title(), QStringLiteral("Слушать вместе"));
}

// The test does not call load() itself: the first wait relies on the picker to start it. `calls`
// is captured by reference and is declared before the picker, so it outlives the loader's use.
TEST(MusicListeningPicker, AFailedLibraryShowsItsErrorAndRetries) {
  int calls = 0;
  auto* state = new MavuListeningPickerState(
      [&calls]() -> QCoro::Task<QList<MavuTrackRecord>> {
        // Only the first call throws. The exception leaves through the returned task, and the
        // retry then gets a list of one track.
        if (++calls == 1) throw std::runtime_error("offline");
        co_return QList<MavuTrackRecord>{
            MavuTrackRecord(track(hexId('a'), QStringLiteral("Песня")))};
      },
      MavuListeningPickerMode::enqueue, {});
  MavuListeningPicker picker(state, QUrl(QStringLiteral("https://mavu.localhost")));
  ASSERT_TRUE(until([&] { return state->failed(); }));
  // The picker is not shown in this test, so isVisible() would be false for each child.
  // isVisibleTo() tells whether the child would appear together with the picker.
  EXPECT_TRUE(picker.errorView()->isVisibleTo(&picker));
  EXPECT_EQ(picker.errorView()->message(), QStringLiteral("Не удалось загрузить музыку"));
  // Emits the view's signal directly in place of a click on its button, which checks that the
  // picker connects it to a new load.
  Q_EMIT picker.errorView()->retry();
  ASSERT_TRUE(until([&] { return !state->loading() && !state->failed(); }));
  EXPECT_EQ(picker.listedIds(), QStringList{hexId('a')});
  QSignalSpy chosen(&picker, &MavuListeningPicker::chosen);
  // The second call imitates a double click: only the first choice may be reported, or one track
  // could be handed on twice.
  picker.choose(0);
  picker.choose(0);
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.at(0).at(0).value<MavuTrackRecord>().id(), hexId('a'));

  // The clear button follows the search text and empties it.
  EXPECT_FALSE(picker.clearButton()->isVisibleTo(&picker));
  picker.search()->setText(QStringLiteral("нет такого"));
  EXPECT_TRUE(picker.clearButton()->isVisibleTo(&picker));
  EXPECT_EQ(picker.emptyLabel()->text(), QStringLiteral("Треки не найдены"));
  picker.clearButton()->click();
  EXPECT_EQ(state->search(), QString());
  EXPECT_EQ(picker.listedIds(), QStringList{hexId('a')});
}

// Times are cut to whole seconds, not rounded, so 59999 ms stays "0:59". Minutes run on past the
// hour: 3900000 ms is 3900 s, or 65 times 60, and reads "65:00".
TEST(MusicListeningControls, TimesAndCoverAddresses) {
  const struct {
    qint64 ms;
    const char* text;
  } times[] = {{0, "0:00"},     {5000, "0:05"},    {59999, "0:59"},
               {60000, "1:00"}, {754000, "12:34"}, {3900000, "65:00"}};
  for (const auto& row : times) EXPECT_EQ(TrackControls::time(row.ms), row.text) << row.ms;

  const QUrl site(QStringLiteral("https://mavu.localhost:8443"));
  // A cover loads only when scheme, host and port are the site's and the address carries no user
  // name. The second and third rows each differ from the first in just one of these.
  const struct {
    const char* address;
    bool loaded;
  } covers[] = {
      {"https://mavu.localhost:8443/covers/a.jpg", true},
      {"http://mavu.localhost:8443/covers/a.jpg", false},
      {"https://user@mavu.localhost:8443/covers/a.jpg", false},
      {"https://elsewhere.example/covers/a.jpg", false},
      {"", false},
  };
  for (const auto& row : covers) {
    // The cover has no parent here, so the test owns it and deletes it at the end of each round.
    std::unique_ptr<QWidget> cover(listeningTrackCover(site, QString::fromUtf8(row.address), 40));
    auto* artwork = qobject_cast<MavuMusicArtwork*>(cover.get());
    ASSERT_TRUE(artwork);
    EXPECT_EQ(!artwork->source().isEmpty(), row.loaded) << row.address;
    // A refused address still gives a widget of the full size, so a row keeps its layout without a
    // picture.
    EXPECT_EQ(cover->size(), QSize(40, 40));
  }
}

// Each test gets a gateway that serves three short tones and a signed-in demo account. room()
// starts a state for any account, hostRoom() builds the usual room on top of it, and advances()
// reads from the gateway's record what the clients asked for.
class MusicListeningRoom : public OperationsFixture {
 protected:
  void SetUp() override {
    // Comes before anything that could create a player, so that players need no sound device and
    // receive the gateway's CA certificate for their streams.
    mavu::test::useNullMediaOutputs(gateway.caPem());
    // Three short published tracks, each a tone of its own.
    int hertz = 440;
    // The pitch rises by 220 Hz for each track: 440, 660 and 880. Each lasts two seconds, long
    // enough to see it play and short enough to wait for its end.
    for (char c : {'1', '2', '3'}) {
      const QString id = hexId(c);
      const QString path =
          QDir(mavu::test::scratchDir()).filePath(QStringLiteral("room-%1.mp3").arg(c));
      ASSERT_TRUE(mavu::test::makeTestTone(path, 2.0, hertz)) << "sox could not make a tone";
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // The path is made from the track's id. The failure test serves other bytes under the same
      // path to break the stream of track 1.
      gateway.serveMedia(QStringLiteral("/media/music/") + id + QStringLiteral(".mp3"),
                         file.readAll(), "audio/mpeg");
      QJsonObject record = track(id, QStringLiteral("Тон %1").arg(c), QStringLiteral("Оркестр"));
      // The cover lies outside the service's site, an address the rooms must not load. The
      // localhost test replaces it with one on the gateway.
      record.insert("cover", QStringLiteral("http://elsewhere.example/%1.jpg").arg(c));
      // Appended to whatever the model already holds, so tests find these tracks by id or by title
      // and not by position.
      model().tracks.append(record);
      hertz += 220;
    }
    signInDemo();
  }

  // Short intervals let a guest see a change while a tone still plays: about six polls of 300 ms
  // fit into its two seconds.
  MavuWatchTimings quick{.poll = 300ms, .publish = 600ms};

  // A room state, ready with its player. A guest stands for another device:
  // its player takes a playback focus of its own, apart from the host's.
  std::unique_ptr<MavuListeningScreenState> room(MavuApi& api, MavuListeningRoomArgs args) {
    // Read before `args` is moved into the state, after which its content can no longer be relied
    // on.
    const bool guest = args.roomId.has_value();
    auto state =
        std::make_unique<MavuListeningScreenState>(servicesOf(api), std::move(args), quick);
    // Set before start(), so that the first prepared player already uses it. Both states live in
    // one process, and with a shared focus the guest's player and the host's would pause each
    // other.
    if (guest) state->setPlaybackFocus([](MavuPausable*) -> QCoro::Task<> { co_return; });
    state->start();
    return state;
  }
  // The id alone is not enough, because creating a room prepares the same track again: the key
  // goes from revision 0 to 1 with id 1 unchanged. Each later change of track adds one, while
  // adding to the queue leaves the revision as it is.
  static bool ready(const MavuListeningScreenState& state, const QString& id, qint64 revision) {
    return !state.loading() && state.player() &&
           state.preparedTrack() == MavuListeningScreenState::TrackKey{id, revision};
  }
  // The host's room for track 1 with tracks 2 and 3 queued.
  std::unique_ptr<MavuListeningScreenState> hostRoom() {
    auto host = room(api(), roomArgs(hexId('1'), std::nullopt, QStringLiteral("Тон 1")));
    // EXPECT and not ASSERT, as in all of this helper: ASSERT returns without a value, which a
    // function returning a pointer does not allow.
    EXPECT_TRUE(until([&] { return ready(*host, hexId('1'), 0); }));
    // Creates the room with an invitation for account 1003, which the tests sign in as ivan.
    mavuWait(host->party().create({QStringLiteral("1003")}));
    EXPECT_TRUE(host->isHost());
    // The state prepares its track anew for the room. Waiting for revision 1 keeps the queue
    // changes below from overlapping with that.
    EXPECT_TRUE(until([&] { return ready(*host, hexId('1'), 1); }));
    QStringList picks{hexId('2'), hexId('3')};
    QList<QSet<QString>> excluded;
    // The picker stands in for the dialog: it hands out track 2, then track 3, and records what it
    // was told to leave out.
    host->setPickTrack(
        [&picks, &excluded](MavuListeningPickerMode mode,
                            QSet<QString> without) -> QCoro::Task<std::optional<QString>> {
          EXPECT_EQ(mode, MavuListeningPickerMode::enqueue);
          excluded.append(without);
          co_return picks.takeFirst();
        });
    mavuWait(host->addToQueue());
    mavuWait(host->addToQueue());
    // The picker refers to `picks` and `excluded`, which end with this function, so it has to be
    // removed before the host is returned.
    host->setPickTrack({});
    // For the second pick both the playing track 1 and the just queued track 2 are left out.
    // value(1) gives an empty set if the picker ran only once, so the check fails without an index
    // error.
    EXPECT_EQ(excluded.value(1), (QSet<QString>{hexId('1'), hexId('2')}));
    EXPECT_EQ(host->party().listeningQueue().size(), 2);
    return host;
  }
  // Counts the requests the gateway received from all clients, so an advance sent twice shows here
  // even if the room moved on only once.
  qsizetype advances() const {
    qsizetype count = 0;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/watch/playback")))
      count += call.body.value("queue_action").toString() == QLatin1String("advance");
    return count;
  }
};

// The revision follows the whole course: 1 for the created room, 2 and 3 as the queued tracks take
// over, and 4 for the track added after the end.
TEST_F(MusicListeningRoom, AGuestFollowsAndAnEndedTrackAdvancesTheQueueOnce) {
  auto host = hostRoom();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->title(), QStringLiteral("Тон 1"));
  EXPECT_EQ(host->artist(), QStringLiteral("Оркестр"));

  // A second api with its own session lets two accounts meet in one process through the same
  // gateway.
  MavuApi ivanApi(options());
  mavuWait(
      MavuSessionOperations(ivanApi).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
  auto guest = room(ivanApi, roomArgs(hexId('1'), host->party().roomId()));
  ASSERT_TRUE(until([&] { return ready(*guest, hexId('1'), 1); }));
  EXPECT_FALSE(guest->isHost());
  EXPECT_FALSE(guest->controlsEnabled());
  EXPECT_FALSE(guest->canSelectTrack());
  // A guest's playback actions do nothing.
  mavuWait(guest->toggle());
  EXPECT_FALSE(guest->player()->playing());

  // The host starts; the guest's player follows. Track 1 ends after 2 s:
  // the queue advances and track 2 starts by itself for the host (on a
  // loaded machine it may have moved on to track 3 by the time this looks).
  mavuWait(host->toggle());
  ASSERT_TRUE(until([&] { return guest->player() && guest->player()->playing(); }))
      << describe(*guest);
  // Gives -1 while nothing is prepared, so the comparisons below stay false between two tracks and
  // no empty optional is read.
  const auto revision = [](const MavuListeningScreenState& state) {
    return state.preparedTrack() ? state.preparedTrack()->second : qint64(-1);
  };
  ASSERT_TRUE(until([&] {
    return revision(*host) >= 2 && host->player() && host->player()->playing();
  })) << describe(*host);
  ASSERT_TRUE(until([&] { return revision(*guest) >= 2; })) << describe(*guest);

  // Track 2 ends too: the last queued track, 3, comes next.
  ASSERT_TRUE(until([&] { return ready(*host, hexId('3'), 3); })) << describe(*host);
  ASSERT_TRUE(until([&] { return ready(*guest, hexId('3'), 3); })) << describe(*guest);
  // An advance takes the track out of the queue, so after tracks 2 and 3 nothing is left to
  // follow.
  EXPECT_TRUE(host->party().listeningQueue().isEmpty());
  // Track 3 ends with an empty queue: paused at its end, nothing more.
  ASSERT_TRUE(until([&] { return host->player()->completed(); })) << describe(*host);
  ASSERT_TRUE(until([&] { return !host->player()->playing(); }));
  // Lets at least five more state requests pass after the end. A wrong further advance would have
  // time to appear before the count is checked.
  const qsizetype states = gateway.callsTo(QStringLiteral("mavu/watch/state")).size();
  ASSERT_TRUE(until(
      [&] { return gateway.callsTo(QStringLiteral("mavu/watch/state")).size() > states + 4; }));
  // One advance from track 1 to 2 and one from 2 to 3; the end of track 3 with an empty queue asks
  // for none.
  EXPECT_EQ(advances(), 2);
  EXPECT_EQ(host->preparedTrack(), (MavuListeningScreenState::TrackKey{hexId('3'), 3}));

  // Adding a track now: the ended track advances to it at once, and it plays.
  host->setPickTrack(
      [](MavuListeningPickerMode, QSet<QString>) -> QCoro::Task<std::optional<QString>> {
        // Track 1 may be chosen again, since it is neither the current track nor in the queue by
        // now.
        co_return hexId('1');
      });
  mavuWait(host->addToQueue());
  ASSERT_TRUE(until([&] { return ready(*host, hexId('1'), 4); }));
  ASSERT_TRUE(until([&] { return host->player()->playing(); }));
  // The third advance comes from adding a track after the end, without a press of play.
  EXPECT_EQ(advances(), 3);

  // Minimised: the host's player pauses and the party is told.
  host->setForeground(false);
  ASSERT_TRUE(until([&] { return !host->player()->playing(); }));
  EXPECT_FALSE(host->party().inForeground());

  // The host leaves: the guest, now alone, becomes host; the room stays.
  host->dispose();
  ASSERT_TRUE(until([&] { return guest->isHost(); }));
  guest->dispose();
}

TEST_F(MusicListeningRoom, AGuestFollowsARoomThatPlaysOnByTheServicesClock) {
  // Ольга's room as the demo has it: her program is not running, the
  // service moves the room on. Each tone lasts 2 s.
  for (qsizetype i = 0; i < model().tracks.size(); ++i) {
    // toObject() returns a copy, so the changed record has to be put back with replace().
    QJsonObject record = model().tracks.at(i).toObject();
    if (!record.value("title").toString().startsWith(QStringLiteral("Тон"))) continue;
    // No host's player reports an end here. The service needs the length in the record to know
    // when to move on, and it has to match the two-second tone.
    record.insert("duration", 2);
    model().tracks.replace(i, record);
  }
  // Account 1006 owns the room without a running client, and tracks 2 and 3 are queued behind
  // track 1.
  const QString roomId =
      mavuSeedUnattendedListeningRoom(model(), 1006, hexId('1'), {hexId('2'), hexId('3')}, 1001);
  auto guest = room(api(), roomArgs(hexId('1'), roomId));
  ASSERT_TRUE(until([&] { return guest->inRoom() && guest->player(); })) << describe(*guest);
  EXPECT_FALSE(guest->isHost());
  EXPECT_EQ(guest->party().members().size(), 2);

  // Each ended track gives way to the next queued one, which plays, and
  // goes to the queue's end; the guest asks for no advance itself.
  const QString order[] = {hexId('1'), hexId('2'), hexId('3')};
  const auto revision = [&] { return guest->preparedTrack() ? guest->preparedTrack()->second : 0; };
  ASSERT_TRUE(until([&] { return revision() >= 2 && guest->player()->playing(); }))
      << describe(*guest);
  // Revision 4 is the first at which the order has wrapped around: tracks 1, 2 and 3 have ended
  // and track 1 is back.
  ASSERT_TRUE(until([&] { return revision() >= 4; })) << describe(*guest);
  // Kept in a variable, and no events run before the next line, so the revision and the track
  // compared with it belong together.
  const qint64 reached = revision();
  // Revisions start at 1, hence the subtraction: revision 4 gives index 0 and track 1, revision 5
  // gives index 1 and track 2.
  EXPECT_EQ(guest->preparedTrack()->first, order[(reached - 1) % 3]);
  // One of the three tracks is current and the other two wait. If an ended track did not return to
  // the end, the queue would shrink.
  EXPECT_EQ(guest->party().listeningQueue().size(), 2);
  EXPECT_EQ(advances(), 0);
  EXPECT_TRUE(gateway.callsTo(QStringLiteral("mavu/watch/playback")).isEmpty());
  guest->dispose();
}

// The demo program knows the service as localhost: the room's track comes
// from there, and plays; the room's and the queue's covers are there too.
TEST_F(MusicListeningRoom, AClientOfTheLocalhostSitePlaysTheTrackFromThere) {
  for (qsizetype i = 0; i < model().tracks.size(); ++i) {
    QJsonObject record = model().tracks.at(i).toObject();
    // The records name the covers by the gateway's base address, while the client below knows the
    // service as localhost. The covers must reach it under its own site's address.
    record.insert("cover", gateway.baseUrl() + QStringLiteral("/media/covers/%1.png").arg(i));
    model().tracks.replace(i, record);
  }
  MavuApiOptions local = options();
  local.baseUrl = gateway.localhostUrl();
  MavuApi localApi(local);
  // Takes over the session of the account already signed in, so no second sign-in is needed for
  // the other address.
  localApi.setSessionToken(api().sessionToken());
  auto host = room(localApi, roomArgs(hexId('1'), std::nullopt, QStringLiteral("Тон 1")));
  ASSERT_TRUE(until([&] { return ready(*host, hexId('1'), 0); })) << describe(*host);
  EXPECT_FALSE(host->error()) << describe(*host);

  mavuWait(host->party().create());
  ASSERT_TRUE(until([&] { return ready(*host, hexId('1'), 1); })) << describe(*host);
  host->setPickTrack(
      [](MavuListeningPickerMode, QSet<QString>) -> QCoro::Task<std::optional<QString>> {
        co_return hexId('2');
      });
  mavuWait(host->addToQueue());
  ASSERT_EQ(host->party().listeningQueue().size(), 1);
  // The closing slash ends the port number in the comparison; without it an address with a longer
  // port could match as well.
  const QString site = gateway.localhostUrl() + QLatin1Char('/');
  EXPECT_TRUE(host->cover().startsWith(site)) << host->cover().toStdString();
  const QString queued = host->party().listeningQueue().first().poster.value_or(QString());
  EXPECT_TRUE(queued.startsWith(site)) << queued.toStdString();
  host->dispose();
}

TEST_F(MusicListeningRoom, TheHostChangesTrackAndAClosedRoomPausesTheGuest) {
  auto host = hostRoom();
  ASSERT_TRUE(host);
  MavuApi ivanApi(options());
  mavuWait(
      MavuSessionOperations(ivanApi).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
  auto guest = room(ivanApi, roomArgs(hexId('1'), host->party().roomId()));
  ASSERT_TRUE(until([&] { return ready(*guest, hexId('1'), 1); }));

  QSet<QString> excluded;
  host->setPickTrack([&excluded](MavuListeningPickerMode mode,
                                 QSet<QString> without) -> QCoro::Task<std::optional<QString>> {
    EXPECT_EQ(mode, MavuListeningPickerMode::change);
    excluded = without;
    co_return hexId('3');
  });
  mavuWait(host->selectTrack());
  // Only the current track is left out when changing. Track 3 is offered although it waits in the
  // queue, unlike in the enqueue mode of hostRoom().
  EXPECT_EQ(excluded, QSet<QString>{hexId('1')});
  ASSERT_TRUE(until([&] { return ready(*host, hexId('3'), 2); }));
  ASSERT_TRUE(until([&] { return ready(*guest, hexId('3'), 2); }));
  // Not an autoplay revision: nothing starts by itself.
  EXPECT_FALSE(host->player()->playing());

  // A guest cannot change the queue: the room refuses a member's change.
  EXPECT_FALSE(mavuWait(
      guest->party().updateListeningQueue(MavuListeningQueueAction::add, false, hexId('2'))));
  EXPECT_EQ(failure(MavuCinemaOperations(ivanApi).listeningUpdateQueue(
                        guest->party().roomId(), MavuListeningQueueAction::remove,
                        guest->party().queueRevision(), hexId('2'), 2))
                .statusCode(),
            403);
  // Both refused changes left the queue alone, and so did the host's change of track: track 3
  // plays now and is still queued.
  EXPECT_EQ(host->party().listeningQueue().size(), 2);

  mavuWait(host->toggle());
  ASSERT_TRUE(until([&] { return guest->player() && guest->player()->playing(); }));
  // The room goes (the host leaves and the guest's state finds no room).
  const QString roomId = host->party().roomId();
  host->dispose();
  // A host who leaves hands the room to the guest, as an earlier test shows. The room is therefore
  // removed from the model to make the guest find none.
  model().rooms.remove(roomId);
  ASSERT_TRUE(until([&] { return !guest->inRoom(); }));
  ASSERT_TRUE(until([&] { return !guest->player()->playing(); }));
}

TEST_F(MusicListeningRoom, FailuresShowTheirTextsAndLeaveNoPlayer) {
  // A stream address off the service's site is refused before anything opens.
  answerDataOnce(
      QStringLiteral("mavu/music/action"),
      QJsonObject{{"id", hexId('1')}, {"download_url", "http://elsewhere.example/a.mp3"}});
  auto state = room(api(), roomArgs(hexId('1'), std::nullopt, QStringLiteral("Тон 1")));
  ASSERT_TRUE(until([&] { return !state->loading(); }));
  EXPECT_EQ(state->error(), QStringLiteral("Трек недоступен для воспроизведения"));
  EXPECT_FALSE(state->player());

  // The service's own failure shows its message.
  answerOnce(QStringLiteral("mavu/music/action"),
             QJsonObject{{"status", "error"}, {"message", "Трек скрыт"}}, 404);
  // The first failure does not block the state: prepare() can be called again and replaces the old
  // text with the new one.
  mavuWait(state->prepare());
  EXPECT_EQ(state->error(), QStringLiteral("Трек скрыт"));

  // A stream the server cannot serve: the player's failure.
  gateway.serveMedia(QStringLiteral("/media/music/") + hexId('1') + QStringLiteral(".mp3"),
                     QByteArray("not an mp3 at all"), "audio/mpeg");
  mavuWait(state->prepare());
  EXPECT_EQ(state->error(), QStringLiteral("Не удалось воспроизвести трек"));
  EXPECT_FALSE(state->player());
}

// start() inside room() makes the first preparation, the launched one is the second and `last` the
// third, which explains the count of 3.
TEST_F(MusicListeningRoom, OverlappingPreparationsLeaveOnePlayer) {
  auto state = room(api(), roomArgs(hexId('2')));
  // Two more while the first still loads: only the newest installs its player.
  mavuLaunch(state.get(), state->prepare(), "first");
  auto last = state->prepare();
  mavuWait(std::move(last));
  ASSERT_TRUE(until([&] { return ready(*state, hexId('2'), 0); }));
  EXPECT_EQ(state->preparations(), 3);
  // The older ones never took the playback focus; the newest holds it alone.
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&state->player()->mediaPlayer()});
  // The players of the overtaken preparations must be gone too, not just unused: a leftover
  // backend would still be a child of the state.
  EXPECT_EQ(state->findChildren<MavuMusicMediaBackend*>().size(), 1);
}

TEST_F(MusicListeningRoom, TheQueueSheetShowsRowsAndTheHostsButtons) {
  auto host = hostRoom();
  ASSERT_TRUE(host);
  ListeningQueueSheet sheet(
      host->party(), host->site(), [] {}, [] {});
  EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("2 / 20"));
  EXPECT_EQ(sheet.statusLabel()->text(),
            QStringLiteral("После окончания песни включится следующий трек."));
  EXPECT_EQ(sheet.rowTitles(), (QStringList{QStringLiteral("Тон 2"), QStringLiteral("Тон 3")}));
  EXPECT_EQ(sheet.rowDetails(),
            (QStringList{QStringLiteral("Далее · Оркестр"), QStringLiteral("Оркестр")}));
  // The first row lacks the move action because it already is first; each later row has both.
  EXPECT_EQ(sheet.actionsFor(0), QStringList{QStringLiteral("Убрать из очереди")});
  EXPECT_EQ(sheet.actionsFor(1),
            (QStringList{QStringLiteral("Поставить первым"), QStringLiteral("Убрать из очереди")}));
  ASSERT_EQ(sheet.rowMenus().size(), 2);
  EXPECT_EQ(sheet.rowMenus().at(1)->toolTip(), QStringLiteral("Действия с треком: Тон 3"));
  EXPECT_TRUE(sheet.nextButton()->isVisibleTo(&sheet));
  EXPECT_TRUE(sheet.addButton()->isEnabled());

  // Move the second first, then remove it: one row left, which reads "Далее".
  sheet.apply(1, MavuListeningQueueAction::moveFirst);
  ASSERT_TRUE(until([&] { return sheet.rowTitles().value(0) == QStringLiteral("Тон 3"); }));
  sheet.apply(0, MavuListeningQueueAction::remove);
  ASSERT_TRUE(until([&] { return sheet.rowTitles().size() == 1; }));
  EXPECT_EQ(sheet.actionsFor(0), QStringList{QStringLiteral("Убрать из очереди")});
  EXPECT_EQ(sheet.rowDetails(), QStringList{QStringLiteral("Далее · Оркестр")});

  // At its limit the host cannot add.
  model().rooms[host->party().roomId()].queueLimit = 1;
  ASSERT_TRUE(until([&] { return sheet.countLabel()->text() == QStringLiteral("1 / 1"); }));
  EXPECT_FALSE(sheet.addButton()->isEnabled());

  // A guest sees the rows without the host's controls.
  MavuApi ivanApi(options());
  mavuWait(
      MavuSessionOperations(ivanApi).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
  // The guest joins the same room, so the second sheet has the same queue to show and differs only
  // by the role of its viewer.
  auto guest = room(ivanApi, roomArgs(hexId('1'), host->party().roomId()));
  ASSERT_TRUE(until([&] { return guest->inRoom(); }));
  ListeningQueueSheet seen(
      guest->party(), guest->site(), [] {}, [] {});
  EXPECT_EQ(seen.statusLabel()->text(), QStringLiteral("Порядок треков меняет ведущий."));
  EXPECT_TRUE(seen.rowMenus().isEmpty());
  EXPECT_FALSE(seen.nextButton()->isVisibleTo(&seen));
  EXPECT_FALSE(seen.addButton()->isVisibleTo(&seen));
}

// The room page over a page stack: the host's bar and card follow the room,
// the queue sheet opens once, Tab reaches every control; pictures per design.
TEST_F(MusicListeningRoom, TheRoomPageShowsTheHostsControlsAndItsQueue) {
  // Without animations the pages and the sheet reach their final look at once, which the pictures
  // and visibility checks need.
  mavuSetReducedMotionForTesting(true);
  MavuThemeController::instance().install();
  MavuPageStack stack(new QWidget);
  stack.resize(900, 760);
  stack.show();
  // Unlike room(), this does not call start(): the screen that gets the state has to do it, and
  // the wait below shows whether it did.
  auto* state = new MavuListeningScreenState(
      servicesOf(api()), roomArgs(hexId('1'), std::nullopt, QStringLiteral("Тон 1")), quick);
  auto* screen = new MavuListeningScreen(state);
  stack.push(screen);
  ASSERT_TRUE(until([&] { return ready(*state, hexId('1'), 0); })) << describe(*state);
  // Before a room nobody is host: no track change, no queue.
  EXPECT_FALSE(screen->changeButton()->isVisibleTo(screen));
  EXPECT_FALSE(screen->queueButton()->isVisibleTo(screen));
  mavuWait(state->party().create({}));
  ASSERT_TRUE(until([&] { return ready(*state, hexId('1'), 1); })) << describe(*state);
  QStringList picks{hexId('2'), hexId('3')};
  screen->setPickTrack(
      [&picks](MavuListeningPickerMode, QSet<QString>) -> QCoro::Task<std::optional<QString>> {
        co_return picks.takeFirst();
      });
  mavuWait(state->addToQueue());
  mavuWait(state->addToQueue());

  EXPECT_TRUE(screen->changeButton()->isVisibleTo(screen));
  EXPECT_TRUE(screen->changeButton()->isEnabled());
  // The button's text changes with the room's state and not within addToQueue(), so it is waited
  // for.
  ASSERT_TRUE(until([&] { return screen->queueButton()->toolTip() == "Очередь: 2"; }));
  EXPECT_EQ(screen->queueBadge()->count(), 2);
  ASSERT_TRUE(until([&] { return screen->controls() != nullptr; }));
  TrackControls* controls = screen->controls();
  EXPECT_TRUE(controls->playButton()->isEnabled());
  EXPECT_EQ(controls->playButton()->toolTip(), QStringLiteral("Запустить для всех"));
  ASSERT_TRUE(controls->nextButton());
  EXPECT_EQ(controls->nextButton()->toolTip(), QStringLiteral("Включить следующий трек"));

  // Tab goes through the bar, the card and on into the room panel.
  QStringList chain;
  QWidget* start = screen->changeButton();
  start->setFocus(Qt::TabFocusReason);
  QWidget* at = start;
  for (int i = 0; i < 12; ++i) {
    chain.append(at->objectName());
    at = at->nextInFocusChain();
    // Skips what Tab would not stop at: hidden widgets, those without Tab focus, and those of the
    // window outside this page.
    while (at && (!at->isVisibleTo(screen) || !(at->focusPolicy() & Qt::TabFocus) ||
                  !screen->isAncestorOf(at)))
      at = at->nextInFocusChain();
    if (!at || at == start) break;
  }
  const qsizetype play = chain.indexOf("listeningPlay");
  ASSERT_GE(play, 0) << chain.join(' ').toStdString();
  EXPECT_LT(chain.indexOf("listeningQueue"), play);
  EXPECT_EQ(chain.value(play + 1), QStringLiteral("listeningNext"))
      << chain.join(' ').toStdString() << " | " << describe(*state);

  const QString folder = mavu::test::outputDir("music_screens");
  for (const auto& [design, name] : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design);
    EXPECT_TRUE(stack.grab().save(QStringLiteral("%1/listening_room_%2.png").arg(folder, name)));
  }

  // The queue sheet opens once, and closing it clears the mark.
  mavuLaunch(screen, screen->openQueue(), "queue");
  ASSERT_TRUE(until([&] { return screen->queueSheet() && state->queueOpen(); }));
  // The mark is still set, so a second opening is refused and one room cannot have two sheets.
  EXPECT_FALSE(state->openQueue());
  EXPECT_TRUE(stack.grab().save(QStringLiteral("%1/listening_room_queue.png").arg(folder)));
  screen->queueSheet()->findChild<ListeningQueueSheet*>()->closeButton()->click();
  ASSERT_TRUE(until([&] { return !state->queueOpen(); }));

  // Play for everyone: the button turns to pause.
  controls->playButton()->click();
  // Asks the screen for its controls on each check, because the page may replace them while the
  // state changes.
  ASSERT_TRUE(until([&] {
    return screen->controls() &&
           screen->controls()->playButton()->toolTip() == QStringLiteral("Пауза для всех");
  }));
  stack.close(screen);
}

// Opened from an invitation whose automatic join failed, the panel offers
// to join that room again, not to make a new one.
TEST_F(MusicListeningRoom, AFailedJoinOfAnInvitationIsRetriedFromThePanel) {
  mavuSetReducedMotionForTesting(true);
  MavuThemeController::instance().install();
  auto host = room(api(), roomArgs(hexId('1'), std::nullopt, QStringLiteral("Тон 1")));
  ASSERT_TRUE(until([&] { return ready(*host, hexId('1'), 0); }));
  mavuWait(host->party().create({QStringLiteral("1003")}));
  const QString roomId = host->party().roomId();
  ASSERT_FALSE(roomId.isEmpty());

  MavuApi ivanApi(options());
  mavuWait(
      MavuSessionOperations(ivanApi).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
  // Prepared before the screen starts the state, so the automatic join gets this failure. It is
  // used up by that, and the later click reaches the gateway's usual handling.
  answerOnce(QStringLiteral("mavu/watch/join"),
             QJsonObject{{"status", "error"}, {"message", "Комната занята, попробуйте позже"}},
             503);
  MavuPageStack stack(new QWidget);
  stack.resize(900, 760);
  stack.show();
  auto* state =
      new MavuListeningScreenState(servicesOf(ivanApi), roomArgs(hexId('1'), roomId), quick);
  // Set by hand because this state is not made by room(); it has to happen before the screen takes
  // over and the first player is prepared.
  state->setPlaybackFocus([](MavuPausable*) -> QCoro::Task<> { co_return; });
  auto* screen = new MavuListeningScreen(state);
  stack.push(screen);
  auto* panel = screen->findChild<MavuWatchPanel*>();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(until([&] { return !state->party().busy() && state->party().error().has_value(); }))
      << describe(*state);
  // The failed join leaves the party without a room. The invitation's id remains in the arguments,
  // and the panel's button needs it for the new attempt.
  EXPECT_TRUE(state->party().roomId().isEmpty());
  EXPECT_EQ(panel->introTitle()->text(), QString::fromUtf8("Приглашение в комнату"));
  auto* join = panel->mainButton();
  ASSERT_TRUE(join->isVisibleTo(panel));
  EXPECT_EQ(join->text(), QString::fromUtf8("Подключиться"));
  EXPECT_FALSE(
      panel->findChild<QWidget*>(QStringLiteral("watchCreateWithFriends"))->isVisibleTo(panel))
      << "no new room from an invitation";
  EXPECT_EQ(panel->introError()->text(), QString::fromUtf8("Комната занята, попробуйте позже"));
  QApplication::processEvents();
  const QString folder = mavu::test::outputDir("music_screens");
  EXPECT_TRUE(stack.grab().save(QStringLiteral("%1/listening_room_invitation.png").arg(folder)));

  // The host's own create request is already in the record, so the count is compared with this
  // value and not with zero.
  const qsizetype creates = gateway.callsTo(QStringLiteral("mavu/watch/create")).size();
  join->click();
  ASSERT_TRUE(until([&] { return state->party().roomId() == roomId; }))
      << describe(*state) << " " << state->party().error().value_or("-").toStdString();
  EXPECT_FALSE(state->isHost());
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/watch/create")).size(), creates);
  // Joining leads on to the room's track at its revision 1, so the second attempt ends in the same
  // condition as a join that works at once.
  ASSERT_TRUE(until([&] { return ready(*state, hexId('1'), 1); })) << describe(*state);
  stack.close(screen);
}
