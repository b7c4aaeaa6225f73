// Room invitations: which entries are valid, and one dialog that declines or
// opens the room's page.
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include "call_fixture.h"
#include "screens/calls/mavu_room_invites.h"
#include "services/cinema/mavu_watch_party.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// 32 lower-case hexadecimal characters, the form the cases below accept for a room id and for a
// track id.
const QString kRoom = QStringLiteral("0123456789abcdef0123456789abcdef");

// Each row differs from a valid entry in one point, so a failure names the rule that changed. A
// film id is taken as a number or as text but not as 0, and a bad track id spoils the entry even
// when its film is good.
TEST(RoomInviteEntries, OnlyValidInvitationsAreRead) {
  const struct {
    const char* name;
    QJsonObject entry;
    bool valid;
  } cases[] = {
      {"film by number", {{"room_id", kRoom}, {"movie_id", 7}}, true},
      {"film by text", {{"room_id", kRoom}, {"movie_id", "7"}}, true},
      {"track", {{"room_id", kRoom}, {"track_id", kRoom}}, true},
      {"upper-case room", {{"room_id", kRoom.toUpper()}, {"movie_id", 7}}, false},
      {"31 characters", {{"room_id", kRoom.left(31)}, {"movie_id", 7}}, false},
      {"film id 0", {{"room_id", kRoom}, {"movie_id", 0}}, false},
      {"bad track with a good film",
       {{"room_id", kRoom}, {"track_id", "x"}, {"movie_id", 7}},
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MavuRoomInvite::read(c.entry).has_value(), c.valid) << c.name;
  const auto film = MavuRoomInvite::read({{"room_id", kRoom}, {"movie_id", 7}});
  // The entry has neither title nor inviter, so both come from the defaults.
  EXPECT_EQ(film->title, QStringLiteral("Кино"));
  EXPECT_EQ(film->inviter, QStringLiteral("Ваш друг"));

  // A list keeps its valid entries in the service's order.
  const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
  QList<QJsonObject> entries;
  for (const auto& c : cases) entries.append(c.entry);
  entries.append({{"room_id", other}, {"track_id", kRoom}, {"title", "Песня"}});
  const QList<MavuRoomInvite> read = MavuRoomInvite::readAll(entries);
  // Three valid rows of the table and the entry appended after them make four; the invalid rows in
  // between are dropped. ASSERT ends the test here on another size, before at() would read past
  // the end.
  ASSERT_EQ(read.size(), 4);
  EXPECT_EQ(read.at(0).movieId, 7);
  EXPECT_EQ(read.at(2).trackId, kRoom);
  EXPECT_EQ(read.at(3).roomId, other);
  EXPECT_EQ(read.at(3).title, QStringLiteral("Песня"));
}

// Gives the tests one pending invitation and resets the page registry between them.
class RoomInviteFixture : public CallFixture {
 protected:
  // The registry is shared by the whole program and the tests store lambdas that refer to their
  // local variables, so it is emptied before the next test can call one.
  void TearDown() override {
    MavuRoomInvites::filmPage() = nullptr;
    CallFixture::TearDown();
  }

  // Makes the test gateway answer the pending list with this one entry. The fault mechanism is
  // used for a normal answer: status 200 with a success body. The tests rely on the entry still
  // being offered after it was declined.
  void invite(const QJsonObject& entry) {
    answerPending = QJsonArray{entry};
    MavuGatewayFault fault = MavuGatewayFault::httpStatus(
        200, QJsonObject{
                 {QStringLiteral("status"), QStringLiteral("success")},
                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), answerPending}}}});
    gateway.setFault(QStringLiteral("mavu/watch/pending"), fault);
  }
  QJsonArray answerPending;
};

// Goes through one invitation in three stages: no page registered, declined with "later", then
// joined. The decline count is carried across the stages, so it also shows that joining declines
// nothing.
TEST_F(RoomInviteFixture, OneDialogDeclinesOrOpensTheRoom) {
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  invite({{"room_id", kRoom}, {"movie_id", 7}, {"title", "Солярис"}, {"inviter_name", "Анна"}});

  // Without a film page nothing is offered and nothing declined.
  mavuWait(MavuRoomInvites::showNext(
      root, MavuRoomInviteSource::over(MavuCinemaOperations(*ivan), MavuSessionOperations(*ivan))));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Turns null when the page is deleted, and being set tells that the factory has run.
  QPointer<QWidget> opened;
  MavuRoomInvites::filmPage() = [&opened](const MavuRoomInvite& room) {
    auto* page = new QWidget;
    // The object name carries the room id out of the factory, so the check below can tell that the
    // page was made for the invited room.
    page->setObjectName(room.roomId);
    opened = page;
    return page;
  };
  // Two checks are started without waiting for the first, as two triggers at nearly the same time
  // would do. Only one dialog may come of them.
  auto first = MavuRoomInvites::showNext(
      root, MavuRoomInviteSource::over(MavuCinemaOperations(*ivan), MavuSessionOperations(*ivan)));
  auto second = MavuRoomInvites::showNext(
      root, MavuRoomInviteSource::over(MavuCinemaOperations(*ivan), MavuSessionOperations(*ivan)));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kCallWait));
  EXPECT_TRUE(MavuRoomInvites::presenting());
  auto* dialog = QApplication::activeModalWidget();
  dialog->findChild<QAbstractButton*>(QStringLiteral("roomInviteLater"))->click();
  mavuWait(std::move(first));
  // No second click is made, so this wait ends only if the second check did not put up a dialog of
  // its own. The single decline below confirms it.
  mavuWait(std::move(second));
  EXPECT_FALSE(MavuRoomInvites::presenting());
  ASSERT_EQ(gateway.callsTo(QStringLiteral("mavu/watch/decline")).size(), 1);

  // Joining opens the page; no invitation while it is open.
  bool paused = false;
  // The same entry is offered again. The last argument is a callback run on joining; the flag
  // shows that it was called by the time the page exists.
  auto joining = MavuRoomInvites::showNext(
      root, MavuRoomInviteSource::over(MavuCinemaOperations(*ivan), MavuSessionOperations(*ivan)),
      {}, [&paused]() -> QCoro::Task<void> {
        paused = true;
        co_return;
      });
  ASSERT_TRUE(
      QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kCallWait));
  QApplication::activeModalWidget()
      ->findChild<QAbstractButton*>(QStringLiteral("roomInviteJoin"))
      ->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isNull(); }, kCallWait));
  EXPECT_TRUE(paused);
  EXPECT_EQ(opened->objectName(), kRoom);
  // The dialog is gone by now, so it is the open page that still counts as presenting. Closing it
  // lets the awaited task finish and clears the state.
  EXPECT_TRUE(MavuRoomInvites::presenting());
  stack.close(opened);
  mavuWait(std::move(joining));
  EXPECT_FALSE(MavuRoomInvites::presenting());
  // Still the one decline from the first stage.
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/watch/decline")).size(), 1);
}

// The home's check reaches the user over whatever page is in front, and
// holds back while a dialog lies over it.
TEST_F(RoomInviteFixture, TheHomesCheckOffersOverAPushedPageButNotUnderADialog) {
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  auto* conversation = new QWidget;
  // Covers the root, which makes the difference between showNext(), tied to the root, and
  // showNextOver(), which goes by the stack.
  stack.push(conversation);
  invite({{"room_id", kRoom}, {"movie_id", 7}, {"title", "Солярис"}, {"inviter_name", "Анна"}});
  QPointer<QWidget> opened;
  MavuRoomInvites::filmPage() = [&opened](const MavuRoomInvite&) {
    auto* page = new QWidget;
    opened = page;
    return page;
  };
  const auto source = [this] {
    return MavuRoomInviteSource::over(MavuCinemaOperations(*ivan), MavuSessionOperations(*ivan));
  };
  // The number of requests so far. Comparing with it shows that a check held back does not even
  // ask the service, which an absent dialog alone would not prove.
  const qsizetype asked = gateway.callsTo(QStringLiteral("mavu/watch/pending")).size();
  mavuWait(MavuRoomInvites::showNext(root, source()));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/watch/pending")).size(), asked)
      << "the root is covered";

  {
    // The inner block ends the dialog's life: leaving it destroys the dialog, so the next check
    // finds nothing modal in the way.
    QDialog other(&stack);
    other.setModal(true);
    other.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &other; }));
    mavuWait(MavuRoomInvites::showNextOver(stack, source()));
    EXPECT_EQ(QApplication::activeModalWidget(), &other);
    EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/watch/pending")).size(), asked);
  }

  auto joining = MavuRoomInvites::showNextOver(stack, source());
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        // Matched by name, so that some other modal window is not taken for the invitation.
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == QStringLiteral("roomInviteDialog");
      },
      kCallWait));
  QApplication::activeModalWidget()
      ->findChild<QAbstractButton*>(QStringLiteral("roomInviteJoin"))
      ->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isNull(); }, kCallWait));
  // The new page is on top and the conversation stays in the stack beneath it, so closing the room
  // leads back there.
  EXPECT_EQ(stack.top(), opened.data()) << "the room opens over the conversation";
  EXPECT_TRUE(stack.contains(conversation));
  stack.close(opened);
  mavuWait(std::move(joining));
}

// The rooms the watch party opened hold invitations back; a room page the
// registry cannot make opens nothing.
TEST_F(RoomInviteFixture, AnOpenWatchRoomHoldsInvitationsAndAMissingPageOpensNothing) {
  auto* root = new QWidget;
  MavuPageStack stack(root);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  invite({{"room_id", kRoom}, {"movie_id", 7}, {"title", "Солярис"}, {"inviter_name", "Анна"}});
  // Counts the factory's calls, to tell a page that could not be made from one that was never
  // asked for.
  int made = 0;
  MavuRoomInvites::filmPage() = [&made](const MavuRoomInvite&) -> QWidget* {
    ++made;
    return nullptr;
  };
  // Differs from the invited room: an open room holds back invitations to other rooms as well.
  const QString open = QStringLiteral("fedcba9876543210fedcba9876543210");
  MavuWatchParty::openRooms().insert(open);
  mavuWait(MavuRoomInvites::showNext(
      root, MavuRoomInviteSource::over(MavuCinemaOperations(*ivan), MavuSessionOperations(*ivan))));
  // The set is shared by the whole program; left in, the id would hold back the second half of
  // this test and the tests after it.
  MavuWatchParty::openRooms().remove(open);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Held back is not declined, so the invitation is still there to be offered below.
  EXPECT_TRUE(gateway.callsTo(QStringLiteral("mavu/watch/decline")).isEmpty());

  const int depth = stack.depth();
  auto joining = MavuRoomInvites::showNext(
      root, MavuRoomInviteSource::over(MavuCinemaOperations(*ivan), MavuSessionOperations(*ivan)));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kCallWait));
  QApplication::activeModalWidget()
      ->findChild<QAbstractButton*>(QStringLiteral("roomInviteJoin"))
      ->click();
  // Ends without a page to close, since the factory returned null.
  mavuWait(std::move(joining));
  // One call proves that the click reached the factory, so the unchanged depth below is due to the
  // null page and not to a join that never happened.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(stack.depth(), depth) << "nothing pushed";
  // The state is released even though no page opened; otherwise later invitations would be held
  // back.
  EXPECT_FALSE(MavuRoomInvites::presenting());
}

}  // namespace
