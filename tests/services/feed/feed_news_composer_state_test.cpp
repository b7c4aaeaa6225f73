// The post composer's state against the local gateway: content types, the
// pick's checks on real (sparse) files, removal and reordering, and the
// publication with its retries counted in the storage calls.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>

#include "feed/feed_test_services.h"
#include "operations_fixture.h"
#include "routes.h"
#include "services/feed/feed_news_composer_state.h"
#include "services/gateway/mavu_api_exception.h"
#include "support/test_paths.h"

namespace {

// Small files are written to a scratch directory, picked into a composer state and published
// through the local gateway, whose recorded calls show what was really sent. A pick checks the
// files and adds the attachments, previews are decoded afterwards, and publishing uploads the
// files that have no id yet before it sends the creation request. That order is why the retry
// tests count storage starts and creations separately. Answers meant to fail are queued before the
// request they should meet, at times from inside the state's own change signal. Tests that need a
// clean start build a second state beside the fixture's.
const QString kCreate = QStringLiteral("mavu/feed/create");
const QString kStart = QStringLiteral("mavu/storage/start");

// Values are ints because bytes such as 0xFF do not fit a signed char without narrowing. The tail
// is read as a C string and ends at its first zero byte, so binary data with zeros inside has to
// be appended with an explicit length.
QByteArray bytesOf(std::initializer_list<int> values, const char* tail = "") {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out + QByteArray(tail);
}

// Makes a really encoded picture, so it passes both the type check and the later decoding. A
// negative height means a square.
QByteArray png(int side = 8, int height = -1) {
  QImage image(side, height < 0 ? side : height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Gives 16 bytes: a four-byte size, "ftyp", the brand and four zeros. The brand's length is fixed
// at 4, so callers must pass at least four characters, which is why "qt  " carries two spaces.
QByteArray isoHead(const char* brand) {
  return bytesOf({0, 0, 0, 0x18}, "ftyp") + QByteArray(brand, 4) + QByteArray(4, '\0');
}

}  // namespace

TEST(ComposerContent, DetectsTypesByTheirFirstBytesOnly) {
  struct Case {
    const char* what;
    QByteArray head;
    std::optional<QString> mime;
  };
  // Heads with zero bytes inside are built with an explicit length, or they would be cut at the
  // first zero. In the bare ftyp case the literal is split after \x0c because the following f is
  // itself a hex digit and would be swallowed by the escape. HEIC and AVIF files share the ftyp
  // layout with MP4, so the brand has to be looked at to turn them away.
  const Case cases[] = {
      {"jpeg", bytesOf({0xFF, 0xD8, 0xFF}), QStringLiteral("image/jpeg")},
      {"two jpeg bytes", bytesOf({0xFF, 0xD8}), std::nullopt},
      {"png", png().left(12), QStringLiteral("image/png")},
      {"short png", bytesOf({0x89, 'P', 'N', 'G'}), std::nullopt},
      {"webp", QByteArray("RIFF\x10\0\0\0WEBP", 12), QStringLiteral("image/webp")},
      {"riff wave", QByteArray("RIFF\x10\0\0\0WAVE", 12), std::nullopt},
      {"mp4", isoHead("isom"), QStringLiteral("video/mp4")},
      {"quicktime", isoHead("qt  "), QStringLiteral("video/mp4")},
      {"bare 12-byte ftyp",
       QByteArray("\0\0\0\x0c"
                  "ftypmp42",
                  12),
       QStringLiteral("video/mp4")},
      {"heic", isoHead("heic"), std::nullopt},
      {"heix", isoHead("heix"), std::nullopt},
      {"mif1", isoHead("mif1"), std::nullopt},
      {"msf1", isoHead("msf1"), std::nullopt},
      {"avif", isoHead("avif"), std::nullopt},
      {"lower-case riff", QByteArray("riff\x10\0\0\0webp", 12), std::nullopt},
      {"gif", QByteArray("GIF89a\0\0\0\0\0\0", 12), std::nullopt},
      {"text", QByteArray("hello world!"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeedNewsComposerState::detectMime(c.head), c.mime) << c.what;
  }
}

TEST(ComposerContent, FriendlyErrorsNameTheMissingRouteAndDropThePrefix) {
  // Taking the error as auto keeps its own type inside the exception pointer; a parameter of a
  // base type would slice it, and the type decides how the text is chosen.
  const auto text = [](auto error) {
    return FeedNewsComposerState::friendlyError(std::make_exception_ptr(error));
  };
  // The error code selects a fixed text and the server's own message "x" is dropped.
  EXPECT_EQ(text(MavuApiException(QStringLiteral("x"), 404,
                                  QStringLiteral("MAVU_FEED_ROUTE_NOT_REGISTERED"))),
            QStringLiteral(
                "На сервере ещё не включена публикация новостей. Установите серверный патч MAVU."));
  // A message from the API is shown unchanged, even when it starts with the same prefix that is
  // cut from a standard exception below. There the cut happens once, at the start, so the second
  // "Exception: " stays.
  EXPECT_EQ(text(MavuApiException(QStringLiteral("Exception: как есть"), 500)),
            QStringLiteral("Exception: как есть"));
  EXPECT_EQ(text(std::runtime_error("Exception: плохо, Exception: ещё")),
            QStringLiteral("плохо, Exception: ещё"));
  EXPECT_EQ(text(MavuStateError(QStringLiteral("Загрузка отменена"))),
            QStringLiteral("Загрузка отменена"));
}

class Composer : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    dir = mavu::test::scratchDir();
  }

  // Writes into the scratch directory and returns the path; using a name again replaces the
  // earlier file. The checks are EXPECT because ASSERT needs a function that returns void. A
  // negative size leaves the file as long as its bytes.
  QString file(const QString& name, const QByteArray& bytes, qint64 size = -1) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // Sparse: the size without the disk or the memory.
    if (size >= 0) {
      EXPECT_TRUE(out.resize(size));
    }
    return path;
  }
  QString photo(int i) { return file(QStringLiteral("p%1.png").arg(i), png()); }

  // The start number gives separate picks separate file names, and the number in the name later
  // tells where a photo went.
  QStringList photos(int count, int from = 0) {
    QStringList out;
    for (int i = from; i < from + count; ++i) out.append(photo(i));
    return out;
  }

  QString dir;
  // Built together with the fixture, before SetUp signs in, so building a composer must not depend
  // on a signed-in session.
  FeedNewsComposerState state{mavuTestComposerOperations(api())};
};

TEST_F(Composer, PickChecksSizesAndTypesBeforeReadingAndAddsAllOrNothing) {
  const QByteArray jpeg = bytesOf({0xFF, 0xD8, 0xFF, 0xE0});
  struct Case {
    const char* what;
    QStringList paths;
    std::optional<QString> error;
  };
  // 25 MiB is 25 * 1024 * 1024 = 26,214,400 bytes and the limit includes it; the next case adds a
  // single byte and is refused. The 4 GiB size is shifted as a 64-bit value because it would
  // overflow an int.
  const QString big = file("big.jpg", jpeg, 26'214'400);
  const Case cases[] = {
      {"25 MiB exactly", {big}, std::nullopt},
      {"one byte more",
       {file("over.jpg", jpeg, 26'214'401)},
       QStringLiteral("Каждый файл должен быть до 25 МБ")},
      {"empty", {file("empty.jpg", {})}, QStringLiteral("Каждый файл должен быть до 25 МБ")},
      {"4 GiB",
       {file("huge.mp4", isoHead("isom"), 4LL << 30)},
       QStringLiteral("Каждый файл должен быть до 25 МБ")},
      {"text named .jpg",
       {file("note.jpg", "just some text")},
       QStringLiteral("Поддерживаются фото JPEG, PNG, WebP и видео MP4")},
      {"heic photo",
       {file("shot.heic", isoHead("heic"))},
       QStringLiteral("Поддерживаются фото JPEG, PNG, WebP и видео MP4")},
      {"a gif among photos",
       {photo(1), file("a.gif", "GIF89a......"), photo(2)},
       QStringLiteral("Поддерживаются фото JPEG, PNG, WebP и видео MP4")},
      {"two videos",
       {file("a.mp4", isoHead("isom")), file("b.mov", isoHead("qt  "))},
       QStringLiteral("Добавляйте либо до 30 фото, либо одно видео MP4")},
      {"png named .jpg", {file("odd.jpg", png())}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each case keeps earlier picks from counting towards the limits or leaving an
    // error behind.
    FeedNewsComposerState fresh(mavuTestComposerOperations(api()));
    mavuWait(fresh.pickAttachments(c.paths));
    EXPECT_EQ(fresh.error(), c.error);
    // One bad file refuses the whole pick: with the gif between two good photos, none of the three
    // is added.
    EXPECT_EQ(fresh.attachments().size(), c.error ? 0 : c.paths.size());
    EXPECT_FALSE(fresh.isPicking());
  }
  FeedNewsComposerState named(mavuTestComposerOperations(api()));
  mavuWait(named.pickAttachments({file("odd.jpg", png())}));
  ASSERT_EQ(named.attachments().size(), 1);
  // The type comes from the content while the name stays as picked, so a PNG called odd.jpg is an
  // image/png attachment.
  EXPECT_EQ(named.attachments().first().mime, QStringLiteral("image/png"));
  EXPECT_EQ(named.attachments().first().name, QStringLiteral("odd.jpg"));
  // The attachment is there as soon as the pick ends, but its thumbnail is made later, so the
  // check has to wait for decoding.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !named.isDecodingPictures(); }, 5000));
  EXPECT_FALSE(named.attachments().first().thumbnail.isNull());
}

TEST_F(Composer, PickKeepsTheLimitsOfAPost) {
  mavuWait(state.pickAttachments(photos(29)));
  ASSERT_EQ(state.attachments().size(), 29);
  // 29 + 2 = 31 passes the limit of 30, and the pick is refused whole: the count stays at 29,
  // without one of the two filling the free place.
  mavuWait(state.pickAttachments(photos(2, 40)));
  EXPECT_EQ(state.error(),
            std::optional<QString>(QStringLiteral("В одной новости можно добавить до 30 фото")));
  EXPECT_EQ(state.attachments().size(), 29);
  mavuWait(state.pickAttachments({file("v.mp4", isoHead("isom"))}));
  EXPECT_EQ(state.error(), std::optional<QString>(
                               QStringLiteral("Добавляйте либо до 30 фото, либо одно видео MP4")));
  // The index is moved off zero first so that the reset after a successful pick can be seen. The
  // refused picks above left an error, which the successful one also clears.
  state.setMediaIndex(5);
  mavuWait(state.pickAttachments(photos(1, 60)));
  EXPECT_FALSE(state.error().has_value());
  EXPECT_EQ(state.attachments().size(), 30);
  EXPECT_EQ(state.mediaIndex(), 0);
  EXPECT_EQ(state.mediaSummary(), QStringLiteral("30 фото"));

  // Seven files of 22 MiB: each fits, together they pass 150 MiB.
  FeedNewsComposerState heavy(mavuTestComposerOperations(api()));
  // 7 * 22 = 154 MiB, while six such files would be 132 and fit. The total is checked before
  // anything is added, so the first six are not kept either.
  QStringList seven;
  for (int i = 0; i < 7; ++i)
    seven.append(file(QStringLiteral("h%1.jpg").arg(i), bytesOf({0xFF, 0xD8, 0xFF}), 22LL << 20));
  mavuWait(heavy.pickAttachments(seven));
  EXPECT_EQ(heavy.error(), std::optional<QString>(
                               QStringLiteral("Общий размер вложений не должен превышать 150 МБ")));
  EXPECT_TRUE(heavy.attachments().isEmpty());
}

TEST_F(Composer, RemovingAndReorderingKeepTheShownAttachmentWhereThePartSays) {
  mavuWait(state.pickAttachments(photos(5)));
  const auto names = [this] {
    QStringList out;
    for (const MavuFeedAttachment& a : state.attachments()) out.append(a.name);
    return out;
  };
  state.setMediaIndex(1);
  // The target is the place in the finished list: p1 is taken out, the later ones move up, and it
  // lands at index 4. It was the shown attachment, so the index goes with it from 1 to 4.
  state.reorderAttachment(1, 4);
  EXPECT_EQ(names(), QStringList({"p0.png", "p2.png", "p3.png", "p4.png", "p1.png"}));
  EXPECT_EQ(state.mediaIndex(), 4);
  state.reorderAttachment(0, 9);  // outside: nothing
  EXPECT_EQ(state.mediaIndex(), 4);
  // The shown one is the last: the new last shows.
  state.removeAttachment(4);
  EXPECT_EQ(state.mediaIndex(), 3);
  // One before the shown: the index stays, so the next one shows.
  state.setMediaIndex(2);
  // With p0 gone the list is p2, p3, p4, and the same index 2 now shows p4.
  state.removeAttachment(0);
  EXPECT_EQ(state.mediaIndex(), 2);
  EXPECT_EQ(names(), QStringList({"p2.png", "p3.png", "p4.png"}));
  state.removeAttachment(7);
  EXPECT_EQ(state.attachments().size(), 3);
  // Removing at 0 three times empties the list, as the rest move down after each removal. The
  // index must settle at 0, not at -1.
  for (int i = 0; i < 3; ++i) state.removeAttachment(0);
  EXPECT_EQ(state.mediaIndex(), 0);
  EXPECT_FALSE(state.hasDraft());
}

TEST_F(Composer, ARetryUploadsOnlyWhatFailedAndKeepsTheIds) {
  mavuWait(state.pickAttachments(photos(3)));
  state.setText(QStringLiteral("  Три фото  "));
  QList<double> progress;
  bool armed = true;
  // The handler runs inside the state's signal, so the failing answer is in place before the next
  // upload asks for its start. The flag makes it queue one failure even if the signal comes again
  // at the same progress; a leftover answer would break the retry.
  QObject::connect(&state, &FeedNewsComposerState::changed, &state, [&] {
    if (!state.uploadProgress()) return;
    progress.append(*state.uploadProgress());
    // Once the first photo is up, the next upload fails at its start.
    if (armed && qFuzzyCompare(*state.uploadProgress(), 1.0 / 3.0)) {
      armed = false;
      answerOnce(kStart, QJsonObject{{"status", "error"}, {"message", "Хранилище недоступно"}},
                 503);
    }
  });
  mavuWait(state.publish());
  EXPECT_EQ(state.error(), std::optional<QString>(QStringLiteral("Хранилище недоступно")));
  EXPECT_FALSE(state.isPublishing());
  ASSERT_TRUE(state.attachments().at(0).uploadId.has_value());
  EXPECT_FALSE(state.attachments().at(1).uploadId.has_value());
  // Two starts: the first photo's and the refused one. The third photo is not tried after a
  // failure, and no post is created from a partial upload.
  EXPECT_EQ(callCount(kStart), 2);
  EXPECT_EQ(callCount(kCreate), 0);
  const QString firstId = *state.attachments().at(0).uploadId;

  // The first photo moves to the end; its id goes with it.
  state.reorderAttachment(0, 2);
  progress.clear();
  QSignalSpy published(&state, &FeedNewsComposerState::published);
  mavuWait(state.publish());
  ASSERT_EQ(published.size(), 1);
  // Two earlier starts and two for the photos still without an id. A start for p0 as well would
  // make five.
  EXPECT_EQ(callCount(kStart), 4);
  ASSERT_FALSE(progress.isEmpty());
  // The retry begins at 0 again although one photo is already up, and still has to finish at 1.
  EXPECT_EQ(progress.first(), 0.0);
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);
  const QJsonObject body = lastCall(kCreate).body;
  // The keys are compared as a whole, so the music fields must be left out when no tracks were
  // chosen. JSON objects list their keys sorted, which fixes the expected order.
  EXPECT_EQ(body.keys(), QStringList({"attachments", "message"}));
  EXPECT_EQ(body.value("message").toString(), QStringLiteral("Три фото"));
  const QJsonArray list = body.value("attachments").toArray();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list.at(2).toObject().value("upload_id").toString(), firstId);
  EXPECT_EQ(list.at(2).toObject().value("name").toString(), QStringLiteral("p0.png"));
  EXPECT_EQ(list.at(0).toObject().value("mime").toString(), QStringLiteral("image/png"));

  // A failed creation after the uploads: the retry uploads nothing.
  FeedNewsComposerState again(mavuTestComposerOperations(api()));
  mavuWait(again.pickAttachments(photos(1, 9)));
  answerOnce(kCreate,
             QJsonObject{{"status", "error"},
                         {"message", "Нет маршрута"},
                         {"error_code", "MAVU_FEED_ROUTE_NOT_REGISTERED"}},
             404);
  mavuWait(again.publish());
  EXPECT_EQ(
      again.error(),
      std::optional<QString>(QStringLiteral(
          "На сервере ещё не включена публикация новостей. Установите серверный патч MAVU.")));
  // Counted after the failed creation, so the comparison covers the retry alone: the id from the
  // first attempt is used again and the creation request is the part repeated.
  const auto starts = callCount(kStart);
  mavuWait(again.publish());
  EXPECT_EQ(callCount(kStart), starts);
  EXPECT_FALSE(again.error().has_value());
}

TEST_F(Composer, ThePublicationSaysWhatWentWrong) {
  // Nothing to publish, and 5000 emoji: the field takes them, the service does not.
  mavuWait(state.publish());
  EXPECT_EQ(state.error(),
            std::optional<QString>(QStringLiteral("Добавьте текст, фото или видео")));
  // This emoji takes two UTF-16 units, so 5000 of them have a length of 10000, and that is what
  // the counter shows. Setting the text also clears the error of the empty publication above.
  QString emoji;
  for (int i = 0; i < 5000; ++i) emoji += QStringLiteral("😀");
  state.setText(emoji);
  EXPECT_FALSE(state.error().has_value());
  EXPECT_EQ(state.counter(), QStringLiteral("10000/5000"));
  mavuWait(state.publish());
  EXPECT_EQ(state.error(),
            std::optional<QString>(QStringLiteral(
                "Добавьте текст или вложение; текст не должен превышать 5000 символов")));
  // Both refusals come before the creation request is sent.
  EXPECT_EQ(callCount(kCreate), 0);

  // An upload answered without an id.
  FeedNewsComposerState noId(mavuTestComposerOperations(api()));
  mavuWait(noId.pickAttachments(photos(1)));
  // The upload's last step succeeds but its answer has no id. That must count as a failed upload,
  // since the post would have nothing to refer to.
  answerDataOnce(QStringLiteral("mavu/storage/finish"), QJsonObject{{"status", "stored"}});
  mavuWait(noId.publish());
  EXPECT_EQ(noId.error(), std::optional<QString>(QStringLiteral("Не удалось загрузить вложение")));

  // Music alone is a post: an empty message, no attachments, the trimmed title.
  FeedNewsComposerState music(mavuTestComposerOperations(api()));
  // Track ids are sent as text, so the numeric 42 is expected as "42" in the request beside "t7".
  music.setMusicTracks(
      {MavuTrackRecord(QJsonObject{{"id", 42}}), MavuTrackRecord(QJsonObject{{"id", "t7"}})});
  music.setPlaylistTitle(QStringLiteral("  Вечер "));
  QSignalSpy published(&music, &FeedNewsComposerState::published);
  answerDataOnce(kCreate, QJsonObject{{"post_id", "1"}, {"pending_approval", true}});
  mavuWait(music.publish());
  ASSERT_EQ(published.size(), 1);
  EXPECT_TRUE(published.first().first().value<MavuPublishedNews>().pendingApproval);
  // The whole body is compared, so an extra field fails as much as a missing one; message and
  // attachments are sent even when empty.
  EXPECT_EQ(lastCall(kCreate).body, QJsonObject({{"message", ""},
                                                 {"attachments", QJsonArray()},
                                                 {"music_tracks", QJsonArray{"42", "t7"}},
                                                 {"music_title", "Вечер"}}));
}

TEST_F(Composer, PhotosAreDecodedOnceAtTheGallerysWidthAndTheStripsSquare) {
  struct Case {
    const char* what;
    int width;
    int height;
    QSize page;
  };
  // The page is 900 wide and keeps the picture's proportions, and smaller photos are enlarged too:
  // 400 by 300 is scaled by 2.25 to 900 by 675. The height has no such bound, as the tall case
  // shows with 1800.
  const Case cases[] = {
      {"wide", 1800, 1200, QSize(900, 600)},
      {"tall", 1000, 2000, QSize(900, 1800)},
      {"narrow", 400, 300, QSize(900, 675)},
  };
  for (const Case& c : cases) {
    FeedNewsComposerState picked(mavuTestComposerOperations(api()));
    // The spy is set up before the pick because the picture can be ready while the pick is still
    // awaited. The wait below counts new signals alone, so its second half accepts one that was
    // already recorded.
    QSignalSpy ready(&picked, &FeedNewsComposerState::pictureReady);
    mavuWait(picked.pickAttachments(
        {file(QStringLiteral("%1.png").arg(QLatin1String(c.what)), png(c.width, c.height))}));
    ASSERT_EQ(picked.attachments().size(), 1) << c.what;
    // Added at once; the pictures follow from a worker.
    ASSERT_TRUE(ready.wait(5000) || !ready.isEmpty()) << c.what;
    // The signal names the attachment by its key, which stays valid when positions change.
    EXPECT_EQ(ready.first().first().toULongLong(), picked.attachments().first().key);
    EXPECT_FALSE(picked.isDecodingPictures());
    const MavuFeedAttachment& a = picked.attachments().first();
    EXPECT_FALSE(a.decoding);
    EXPECT_EQ(a.page.size(), c.page) << c.what;
    EXPECT_EQ(a.thumbnail.size(), QSize(328, 328)) << c.what;
  }
  // A video has neither; a JPEG head with nothing decodable after it neither.
  mavuWait(state.pickAttachments({file("clip.mp4", isoHead("isom") + QByteArray(64, 'v'))}));
  // No waiting here: a video is not queued for decoding, so it must be settled as soon as the pick
  // ends.
  ASSERT_EQ(state.attachments().size(), 1);
  EXPECT_FALSE(state.attachments().first().decoding);
  EXPECT_TRUE(state.attachments().first().page.isNull());
  EXPECT_TRUE(state.attachments().first().thumbnail.isNull());
  FeedNewsComposerState broken(mavuTestComposerOperations(api()));
  // Three JPEG bytes are enough for the type check, so the file is added and fails later, in the
  // decoder. The decoding flag must clear on failure too, or the wait below would run out.
  mavuWait(broken.pickAttachments({file("broken.jpg", QByteArray("\xff\xd8\xff") + "nonsense")}));
  ASSERT_EQ(broken.attachments().size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !broken.isDecodingPictures(); }, 5000));
  EXPECT_FALSE(broken.attachments().first().decoding);
  EXPECT_TRUE(broken.attachments().first().page.isNull());
}

// Pictures come in pick order, each once, for the attachments still there:
// one removed while its picture was decoded gets none, and the others keep
// theirs across a reorder.
TEST_F(Composer, PicturesFollowThePickInItsOrderAndSkipRemovedAttachments) {
  QStringList paths;
  for (int i = 0; i < 4; ++i)
    paths.append(file(QStringLiteral("p%1.png").arg(i), png(1600 + i * 10, 1200)));
  QSignalSpy ready(&state, &FeedNewsComposerState::pictureReady);
  mavuWait(state.pickAttachments(paths));
  ASSERT_EQ(state.attachments().size(), 4);
  QList<quint64> keys;
  for (const MavuFeedAttachment& a : state.attachments()) keys.append(a.key);
  // Taken before the list is changed. It is checked just below if no picture has come yet, since a
  // fast worker may finish some during the pick.
  const bool allPending = std::all_of(state.attachments().cbegin(), state.attachments().cend(),
                                      [](const MavuFeedAttachment& a) { return a.decoding; });
  if (ready.isEmpty()) {
    EXPECT_TRUE(allPending);
    EXPECT_TRUE(state.isDecodingPictures());
  }
  // The attachments left are 0, 2, 3, and the move makes them 2, 3, 0. The signals are still
  // expected as 0, 2, 3, so they follow the pick and not the current order.
  state.removeAttachment(1);
  state.reorderAttachment(0, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isDecodingPictures(); }, 5000));
  QList<quint64> announced;
  for (const QList<QVariant>& call : ready) announced.append(call.first().toULongLong());
  // The second one's picture may have come before its removal.
  announced.removeOne(keys.at(1));
  // Just one entry was taken out for the removed attachment, and nothing for the others, so a
  // picture announced twice would still fail here.
  EXPECT_EQ(announced, QList<quint64>({keys.at(0), keys.at(2), keys.at(3)}));
  for (const MavuFeedAttachment& a : state.attachments()) {
    EXPECT_FALSE(a.decoding) << a.name.toStdString();
    EXPECT_EQ(a.page.width(), FeedNewsComposerState::kPageWidth) << a.name.toStdString();
    EXPECT_EQ(a.thumbnail.size(), QSize(328, 328)) << a.name.toStdString();
  }
}

TEST_F(Composer, AChunkFailingMidFileKeepsTheEarlierIdsAndTheRetryRestartsThatFile) {
  const QString kChunk = QStringLiteral("mavu/storage/chunk");
  // Four chunks per file.
  gateway.state(QStringLiteral("storage")).insert(QStringLiteral("chunk_size"), 256);
  QStringList paths;
  for (int i = 0; i < 3; ++i) {
    // Three head bytes and 1000 more make 1003, which is three chunks of 256 and a last one of
    // 235. The file number shifts the pattern so the three bodies differ, and the remainder by 251
    // keeps the values within a byte.
    QByteArray body = bytesOf({0xFF, 0xD8, 0xFF});
    for (int b = 0; b < 1000; ++b) body.append(static_cast<char>((b * 37 + i) % 251));
    paths.append(file(QStringLiteral("n%1.jpg").arg(i), body));
  }
  mavuWait(state.pickAttachments(paths));
  ASSERT_EQ(state.attachments().size(), 3);
  // The failure can be queued only if the state signals a change while exactly five chunks have
  // been sent, so the test relies on progress being reported between chunks, not just between
  // files.
  bool armed = true;
  QObject::connect(&state, &FeedNewsComposerState::changed, &state, [&] {
    // The first file's four chunks and the second's first are in: the next one fails.
    if (armed && callCount(kChunk) == 5) {
      armed = false;
      answerOnce(kChunk, QJsonObject{{"status", "error"}, {"message", "Блок потерян"}}, 500);
    }
  });
  mavuWait(state.publish());
  EXPECT_EQ(state.error(), std::optional<QString>(QStringLiteral("Блок потерян")));
  ASSERT_TRUE(state.attachments().at(0).uploadId.has_value());
  EXPECT_FALSE(state.attachments().at(1).uploadId.has_value());
  EXPECT_FALSE(state.attachments().at(2).uploadId.has_value());
  EXPECT_EQ(callCount(kStart), 2);
  // The refused chunk is counted as well: four for the first file and two for the second.
  EXPECT_EQ(callCount(kChunk), 6);
  EXPECT_EQ(callCount(kCreate), 0);
  const QString kept = *state.attachments().at(0).uploadId;
  // The last chunk sent belongs to the failed upload. Its id is kept to show that the retry does
  // not go on with it.
  const QString broken = gateway.callsTo(kChunk).last().body.value("id").toString();

  QSignalSpy published(&state, &FeedNewsComposerState::published);
  mavuWait(state.publish());
  ASSERT_EQ(published.size(), 1);
  // The second file starts over under a new upload, from its first byte.
  EXPECT_EQ(callCount(kStart), 4);
  // Skips the six calls of the first attempt. The remaining eight are four chunks for each of the
  // two files without an id; continuing the second file where it stopped would give fewer.
  const QList<MavuGatewayCall> chunks = gateway.callsTo(kChunk).mid(6);
  ASSERT_EQ(chunks.size(), 8);
  EXPECT_NE(chunks.first().body.value("id").toString(), broken);
  EXPECT_EQ(chunks.first().body.value("offset").toInteger(), 0);
  const QJsonArray list = lastCall(kCreate).body.value("attachments").toArray();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list.at(0).toObject().value("upload_id").toString(), kept);
  for (const QJsonValue& entry : list) {
    EXPECT_EQ(entry.toObject().value("mime").toString(), QStringLiteral("image/jpeg"));
  }
}

TEST_F(Composer, AVideoPostAnswersThatItIsStillProcessing) {
  // The body after the head is filler, not a playable video; the head alone decides the type here.
  mavuWait(state.pickAttachments({file("clip.mp4", isoHead("isom") + QByteArray(64, 'v'))}));
  QSignalSpy published(&state, &FeedNewsComposerState::published);
  mavuWait(state.publish());
  ASSERT_EQ(published.size(), 1);
  // The news arrives as the signal's first argument, and its processing flag tells that the post
  // exists but its video is not ready yet.
  const auto news = published.first().first().value<MavuPublishedNews>();
  EXPECT_TRUE(news.processing);
  EXPECT_EQ(news.postType, QStringLiteral("video"));
  EXPECT_EQ(lastCall(kCreate).body.value("attachments").toArray().first().toObject().value("mime"),
            QStringLiteral("video/mp4"));
}

// The service refuses the first publication: nothing is made, and the retry
// makes the one post, which shows the uploaded photos and the chosen tracks.
TEST_F(Composer, ARefusedPublicationMakesNothingAndItsRetryShowsPhotosAndPlaylist) {
  mavuRefuseFeedPublications(gateway, 1, QStringLiteral("Публикации временно недоступны"));
  mavuWait(state.pickAttachments(photos(2)));
  state.setText(QStringLiteral("Прогулка"));
  ASSERT_GE(model().tracks.size(), 2);
  const QJsonObject first = model().tracks.at(0).toObject();
  const QJsonObject second = model().tracks.at(1).toObject();
  // The tracks are chosen in the reverse of the model's order, so a playlist rebuilt in that order
  // would fail the comparison at the end.
  state.setMusicTracks({MavuTrackRecord(second), MavuTrackRecord(first)});
  const qsizetype before = model().posts.size();
  mavuWait(state.publish());
  EXPECT_EQ(state.error(),
            std::optional<QString>(QStringLiteral("Публикации временно недоступны")));
  EXPECT_EQ(model().posts.size(), before);

  QSignalSpy published(&state, &FeedNewsComposerState::published);
  mavuWait(state.publish());
  ASSERT_EQ(published.size(), 1);
  ASSERT_EQ(model().posts.size(), before + 1);
  EXPECT_EQ(callCount(kStart), 2) << "the retry uploads nothing again";
  // The newest post is expected at the front of the model's list.
  const QJsonObject post = model().posts.first().toObject();
  EXPECT_EQ(post.value("post_type").toString(), QStringLiteral("photos"));
  const QJsonArray links = post.value("photos").toArray();
  ASSERT_EQ(links.size(), 2);
  for (int i = 0; i < 2; ++i) {
    // The attachments and their ids are still in the state after a successful publication, so they
    // can be matched with the post's links in order.
    const QString id = *state.attachments().at(i).uploadId;
    EXPECT_TRUE(links.at(i).toString().endsWith(QStringLiteral("/media.php?id=") + id));
    // Encoding the same picture again gives the same bytes, so this shows that the upload arrived
    // whole. Both photos are identical; their order is proved by the ids in the links.
    EXPECT_EQ(gateway.blob(QStringLiteral("upload:") + id), png());
  }
  const QJsonArray playlist = post.value("music_playlist").toArray();
  ASSERT_EQ(playlist.size(), 2);
  EXPECT_EQ(playlist.at(0).toObject(), second);
  EXPECT_EQ(playlist.at(1).toObject(), first);
}

TEST_F(Composer, APublicationOutlivesItsScreen) {
  auto owner = std::make_unique<FeedNewsComposerState>(mavuTestComposerOperations(api()));
  mavuWait(owner->pickAttachments(photos(2)));
  // The task is kept while the state that started it is destroyed, as when the screen closes. Both
  // uploads and the creation must still happen, so the work may not depend on the state being
  // alive after it has been suspended.
  auto publishing = owner->publish();
  owner.reset();
  mavuWait(std::move(publishing));
  EXPECT_EQ(callCount(kStart), 2);
  EXPECT_EQ(callCount(kCreate), 1);
}

TEST_F(Composer, TheAuthorComesFromTheProfileWithFallbacks) {
  EXPECT_EQ(state.authorName(), QStringLiteral("Ваш профиль"));
  EXPECT_EQ(state.authorLine(), QStringLiteral("Публикация от вашего имени"));
  mavuWait(state.loadProfile());
  EXPECT_NE(state.authorName(), QStringLiteral("Ваш профиль"));
  FeedNewsComposerState failing(mavuTestComposerOperations(api()));
  // A failed profile request stays quiet: the placeholder name remains and no error is set,
  // because the composer can be used without the profile.
  answerOnce(QStringLiteral("mavu/profile/summary"),
             QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500);
  mavuWait(failing.loadProfile());
  EXPECT_EQ(failing.authorName(), QStringLiteral("Ваш профиль"));
  EXPECT_FALSE(failing.error().has_value());
}

// The author card's name, picture and user name as read from the summary.
TEST(NewsAuthor, ReadsTheSummarysUserWithItsFallbacks) {
  const auto summary = [](const QJsonValue& user) {
    return QJsonObject{{"data", QJsonObject{{"user", user}}}};
  };
  // The trimmed first and last names are joined, so " Анна " and "Ли" give "Анна Ли". A blank
  // user_firstname still hides first_name, which leaves no joined name and lets full_name in. The
  // user name comes last, with 17 read as text, and a null one stays unset, leaving the name
  // empty.
  const struct {
    const char* name;
    QJsonObject user;
    QString expected;
    QString picture;
    std::optional<QString> userName;
  } cases[] = {
      {"both names",
       {{"user_firstname", " Анна "}, {"last_name", "Ли"}, {"user_name", "anna"}},
       "Анна Ли",
       "",
       QStringLiteral("anna")},
      {"the first key wins even when blank",
       {{"user_firstname", ""}, {"first_name", "Иван"}, {"full_name", "Иван Петров"}},
       "Иван Петров",
       "",
       std::nullopt},
      {"the user name last",
       {{"user_name", 17}, {"user_picture", "https://x.test/a.png"}},
       "17",
       "https://x.test/a.png",
       QStringLiteral("17")},
      {"the link before the picture",
       {{"user_picture_url", "https://x.test/u.png"},
        {"user_picture", "https://x.test/a.png"},
        {"user_name", QJsonValue::Null}},
       "",
       "https://x.test/u.png",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<MavuNewsAuthor> author = MavuNewsAuthor::readSummary(summary(c.user));
    ASSERT_TRUE(author.has_value()) << c.name;
    EXPECT_EQ(author->name, c.expected) << c.name;
    EXPECT_EQ(author->picture, c.picture) << c.name;
    EXPECT_EQ(author->userName, c.userName) << c.name;
  }
  // A user that is not an object gives no author at all, unlike an object without usable names,
  // which gives an author with an empty name.
  EXPECT_FALSE(MavuNewsAuthor::readSummary(summary(QJsonArray{})).has_value());
  EXPECT_FALSE(MavuNewsAuthor::readSummary(QJsonObject{{"data", "x"}}).has_value());
}
