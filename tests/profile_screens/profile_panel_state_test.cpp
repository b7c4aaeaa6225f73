// The own profile state over the local gateway: summary slots with their
// generations, the capped photo and storage reads, one flow at a time, the
// biography limit in code points, and the JPEG the editor saves.
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <turbojpeg.h>

#include "operations_fixture.h"
#include "profile_test_services.h"
#include "screens/profile/mavu_biography_editor_state.h"
#include "screens/profile/mavu_profile_image_frame.h"
#include "screens/profile/mavu_profile_image_render.h"
#include "screens/profile/profile_panel_state.h"
#include "services/gateway/mavu_http_client.h"
#include "support/test_signal.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the dialogs of a profile flow: a test sets the answers beforehand, and the calls
// record what the flow asked for and showed.
class ScriptedHost : public MavuProfileFlowHost {
 public:
  // The picker's answer; without a value the user has cancelled, and the flow ends without a
  // message.
  std::optional<QString> path;
  std::optional<QByteArray> edited;
  // The dialog's answer. No value cancels the upload, while a string, even an empty one, lets it
  // go on.
  std::optional<QString> target;
  bool sendNow = false;
  QTimer* gate = nullptr;  // when set, the picker waits for its timeout
  // Runs while the target dialog is open, between the size check and the reading of the file, so a
  // test can change the file in that gap.
  std::function<void()> onChooseTarget;
  int picks = 0;
  int targetDialogs = 0;
  QStringList messages;
  QStringList statusTexts;
  double editedRatio = 0;

  QCoro::Task<std::optional<QString>> pickFile(bool) override {
    // Counted before the gate, so zero picks proves that a flow never got as far as the picker.
    ++picks;
    if (gate) {
      auto released = mavu::test::signalGate(gate, &QTimer::timeout);
      co_await std::move(released);
    }
    co_return path;
  }
  QCoro::Task<std::optional<QByteArray>> editImage(QImage picture, bool, double ratio) override {
    // Kept because it shows how the picture was read, its orientation included; the picture itself
    // is not needed.
    editedRatio = ratio;
    Q_UNUSED(picture);
    co_return edited;
  }
  QCoro::Task<std::optional<QString>> chooseTarget(QList<MavuStorageTarget>) override {
    ++targetDialogs;
    if (onChooseTarget) onChooseTarget();
    co_return target;
  }
  QCoro::Task<bool> showStatus(QString text) override {
    statusTexts.append(text);
    co_return sendNow;
  }
  void showMessage(const QString& text) override { messages.append(text); }
};

class ProfilePanelStateTest : public OperationsFixture {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without its directory or state.
    ASSERT_TRUE(dir.isValid());
    signInDemo();
    state = std::make_unique<ProfilePanelState>(profileTestServices(api()));
  }
  // Lets every request still running finish, so an answer that should be ignored has had its
  // chance to arrive.
  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return api().httpClient().runningCount() == 0; }, 20000));
  }
  // Call it after a load has begun; a slot that is not loading ends the wait at once. A timeout
  // leaves only this helper, and the test continues with a recorded failure.
  void waitSummary() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->summarySlot().loading; }, 20000));
  }
  // resize sets the length without writing the bytes, so files of many megabytes cost little and
  // read as zeros. WriteOnly truncates, so calling it again with the same name replaces the file.
  QString sparseFile(const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return path;
  }
  QJsonArray targets(int count) {
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
      list.append(QJsonObject{{"id", QStringLiteral("t%1").arg(i)},
                              {"label", QStringLiteral("Цель %1").arg(i)},
                              {"protocol", "smb"}});
    }
    return list;
  }
  // The account in the gateway's model, by reference: a change made here shows in later answers,
  // and what the state saved can be read back.
  MavuServiceModel::Account& demo() { return *model().account(1001); }

  QTemporaryDir dir;
  std::unique_ptr<ProfilePanelState> state;
  ScriptedHost host;
};

TEST_F(ProfilePanelStateTest, ReadsCountersInsideTheUserAndRelativePictures) {
  demo().picture = QStringLiteral("/avatars/demo.jpg");
  state->start();
  waitSummary();
  const MavuProfileSummary summary = state->summary();
  // The account stores a path from the root, and the summary must turn it into a full link with
  // the gateway's address and "/uploads" in front.
  EXPECT_EQ(summary.pictureLink, gateway.baseUrl() + QStringLiteral("/uploads/avatars/demo.jpg"));
  // The dash stands for a counter that was not found, so anything else means that it was read.
  EXPECT_NE(summary.postsCount, QStringLiteral("—"));
  EXPECT_NE(summary.friendsCount, QStringLiteral("—"));
  EXPECT_EQ(summary.userName, QStringLiteral("demo"));
}

TEST_F(ProfilePanelStateTest, AnOlderSummaryIsDroppedAndFailuresKeepTheirText) {
  demo().biography = QStringLiteral("старая");
  MavuGatewayFault hold = MavuGatewayFault::holdHeaders(600ms);
  // Only the first request is held for 600 ms; the second passes it and finishes first.
  hold.times = 1;
  gateway.setFault(QStringLiteral("mavu/profile/summary"), hold);
  state->reloadSummary();
  // The first request must have reached the gateway before the second is made, or the hold could
  // fall on the wrong one.
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return gateway.callsTo(QStringLiteral("mavu/profile/summary")).size() == 1; },
      20000));
  demo().biography = QStringLiteral("новая");
  state->reloadSummary();
  waitSummary();
  EXPECT_EQ(state->summary().biography, QStringLiteral("новая"));
  // Now the held answer has arrived too, and the newer biography must still be there.
  waitIdle();
  EXPECT_EQ(state->summary().biography, QStringLiteral("новая"));

  // A failed reload shows its text; earlier data stays beside it.
  answerOnce(QStringLiteral("mavu/profile/summary"),
             {{"status", "error"}, {"message", "Сервис недоступен"}}, 500);
  state->reloadSummary();
  waitSummary();
  EXPECT_EQ(state->summarySlot().error, QStringLiteral("Сервис недоступен"));
  EXPECT_TRUE(state->summarySlot().data.has_value());
}

TEST_F(ProfilePanelStateTest, RefreshWaitsForSummaryAndPostsAndClearsTheActivityOverride) {
  state->start();
  waitSummary();
  state->setActivityOverride(std::nullopt);
  // Nothing is awaited after this, so a refresh that returned before both slots had finished would
  // fail the checks below.
  mavuWait(state->refresh());
  EXPECT_FALSE(state->summarySlot().loading);
  EXPECT_FALSE(state->postsSlot().loading);
}

TEST_F(ProfilePanelStateTest, PhotoReadsAreCappedAndChecked) {
  struct Case {
    const char* name;
    qint64 size;
    const char* message;
  };
  // The limit is 12 × 1024 × 1024 = 12582912 bytes and is itself allowed; one byte more gets the
  // size message. The files are all zeros, so the one at the limit fails later, as a picture.
  const Case cases[] = {
      {"empty.jpg", 0, "Не удалось сохранить изображение: Не удалось прочитать фотографию"},
      // At the limit the bytes are read and then refused as no picture.
      {"limit.jpg", 12'582'912,
       "Не удалось сохранить изображение: Неподдерживаемый формат изображения"},
      {"over.jpg", 12'582'913,
       "Не удалось сохранить изображение: Выберите фотографию размером до 12 МБ"},
  };
  for (const Case& c : cases) {
    host.messages.clear();
    host.path = sparseFile(QString::fromLatin1(c.name), c.size);
    mavuWait(state->uploadPhoto(QStringLiteral("avatar"), host));
    EXPECT_EQ(host.messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
    // The flow flag must be cleared after a failure too, or the next round's upload would be
    // turned away without a message.
    EXPECT_FALSE(state->flowRunning());
  }
}

TEST_F(ProfilePanelStateTest, AnAvatarUploadOverridesTheLinkAndRaisesTheRevision) {
  state->start();
  waitSummary();
  // EXIF orientation 6 is a quarter turn: a 40 × 20 picture reads 20 × 40.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "JPEG"));
  // An APP1 Exif segment, little endian, one entry: orientation (0x0112) = 6.
  const QByteArray exif = QByteArray::fromHex(
      "ffe10022457869660000"
      "49492a000800000001001201030001000000060000000000000000");
  // A JPEG starts with a two-byte marker, and the Exif segment goes right after it.
  jpeg.insert(2, exif);
  QFile file(dir.filePath(QStringLiteral("me.jpg")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(jpeg);
  file.close();
  host.path = file.fileName();
  host.edited = mavuEncodeJpeg444(picture, 86);
  mavuWait(state->uploadPhoto(QStringLiteral("avatar"), host));
  EXPECT_EQ(host.messages, QStringList{QStringLiteral("Фото профиля обновлено")});
  // Width over height after the turn is 20 / 40 = 0.5; with the orientation ignored it would be 2.
  EXPECT_DOUBLE_EQ(host.editedRatio, 0.5);
  EXPECT_EQ(state->mediaRevision(), 1);
  waitSummary();
  EXPECT_TRUE(state->summary().pictureLink.startsWith(gateway.baseUrl()));
  // The raised revision becomes part of the link, so the new picture has a different address from
  // the old one.
  EXPECT_TRUE(state->withRevision(state->summary().pictureLink).endsWith("mavu_revision=1"));
  EXPECT_FALSE(state->uploading());
}

TEST_F(ProfilePanelStateTest, OneFlowAtATime) {
  QTimer gate;
  gate.setSingleShot(true);
  host.gate = &gate;
  // Suspended in the picker, because the gate's timer has not been started. The task is kept so
  // that it can be finished below.
  auto first = state->uploadPhoto(QStringLiteral("avatar"), host);
  EXPECT_TRUE(state->flowRunning());
  ScriptedHost other;
  other.path = sparseFile(QStringLiteral("a.pdf"), 10);
  mavuWait(state->uploadGenericFile(other));
  // The second flow was refused before its picker opened.
  EXPECT_EQ(other.picks, 0);
  // The refused flow must not clear the flag that belongs to the first.
  EXPECT_TRUE(state->flowRunning());
  // A zero timeout fires on the next turn of the event loop, which mavuWait runs, so the first
  // flow is released while it is being awaited.
  gate.start(0);
  mavuWait(std::move(first));
  EXPECT_FALSE(state->flowRunning());
  // The picker gave no path, and a cancelled flow says nothing.
  EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(ProfilePanelStateTest, StorageChecksComeBeforeAnyCall) {
  struct Case {
    const char* name;
    qint64 size;
    const char* message;
  };
  // Each row breaks one rule: the zip has an allowed size but a wrong type, and the PDFs have the
  // right type but sizes of 0 and of 25 × 1024 × 1024 + 1 = 26214401 bytes.
  const Case cases[] = {
      {"archive.zip", 10, "Ошибка загрузки: Поддерживаются JPEG, PNG, WebP, MP4, MP3 и PDF"},
      {"empty.pdf", 0, "Ошибка загрузки: Размер файла должен быть от 1 байта до 25 МБ"},
      {"big.pdf", 26'214'401, "Ошибка загрузки: Размер файла должен быть от 1 байта до 25 МБ"},
  };
  for (const Case& c : cases) {
    host.messages.clear();
    host.path = sparseFile(QString::fromLatin1(c.name), c.size);
    mavuWait(state->uploadGenericFile(host));
    EXPECT_EQ(host.messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
  }
  // Counted after the loop, so it covers all three files: none of them caused a request.
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/targets")), 0);
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 0);
}

TEST_F(ProfilePanelStateTest, TargetsDialogAndGrownFiles) {
  // Several targets make the flow ask; with none or one, as in the next test, no dialog appears.
  model().storageTargets = targets(3);
  // At the limit the size passes: the dialog comes; cancelling sends nothing.
  host.path = sparseFile(QStringLiteral("full.pdf"), 26'214'400);
  host.target = std::nullopt;
  mavuWait(state->uploadGenericFile(host));
  EXPECT_EQ(host.targetDialogs, 1);
  EXPECT_TRUE(host.messages.isEmpty());
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 0);

  // A file that grows after the check is cut off at the cap, never read whole.
  host.path = sparseFile(QStringLiteral("grows.pdf"), 100);
  host.target = QString();
  // The file is checked at 100 bytes and rewritten at one byte over the limit while the dialog is
  // open, so only a check made while reading can catch it.
  host.onChooseTarget = [this] { sparseFile(QStringLiteral("grows.pdf"), 26'214'401); };
  mavuWait(state->uploadGenericFile(host));
  EXPECT_EQ(
      host.messages,
      QStringList{QStringLiteral("Ошибка загрузки: Размер файла должен быть от 1 байта до 25 МБ")});
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 0);
}

TEST_F(ProfilePanelStateTest, AStoredFileShowsItsStatusAndCanBeSentNow) {
  // Neither no target nor a single one needs a choice, so the dialog count has to stay at zero
  // through both rounds.
  for (const int count : {0, 1}) {
    model().storageTargets = targets(count);
    host.messages.clear();
    host.statusTexts.clear();
    host.sendNow = true;
    // The upper-case extension must still be accepted and sent as application/pdf.
    QFile file(dir.filePath(QStringLiteral("REPORT.PDF")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 demo");
    file.close();
    host.path = file.fileName();
    mavuWait(state->uploadGenericFile(host));
    EXPECT_EQ(host.targetDialogs, 0);
    ASSERT_TRUE(state->lastUploadId().has_value());
    EXPECT_EQ(lastCall(QStringLiteral("mavu/storage/start")).body.value("mime").toString(),
              QStringLiteral("application/pdf"));
    // Without a choice in a dialog the request names no storage, even when one target exists.
    EXPECT_FALSE(lastCall(QStringLiteral("mavu/storage/start")).body.contains("storage_id"));
    EXPECT_EQ(host.statusTexts,
              QStringList{QStringLiteral("ID: ") + *state->lastUploadId() +
                          QStringLiteral("\nСохранено в хранилище MAVU\nХранилище: локальное")});
    // The second message comes only because `sendNow` answered the status dialog with yes.
    EXPECT_EQ(host.messages,
              (QStringList{QStringLiteral("Файл сохранён в хранилище MAVU."),
                           QStringLiteral("Файл поставлен в очередь. Для немедленной отправки "
                                          "запустите worker.php на NAS.")}));
  }
}

TEST_F(ProfilePanelStateTest, BiographyCountsCodePointsOfTheTrimmedText) {
  const QString emoji = QString::fromUtf8("😀");
  MavuBiographyEditorState editor{MavuProfileOperations(api()), QString()};
  // Each emoji takes two UTF-16 units, so 1000 of them are 2000 in QString's size but count as
  // 1000 here. The spaces around them are neither counted nor saved.
  editor.setText(QStringLiteral("  ") + emoji.repeated(1000) + QStringLiteral("  "));
  EXPECT_EQ(editor.length(), 1000);
  EXPECT_TRUE(editor.canSave());
  EXPECT_TRUE(mavuWait(editor.save()));
  EXPECT_EQ(demo().biography, emoji.repeated(1000));
  EXPECT_FALSE(editor.canLeave());

  // One code point over the limit of 1000: save() refuses and returns false.
  MavuBiographyEditorState longer(MavuProfileOperations(api()), emoji.repeated(1001));
  EXPECT_TRUE(longer.tooLong());
  EXPECT_FALSE(mavuWait(longer.save()));

  MavuBiographyEditorState failing(MavuProfileOperations(api()), QStringLiteral("текст"));
  answerOnce(QStringLiteral("mavu/profile/biography"), {{"status", "error"}, {"message", "x"}},
             500);
  EXPECT_FALSE(mavuWait(failing.save()));
  EXPECT_TRUE(failing.failed());
  // The saving flag must be cleared after a failure as well, or the editor would stay busy.
  EXPECT_FALSE(failing.saving());
}

TEST(ProfileImageRender, TheJpegIsFullChromaWithinTheLimitAndShowsTheFramedCrop) {
  // Four coloured quarters; the frame zoomed 2× on the picture's centre
  // shows the centre half, so each output quarter keeps its colour.
  QImage source(800, 800, QImage::Format_ARGB32);
  // A new image's pixels are uninitialised; the last quarter stays transparent.
  source.fill(Qt::transparent);
  QPainter painter(&source);
  painter.fillRect(0, 0, 400, 400, Qt::red);
  painter.fillRect(400, 0, 400, 400, Qt::green);
  painter.fillRect(0, 400, 400, 400, Qt::blue);
  // Painting a fully transparent colour over the image changes nothing; the quarter is transparent
  // because of the fill above.
  painter.fillRect(400, 400, 400, 400, QColor(0, 0, 0, 0));
  painter.end();
  MavuProfileImageFrame frame(QSizeF(300, 300), 1.0);
  // At 2× around the middle the frame covers half of each side: 400 × 400 source pixels from (200,
  // 200) to (600, 600), with 200 × 200 of every colour.
  frame.zoom(2, QPointF(150, 150));
  const QByteArray jpeg =
      mavuWait(mavuSaveProfileImage(source, frame.sourceCrop(source.size()), false, Qt::white));
  ASSERT_LE(jpeg.size(), kMavuProfileJpegMaxBytes);

  // The chroma subsampling is in the JPEG header and QImage does not report it, so the header is
  // read with TurboJPEG.
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = -1, colorspace = 0;
  ASSERT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                jpeg.size(), &width, &height, &subsampling, &colorspace),
            0);
  tjDestroy(decoder);
  EXPECT_EQ(width, 600);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(subsampling, TJSAMP_444);

  const QImage out = QImage::fromData(jpeg, "JPEG");
  // JPEG is lossy, so each channel may differ by up to 11.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
  };
  // The output is 600 × 600, so each quarter is 300 wide, and the points at 150 and 450 lie in the
  // middle of the quarters, away from blurred edges.
  EXPECT_TRUE(near(out.pixelColor(150, 150), Qt::red));
  EXPECT_TRUE(near(out.pixelColor(450, 150), Qt::green));
  EXPECT_TRUE(near(out.pixelColor(150, 450), Qt::blue));
  // Transparent pixels take the frame's background, not black.
  EXPECT_TRUE(near(out.pixelColor(450, 450), Qt::white));
}

TEST(ProfileImageRender, NoisyCoversStepDownTheQualityLadder) {
  QImage noise(1296, 405, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) {
      // A fixed seed and unsigned arithmetic that wraps around give the same noise on every run.
      // Noise compresses badly, which makes the file large.
      seed = seed * 1664525u + 1013904223u;
      line[x] = 0xff000000u | (seed >> 8);
    }
  }
  // Makes sure that quality 86 is too large for this picture; otherwise the fitting below would
  // have nothing to reduce.
  ASSERT_GT(mavuEncodeJpeg444(noise, 86).size(), kMavuProfileJpegMaxBytes);
  // Two endings are accepted: a result within the limit, or the exception with this text when no
  // step is small enough. An oversized result fails.
  try {
    const QByteArray fitted = mavuFitProfileJpeg(noise);
    EXPECT_LE(fitted.size(), kMavuProfileJpegMaxBytes);
  } catch (const MavuApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Не удалось уменьшить фото для отправки"));
  }
}

}  // namespace
