// Attachment uploads against the local gateway's storage and chat routes:
// the limits refused before any storage call, the posted body, cancelling
// mid-way, texts held while the attachment owns the send slot, and a lost
// answer in a new chat.
#include <QFile>

#include "chat_screen_fixture.h"
#include "services/gateway/mavu_byte_source.h"

namespace {

// Each personal chat here has this recipient, so the posted recipient_id can be compared with it.
const QString kPeer = QStringLiteral("1005");

// With false the conversation id stays unset and the screen knows the recipient alone, which is
// how the new chat case opens.
ChatScreenArguments personalChat(bool withConversation = true) {
  ChatScreenArguments arguments;
  if (withConversation) arguments.conversationId = QStringLiteral("500");
  arguments.recipientId = kPeer;
  return arguments;
}

}  // namespace

// The tests feed picked files to uploadFiles(), wait for the task, then compare two sides: what
// the screen state reports and what reached the gateway's routes.
class ChatScreenUploadsTest : public ChatScreenFixture {
 protected:
  // A file of `size` bytes; above a few KiB it is sparse, so limit cases
  // cost no disk.
  ChatPickedFile file(qint64 size, const QString& name = QStringLiteral("photo.jpg")) {
    // The counter goes up before use, so files with the same name still get separate paths; the
    // picked name is passed on without the prefix.
    const QString path = folder.filePath(QStringLiteral("f%1-%2").arg(++_files).arg(name));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // Small files get real bytes, with a letter that changes from file to file. Sizes 0 and -1
    // match neither branch and leave an empty file on disk.
    if (size > 0 && size <= 65536) {
      out.write(QByteArray(size, char('a' + _files % 26)));
    } else if (size > 0) {
      out.resize(size);
    }
    out.close();
    // The size is handed over as given, not measured, which is how -1 reaches the screen as an
    // unknown size. The MIME type stays image/jpeg even for the document and voice cases.
    return ChatPickedFile{QStringLiteral("image/jpeg"), name, path, MavuFileSource::opener(path),
                          size};
  }

  QList<QJsonObject> postedBodies() const {
    QList<QJsonObject> bodies;
    for (const MavuGatewayCall& call : gateway.callsTo("mavu/chat/media/send")) {
      bodies.append(call.body);
    }
    return bodies;
  }

  int _files = 0;
};

TEST_F(ChatScreenUploadsTest, LimitsAreRefusedBeforeAnyStorageCall) {
  const QString sizeNotice = "Размер одного файла должен быть от 1 байта до 25 МБ";
  const QString countNotice = "Можно отправить до 30 фото общим размером до 150 МБ";
  struct Case {
    const char* what;
    QList<qint64> sizes;
    QString notice;
  };
  // Each case breaks one rule. 25 MiB is 26214400 bytes, so 26214401 is one too many. Six files of
  // 26214400 make 157286400, exactly 150 MiB, and the seventh file's single byte crosses the total
  // while every file is within its own limit. The 31 files hold just 310 bytes, so only their
  // count can be refused. In the first case a good file comes before the empty one, so checking
  // the first file alone would not be enough.
  const QList<Case> cases = {
      {"empty file", {1, 0}, sizeNotice},
      {"unknown size", {-1}, sizeNotice},
      {"one byte above 25 MiB", {26214401}, sizeNotice},
      {"31 files", QList<qint64>(31, 10), countNotice},
      {"150 MiB plus one byte",
       {26214400, 26214400, 26214400, 26214400, 26214400, 26214400, 1},
       countNotice},
  };
  ChatScreenState& state = open(personalChat());
  ASSERT_TRUE(loaded(state));
  for (const Case& c : cases) {
    QList<ChatPickedFile> files;
    for (qint64 size : c.sizes) files.append(file(size));
    mavuWait(state.uploadFiles("image", files));
    ASSERT_TRUE(state.composerNotice()) << c.what;
    EXPECT_EQ(*state.composerNotice(), c.notice) << c.what;
    EXPECT_FALSE(state.uploading()) << c.what;
    // The cases share one screen; without this, a case that raised no notice could pass on the
    // previous one's text.
    state.clearComposerNotice();
  }
  EXPECT_TRUE(gateway.callsTo("mavu/storage/start").isEmpty());

  ChatScreenArguments group;
  group.conversationId = QStringLiteral("500");
  ChatScreenState& groupChat = open(group);
  ASSERT_TRUE(loaded(groupChat));
  // The file itself is within the limits, so the missing recipient is what gets refused.
  mavuWait(groupChat.uploadFiles("image", {file(10)}));
  ASSERT_TRUE(groupChat.composerNotice());
  EXPECT_EQ(*groupChat.composerNotice(), "Откройте личный чат для отправки вложения");
  EXPECT_TRUE(gateway.callsTo("mavu/storage/start").isEmpty());
}

TEST_F(ChatScreenUploadsTest, PostsOneIdOrTheIdsInFileOrderWithTheCaptionOnlyWhenGiven) {
  ChatScreenState& state = open(personalChat());
  ASSERT_TRUE(loaded(state));
  QList<std::optional<ChatUploadProgress>> progress;
  // Each change is recorded, empty values included, because the progress is gone again once the
  // upload ends.
  QObject::connect(&state, &ChatScreenState::uploadProgressChanged,
                   [&] { progress.append(state.uploadProgress()); });

  // The first upload is finished before the second starts, so the document is body 0 and stored
  // file 0.
  mavuWait(state.uploadFiles("document", {file(3000, "отчёт.pdf")}, "Смотри"));
  mavuWait(state.uploadFiles("image", {file(1000), file(2000), file(500)}));

  const QList<QJsonObject> bodies = postedBodies();
  ASSERT_EQ(bodies.size(), 2);
  EXPECT_EQ(bodies[0].value("recipient_id").toString(), kPeer);
  EXPECT_EQ(bodies[0].value("kind").toString(), "document");
  EXPECT_TRUE(bodies[0].value("upload_id").isString());
  EXPECT_FALSE(bodies[0].contains("upload_ids"));
  EXPECT_EQ(bodies[0].value("caption").toString(), "Смотри");
  EXPECT_FALSE(bodies[1].contains("upload_id"));
  EXPECT_FALSE(bodies[1].contains("caption"));
  const QJsonArray ids = bodies[1].value("upload_ids").toArray();
  ASSERT_EQ(ids.size(), 3);
  // The storage's files in the order they were finished are the file order.
  const QJsonArray stored = gateway.state("storage").value("files").toArray();
  ASSERT_EQ(stored.size(), 4);
  // Stored file 0 is the document, so photo i is found at i + 1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i].toString(), stored[i + 1].toObject().value("id").toString());
  }
  // The different sizes tell the photos apart: 1000 first and 500 last is the picked order.
  EXPECT_EQ(stored[1].toObject().value("size").toInteger(), 1000);
  EXPECT_EQ(stored[3].toObject().value("size").toInteger(), 500);

  EXPECT_FALSE(state.uploading());
  EXPECT_FALSE(state.uploadProgress());
  EXPECT_FALSE(state.composerNotice());
  QStringList labels;
  for (const auto& entry : progress) {
    if (entry) labels.append(entry->label);
  }
  EXPECT_TRUE(labels.contains("Загрузка вложения · 100%")) << labels.join(" | ").toStdString();
  // The percentage runs over the bytes of the whole batch: after the second photo, 1000 + 2000 of
  // 3500 is 85.7, shown as 86.
  EXPECT_TRUE(labels.contains("Загрузка фото 2/3 · 86%")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(labels.contains("Отправляем вложение…"));
}

TEST_F(ChatScreenUploadsTest, CancelOnTheSecondOfFivePostsNothingAndShowsNothing) {
  ChatScreenState& state = open(personalChat());
  ASSERT_TRUE(loaded(state));
  // Cancelling from inside the progress signal makes it land while the second photo is being
  // handled, with no timing guess.
  QObject::connect(&state, &ChatScreenState::uploadProgressChanged, [&] {
    if (state.uploadProgress() && state.uploadProgress()->label.startsWith("Загрузка фото 2/5")) {
      state.cancelUpload();
    }
  });
  QList<ChatPickedFile> files;
  for (int i = 0; i < 5; ++i) files.append(file(200000));
  mavuWait(state.uploadFiles("image", files));
  EXPECT_FALSE(state.uploading());
  EXPECT_FALSE(state.uploadProgress());
  EXPECT_FALSE(state.composerNotice());
  EXPECT_TRUE(postedBodies().isEmpty());
  // At most the first two photos may have begun; the third to fifth must not start after the
  // cancel.
  EXPECT_LE(gateway.callsTo("mavu/storage/start").size(), 2);
  EXPECT_TRUE(state.canAttach());
}

TEST_F(ChatScreenUploadsTest, TextsWaitOnlyWhileTheAttachmentIsReadyOrCommitted) {
  ChatScreenState& state = open(personalChat());
  ASSERT_TRUE(loaded(state));
  auto gate = std::make_shared<MavuGatewayGate>();
  gateway.setFault("mavu/chat/media/send", MavuGatewayFault::held(gate));
  // The task is kept rather than awaited, because it cannot finish while the gate holds the send
  // route.
  auto uploading = state.uploadFiles("image", {file(4000)});
  ASSERT_TRUE(until([&] {
    return state.uploadProgress() && state.uploadProgress()->label == "Отправляем вложение…";
  }));
  EXPECT_FALSE(state.uploadProgress()->canCancel);
  state.cancelUpload();  // past the point of no return: nothing happens
  EXPECT_TRUE(state.uploading());
  state.sendText("пока вложение уходит");
  // A text let through would have gone at once, and reached the gateway
  // before a later request's answer comes back.
  ASSERT_EQ(state.outgoing().size(), 1);
  EXPECT_EQ(state.outgoing().front()->status, MavuOutgoingStatus::queued);
  // This route is not held by the gate, so its answer comes back while the attachment is still
  // waiting.
  mavuWait(operations<MavuChatOperations>().chatMessagePage(QStringLiteral("500"), {}));
  EXPECT_TRUE(script.stored.isEmpty()) << "the text waits for the attachment's post";
  // The gate must open before the wait below, or the upload would have nothing to finish on.
  gate->release();
  mavuWait(std::move(uploading));
  ASSERT_TRUE(until([&] { return script.stored.size() == 1; }));
  EXPECT_EQ(postedBodies().size(), 1);
  EXPECT_FALSE(state.composerNotice());
}

TEST_F(ChatScreenUploadsTest, ALostAnswerInANewChatMarksItPendingAndSaysToCheckTheHistory) {
  ChatScreenState& state = open(personalChat(false));
  // There is no conversation id here, so the test waits just for the opening to end.
  ASSERT_TRUE(until([&] { return !state.opening(); }));
  gateway.setFault("mavu/chat/media/send", MavuGatewayFault::dropAfterRequest());
  mavuWait(state.uploadFiles("voice", {file(2048, "voice.m4a")}));
  ASSERT_TRUE(state.composerNotice());
  EXPECT_EQ(*state.composerNotice(), "Не удалось подтвердить отправку. Проверьте историю чата.");
  EXPECT_TRUE(state.conversationPending());
  EXPECT_FALSE(state.uploading());
  // The slot is given back although the outcome is unknown, so the chat is not blocked by the lost
  // answer.
  EXPECT_TRUE(state.sendSlotFree());
}
