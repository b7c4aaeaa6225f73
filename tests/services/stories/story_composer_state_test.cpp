// The story composer's state against the local gateway: the media check on
// real files, the layer tools, undo and clear, and publishing with its
// progress, kept upload ids and retries.
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "operations_fixture.h"
#include "services/stories/mavu_story_composer_state.h"
#include "services/stories/mavu_story_records.h"

namespace {

// Takes a composer through picking media, adding layers, undoing and publishing, then compares its
// state with the requests the gateway received. Publishing first sends the media and the drawing
// through the storage calls, then creates the story at mavu/stories with the ids those uploads
// returned. Scripted answers fail one of these steps, and the call counts show which steps a retry
// repeats. The published counter goes up when the composer runs its callback after a successful
// create. Most media here is filler that merely starts like a JPEG, since the composer's check
// goes by size and leading bytes.
QByteArray jpeg(qsizetype size) {
  QByteArray bytes(size, 'j');
  bytes[0] = char(0xFF);
  bytes[1] = char(0xD8);
  return bytes;
}

}  // namespace

class StoryComposer : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    composer = std::make_unique<MavuStoryComposerState>(composing(), [this]() -> QCoro::Task<void> {
      ++published;
      co_return;
    });
  }

  // The file is closed when `out` goes out of scope, so its bytes are on disk before the caller
  // uses the path. Using a name twice overwrites the first file.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }

  // Builds a new set on each call, so a test can make a second composer beside the fixture's own.
  MavuStoryComposerState::Operations composing() {
    return {MavuStoryOperations(api()), MavuPeopleOperations(api())};
  }
  // Parsed into a QJsonObject, the body loses the order of its keys. That suits comparisons by
  // value; checks of the order need createdText().
  QJsonObject createdBody() { return lastCall(QStringLiteral("mavu/stories")).body; }
  // The story as it went to the service, in the order it was written.
  QByteArray createdText() { return lastCall(QStringLiteral("mavu/stories")).rawBody; }

  QTemporaryDir dir;
  int published = 0;
  // Declared last and so destroyed first: its callback counts in `published`, which must still
  // exist as long as the composer does.
  std::unique_ptr<MavuStoryComposerState> composer;
};

TEST_F(StoryComposer, ChecksThePickedFileBySizeThenContent) {
  const QString tooLarge = QStringLiteral("Выберите файл размером до 25 МБ");
  const QString unsupported = QStringLiteral("Поддерживаются JPEG, PNG, WebP и MP4");
  const QString sparse = dir.filePath(QStringLiteral("huge.mp4"));
  {
    QFile out(sparse);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 4 GiB is 2^32 bytes, a size whose low 32 bits are all zero, so a check on a narrowed size
    // would see 0. The cast comes before the shift because 4 << 30 doesn't fit an int.
    ASSERT_TRUE(out.resize(qint64(4) << 30));  // sparse: no disk blocks
  }
  // An empty file gets the size message, while 11 bytes pass the size check and fail on content;
  // 12 bytes are accepted further down. The film samples give their length of 24 because the
  // literals contain zero bytes, and 24 is also the 0x18 in the box header. Their literals are
  // split after \x18 since the f of ftyp is a hex digit and would be read as part of the escape.
  const struct {
    const char* what;
    QString path;
    std::optional<QString> error;
  } cases[] = {
      {"the limit", file("limit.jpg", jpeg(MavuStoryComposerState::kMaxMediaBytes)), std::nullopt},
      {"one byte over", file("over.jpg", jpeg(MavuStoryComposerState::kMaxMediaBytes + 1)),
       tooLarge},
      {"empty", file("empty.jpg", QByteArray()), tooLarge},
      {"4 GiB", sparse, tooLarge},
      {"11 bytes", file("short.jpg", jpeg(11)), unsupported},
      {"text", file("notes.jpg", QByteArray("just some text here")), unsupported},
      // Still pictures in an ftyp box, named as films: no video to play.
      {"heic as mp4",
       file("photo.mp4", QByteArray("\0\0\0\x18"
                                    "ftypheic\0\0\0\0mif1heic",
                                    24)),
       unsupported},
      {"avif as mp4",
       file("photo2.mp4", QByteArray("\0\0\0\x18"
                                     "ftypavif\0\0\0\0mif1avif",
                                     24)),
       unsupported},
      {"mp4",
       file("clip.mp4", QByteArray("\0\0\0\x18"
                                   "ftypisom\0\0\0\0isommp42",
                                   24)),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears the previous case first. A refused file leaves earlier media attached, so hasMedia()
    // would otherwise answer for the case before.
    composer->removeMedia();
    mavuWait(composer->pickMedia(c.path));
    EXPECT_EQ(composer->error(), c.error) << c.what;
    EXPECT_EQ(composer->hasMedia(), !c.error) << c.what;
  }
  // A refused file keeps what was attached before.
  mavuWait(composer->pickMedia(file("small.jpg", jpeg(12))));
  mavuWait(composer->pickMedia(sparse));
  EXPECT_EQ(composer->error(), tooLarge);
  EXPECT_EQ(composer->mediaName(), QStringLiteral("small.jpg"));
  EXPECT_EQ(composer->mediaType(), QStringLiteral("image/jpeg"));
}

TEST_F(StoryComposer, CaptionOnlyStorySendsTheDefaults) {
  // The spaces around the caption are gone in the request. The other fields are what a composer
  // sends when nothing else was chosen, with the filter and the layers present though empty.
  composer->setCaption(QStringLiteral("  Привет  "));
  EXPECT_TRUE(mavuWait(composer->publish()));
  EXPECT_EQ(createdBody(), QJsonObject({{"text", "Привет"},
                                        {"hours", 24},
                                        {"privacy", "public"},
                                        {"background", "aurora"},
                                        {"filter", ""},
                                        {"layers", QJsonArray{}}}));
  EXPECT_EQ(published, 1);
  EXPECT_FALSE(composer->isPublishing());

  // A composer without any content refuses to publish and returns false with a message, so the
  // empty callback it was given isn't needed.
  MavuStoryComposerState empty(composing(), {});
  EXPECT_FALSE(mavuWait(empty.publish()));
  EXPECT_EQ(empty.error(), QStringLiteral("Добавьте текст, фото, видео или элемент истории"));
}

TEST_F(StoryComposer, ProgressRunsThroughMediaThenDrawing) {
  composer->attachMedia(jpeg(400'000), QStringLiteral("big.jpg"));
  composer->setDrawing(QByteArray(300'000, 'p'));
  QList<QPair<QString, std::optional<double>>> seen;
  // Connected before publish() so that the first steps are recorded too. Status and progress are
  // copied at each signal, as both have moved on by the time the list is read.
  QObject::connect(composer.get(), &MavuStoryComposerState::changed, [&] {
    seen.append({composer->status().value_or(QString()), composer->progress()});
  });
  EXPECT_TRUE(mavuWait(composer->publish()));
  bool sawMediaPart = false;
  bool sawDrawingPart = false;
  // The bar is shared: media fills 0 to 0.7 and the drawing 0.7 to 1. A value such as 0.35 proves
  // a step inside the media part and 0.85 one inside the drawing; the end points alone wouldn't
  // count. The 1e-9 allows for rounding at the border. The create itself has no measurable
  // progress and must report none.
  for (const auto& [status, progress] : seen) {
    if (status == QStringLiteral("Загружаем медиафайл") && progress) {
      EXPECT_LE(*progress, 0.7 + 1e-9);
      sawMediaPart = sawMediaPart || (*progress > 0 && *progress < 0.7);
    }
    if (status == QStringLiteral("Загружаем рисунок") && progress) {
      EXPECT_GE(*progress, 0.7 - 1e-9);
      sawDrawingPart = sawDrawingPart || (*progress > 0.7 && *progress < 1);
    }
    if (status == QStringLiteral("Публикуем историю")) {
      EXPECT_FALSE(progress.has_value());
    }
  }
  EXPECT_TRUE(sawMediaPart);
  EXPECT_TRUE(sawDrawingPart);
  const QJsonObject body = createdBody();
  // A missing id turns into "?", while a key absent from the body reads as an empty string. The
  // two differ, so the check can't pass when both are missing.
  EXPECT_EQ(body.value("upload_id").toString(), composer->mediaUploadId().value_or("?"));
  EXPECT_EQ(body.value("drawing_upload_id").toString(), composer->drawingUploadId().value_or("?"));
}

TEST_F(StoryComposer, RetriesSendOnlyWhatIsMissing) {
  composer->attachMedia(jpeg(5000), QStringLiteral("a.jpg"));
  composer->setDrawing(QByteArray(800, 'p'));
  // The create alone fails here, after both uploads have ended, so the composer is left holding
  // two ids to reuse.
  answerOnce(QStringLiteral("mavu/stories"),
             QJsonObject{{"status", "error"}, {"message", "Сервис недоступен"}}, 503);
  EXPECT_FALSE(mavuWait(composer->publish()));
  EXPECT_EQ(composer->error(), QStringLiteral("Сервис недоступен"));
  const QString media = composer->mediaUploadId().value_or(QString());
  const QString drawing = composer->drawingUploadId().value_or(QString());
  ASSERT_FALSE(media.isEmpty());
  ASSERT_FALSE(drawing.isEmpty());
  const qsizetype uploads = callCount(QStringLiteral("mavu/storage/finish"));
  // Editing the caption between the attempts must not drop the uploaded files. The count of finish
  // calls stays the same, and the second create carries the ids of the first attempt.
  composer->setCaption(QStringLiteral("Подпись после сбоя"));
  EXPECT_TRUE(mavuWait(composer->publish()));
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/finish")), uploads);
  EXPECT_EQ(createdBody().value("upload_id").toString(), media);
  EXPECT_EQ(createdBody().value("drawing_upload_id").toString(), drawing);
  EXPECT_EQ(published, 1);
}

TEST_F(StoryComposer, AnUploadWithoutIdIsSentAgain) {
  composer->attachMedia(jpeg(5000), QStringLiteral("a.jpg"));
  // Covers both ways an id can be missing, the key left out and an empty text. Either one fails
  // the attempt and leaves no upload id behind.
  for (const QJsonValue& id : {QJsonValue(QJsonValue::Undefined), QJsonValue(QString())}) {
    QJsonObject data{{"name", "a.jpg"}};
    if (!id.isUndefined()) data.insert("id", id);
    answerDataOnce(QStringLiteral("mavu/storage/finish"), data);
    EXPECT_FALSE(mavuWait(composer->publish()));
    EXPECT_EQ(composer->error(), QStringLiteral("Не удалось загрузить файл истории"));
    EXPECT_FALSE(composer->mediaUploadId());
  }
  // No id was kept, so the next publish has to start the upload again: exactly one more start for
  // the one attached file.
  const qsizetype starts = callCount(QStringLiteral("mavu/storage/start"));
  EXPECT_TRUE(mavuWait(composer->publish()));
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), starts + 1);
}

TEST_F(StoryComposer, LayerToolsWriteTheirRecords) {
  composer->addTextLayer(QStringLiteral("   "));
  EXPECT_TRUE(composer->layers().isEmpty());
  // Scheme and host are put in lower case and the path keeps its own: the label becomes
  // shop.example.com, and the address sent below still ends in /Path.
  composer->addLinkLayer(QStringLiteral("HTTPS://Shop.Example.COM/Path"));
  ASSERT_EQ(composer->layers().size(), 1);
  EXPECT_EQ(composer->layers().first().type, QStringLiteral("link"));
  EXPECT_EQ(composer->layers().first().linkLabel, QStringLiteral("shop.example.com"));
  // Another scheme, an address without a host and an empty text are refused with the same message,
  // and no layer is added.
  for (const char* bad : {"ftp://a.example", "https://", ""}) {
    composer->addLinkLayer(QString::fromLatin1(bad));
    EXPECT_EQ(composer->error(), QStringLiteral("Введите корректную ссылку с http:// или https://"))
        << bad;
  }
  composer->addPollLayer(QStringLiteral("Кто?"), QStringLiteral("Я"), QStringLiteral(" "));
  EXPECT_EQ(composer->error(), QStringLiteral("Заполните вопрос и оба варианта"));
  composer->addPollLayer(QStringLiteral("Кто?"), QStringLiteral("Я"), QStringLiteral("Ты"));
  // Moves the first poll away from its starting place. The second poll then replaces it, leaving
  // two layers, and stands at the default 0.5, 0.65 instead of taking over the moved position.
  composer->moveLayer(1, 500, 500, {400, 800});
  composer->addPollLayer(QStringLiteral("Куда?"), QStringLiteral("Сюда"), QStringLiteral("Туда"));
  EXPECT_EQ(composer->layers().size(), 2);
  EXPECT_EQ(composer->layers().last().question, QStringLiteral("Куда?"));
  EXPECT_EQ(composer->layers().last().options, QStringList({"Сюда", "Туда"}));
  EXPECT_EQ(composer->layers().last().position, QPointF(0.5, 0.65));
  EXPECT_FALSE(composer->error());
  // Each layer goes out in the key order it was written in.
  EXPECT_TRUE(mavuWait(composer->publish()));
  // Looks at the raw text because a QJsonObject sorts its keys and would hide the order they were
  // written in.
  EXPECT_TRUE(createdText().contains(
      R"({"type":"link","url":"https://shop.example.com/Path","x":0.5,"y":0.7,"scale":1})"));
  EXPECT_TRUE(createdText().contains(
      R"({"type":"poll","question":"Куда?","options":["Сюда","Туда"],"x":0.5,"y":0.65,"scale":1})"));

  // The record holds a first name and nothing else, which isn't enough for a mention, so the count
  // stays at 2.
  composer->addMentionLayer(
      mavu::stories::readMentionFriend(QJsonObject{{"user_firstname", "Без"}}));
  EXPECT_EQ(composer->layers().size(), 2);
  const auto tracks = mavuWait(composer->musicTracks());
  ASSERT_TRUE(tracks);  // the library is empty: the trending tab
  // A second choice replaces the first: two calls leave one music layer, the third layer in all,
  // and the later track is the one sent.
  composer->chooseMusic(tracks->at(0));
  composer->chooseMusic(tracks->at(1));
  const QString chosen = tracks->at(1).map.value("id").toString();
  EXPECT_EQ(composer->musicTrack()->map.value("id").toString(), chosen);
  ASSERT_EQ(composer->layers().size(), 3);
  EXPECT_EQ(composer->layers().last().type, QStringLiteral("music"));
  EXPECT_TRUE(mavuWait(composer->publish()));
  EXPECT_TRUE(createdText().contains(QByteArray(R"("music":{"provider":"mavu","id":")") +
                                     chosen.toUtf8() + "\"}"));
  composer->addTextLayer(QStringLiteral("Сверху"));
  // Undo takes the newest layer whatever its type; the music stays.
  composer->undoLastChange();
  EXPECT_EQ(composer->layers().last().type, QStringLiteral("music"));
  EXPECT_TRUE(composer->musicTrack());
  // With the text gone the music layer is the newest, so this undo removes it and must clear the
  // chosen track along with it.
  composer->undoLastChange();
  EXPECT_FALSE(composer->musicTrack());
  EXPECT_EQ(composer->layers().size(), 2);
  // Without its layer the music reference is gone too.
  EXPECT_TRUE(mavuWait(composer->publish()));
  EXPECT_FALSE(createdBody().contains("music"));
}

TEST_F(StoryComposer, DragStopsAtTheMargins) {
  composer->addEmojiLayer(QStringLiteral("🔥"));
  composer->addPollLayer(QStringLiteral("?"), QStringLiteral("а"), QStringLiteral("б"));
  const struct { QSizeF canvas; } canvases[] = {{{400, 800}}, {{100, 100}}, {{1000, 2000}}};
  // The margin is half of 58 or 174 as a share of the canvas, kept within bounds. For the emoji's
  // x, a width of 400 gives 58 / 800 = 0.0725, a width of 100 gives 0.29, and 1000 gives 0.029,
  // raised to 0.06. For the poll's y, a height of 800 gives 1 - 0.10875 = 0.89125, while 100 gives
  // 0.87, cut to 0.35, and so 0.65.
  for (const auto& c : canvases) {
    composer->moveLayer(0, -100000, 0, c.canvas);
    EXPECT_DOUBLE_EQ(composer->layers().at(0).position.x(),
                     std::clamp(58 / (2 * c.canvas.width()), 0.06, 0.45));
    composer->moveLayer(1, 0, 100000, c.canvas);
    EXPECT_DOUBLE_EQ(composer->layers().at(1).position.y(),
                     1 - std::clamp(174 / (2 * c.canvas.height()), 0.04, 0.35));
  }
  const mavu::stories::StoryLayer before = composer->layers().at(0);
  // A canvas with no width can't turn a distance into a share, so the move is ignored and the
  // layer stays equal to the copy taken before.
  composer->moveLayer(0, 10, 10, {0, 800});
  EXPECT_TRUE(composer->layers().at(0) == before);
  // The place dragged to is the place sent.
  EXPECT_TRUE(mavuWait(composer->publish()));
  const QJsonArray sent = createdBody().value("layers").toArray();
  ASSERT_EQ(sent.size(), 2);
  EXPECT_DOUBLE_EQ(sent.at(0).toObject().value("x").toDouble(), before.position.x());
  EXPECT_DOUBLE_EQ(sent.at(1).toObject().value("y").toDouble(),
                   composer->layers().at(1).position.y());
}

TEST_F(StoryComposer, UndoAndClearFollowTheirOrder) {
  composer->setCaption(QStringLiteral("Подпись"));
  composer->attachMedia(jpeg(100), QStringLiteral("a.jpg"));
  composer->setAudience(QStringLiteral("friends"));
  composer->setHours(48);
  composer->setFilter(QStringLiteral("noir"));
  composer->setBackground(QStringLiteral("ocean"));
  // The first undo passes over the audience, hours, filter and background set after the media and
  // takes the media away. The second empties the caption.
  composer->undoLastChange();
  EXPECT_FALSE(composer->hasMedia());
  EXPECT_EQ(composer->caption(), QStringLiteral("Подпись"));
  composer->undoLastChange();
  EXPECT_TRUE(composer->caption().isEmpty());

  // A caption beyond the limit is cut, not refused: of 600 characters 500 remain.
  composer->setCaption(QString(600, QLatin1Char('x')));
  EXPECT_EQ(composer->caption().size(), 500);
  composer->setDrawing(QByteArray("png"));
  // Clearing empties the content and puts filter and background back to their defaults. The
  // audience and the hours describe how the story is published and keep their values.
  composer->clearStory();
  EXPECT_FALSE(composer->hasContent());
  EXPECT_FALSE(composer->drawingBytes());
  EXPECT_EQ(composer->filter(), QString());
  EXPECT_EQ(composer->background(), QStringLiteral("aurora"));
  EXPECT_EQ(composer->audience(), QStringLiteral("friends"));
  EXPECT_EQ(composer->hours(), 48);
}

TEST_F(StoryComposer, ClosingDuringTheCreateChangesNothingLater) {
  auto gate = std::make_shared<MavuGatewayGate>();
  gateway.setFault(QStringLiteral("mavu/stories"), MavuGatewayFault::held(gate));
  composer->setCaption(QStringLiteral("Подпись"));
  auto publishing = composer->publish();
  // Waits until the create has reached the gateway, so that close() meets a request already in
  // flight and not a publish that hasn't begun sending.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return callCount(QStringLiteral("mavu/stories")) == 1; }, 20000));
  composer->close();
  // The gate opens after the close, so the answer arrives at a closed composer. publish() then
  // ends with false and the callback isn't run, even though the create was sent.
  gate->release();
  EXPECT_FALSE(mavuWait(std::move(publishing)));
  EXPECT_EQ(published, 0);
}
