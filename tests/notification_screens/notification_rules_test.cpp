// The pure readings of an event and a status: where an event leads and its
// action label, how a tile and a service-dialog bubble read it, and the
// icons and texts of activity statuses.
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "l10n/mavu_text.h"
#include "services/notifications/mavu_activity_target.h"
#include "services/notifications/mavu_event_text.h"
#include "services/notifications/mavu_notification_event.h"
#include "services/profile/mavu_activity_status.h"
#include "widgets/activity/mavu_activity_presentation.h"

namespace {

// These tests check the pure functions that turn a notification event or an activity status into a
// destination, texts or an icon name. Each one keeps its cases in a local table, and a single loop
// feeds a row's input to the functions and compares every result, so a new rule is covered by
// adding a row. Events are written as QJsonObject literals or as JSON text parsed by this helper,
// which gives an empty object when the text does not parse. Each loop opens with a SCOPED_TRACE,
// so a failure shows which row it came from.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Exactly 32 lowercase hex digits, the form that call and watch targets accept. The rejected rows
// derive from it: cut to 31 digits, extended to 33, or upper-cased.
const char* kHex32 = "0123456789abcdef0123456789abcdef";

}  // namespace

// The rows pin both the choice of destination and the check of the id. A known type with an
// unusable id ends in D::details: "0" for a profile, the 13-digit number for post_comments, a
// malformed hex string for a call. The title counts too: a friend_request titled "Заявка принята"
// leads to the profile of 1007, while the same event without that title leads to the requests.
TEST(NotificationTargetTest, EventsLeadWhereTheFirstMatchingRuleSays) {
  using D = MavuActivityDestination;
  const QString hex = QString::fromLatin1(kHex32);
  const struct {
    QJsonObject event;
    D destination;
    // Compared as text even where the event holds a number: target_id 77 must come out as "77". It
    // is empty in each row that ends in D::details.
    QString id;
    // Set either by the kind, as for a comment on post 5, or by the target type alone, as for
    // photo_comments.
    bool comments;
    // Photos share D::post with ordinary posts, so this flag is what tells the two apart.
    bool photo;
    // The label follows the destination, except that D::post has two: "Открыть комментарии" when
    // the comments are to be opened, "Открыть публикацию" otherwise.
    const char* action;
  } cases[] = {
      {{{"target_type", "call"}, {"target_id", hex}}, D::call, hex, false, false, "Открыть звонок"},
      {{{"target_type", "call"}, {"target_id", hex.left(31)}},
       D::details,
       "",
       false,
       false,
       "Подробнее"},
      {{{"target_type", "call"}, {"target_id", hex + "0"}},
       D::details,
       "",
       false,
       false,
       "Подробнее"},
      {{{"target_type", "call"}, {"target_id", hex.toUpper()}},
       D::details,
       "",
       false,
       false,
       "Подробнее"},
      {{{"target_type", "watch"}, {"target_id", hex}},
       D::watch,
       hex,
       false,
       false,
       "Открыть приглашение"},
      // A friend request without a type takes the actor; with the type the
      // numeric target wins over the actor.
      {{{"kind", "friend_request"}, {"actor", QJsonObject{{"user_id", 1007}}}},
       D::requests,
       "1007",
       false,
       false,
       "Открыть заявку"},
      {{{"kind", "friend_request"},
        {"target_type", "friend_request"},
        {"target_id", "1009"},
        {"actor", QJsonObject{{"user_id", 1007}}}},
       D::requests,
       "1009",
       false,
       false,
       "Открыть заявку"},
      {{{"kind", "friend_request"},
        {"title", "Заявка принята"},
        {"actor", QJsonObject{{"user_id", 1007}}}},
       D::profile,
       "1007",
       false,
       false,
       "Открыть профиль"},
      {{{"kind", "friend_accept"}, {"actor_id", "1005"}},
       D::profile,
       "1005",
       false,
       false,
       "Открыть профиль"},
      {{{"kind", "friend"}, {"target_id", "42"}},
       D::requests,
       "42",
       false,
       false,
       "Открыть заявку"},
      {{{"kind", "friend"}}, D::details, "", false, false, "Подробнее"},
      {{{"target_type", "conversation"}, {"target_id", 77}},
       D::conversation,
       "77",
       false,
       false,
       "Открыть переписку"},
      {{{"target_type", "chat"}, {"target_id", "1003"}},
       D::chat,
       "1003",
       false,
       false,
       "Открыть переписку"},
      {{{"target_type", "profile"}, {"target_id", "0"}}, D::details, "", false, false, "Подробнее"},
      {{{"target_type", "post_comments"}, {"target_id", "1234567890123"}},
       D::details,
       "",
       false,
       false,
       "Подробнее"},
      {{{"kind", "comment"}, {"target_type", "post"}, {"target_id", "5"}},
       D::post,
       "5",
       true,
       false,
       "Открыть комментарии"},
      {{{"kind", "reaction"}, {"target_type", "photo"}, {"target_id", "5"}},
       D::post,
       "5",
       false,
       true,
       "Открыть публикацию"},
      {{{"target_type", "photo_comments"}, {"target_id", "6"}},
       D::post,
       "6",
       true,
       true,
       "Открыть комментарии"},
      {{{"target_type", "story"}, {"target_id", "6"}}, D::details, "", false, false, "Подробнее"},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the event itself, as one line of JSON, identifies the failing
    // one.
    SCOPED_TRACE(QJsonDocument(c.event).toJson(QJsonDocument::Compact).toStdString());
    const MavuActivityTarget target = MavuActivityTarget::from(c.event);
    // EXPECT rather than ASSERT lets one run report each wrong field of a row and still go on to
    // the next rows.
    EXPECT_EQ(target.destination, c.destination);
    EXPECT_EQ(target.targetId, c.id);
    EXPECT_EQ(target.openComments, c.comments);
    EXPECT_EQ(target.isPhoto, c.photo);
    EXPECT_EQ(target.action(), QString::fromUtf8(c.action));
  }
}

// The same word may come from the kind, the title and the body, and the rows check that a tile
// does not repeat it. A comment whose title equals its headline has an empty detail, and one whose
// body equals the headline shows that text once.
TEST(EventTextTest, TilesReadHeadlineNameDetailAndIconByKind) {
  const struct {
    QJsonObject event;
    // Mostly fixed by the kind, but a call also looks at its body: "Видеозвонок" makes it a video
    // call with the videocam icon, "Звонок" an audio call.
    const char* headline;
    // The actor's first name where the event carries an actor, the title where it does not, and
    // "Mavu" where it has neither.
    const char* who;
    // Headline and trimmed body joined by " · ", so " Привет " under a message reads "Новое
    // сообщение · Привет". A part that is missing or already shown is left out together with the
    // separator.
    const char* detail;
    const char* icon;
    // An event without a "read" field counts as unread; of these rows only the one with an
    // explicit true is read.
    bool unread;
  } cases[] = {
      {{{"kind", "message"}, {"title", "Ольга"}, {"body", " Привет "}, {"read", false}},
       "Новое сообщение",
       "Ольга",
       "Новое сообщение · Привет",
       "chat_bubble_outline",
       true},
      {{{"kind", "voice"}, {"actor", QJsonObject{{"user_id", 5}, {"user_firstname", "Иван"}}}},
       "Голосовое сообщение",
       "Иван",
       "Голосовое сообщение",
       "chat_bubble_outline",
       true},
      {{{"kind", "call"}, {"body", "Видеозвонок"}, {"read", true}},
       "Входящий видеозвонок",
       "Mavu",
       "Входящий видеозвонок · Видеозвонок",
       "videocam",
       false},
      {{{"kind", "call"}, {"body", "Звонок"}},
       "Входящий аудиозвонок",
       "Mavu",
       "Входящий аудиозвонок · Звонок",
       "call",
       true},
      {{{"kind", "friend_accept"}, {"actor_id", "7"}, {"title", "Заявка"}},
       "Заявка принята",
       "Заявка",
       "Заявка принята",
       "person_add_alt_1",
       true},
      {{{"kind", "friend"}, {"title", "Заявка"}},
       "Заявка в друзья",
       "Заявка",
       "Заявка в друзья",
       "person_add_alt_1",
       true},
      {{{"kind", "reaction"}, {"title", "Лайк"}},
       "Реакция на публикацию",
       "Лайк",
       "Реакция на публикацию",
       "favorite_border",
       true},
      {{{"kind", "comment"}, {"title", "Ответ на комментарий"}},
       "Ответ на комментарий",
       "Ответ на комментарий",
       "",
       "mode_comment",
       true},
      {{{"kind", "comment"}, {"title", "x"}, {"body", "Комментарий к публикации"}},
       "Комментарий к публикации",
       "x",
       "Комментарий к публикации",
       "mode_comment",
       true},
      {{{"kind", "reply"}},
       "Ответ на комментарий",
       "Mavu",
       "Ответ на комментарий",
       "mode_comment",
       true},
      // Without an actor, an unlisted kind shows its title as both name and
      // headline, and the body alone under it.
      {{{"kind", "system"}, {"title", "Обновление"}, {"body", "Вышла версия"}},
       "Обновление",
       "Обновление",
       "Вышла версия",
       "notifications",
       true},
      {{{"kind", "promo"}}, "Mavu", "Mavu", "", "notifications", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QJsonDocument(c.event).toJson(QJsonDocument::Compact).toStdString());
    const MavuNotificationEvent event(c.event);
    const QString headline = mavuEventHeadline(event);
    const QString who = mavuEventWho(event, QStringLiteral("mavu.local"));
    EXPECT_EQ(headline, QString::fromUtf8(c.headline));
    EXPECT_EQ(who, QString::fromUtf8(c.who));
    // The detail takes the finished headline and name because it depends on what the tile already
    // shows. In the promo row both are "Mavu" and there is no body, so nothing is left for it.
    EXPECT_EQ(mavuEventDetail(headline, who, event), QString::fromUtf8(c.detail));
    EXPECT_EQ(mavuEventIcon(event), QString::fromUtf8(c.icon));
    EXPECT_EQ(mavuEventUnread(event), c.unread);
  }
}

// Here a missing "read" means not new, the opposite of the tile's reading in the test above, so
// the two functions cannot share one check. The number 0 is not new either, since only a JSON
// false counts.
TEST(EventTextTest, ServiceDialogBubblesCountOnlyFalseAsNew) {
  const struct {
    const char* event;
    // Trimmed, and replaced by "Уведомление" when the field is missing or empty.
    const char* title;
    // Dropped when it only repeats the title after trimming: "Привет" with " Привет " leaves an
    // empty body.
    const char* body;
    bool isNew;
  } cases[] = {
      {R"({"title":" Привет ","body":"Текст","read":false})", "Привет", "Текст", true},
      {R"({"title":"Привет","body":" Привет "})", "Привет", "", false},
      {R"({"body":"Только текст","read":0})", "Уведомление", "Только текст", false},
      {R"({"title":"","read":true})", "Уведомление", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    const MavuSystemMessageText text = mavuSystemMessageText(MavuNotificationEvent(json(c.event)));
    EXPECT_EQ(text.title, QString::fromUtf8(c.title));
    EXPECT_EQ(text.body, QString::fromUtf8(c.body));
    EXPECT_EQ(text.isNew, c.isNew);
  }
  // The separator stands only between two non-empty parts, so a new message without a time reads
  // just "Новое".
  EXPECT_EQ(mavuSystemMessageMeta(true, "Вчера · 09:05"), "Новое · Вчера · 09:05");
  EXPECT_EQ(mavuSystemMessageMeta(false, "Только что"), "Только что");
  EXPECT_EQ(mavuSystemMessageMeta(true, ""), "Новое");
  EXPECT_EQ(mavuSystemMessageMeta(false, ""), "");
}

// The kind is tried first and needs no label or emoji, as the walking and study rows show. For an
// unknown kind the emoji decides: the plain dog and the longer joined sequence that starts with it
// both give pets_rounded. An emoji without a rule, U+1F600 here, falls back to the label outline.
TEST(ActivityPresentationTest, IconsComeByKindThenByEmojiElseTheLabelOutline) {
  const struct {
    const char* status;
    const char* icon;
  } cases[] = {
      {R"({"kind":"custom","text":"Пишу код"})", "chat_bubble_outline_rounded"},
      {R"({"kind":"music_broadcast","track_title":"Песня"})", "headphones_rounded"},
      {R"({"kind":"walking"})", "directions_walk_rounded"},
      {R"({"kind":"study"})", "school_outlined"},
      {R"({"kind":"sleep","label":"Сплю"})", "bedtime_outlined"},
      // An unknown kind by its emoji, variation selector or not.
      {"{\"kind\":\"zzz\",\"label\":\"Кофе\",\"icon\":\"\u2615\uFE0F\"}", "coffee_rounded"},
      {"{\"kind\":\"zzz\",\"label\":\"Пёс\",\"icon\":\"\U0001F415\u200D\U0001F9BA\"}",
       "pets_rounded"},
      {"{\"kind\":\"zzz\",\"label\":\"Пёс\",\"icon\":\"\U0001F415\"}", "pets_rounded"},
      {"{\"kind\":\"zzz\",\"label\":\"Что-то\",\"icon\":\"\U0001F600\"}", "label_outline_rounded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto status = MavuActivityStatus::from(QJsonValue(json(c.status)), "mavu.local");
    // The parse result is an optional that is dereferenced below, so the test has to stop here
    // when it is empty.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(mavuActivityIcon(*status), QString::fromUtf8(c.icon));
  }
}

// The Russian title serves as the key of the translation table. A language without a column, "de"
// here, and a title missing from the table, "Неизвестно", both leave the title as it is.
TEST(ActivityPresentationTest, LabelsTranslateCatalogueTitlesButNeverCustomTexts) {
  const struct {
    const char* status;
    const char* language;
    const char* text;
  } cases[] = {
      {R"({"kind":"work"})", "ru", "Работаю"},
      {R"({"kind":"work"})", "en", "Working"},
      {R"({"kind":"work"})", "kk", "Жұмыс істеп жатырмын"},
      {R"({"kind":"work"})", "de", "Работаю"},
      {R"({"kind":"reading","label":"Читаю"})", "en", "Reading"},
      {R"({"kind":"other","label":"Неизвестно"})", "en", "Неизвестно"},
      {R"({"kind":"custom","text":"Гуляю"})", "en", "Гуляю"},
      {R"({"kind":"music_broadcast","track_title":"Работаю"})", "en", "Работаю"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.language);
    const auto status = MavuActivityStatus::from(QJsonValue(json(c.status)), "mavu.local");
    ASSERT_TRUE(status.has_value());
    const QString title = status->title();
    // Custom texts and track titles can coincide with a catalogue title. The track "Работаю" would
    // turn into "Working" in English if it went through the table, so both kinds bypass it.
    const bool translated = !status->isCustom() && !status->isMusicBroadcast();
    const QString shown =
        translated ? mavuText(title, mavuActivityTable(), QString::fromLatin1(c.language)) : title;
    EXPECT_EQ(shown, QString::fromUtf8(c.text));
  }
  // The whole table has both columns.
  EXPECT_EQ(mavuActivityTable().keys().size(), 46);
  // Both columns must match the number of keys, so a title added without its English or Kazakh
  // text fails here. The three numbers change together.
  EXPECT_EQ(mavuActivityTable().translations("en").size(), 46);
  EXPECT_EQ(mavuActivityTable().translations("kk").size(), 46);
}
