// Demo data of the named routes: a living account with friends, chats,
// notifications, films, music, posts, stories and gifts. Also what the
// suites sign in with. Demo sign-in: demo / mavu-demo; with a second factor:
// guard / mavu-guard, code 246810. Other people: <username> / mavu-friend.
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include "mavu_cache_demo.h"
#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Account = MavuServiceModel::Account;

Account person(qint64 id, const char* username, const QString& first, const QString& last,
               const QString& city) {
  Account account;
  account.id = id;
  account.username = QString::fromLatin1(username);
  account.email = account.username + QStringLiteral("@mavu.local");
  account.password = QStringLiteral("mavu-friend");
  account.firstName = first;
  account.lastName = last;
  account.city = city;
  return account;
}

// The catalogue, the playlist, a music broadcast and a singer's own list refer to the same track
// by passing the same seed here, so a seed has to be spelled alike in each place.
QString trackId(const char* seed) { return mavuDemoTrackId(seed); }

// The label key is left out altogether when the label is empty: status("coffee") gives an object
// with the single key "kind".
QJsonObject status(const char* kind, const QString& label = QString()) {
  QJsonObject object{{QStringLiteral("kind"), QString::fromLatin1(kind)}};
  if (!label.isEmpty()) object.insert(QStringLiteral("label"), label);
  return object;
}

}  // namespace

// Fills the model in dependency order. Accounts come first, because friendships, notifications,
// posts and comments refer to their ids and embed userRecord() snapshots of them; films, songs and
// gifts come before the entries that point at them. Much of the data is appended, so a second call
// on the same gateway would list films, tracks and posts twice. seedProfileDemoPages,
// seedProfileDemoClips and seedAssistantDemoData build on the accounts made here.
void seedOperationsDemoData(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  // One reading of the clock, in seconds since the epoch, serves the whole function, so ages such
  // as now - 3600 stay consistent with each other however long the seeding takes.
  const qint64 now = MavuServiceModel::now();

  Account official = person(1, "mavu", QStringLiteral("MAVU"), QString(), QStringLiteral("Москва"));
  // Replaces the shared password that person() filled in, so "mavu-friend" is not the password of
  // the official account.
  official.password = MavuServiceModel::randomHex(16);
  official.verified = true;
  official.biography = QStringLiteral("Официальный аккаунт MAVU: новости, обновления и советы.");
  model.addAccount(official);

  // The service's own page, which visitors see as the official one.
  Account service = person(2, "mavuff", QStringLiteral("Mavu"), QString(), QString());
  // As with the official account, a random value takes the place of the shared friend password.
  service.password = MavuServiceModel::randomHex(16);
  service.verified = true;
  model.addAccount(service);

  Account demo = person(1001, "demo", QStringLiteral("Анна"), QStringLiteral("Смирнова"),
                        QStringLiteral("Москва"));
  demo.email = QStringLiteral("demo@mavu.local");
  // Overrides the value from person(): the demo account signs in with its own password, not with
  // the one the other people share.
  demo.password = QStringLiteral("mavu-demo");
  demo.phone = QStringLiteral("+7 900 000-10-01");
  demo.biography = QStringLiteral("Люблю кино, джаз и долгие прогулки по набережной.");
  demo.activityStatus = status("coffee");
  model.addAccount(demo);

  // Guard stays apart from the demo account: his single friendship below is with Иван, and he is a
  // member of none of the conversations.
  Account guard = person(1002, "guard", QStringLiteral("Павел"), QStringLiteral("Орлов"),
                         QStringLiteral("Казань"));
  guard.password = QStringLiteral("mavu-guard");
  guard.twoFactorCode = QStringLiteral("246810");
  model.addAccount(guard);

  Account ivan = person(1003, "ivan", QStringLiteral("Иван"), QStringLiteral("Петров"),
                        QStringLiteral("Санкт-Петербург"));
  ivan.activityStatus = status("work");
  ivan.phone = QStringLiteral("+7 900 000-10-03");
  ivan.biography = QStringLiteral("Пишу о кино с 2015 года. Больше всего люблю фантастику.");
  // `extra` carries profile keys that are set by name instead of through a field of Account. The
  // critic badge goes with the critic_reviews entry inserted for the same account near the end of
  // this function.
  ivan.extra.insert(QStringLiteral("professional_badges"), QJsonArray{QStringLiteral("critic")});
  // Each detail row carries a key, a label to show and a value, and the array keeps the rows in
  // this order.
  ivan.extra.insert(
      QStringLiteral("details"),
      QJsonArray{QJsonObject{{QStringLiteral("key"), QStringLiteral("work")},
                             {QStringLiteral("label"), QStringLiteral("Работа")},
                             {QStringLiteral("value"), QStringLiteral("Журнал «Экран»")}},
                 QJsonObject{{QStringLiteral("key"), QStringLiteral("website")},
                             {QStringLiteral("label"), QStringLiteral("Сайт")},
                             {QStringLiteral("value"), QStringLiteral("https://ekran.example")}}});
  model.addAccount(ivan);
  Account maria = person(1004, "maria", QStringLiteral("Мария"), QStringLiteral("Козлова"),
                         QStringLiteral("Новосибирск"));
  // Written out by hand because status() can only add a "label", while a custom status keeps its
  // words under "text".
  maria.activityStatus =
      QJsonObject{{QStringLiteral("kind"), QStringLiteral("custom")},
                  {QStringLiteral("text"), QStringLiteral("Готовлюсь к концерту")}};
  // Мария has both badges. The singer one goes with the singer_tracks and clips given to her
  // further down.
  maria.extra.insert(QStringLiteral("professional_badges"),
                     QJsonArray{QStringLiteral("singer"), QStringLiteral("critic")});
  model.addAccount(maria);
  model.addAccount(person(1005, "alexey", QStringLiteral("Алексей"), QStringLiteral("Волков"),
                          QStringLiteral("Екатеринбург")));
  model.addAccount(person(1006, "olga", QStringLiteral("Ольга"), QStringLiteral("Новикова"),
                          QStringLiteral("Сочи")));
  model.addAccount(person(1007, "dmitry", QStringLiteral("Дмитрий"), QStringLiteral("Соколов"),
                          QStringLiteral("Самара")));
  // A page closed to visitors, and one whose friends and messages are closed.
  Account closed =
      person(1008, "closed", QStringLiteral("Закрытый"), QStringLiteral("Профиль"), QString());
  // The flag lives in `extra`, so it must be set before addAccount is given the account.
  closed.extra.insert(QStringLiteral("private_profile"), true);
  model.addAccount(closed);
  Account quiet = person(1009, "quiet", QStringLiteral("Вера"), QStringLiteral("Тихонова"),
                         QStringLiteral("Тверь"));
  quiet.extra.insert(QStringLiteral("friends_hidden"), true);
  quiet.extra.insert(QStringLiteral("no_messages"), true);
  model.addAccount(quiet);

  // 1007 is left out on purpose of the data: his request to the demo account is still pending just
  // below, and making him a friend here would contradict it.
  for (qint64 id : {1, 1003, 1004, 1005, 1006}) model.makeFriends(1001, id);
  model.makeFriends(1003, 1004);
  model.makeFriends(1002, 1003);
  // The request goes from 1007 to 1001 and is an hour old. The friend_request notification further
  // down describes the same request and names 1007 as its target, so the two have to change
  // together.
  model.friendRequests.append({model.nextId(), 1007, 1001, now - 3600});
  // Last-seen times are epoch seconds: Иван is seen at the moment of seeding, Мария half a minute
  // before it.
  model.lastSeen.insert(1003, now);
  model.lastSeen.insert(1004, now - 30);

  // Conversations.
  MavuServiceModel::Conversation withIvan;
  withIvan.members = {1001, 1003};
  // Only the id is kept from the returned conversation; the messages are then added through it.
  // The order of the addMessage calls is the order of the talk, since their times are left as
  // addMessage sets them.
  const qint64 ivanChat = model.addConversation(withIvan).id;
  model.addMessage(ivanChat, 1003, QStringLiteral("Привет! Идёшь в субботу в кино?"));
  model.addMessage(ivanChat, 1001, QStringLiteral("Привет! Да, давай на вечерний сеанс."));
  model.addMessage(ivanChat, 1003, QStringLiteral("Отлично, возьму билеты на 19:30 🎬"));

  MavuServiceModel::Conversation withMaria;
  withMaria.members = {1001, 1004};
  // Мария's line about a new track matches the catalogue below, where demo-track-2 is hers.
  const qint64 mariaChat = model.addConversation(withMaria).id;
  model.addMessage(mariaChat, 1004, QStringLiteral("Послушай новый трек, я его скинула в музыку"));
  model.addMessage(mariaChat, 1001, QStringLiteral("Уже слушаю, очень красиво!"));

  MavuServiceModel::Conversation club;
  // A conversation with more than two members also needs `group` and a name; the two-person chats
  // above set neither.
  club.members = {1001, 1003, 1004, 1005};
  club.group = true;
  club.name = QStringLiteral("Киноклуб");
  const qint64 clubChat = model.addConversation(club).id;
  model.addMessage(clubChat, 1005,
                   QStringLiteral("Предлагаю в следующий раз смотреть «Северный ветер»"));
  model.addMessage(clubChat, 1004, QStringLiteral("Поддерживаю!"));

  // The image URLs are absolute and built now, so the gateway's base URL must already be final
  // when seeding runs; a later change would not reach these strings.
  model.stickers = QJsonArray{
      QJsonObject{{QStringLiteral("id"), 1},
                  {QStringLiteral("code"), QStringLiteral(":privet:")},
                  {QStringLiteral("url"), gateway.baseUrl() + QStringLiteral("/stickers/1.png")}},
      QJsonObject{{QStringLiteral("id"), 2},
                  {QStringLiteral("code"), QStringLiteral(":ura:")},
                  {QStringLiteral("url"), gateway.baseUrl() + QStringLiteral("/stickers/2.png")}}};

  // Notifications.
  model.notify(1001, {{QStringLiteral("kind"), QStringLiteral("friend_request")},
                      {QStringLiteral("title"), QStringLiteral("Новая заявка в друзья")},
                      {QStringLiteral("text"),
                       QStringLiteral("Дмитрий Соколов хочет добавить вас в друзья")},
                      {QStringLiteral("actor"), model.userRecord(1007)},
                      {QStringLiteral("target_type"), QStringLiteral("friend_request")},
                      {QStringLiteral("target_id"), QStringLiteral("1007")}});
  // Delivered as already read, while the friend request above sets no "read" flag.
  model.notify(1001, {{QStringLiteral("kind"), QStringLiteral("system")},
                      {QStringLiteral("title"), QStringLiteral("Добро пожаловать в MAVU")},
                      {QStringLiteral("text"),
                       QStringLiteral("Загляните в ленту и кино — там много нового.")},
                      {QStringLiteral("read"), true}});

  // Films.
  model.genres = QJsonArray{
      QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("Драма")}},
      QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("Комедия")}},
      QJsonObject{{QStringLiteral("id"), 3},
                  {QStringLiteral("name"), QStringLiteral("Фантастика")}},
      QJsonObject{{QStringLiteral("id"), 4},
                  {QStringLiteral("name"), QStringLiteral("Документальный")}}};
  // `genre` must be an id from model.genres above, for example 3 for «Орбита», which is
  // Фантастика. `type` takes "movie" or "series". The titles are UTF-16 literals because fromUtf16
  // reads them up to their terminating zero.
  const struct {
    qint64 id;
    const char16_t* title;
    int year;
    qint64 genre;
    const char* type;
    const char16_t* description;
  } films[] = {
      {501, u"Северный ветер", 2021, 1, "movie", u"История смотрителя маяка и его дочери."},
      {502, u"Лето в Коломне", 2019, 2, "movie", u"Весёлые каникулы большой семьи."},
      {503, u"Орбита", 2023, 3, "movie", u"Экипаж станции ищет дорогу домой."},
      {504, u"Байкал. Год воды", 2022, 4, "movie", u"Год из жизни великого озера."},
      {505, u"Соседи", 2020, 2, "series", u"Сериал о жильцах одного подъезда."},
      {506, u"Город огней", 2024, 1, "series", u"Ночная жизнь большого города."},
  };
  // Rating and duration are derived from the id, so they vary between films yet stay the same on
  // each run. Film 501 gets 7.0 + (501 % 5) / 2 = 7.5 and 90 + (501 % 7) * 5 = 110 minutes; film
  // 504 gets 9.0 and 90. Ratings stay within 7.0 to 9.0 and durations within 90 to 120, and
  // renumbering a film changes both.
  for (const auto& film : films) {
    model.movies.append(
        QJsonObject{{QStringLiteral("id"), film.id},
                    {QStringLiteral("title"), QString::fromUtf16(film.title)},
                    {QStringLiteral("year"), film.year},
                    {QStringLiteral("genre_id"), film.genre},
                    {QStringLiteral("type"), QString::fromLatin1(film.type)},
                    {QStringLiteral("description"), QString::fromUtf16(film.description)},
                    {QStringLiteral("rating"), 7.0 + static_cast<double>(film.id % 5) / 2.0},
                    {QStringLiteral("duration"), 90 + (film.id % 7) * 5},  // minutes
                    {QStringLiteral("poster"), QString()}});
  }
  // Comments are filed under the film's id, so 501 has to match the row of «Северный ветер». The
  // author is embedded as a record taken now, not as a bare id.
  model.movieComments[501].append(
      QJsonObject{{QStringLiteral("id"), model.nextId()},
                  {QStringLiteral("user"), model.userRecord(1003)},
                  {QStringLiteral("message"), QStringLiteral("Очень атмосферно, рекомендую!")},
                  {QStringLiteral("time"), now - 7200}});

  // Music.
  const struct {
    // Not the id itself: the loop below passes it through trackId().
    const char* seed;
    const char16_t* title;
    const char16_t* artist;
    const char16_t* album;
    const char16_t* genre;
    // In seconds. The 187 of demo-track-2 is repeated in Мария's singer_tracks and must stay equal
    // there.
    int duration;
  } songs[] = {
      {"demo-track-1", u"Белые ночи", u"Ансамбль «Невский»", u"Петербург", u"Поп", 214},
      {"demo-track-2", u"Дорога домой", u"Мария Козлова", u"Дорога", u"Инди", 187},
      {"demo-track-3", u"Утренний джаз", u"Трио «Сквер»", u"Петербург", u"Джаз", 256},
      {"demo-track-4", u"Снег над Волгой", u"Алексей Волков", u"Зима", u"Фолк", 199},
  };
  // The first and third tracks have covers the gateway serves (a gradient
  // square); the others show their placeholders.
  const auto cover = [&gateway](int n, int red, int green, int blue) {
    // Binary PPM: the header gives 96 by 96 pixels with a maximum of 255, and exactly 96 * 96 * 3
    // = 27648 bytes of red, green and blue must follow, row by row. Changing the size means
    // changing the header, both loops and the divisors together.
    QByteArray bytes = "P6\n96 96\n255\n";
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) {
        // Red fades from top to bottom, blue grows from left to right and green is constant. For
        // cover 1 red runs from 240 in the top row to 240 * 1 / 96 = 2 in the last, and blue from
        // 0 to 200 * 95 / 96 = 197. The multiplication comes first because (96 - y) / 96 in
        // integers would be 0 for each row but the top one.
        bytes.append(char(red * (96 - y) / 96)).append(char(green)).append(char(blue * x / 96));
      }
    }
    // The number keeps the covers on separate paths. Media is registered under the bare path,
    // while the track receives the full URL with the base in front.
    const QString path = QStringLiteral("/media/music/cover-%1.ppm").arg(n);
    gateway.serveMedia(path, bytes, "image/x-portable-pixmap");
    return gateway.baseUrl() + path;
  };
  // Runs parallel to `songs`: the loop takes one entry per song through `place`, so adding or
  // reordering a song needs the same change here. An empty string means no cover. The two cover()
  // calls also register the pictures with the gateway as the array is built.
  const QString covers[] = {cover(1, 240, 90, 200), QString(), cover(3, 60, 160, 250), QString()};
  int place = 0;
  for (const auto& song : songs) {
    const QString id = trackId(song.seed);
    model.tracks.append(QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("mime"), QStringLiteral("audio/mpeg")},
                                    {QStringLiteral("title"), QString::fromUtf16(song.title)},
                                    {QStringLiteral("artist"), QString::fromUtf16(song.artist)},
                                    {QStringLiteral("album"), QString::fromUtf16(song.album)},
                                    {QStringLiteral("genre"), QString::fromUtf16(song.genre)},
                                    {QStringLiteral("duration"), song.duration},
                                    {QStringLiteral("liked"), false},
                                    {QStringLiteral("published"), true},
                                    {QStringLiteral("cover"), covers[place++]}});
  }
  // A friend broadcasting what she listens to: her card's play button starts it.
  if (Account* olga = model.account(1006)) {
    // Title and artist repeat the demo-track-4 row of `songs`, and the id comes from the same
    // seed, so an edit to that row has to be made here as well. The status is set on the stored
    // account because Ольга was added long before the tracks.
    olga->activityStatus =
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("music_broadcast")},
                    {QStringLiteral("track_title"), QStringLiteral("Снег над Волгой")},
                    {QStringLiteral("track_artist"), QStringLiteral("Алексей Волков")},
                    {QStringLiteral("track_id"), trackId("demo-track-4")}};
  }
  // Holds ids only, in playing order; both must be seeds present in `songs` for the playlist to
  // lead to catalogue tracks.
  model.playlists.append(QJsonObject{
      {QStringLiteral("id"), QStringLiteral("pl-evening")},
      {QStringLiteral("title"), QStringLiteral("Вечерний плейлист")},
      {QStringLiteral("tracks"), QJsonArray{trackId("demo-track-1"), trackId("demo-track-3")}}});

  // Feed and stories.
  const struct {
    qint64 author;
    const char16_t* text;
    // Seconds before `now`. The rows run from newest to oldest, and the posts are appended in that
    // order.
    qint64 age;
  } posts[] = {
      {1, u"MAVU обновился: теперь можно смотреть кино вместе с друзьями в комнатах просмотра.",
       600},
      {1003, u"Сегодня на Неве невероятный закат 🌅", 5400},
      {1004, u"Записала новую песню — уже в моей музыке. Жду отзывов!", 9000},
      {1001, u"Кто со мной на джазовый фестиваль в эти выходные?", 20000},
  };
  // Ids go out as strings in posts, unlike the numeric ids of films. The view count is the age in
  // whole minutes: 600 seconds give 10 views, 20000 give 333. Only account 1 yields an official
  // post. The four who-did-it lists start empty, so nobody has liked, reposted, saved or hidden
  // anything yet.
  for (const auto& post : posts) {
    const QString author = QString::number(post.author);
    model.posts.append(QJsonObject{{QStringLiteral("post_id"), QString::number(model.nextId())},
                                   {QStringLiteral("author_id"), author},
                                   {QStringLiteral("author"), model.userRecord(post.author)},
                                   {QStringLiteral("text"), QString::fromUtf16(post.text)},
                                   {QStringLiteral("time"), now - post.age},
                                   {QStringLiteral("official"), post.author == 1},
                                   {QStringLiteral("liked_by"), QJsonArray()},
                                   {QStringLiteral("reposted_by"), QJsonArray()},
                                   {QStringLiteral("saved_by"), QJsonArray()},
                                   {QStringLiteral("hidden_for"), QJsonArray()},
                                   {QStringLiteral("views_count"), static_cast<int>(post.age / 60)},
                                   {QStringLiteral("pinned"), false},
                                   {QStringLiteral("comments_disabled"), false}});
  }
  // The first array element is the official announcement as long as the model held no posts before
  // this function. Its id came from nextId(), so it is read back instead of being written out;
  // toString() works because post_id was stored as a string.
  const QString firstPost =
      model.posts.first().toObject().value(QLatin1String("post_id")).toString();
  // At 300 seconds old, the comment is younger than the post it answers, which is 600 seconds old.
  // A null parent_comment_id marks it as answering the post and not another comment.
  model.postComments[firstPost].append(QJsonObject{
      {QStringLiteral("comment_id"), QString::number(model.nextId())},
      {QStringLiteral("user_id"), QStringLiteral("1004")},
      {QStringLiteral("author_name"), model.userRecord(1004).value(QLatin1String("user_fullname"))},
      {QStringLiteral("text"), QStringLiteral("Наконец-то! Уже зову друзей.")},
      {QStringLiteral("time"), now - 300},
      {QStringLiteral("parent_comment_id"), QJsonValue()}});
  // Posted half an hour ago and expiring in 22 hours, so its whole life is 22.5 hours and it is
  // still current when the demo starts. The expiry is relative to the seeding, not to a client's
  // sign-in. The poll's question and options sit in a layer, while its votes have an object of
  // their own, empty at first. The author's name is written out and has to follow account 1003.
  model.stories.append(QJsonObject{
      {QStringLiteral("id"), QString::number(model.nextId())},
      {QStringLiteral("author_id"), QStringLiteral("1003")},
      {QStringLiteral("name"), QStringLiteral("Иван Петров")},
      {QStringLiteral("picture"), QString()},
      {QStringLiteral("text"), QStringLiteral("Белые ночи")},
      {QStringLiteral("background"), QStringLiteral("ocean")},
      {QStringLiteral("time"), now - 1800},
      {QStringLiteral("expires_at"), now + 22 * 3600},
      {QStringLiteral("viewers"), QJsonArray()},
      {QStringLiteral("layers"),
       QJsonArray{QJsonObject{
           {QStringLiteral("type"), QStringLiteral("poll")},
           {QStringLiteral("question"), QStringLiteral("Красиво?")},
           {QStringLiteral("options"), QJsonArray{QStringLiteral("Да"), QStringLiteral("Очень")}},
           {QStringLiteral("x"), 0.5},
           {QStringLiteral("y"), 0.65},
           {QStringLiteral("scale"), 1}}}},
      {QStringLiteral("poll_votes"), QJsonObject()}});

  // Gifts, clips, storage.
  const QString art = gateway.baseUrl() + QStringLiteral("/gifts/");
  // These ids are what `category` in the gift table below refers to.
  model.giftCategories = QJsonArray{
      QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("Цветы")}},
      QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("Праздник")}},
      QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Зима")}}};
  const struct {
    int id;
    const char16_t* name;
    int category;
  } gifts[] = {{1, u"Букет", 1}, {2, u"Торт", 2},     {3, u"Звезда", 2},
               {4, u"Ёлка", 3},  {5, u"Снеговик", 3}, {6, u"Тюльпаны", 1}};
  // The picture's address follows from the id: gift 4 points at /gifts/4.png under the base URL.
  // Renumbering a gift therefore changes its picture as well as its id.
  for (const auto& entry : gifts) {
    model.giftCatalog.append(QJsonObject{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("name"), QString::fromUtf16(entry.name)},
        {QStringLiteral("category_id"), entry.category},
        {QStringLiteral("image_url"), art + QString::number(entry.id) + QStringLiteral(".png")}});
  }
  // `id` identifies this one received gift, while gift_id 1 points at the catalogue entry «Букет»,
  // whose name and picture are copied here. The date is an ISO string in UTC for one day ago, not
  // epoch seconds like the times of posts and comments.
  model.receivedGifts[1001].append(
      QJsonObject{{QStringLiteral("id"), model.nextId()},
                  {QStringLiteral("gift_id"), 1},
                  {QStringLiteral("name"), QStringLiteral("Букет")},
                  {QStringLiteral("image_url"), art + QStringLiteral("1.png")},
                  {QStringLiteral("sender_name"), QStringLiteral("Иван Петров")},
                  {QStringLiteral("note"), QStringLiteral("С днём рождения!")},
                  {QStringLiteral("created_at"),
                   QDateTime::fromSecsSinceEpoch(now - 86400, Qt::UTC).toString(Qt::ISODate)}});
  // Мария's clips: two on the banner and one an administrator hid. The demo
  // run serves generated videos at their paths (seedProfileDemoClips).
  const struct {
    // The id also names the media path, so "7001" leads to /media/clips/7001.mp4.
    const char* id;
    const char16_t* title;
    const char16_t* description;
    bool banner;
    bool hidden;
  } clips[] = {{"7001", u"Дорога домой (живое выступление)", u"Концерт в филармонии", true, false},
               {"7002", u"Белые ночи", u"Клип, снятый на набережной", true, false},
               {"7003", u"Репетиция", u"", false, true}};
  // `media` is a bare path without the base URL. seedProfileDemoClips reads this very string back
  // and registers the video under it, so the two cannot drift apart. Clips are kept per singer, in
  // the order of the table, and the first one there is the one that gets a thumbnail.
  for (const auto& entry : clips) {
    const QString id = QString::fromLatin1(entry.id);
    model.clips[1004].append(
        QJsonObject{{QStringLiteral("clip_id"), id},
                    {QStringLiteral("title"), QString::fromUtf16(entry.title)},
                    {QStringLiteral("description"), QString::fromUtf16(entry.description)},
                    {QStringLiteral("hidden"), entry.hidden},
                    {QStringLiteral("on_banner"), entry.banner},
                    {QStringLiteral("media"), QStringLiteral("/media/clips/%1.mp4").arg(id)}});
  }
  // Her published track is the catalogue's own (it plays in the music
  // player); the other two are not in the catalogue.
  QJsonArray tracks;
  const struct {
    // A QString and not a literal, because the first id is computed by trackId() while the other
    // two are plain names.
    QString id;
    const char16_t* title;
    const char16_t* album;
    int seconds;
  } singles[] = {{trackId("demo-track-2"), u"Дорога домой", u"Дорога", 187},
                 {QStringLiteral("singer-2"), u"Северное сияние", u"Северный свет", 214},
                 {QStringLiteral("singer-3"), u"Первый снег", u"", 176}};
  // The duration is sent as text here ("187"), whereas the catalogue's own tracks carry it as a
  // number; a reader of both lists has to accept both forms.
  for (const auto& song : singles) {
    tracks.append(QJsonObject{{QStringLiteral("id"), song.id},
                              {QStringLiteral("title"), QString::fromUtf16(song.title)},
                              {QStringLiteral("artist"), QStringLiteral("Мария Козлова")},
                              {QStringLiteral("album"), QString::fromUtf16(song.album)},
                              {QStringLiteral("duration"), QString::number(song.seconds)}});
  }
  // Accounts 1004 and 1003 must have been added above, since the returned pointers are used
  // directly. The list is inserted only now because its first id comes from the music seeds.
  model.account(1004)->extra.insert(QStringLiteral("singer_tracks"), tracks);
  // The review names film 501 by a string id and repeats its title and year, so it must follow
  // changes to that row of `films`. It is dated five days back, as an ISO string in UTC.
  model.account(1003)->extra.insert(
      QStringLiteral("critic_reviews"),
      QJsonArray{QJsonObject{
          {QStringLiteral("id"), 1},
          {QStringLiteral("movie_id"), QStringLiteral("501")},
          {QStringLiteral("title"), QStringLiteral("Северный ветер")},
          {QStringLiteral("text"),
           QStringLiteral("Тёплая и честная история о доме и о том, как "
                          "трудно в него возвращаться. Смотреть обязательно.")},
          {QStringLiteral("year"), 2021},
          {QStringLiteral("time"),
           QDateTime::fromSecsSinceEpoch(now - 5 * 86400, Qt::UTC).toString(Qt::ISODate)}}});
  // The id "nas" is also what seedProfileDemoFiles writes as the storage_id of its file.
  model.storageTargets =
      QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("nas")},
                             {QStringLiteral("title"), QStringLiteral("Домашнее хранилище")},
                             {QStringLiteral("default"), true}}};

  // Registration lists.
  model.userGroups =
      QJsonArray{QJsonObject{{QStringLiteral("user_group_id"), 1},
                             {QStringLiteral("user_group_title"), QStringLiteral("Слушатель")}},
                 QJsonObject{{QStringLiteral("user_group_id"), 2},
                             {QStringLiteral("user_group_title"), QStringLiteral("Исполнитель")}}};
  // Like the group list, each entry pairs a numeric id with the text to show, under keys of its
  // own.
  model.genders =
      QJsonArray{QJsonObject{{QStringLiteral("gender_id"), 1},
                             {QStringLiteral("gender_name"), QStringLiteral("Мужской")}},
                 QJsonObject{{QStringLiteral("gender_id"), 2},
                             {QStringLiteral("gender_name"), QStringLiteral("Женский")}}};
  // One optional text field: with `mandatory` false, a registration may leave it blank.
  model.customFields = QJsonArray{QJsonObject{{QStringLiteral("field_id"), 1},
                                              {QStringLiteral("label"), QStringLiteral("Город")},
                                              {QStringLiteral("type"), QStringLiteral("textbox")},
                                              {QStringLiteral("mandatory"), false}}};
}

// Adds seven two-person chats and one group for the demo account, with times and read marks set by
// hand so that the chats look as if they had been going on for long. Each message is added first
// and then back-dated through the reference addMessage returns. It creates no accounts: the peers
// 1010 to 1016 are referred to by id only. A repeated call would add the conversations again.
void seedHomeDemoChats(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  const qint64 self = 1001;
  const qint64 now = MavuServiceModel::now();
  const qint64 hour = 3600;
  // All spans here are in seconds, the unit of `now`.
  const qint64 day = 24 * hour;
  // Each chat's last message: its text (attachment markers preview as their
  // kind), its age, how many of the peer's messages stay unread, and a voice
  // note instead of text.
  const struct {
    qint64 peer;
    const char16_t* last;
    // Age of the last message, not of the chat. The rows run from newest, two minutes, to oldest,
    // 400 days.
    qint64 age;
    // Zero means that the chat's one incoming message has been read; a positive number is also how
    // many incoming messages the chat gets.
    int unread;
    bool voice;
  } chats[] = {
      {1010, u"Ты видела новый выпуск? Пиши, как посмотришь!", 120, 120, false},
      {1012, u"", 25 * 60, 2, true},
      {1014, u"Фото с репетиции [MAVU:IMAGE:0123456789abcdef0123456789abcdef]", 3 * hour, 1, false},
      {1011, u"[MAVU:DOCUMENT:fedcba9876543210fedcba9876543210]", day + 2 * hour, 0, false},
      {1013, u"[MAVU:VIDEO:00112233445566778899aabbccddeeff]", 4 * day, 0, false},
      {1015, u"Спасибо, до связи!", 40 * day, 0, false},
      {1016, u"[MAVU:STICKER:🐱]", 400 * day, 0, false},
  };
  for (const auto& chat : chats) {
    MavuServiceModel::Conversation conversation;
    conversation.members = {self, chat.peer};
    const qint64 id = model.addConversation(conversation).id;
    // The reference is used up before the next addMessage call. Keep it that way, because adding a
    // message may move the ones already stored.
    MavuServiceModel::Message& opening =
        model.addMessage(id, self, QStringLiteral("Привет! Как дела?"));
    // An hour before the chat's last message. The replies reach back one second each, 119 seconds
    // for the longest chat, so the opening stays the oldest; that would hold for up to 3600
    // replies.
    opening.time = now - chat.age - hour;
    opening.readAt.insert(chat.peer, opening.time + 60);
    // A chat with nothing unread still needs its last message, hence at least one: 0 unread gives
    // one message, 120 gives 120.
    const int incoming = std::max(1, chat.unread);
    for (int i = 0; i < incoming; ++i) {
      const bool last = i == incoming - 1;
      QJsonObject media;
      // Only the newest message can be the voice note. In the chat with 1012 the first of two is
      // the text "Сообщение 1 из 2" and the second has an empty text with the media id
      // demo-voice-1012.
      if (last && chat.voice) {
        media = {{QStringLiteral("kind"), QStringLiteral("voice")},
                 {QStringLiteral("media_id"), QStringLiteral("demo-voice-%1").arg(chat.peer)}};
      }
      // Older messages are numbered fillers; the text from the table goes to the newest, which is
      // the one a chat list previews.
      const QString text = last ? QString::fromUtf16(chat.last)
                                : QStringLiteral("Сообщение %1 из %2").arg(i + 1).arg(incoming);
      MavuServiceModel::Message& message = model.addMessage(id, chat.peer, text, media);
      // One second apart and ending exactly at the given age. With 120 messages aged 120 seconds,
      // the first is at now - 239 and the last at now - 120, so sorting by time keeps the order of
      // adding.
      message.time = now - chat.age - (incoming - 1 - i);
      message.deliveredAt.insert(self, message.time);
      // With unread messages none of the incoming ones gets a read mark, so their number equals
      // `unread`. Delivery is marked in both cases, which keeps "delivered" and "read" apart.
      if (chat.unread == 0) message.readAt.insert(self, message.time + 30);
    }
  }
  // A group where the demo account wrote last.
  MavuServiceModel::Conversation family;
  // Four members, three of them also peers of the two-person chats above.
  family.members = {self, 1010, 1012, 1014};
  family.group = true;
  family.name = QStringLiteral("Походы выходного дня");
  const qint64 familyChat = model.addConversation(family).id;
  MavuServiceModel::Message& plan =
      model.addMessage(familyChat, 1014, QStringLiteral("Кто идёт в субботу на Эльбрус?"));
  plan.time = now - 2 * day - 3 * hour;
  // The demo account read the question a minute after it was sent, so the group adds nothing
  // unread.
  plan.readAt.insert(self, plan.time + 60);
  MavuServiceModel::Message& answer =
      model.addMessage(familyChat, self, QStringLiteral("Я! Беру палатку и термос"));
  // An hour after the question, which makes the demo account's reply the last message. It gets no
  // read marks from the other members.
  answer.time = now - 2 * day - 2 * hour;
}

// The demo run only (the suites count the stored files): one file the demo
// account already keeps, so the stored files sheet has a status to show.
void seedProfileDemoFiles(MavuTestGateway& gateway) {
  const qint64 now = MavuServiceModel::now();
  // Kept as UTF-8 bytes because the size and the checksum below are taken from them; for Cyrillic
  // text the byte count is larger than the number of characters.
  const QByteArray note = QStringLiteral("Список покупок: кофе, хлеб, яблоки.\n").toUtf8();
  // A hash of a fixed string, so the id is the same on every run: 32 lowercase hex digits.
  const QString id = QString::fromLatin1(
      QCryptographicHash::hash("demo-stored-note", QCryptographicHash::Md5).toHex());
  // The content is filed under "upload:" plus the id, and the record below carries the same id.
  // Both are needed: one is the bytes, the other the entry in the list.
  gateway.blob(QStringLiteral("upload:") + id) = note;
  QJsonObject& storage = gateway.state(QStringLiteral("storage"));
  // A copy of the list, empty if there is none yet. Appending to it does not touch the stored
  // state, which is why it is inserted again at the end. Files already listed are kept.
  QJsonArray files = storage.value(QLatin1String("files")).toArray();
  // Size and SHA-256 are computed from the same bytes as the blob, so they stay right when the
  // text is edited. The owner is the demo account, and the storage id matches the target set by
  // seedOperationsDemoData.
  files.append(QJsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("name"), QStringLiteral("Заметки.txt")},
      {QStringLiteral("mime"), QStringLiteral("text/plain")},
      {QStringLiteral("size"), note.size()},
      {QStringLiteral("kind"), QStringLiteral("file")},
      {QStringLiteral("sha256"),
       QString::fromLatin1(QCryptographicHash::hash(note, QCryptographicHash::Sha256).toHex())},
      {QStringLiteral("owner"), 1001},
      {QStringLiteral("storage_id"), QStringLiteral("nas")},
      {QStringLiteral("created_at"), now - 3600}});
  storage.insert(QStringLiteral("files"), files);
}

// Adds a second pending friend request, two hours old and from the closed profile 1008, and a
// notification whose actor and target are both the service's own page, account 2. Run it after
// seedOperationsDemoData, which creates the accounts that are named here.
void seedProfileDemoPages(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  const qint64 now = MavuServiceModel::now();
  model.friendRequests.append({model.nextId(), 1008, 1001, now - 7200});
  model.notify(1001, QJsonObject{{QStringLiteral("kind"), QStringLiteral("system")},
                                 {QStringLiteral("title"), QStringLiteral("Mavu")},
                                 {QStringLiteral("body"),
                                  QStringLiteral("Новости и советы сервиса — на нашей странице.")},
                                 {QStringLiteral("actor"), model.userRecord(2)},
                                 {QStringLiteral("target_type"), QStringLiteral("profile")},
                                 {QStringLiteral("target_id"), QStringLiteral("2")}});
}

namespace {

// `seconds` of a GStreamer test pattern as H.264 in MP4 (320×180, 15 frames
// a second; openh264 keeps the frame times mp4mux needs), or one JPEG frame
// of it; empty when it cannot be made.
QByteArray demoClipBytes(int pattern, int seconds, bool still) {
  // Created on the first call and shared by later ones; Qt removes the folder when the program
  // ends normally. The file name is made of pattern, length and kind, so a video and a still of
  // one pattern do not overwrite each other.
  static QTemporaryDir folder;
  const QString path = folder.filePath(
      QStringLiteral("clip-%1-%2.%3").arg(pattern).arg(seconds).arg(still ? "jpg" : "mp4"));
  // The pipeline is passed as separate arguments with no shell between, so each "!" is an element
  // of its own. The frame count is the length times the frame rate: 12 seconds give 180 buffers.
  // The factor 15 must match framerate=15/1. A still takes one buffer whatever `seconds` says,
  // which then only shows in the file name.
  QStringList arguments{QStringLiteral("-q"),
                        QStringLiteral("videotestsrc"),
                        QStringLiteral("pattern=%1").arg(pattern),
                        QStringLiteral("num-buffers=%1").arg(still ? 1 : seconds * 15),
                        QStringLiteral("!"),
                        QStringLiteral("video/x-raw,width=320,height=180,framerate=15/1"),
                        QStringLiteral("!")};
  // A single JPEG can go straight to the file; the video has to be encoded, parsed and put into a
  // container first.
  if (still) {
    arguments << QStringLiteral("jpegenc");
  } else {
    arguments << QStringLiteral("openh264enc") << QStringLiteral("!") << QStringLiteral("h264parse")
              << QStringLiteral("!") << QStringLiteral("mp4mux");
  }
  arguments << QStringLiteral("!") << QStringLiteral("filesink")
            << QStringLiteral("location=") + path;
  QProcess process;
  process.start(QStringLiteral("gst-launch-1.0"), arguments);
  // Waits up to a minute and blocks the caller meanwhile. A missing gst-launch-1.0, a timeout and
  // a failing pipeline all end in an empty result, so callers see one kind of failure.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Completes what seedOperationsDemoData began and must run after it: account 1001 is used
// directly, and Мария's clips have to be listed already to get their videos. It first gives the
// demo account a singer's profile, then generates and registers media for both singers. That makes
// seven pipeline runs, five videos and two stills, one after another, so this is by far the
// slowest of the seeding functions.
void seedProfileDemoClips(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  // The demo account sings too: its own clips to manage, one on the banner.
  MavuServiceModel::Account* demo = model.account(1001);
  demo->extra.insert(QStringLiteral("professional_badges"), QJsonArray{QStringLiteral("singer")});
  // Same shape as Мария's list, with the duration as text. Its id is a plain name and not one made
  // by trackId().
  demo->extra.insert(
      QStringLiteral("singer_tracks"),
      QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("demo-song-1")},
                             {QStringLiteral("title"), QStringLiteral("Набережная")},
                             {QStringLiteral("artist"), QStringLiteral("Анна Смирнова")},
                             {QStringLiteral("album"), QStringLiteral("Прогулки")},
                             {QStringLiteral("duration"), QStringLiteral("201")}}});
  // Assigned, not appended, so whatever clips the demo account had are replaced. The media paths
  // follow the same /media/clips/<id>.mp4 form as Мария's.
  model.clips[1001] = QJsonArray{
      QJsonObject{{QStringLiteral("clip_id"), QStringLiteral("7101")},
                  {QStringLiteral("title"), QStringLiteral("Набережная (клип)")},
                  {QStringLiteral("description"), QStringLiteral("Снято летом в Москве")},
                  {QStringLiteral("hidden"), false},
                  {QStringLiteral("on_banner"), true},
                  {QStringLiteral("media"), QStringLiteral("/media/clips/7101.mp4")}},
      QJsonObject{{QStringLiteral("clip_id"), QStringLiteral("7102")},
                  {QStringLiteral("title"), QStringLiteral("Акустика дома")},
                  {QStringLiteral("description"), QString()},
                  {QStringLiteral("hidden"), false},
                  {QStringLiteral("on_banner"), false},
                  {QStringLiteral("media"), QStringLiteral("/media/clips/7102.mp4")}}};
  // Each clip's video (a pattern of its own), and a thumbnail for the first
  // of each singer; the others show the profile cover behind their preview.
  int pattern = 0;
  // One entry per clip, handed out in the order of the loop: 18, 0 and 13 go to Мария's three, 1
  // and 24 to the demo account's two. A sixth clip would start again at 18.
  const int patterns[] = {18, 0, 13, 1, 24};
  for (qint64 singer : {qint64(1004), qint64(1001)}) {
    // Must be a reference, so that the replace() below changes the model's own list.
    QJsonArray& clips = model.clips[singer];
    for (qsizetype i = 0; i < clips.size(); ++i) {
      // A copy of the element: changes to it are lost unless it is put back with replace().
      QJsonObject clip = clips.at(i).toObject();
      const int shown = patterns[pattern++ % 5];
      // The path is read from the clip, so the video is found exactly where the clip's record
      // points. Hidden clips get theirs too. If the video could not be made, the path is
      // registered with empty bytes.
      gateway.serveMedia(clip.value(QLatin1String("media")).toString(),
                         demoClipBytes(shown, 12, false));
      // The thumbnail shows the same pattern as its video and differs from it in the extension:
      // clip 7001 gets /media/clips/7001.jpg. Like `media`, it is stored as a bare path.
      if (i == 0) {
        const QString thumbnail = QStringLiteral("/media/clips/%1.jpg")
                                      .arg(clip.value(QLatin1String("clip_id")).toString());
        gateway.serveMedia(thumbnail, demoClipBytes(shown, 1, true), "image/jpeg");
        clip.insert(QStringLiteral("thumbnail"), thumbnail);
        clips.replace(i, clip);
      }
    }
  }
}

// Adds just enough to make two spoken requests ambiguous: a second person with the same first
// name, and a second track with the same title. Run it after seedOperationsDemoData, which
// supplies the demo account and the first «Белые ночи»; without that track the title would match
// only once.
void seedAssistantDemoData(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  // "Напиши Ирине" finds two: a friend and a person only in demo's contacts.
  model.addAccount(person(1030, "irina", QStringLiteral("Ирина"), QStringLiteral("Соколова"),
                          QStringLiteral("Казань")));
  model.addAccount(person(1031, "irina_b", QStringLiteral("Ирина"), QStringLiteral("Белова"),
                          QStringLiteral("Пермь")));
  // Only 1030 becomes a friend. 1031 must stay out of the friends, or the contact list below would
  // no longer be what brings her in.
  model.makeFriends(1001, 1030);
  QJsonObject& contacts = gateway.state(QStringLiteral("chat_contacts"));
  // Contacts are kept per owner, with the owner's id as a string key, and the insert replaces any
  // list already there for 1001. The record is a snapshot of account 1031, which therefore has to
  // be added first.
  contacts.insert(QStringLiteral("1001"), QJsonArray{model.userRecord(1031)});
  // "Включи Белые ночи" asks which of the two.
  model.tracks.append(QJsonObject{{QStringLiteral("id"), trackId("demo-track-irina")},
                                  {QStringLiteral("mime"), QStringLiteral("audio/mpeg")},
                                  {QStringLiteral("title"), QStringLiteral("Белые ночи")},
                                  {QStringLiteral("artist"), QStringLiteral("Ирина Соколова")},
                                  {QStringLiteral("album"), QStringLiteral("Казань")},
                                  {QStringLiteral("genre"), QStringLiteral("Поп")},
                                  {QStringLiteral("duration"), 201},
                                  {QStringLiteral("liked"), false},
                                  {QStringLiteral("published"), true}});
}
