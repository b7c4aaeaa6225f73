// What every area's operations promise alike: documented key orders reach the
// wire as documented, and every checked argument is matched as a whole text,
// so a trailing line feed is refused.

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>

#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/music/mavu_music_operations.h"
#include "services/people/mavu_people_operations.h"
#include "services/profile/mavu_activity_status.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/stories/mavu_story_operations.h"
#include "services/translation/mavu_translation.h"

namespace {

// The keys of a JSON object text in the order they are written, for the
// object found by following `members` from the top; the test gateway's parsed
// copy (QJsonObject) has lost that order.
class RawKeys {
 public:
  // Expects a complete JSON object whose first character is the opening brace: objectKeys steps
  // over that character without looking at it, and its loop ends only at the matching closing
  // brace.
  explicit RawKeys(QByteArray text) : _text(std::move(text)) {}

  // An empty path asks for the keys of the top object. The result is empty when the path does not
  // lead to an object. Going back to the start lets one instance be asked several times.
  std::optional<QStringList> of(const QStringList& members) {
    _pos = 0;
    return objectKeys(members);
  }

 private:
  void skipSpace() {
    while (_pos < _text.size() && QChar::isSpace(uchar(_text.at(_pos)))) ++_pos;
  }
  // Starts on the opening quote and ends just after the closing one. Escapes are kept as written,
  // so a key holding an escaped character compares by its raw spelling.
  QString string() {
    QByteArray out;
    ++_pos;  // opening quote
    while (_pos < _text.size() && _text.at(_pos) != '"') {
      // The backslash and the character after it are copied as a pair, so an escaped quote does
      // not end the string.
      if (_text.at(_pos) == '\\') out.append(_text.at(_pos++));
      out.append(_text.at(_pos++));
    }
    ++_pos;
    return QString::fromUtf8(out);
  }
  // Skips any value; returns the keys of `members` inside it when it is the
  // object they lead to.
  std::optional<QStringList> value(const QStringList& members, bool wanted) {
    skipSpace();
    const char c = _text.at(_pos);
    if (c == '{') {
      // An empty key list matches no key, so an unwanted object is skipped.
      auto keys = objectKeys(wanted ? members : QStringList{QString()});
      // The object is walked even when it is not wanted, because that walk is what moves _pos past
      // its closing brace; only the result is dropped.
      return wanted ? keys : std::nullopt;
    }
    if (c == '[') {
      ++_pos;
      // Brackets and braces share one counter, which is enough for well-formed text: in
      // [{"a":[1]}] it goes 1, 2, 3, 2, 1, 0 and the scan stops right after the last bracket.
      int depth = 1;
      bool inString = false;
      while (_pos < _text.size() && depth > 0) {
        const char d = _text.at(_pos++);
        // Brackets inside a string must not change the depth, or an array such as ["a]"] would
        // seem to end inside its text.
        if (inString) {
          if (d == '\\') {
            ++_pos;
          } else if (d == '"') {
            inString = false;
          }
        } else if (d == '"') {
          inString = true;
        } else if (d == '[' || d == '{') {
          ++depth;
        } else if (d == ']' || d == '}') {
          --depth;
        }
      }
      // Arrays are skipped whole, so a path that leads into one finds nothing.
      return std::nullopt;
    }
    if (c == '"') {
      string();
      return std::nullopt;
    }
    while (_pos < _text.size() && !QByteArrayView(",}]").contains(_text.at(_pos))) ++_pos;
    // A number, true, false or null ends just before the comma or closing brace, which is left for
    // the loop in objectKeys to read.
    return std::nullopt;
  }
  // At an opening brace: the keys of this object when `members` is empty,
  // else of the object under members.first().
  std::optional<QStringList> objectKeys(const QStringList& members) {
    ++_pos;
    QStringList keys;
    std::optional<QStringList> found;
    for (;;) {
      skipSpace();
      if (_text.at(_pos) == '}') {
        ++_pos;
        break;
      }
      if (_text.at(_pos) == ',') {
        ++_pos;
        continue;
      }
      const QString key = string();
      keys.append(key);
      skipSpace();
      ++_pos;  // colon
      // With the path body, music_presence the key "body" matches here and value() goes on with
      // the rest, music_presence. Inside that object the path is empty, no key matches any more
      // and its own key list is returned.
      const bool wanted = !members.isEmpty() && members.first() == key;
      // Called for unwanted keys as well, since the position has to pass the value before the next
      // key can be read.
      auto inner = value(members.mid(1), wanted);
      // Should a key occur twice, the later one decides. The key list itself keeps both, so a
      // doubled key shows up as a mismatch.
      if (wanted) found = inner;
    }
    if (members.isEmpty()) return keys;
    return found;
  }

  QByteArray _text;
  // Shared by the reading helpers: each one leaves it just after what it has read, and the next
  // carries on from there.
  qsizetype _pos = 0;
};

// Base of both table-driven suites and of the byte order mark test. Members the base fixture keeps
// protected are made public here, because the lambdas in the tables are not members and reach the
// running test only through the reference they are given.
class OperationsContract : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    // The translation object is created by this call and then kept by operations(), so the calls a
    // test makes later run with these short timings.
    translation().setTranslationTiming({std::chrono::milliseconds(5),
                                        std::chrono::milliseconds(400),
                                        std::chrono::milliseconds(200)});
  }

 public:
  using OperationsFixture::gateway;
  using OperationsFixture::session;
  MavuChatOperations& chat() { return operations<MavuChatOperations>(); }
  MavuPeopleOperations& people() { return operations<MavuPeopleOperations>(); }
  MavuCinemaOperations& cinema() { return operations<MavuCinemaOperations>(); }
  MavuMusicOperations& music() { return operations<MavuMusicOperations>(); }
  MavuFeedOperations& feed() { return operations<MavuFeedOperations>(); }
  MavuStoryOperations& stories() { return operations<MavuStoryOperations>(); }
  MavuProfileOperations& profile() { return operations<MavuProfileOperations>(); }
  MavuTranslation& translation() { return operations<MavuTranslation>(); }

  // Runs an operation whose outcome does not matter here, only what it sent.
  template <typename T>
  static void send(QCoro::Task<T>&& task) {
    // A request stays in the gateway's record even if its answer makes the operation fail. An
    // operation that fails before sending is noticed later, when the test finds no call for its
    // path.
    try {
      mavuWait(std::move(task));
    } catch (const std::exception&) {
    }
  }
};

// 32 lower-case hexadecimal digits, a form that musicTrackId hands back unchanged in the
// broadcastTrackId row below.
const QString kHex32 = QStringLiteral("0123456789abcdef0123456789abcdef");
// The bodies of sign-in, two-factor and sign-up end with these three keys in this order, so those
// rows append the list to their own keys.
const QStringList kDevice = {QStringLiteral("device_type"), QStringLiteral("device_os_version"),
                             QStringLiteral("device_name")};

// One row of the order test. The call makes the client send something, path and action pick the
// recorded request, and members lead to the object whose keys are compared.
struct OrderCase {
  const char* name;
  QString path;
  // Takes the fixture as an argument because the rows are built before any test object exists.
  std::function<void(OperationsContract&)> call;
  // The member of the envelope that holds the object, and any inside it.
  QStringList members;
  // The complete list, not a selection: a missing or an additional key fails the row just as a
  // changed order does.
  QStringList keys;
  // For paths shared by several steps: the value of `action` in the body.
  QString action = {};
};

// GoogleTest prints a parameter through this operator, so a failing row is reported by its name
// instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const OrderCase& c) { return out << c.name; }

// GoogleTest builds a new fixture for each row, so gateway, session and cached operations are not
// carried over from one row to the next.
class DocumentedKeyOrder : public OperationsContract,
                           public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DocumentedKeyOrder, ReachesTheWireAsDocumented) {
  const OrderCase& c = GetParam();
  // SetUp has already signed in over the gateway. Without this the signIn row could pick up that
  // earlier request instead of its own.
  gateway.clearCalls();
  c.call(*this);
  std::optional<QByteArray> raw;
  for (const MavuGatewayCall& call : gateway.callsTo(c.path)) {
    // Several steps can use one path, and the first call with the right action is taken. Rows
    // without an action accept the first call to their path.
    if (c.action.isEmpty() || call.body.value("action").toString() == c.action) {
      raw = call.rawBody;
      break;
    }
  }
  // Stops the test here when no call matched, because the next line dereferences raw.
  ASSERT_TRUE(raw.has_value()) << "nothing sent to " << c.path.toStdString();
  // A path that leads nowhere gives an empty optional, which differs from the expected list and so
  // fails too. The raw body is printed to show what was sent.
  EXPECT_EQ(RawKeys(*raw).of(c.members), c.keys) << raw->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DocumentedKeyOrder,
    ::testing::Values(
        OrderCase{
            "signIn",
            QStringLiteral("auth/signin"),
            [](OperationsContract& t) {
              t.send(t.session().signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
            },
            {QStringLiteral("body")},
            QStringList{QStringLiteral("username_email"), QStringLiteral("password")} + kDevice},
        OrderCase{
            "twoFactor",
            QStringLiteral("auth/two_factor_authentication"),
            [](OperationsContract& t) {
              t.send(t.session().twoFactor(QStringLiteral("123456"), QStringLiteral("1001")));
            },
            {QStringLiteral("body")},
            QStringList{QStringLiteral("two_factor_key"), QStringLiteral("user_id")} + kDevice},
        OrderCase{
            "signUp",
            QStringLiteral("auth/signup"),
            [](OperationsContract& t) {
              // Deliberately not in alphabetical order: QJsonObject sorts its keys, so extra
              // fields that passed through one would arrive as alpha, zeta and fail the row.
              MavuOrderedObject extra{{QStringLiteral("zeta"), 1}, {QStringLiteral("alpha"), 2}};
              // The arguments come in another order than the keys: the address is passed first but
              // written fourth, and the user name is passed last but written third. The phone is
              // given as an empty QString, yet its key is still expected.
              t.send(t.session().signUp(QStringLiteral("new@example.org"), QStringLiteral("Anna"),
                                        QStringLiteral("Ivanova"), QStringLiteral("secret-1"),
                                        QString(), extra, QStringLiteral("anna")));
            },
            {QStringLiteral("body")},
            QStringList{QStringLiteral("first_name"), QStringLiteral("last_name"),
                        QStringLiteral("username"), QStringLiteral("email"),
                        QStringLiteral("password"), QStringLiteral("phone"), QStringLiteral("zeta"),
                        QStringLiteral("alpha")} +
                kDevice},
        OrderCase{"movies",
                  QStringLiteral("mavu/movies"),
                  [](OperationsContract& t) {
                    // These parameters travel in the envelope's query member rather than in body,
                    // so that is where the row looks.
                    MavuMovieQuery query;
                    query.page = 2;
                    query.filter = QStringLiteral("new");
                    query.query = QStringLiteral("зима");
                    query.genreId = 3;
                    query.type = QStringLiteral("series");
                    query.sort = QStringLiteral("rating");
                    t.send(t.cinema().movies(query));
                  },
                  {QStringLiteral("query")},
                  {QStringLiteral("page"), QStringLiteral("filter"), QStringLiteral("query"),
                   QStringLiteral("genre_id"), QStringLiteral("type"), QStringLiteral("sort")}},
        OrderCase{"singerClips own",
                  QStringLiteral("mavu/profile/clips"),
                  [](OperationsContract& t) { t.send(t.profile().singerClips(20)); },
                  {QStringLiteral("query")},
                  {QStringLiteral("view"), QStringLiteral("offset")}},
        OrderCase{"singerClips of a user",
                  QStringLiteral("mavu/profile/clips"),
                  [](OperationsContract& t) {
                    // With a user given, user_id takes the place that view has in the row above.
                    // The offset is expected even though it is 0.
                    t.send(t.profile().singerClips(0, QStringLiteral("1002")));
                  },
                  {QStringLiteral("query")},
                  {QStringLiteral("user_id"), QStringLiteral("offset")}},
        OrderCase{"setMusicPresence",
                  QStringLiteral("mavu/profile/activity"),
                  [](OperationsContract& t) {
                    // The four keys sit one level down, so the row follows two members, body and
                    // then music_presence.
                    t.send(t.music().setMusicPresence({QStringLiteral("ПК"), QStringLiteral("Song"),
                                                       QStringLiteral("Artist"), kHex32}));
                  },
                  {QStringLiteral("body"), QStringLiteral("music_presence")},
                  {QStringLiteral("device"), QStringLiteral("title"), QStringLiteral("artist"),
                   QStringLiteral("track_id")}},
        OrderCase{
            "createMusicStudioSong",
            QStringLiteral("mavu/music/action"),
            [](OperationsContract& t) {
              // Lyrics, instrumental and variants are not set here but are among the expected
              // keys, so fields left at their defaults have to be written as well.
              MavuStudioSongRequest song;
              song.id = kHex32;
              song.title = QStringLiteral("Зима");
              song.prompt = QStringLiteral("a calm song");
              song.duration = 120;
              song.language = QStringLiteral("ru");
              song.style = QStringLiteral("pop");
              song.voice = QStringLiteral("auto");
              song.sourceId = kHex32;
              song.remixMode = QStringLiteral("cover");
              song.sourceStrength = 40;
              song.remixLyrics = QStringLiteral("keep");
              song.keepOriginalVocals = true;
              t.send(t.music().createMusicStudioSong(song));
            },
            {QStringLiteral("body")},
            {QStringLiteral("action"), QStringLiteral("id"), QStringLiteral("title"),
             QStringLiteral("prompt"), QStringLiteral("lyrics"), QStringLiteral("duration"),
             QStringLiteral("language"), QStringLiteral("instrumental"), QStringLiteral("style"),
             QStringLiteral("voice"), QStringLiteral("variants"), QStringLiteral("source_id"),
             QStringLiteral("remix_mode"), QStringLiteral("source_strength"),
             QStringLiteral("remix_lyrics"), QStringLiteral("keep_original_vocals")},
            QStringLiteral("song_generate")},
        OrderCase{"createStory",
                  QStringLiteral("mavu/stories"),
                  [](OperationsContract& t) {
                    // Hours and layers are left at their defaults and must still be sent. The
                    // fields are assigned in another order than they are written: privacy is set
                    // after the filter but expected before the background.
                    MavuStoryDraft story;
                    story.text = QStringLiteral("Привет");
                    story.background = QStringLiteral("#000000");
                    story.filter = QStringLiteral("none");
                    story.privacy = QStringLiteral("friends");
                    story.uploadId = kHex32;
                    story.drawingUploadId = kHex32;
                    story.music = MavuOrderedObject{{QStringLiteral("id"), kHex32}};
                    t.send(t.stories().createStory(story));
                  },
                  {QStringLiteral("body")},
                  {QStringLiteral("text"), QStringLiteral("hours"), QStringLiteral("privacy"),
                   QStringLiteral("background"), QStringLiteral("filter"), QStringLiteral("layers"),
                   QStringLiteral("upload_id"), QStringLiteral("drawing_upload_id"),
                   QStringLiteral("music")}},
        OrderCase{"translation ask",
                  QStringLiteral("mavu/assistant"),
                  [](OperationsContract& t) {
                    // The route serves more than one step, so the row names the action and reads
                    // the request whose body says "ask".
                    t.send(t.translation().translateText(QStringLiteral("Привет"),
                                                         QStringLiteral("English"), {}));
                  },
                  {QStringLiteral("body")},
                  {QStringLiteral("action"), QStringLiteral("id"), QStringLiteral("text"),
                   QStringLiteral("mode"), QStringLiteral("web"), QStringLiteral("history"),
                   QStringLiteral("memory")},
                  QStringLiteral("ask")},
        OrderCase{"translation cancel",
                  QStringLiteral("mavu/assistant"),
                  [](OperationsContract& t) {
                    // The same call as in the row above, looked at for its other request: a
                    // translation is also expected to send a cancel, holding nothing but the
                    // action and the id.
                    t.send(t.translation().translateText(QStringLiteral("Привет"),
                                                         QStringLiteral("English"), {}));
                  },
                  {QStringLiteral("body")},
                  {QStringLiteral("action"), QStringLiteral("id")},
                  QStringLiteral("cancel")}),
    [](const auto& info) {
      // GoogleTest does not accept spaces in a parameter name, so "singerClips of a user" becomes
      // singerClipsofauser. Names must still differ from each other once their spaces are gone.
      QString name = QString::fromLatin1(info.param.name);
      name.remove(QLatin1Char(' '));
      return name.toStdString();
    });

// A token whose payload is {"uid": uid}.
QString tokenWithUid(const QString& uid) {
  // The JSON writer escapes a line feed in the uid, so the payload stays valid JSON and the reader
  // gets the line feed back when it parses the text.
  const QByteArray payload =
      QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid}}).toJson(QJsonDocument::Compact);
  // Three parts joined by dots, of which only the middle one depends on the uid. No signature is
  // computed, so the token suits code that just reads the payload.
  return QStringLiteral("e30.") +
         QString::fromLatin1(
             payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".sig");
}

// One argument with a line feed at its end. What counts as a refusal differs between operations,
// an exception, an empty result or a key left out, so each row judges it itself and returns true
// for it.
struct LineFeedCase {
  const char* name;
  // Where the argument would be sent; empty for checks without a request.
  QString path;
  // True when the argument was refused.
  std::function<bool(OperationsContract&)> refused;
};

std::ostream& operator<<(std::ostream& out, const LineFeedCase& c) { return out << c.name; }

// True when the task fails.
template <typename T>
bool fails(QCoro::Task<T>&& task) {
  // Counts any std::exception, so a refusal by the service would pass as well. The call count
  // checked in TrailingLineFeed is what shows that the argument was stopped before a request went
  // out.
  try {
    mavuWait(std::move(task));
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

class TrailingLineFeed : public OperationsContract,
                         public ::testing::WithParamInterface<LineFeedCase> {};

TEST_P(TrailingLineFeed, IsRefusedAsAWholeText) {
  const LineFeedCase& c = GetParam();
  // The count below has to cover this operation alone, not what SetUp sent while signing in.
  gateway.clearCalls();
  EXPECT_TRUE(c.refused(*this));
  if (!c.path.isEmpty()) {
    // An operation that sends the argument first and fails on the answer is caught here.
    EXPECT_EQ(callCount(c.path), 0) << c.path.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TrailingLineFeed,
    ::testing::Values(
        LineFeedCase{"postId", QString(),
                     [](OperationsContract& t) {
                       // postUrl is no coroutine and throws straight to its caller, so the row
                       // catches the exception itself. Another exception type is not taken for a
                       // refusal and fails the test.
                       try {
                         t.feed().postUrl(QStringLiteral("123\n"));
                       } catch (const std::invalid_argument&) {
                         return true;
                       }
                       return false;
                     }},
        LineFeedCase{"tokenUserId", QString(),
                     [](OperationsContract&) {
                       // The same token without the line feed is read.
                       return MavuSessionOperations::userIdFromToken(tokenWithUid("42")) ==
                                  QStringLiteral("42") &&
                              !MavuSessionOperations::userIdFromToken(tokenWithUid("42\n"));
                     }},
        LineFeedCase{"profileUserId", QStringLiteral("mavu/profile/summary"),
                     [](OperationsContract& t) {
                       return fails(t.profile().friendProfile(QStringLiteral("1002\n")));
                     }},
        LineFeedCase{"friendRequestId", QStringLiteral("user/connect"),
                     [](OperationsContract& t) {
                       return fails(t.people().answerFriendRequest(QStringLiteral("5\n"), true));
                     }},
        LineFeedCase{"friendId", QStringLiteral("user/connect"),
                     [](OperationsContract& t) {
                       return fails(t.people().addFriend(QStringLiteral("1002\n")));
                     }},
        LineFeedCase{"friendUserName", QStringLiteral("mavu/user_lookup"),
                     [](OperationsContract& t) {
                       return fails(t.people().lookupFriend(QStringLiteral("maria\n")));
                     }},
        LineFeedCase{"conversationId", QStringLiteral("chat/conversation"),
                     [](OperationsContract& t) {
                       // This operation reports an unusable id by an empty result and not by an
                       // exception, so the row tests the value and does not use fails().
                       return !mavuWait(t.chat().conversationInfo(QStringLiteral("5\n")));
                     }},
        LineFeedCase{"chatPeerId", QStringLiteral("chat/conversation"),
                     [](OperationsContract& t) {
                       return fails(t.chat().conversationForUser(QStringLiteral("1002\n")));
                     }},
        LineFeedCase{"recipientId", QStringLiteral("chat/message"),
                     [](OperationsContract& t) {
                       return fails(t.chat().sendMessage(std::nullopt, QStringLiteral("Привет"),
                                                         QStringLiteral("1002\n")));
                     }},
        LineFeedCase{"reactionMessageId", QStringLiteral("chat/reactions/react"),
                     [](OperationsContract& t) {
                       return fails(t.chat().setChatReaction(QStringLiteral("7\n"),
                                                             MavuChatReaction::like, false));
                     }},
        LineFeedCase{"language", QStringLiteral("mavu/assistant"),
                     [](OperationsContract& t) {
                       // The line feed is on the language alone; the text is the same as in the
                       // translation rows above, which do lead to a request.
                       return fails(t.translation().translateText(QStringLiteral("Привет"),
                                                                  QStringLiteral("English\n"), {}));
                     }},
        LineFeedCase{
            "trackId", QString(),
            [](OperationsContract& t) {
              // The broadcast goes out, without the track id.
              t.send(t.music().setMusicPresence({QStringLiteral("ПК"), QStringLiteral("Song"),
                                                 std::nullopt, kHex32 + QStringLiteral("\n")}));
              // A request is expected here, so the row leaves its path empty to skip the zero-call
              // check and looks at the body itself. If nothing was sent, it reports the argument
              // as not refused.
              const auto calls = t.gateway.callsTo(QStringLiteral("mavu/profile/activity"));
              return !calls.isEmpty() &&
                     !calls.last().body.value("music_presence").toObject().contains("track_id");
            }},
        LineFeedCase{
            "broadcastTrackId", QString(),
            [](OperationsContract&) {
              // Both halves are needed: a function that returned an empty text for everything
              // would satisfy the second one alone.
              return MavuActivityStatus::musicTrackId(kHex32) == kHex32 &&
                     MavuActivityStatus::musicTrackId(kHex32 + QStringLiteral("\n")).isEmpty();
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// Only U+FEFF is whitespace that QString::trimmed keeps.
TEST_F(OperationsContract, ATextOfOnlyByteOrderMarksIsNotTranslated) {
  gateway.clearCalls();
  // Trimming leaves both characters in place, so an emptiness check resting on trimmed() alone
  // would take this for a text of length 2 and send it.
  const MavuApiException error = failure(translation().translateText(
      QString(QChar(0xFEFF)) + QChar(0xFEFF), QStringLiteral("English"), {}));
  // Neither a status nor an error code may be set, which marks the failure as raised by the client
  // and not read from an answer.
  EXPECT_OWN_FAILURE(error, "Не удалось получить перевод.");
  EXPECT_EQ(callCount(QStringLiteral("mavu/assistant")), 0);
}

}  // namespace
