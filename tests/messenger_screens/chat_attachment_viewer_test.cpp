// The photo and file viewer's state against the local gateway: titles and
// paging, the swipe and zoom rules, saving and opening through their seams
// with the private copy, and the rules of the attachment review.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>

#include <sys/stat.h>

#include "operations_fixture.h"
#include "screens/messenger/chat_attachment_preview.h"
#include "screens/messenger/chat_attachment_rules.h"
#include "screens/messenger/chat_attachment_viewer.h"
#include "screens/messenger/chat_attachment_viewer_state.h"
#include "services/messenger/mavu_chat_operations.h"

namespace {

// Pads to 32 hex digits: hexId(9) is thirty-one zeros and a 9, so the ids used here share their
// first eight digits.
QString hexId(int n) { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); }

// One flat colour at 40 × 30, the size the tests expect back from a decoded photo.
QByteArray pngOf(QColor colour) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A save dialog that the user dismissed: it answers with no address.
QCoro::Task<std::optional<QUrl>> cancelled(QString, QByteArray) { co_return std::nullopt; }

}  // namespace

// Each test gets its own folder, conversation and seams. Seams are copied when viewer() is called,
// so a test sets them before that; a later change reaches just the viewers made after it.
class ChatAttachmentViewerTest : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    signInDemo();
    MavuServiceModel::Conversation chat;
    chat.members = {1001, 1005};
    conversation = model().addConversation(chat).id;
    // The conversation's id must be known by now, because seed() writes it into each item.
    for (int i = 1; i <= 3; ++i)
      seed(hexId(i), "image/png", pngOf(QColor::fromHsv(i * 60, 200, 200)));
    seed(hexId(9), "application/pdf", "%PDF-1.4 small");
  }
  // An attachment lives in two places: its record among the chat media and its bytes in a blob.
  // The record's upload_id, "u-" and the id, leads to the blob's key.
  void seed(const QString& id, const QString& mime, QByteArray bytes) {
    QJsonObject& media = gateway.state("chat_media");
    QJsonObject items = media.value("items").toObject();
    items.insert(id, QJsonObject{{"kind", "image"},
                                 {"upload_id", "u-" + id},
                                 {"mime", mime},
                                 {"conversation_id", conversation}});
    // `items` is a copy taken out of the JSON, so the change counts once it is put back.
    media.insert("items", items);
    gateway.blob("upload:u-" + id) = std::move(bytes);
  }
  // Returns a viewer already started, usually still loading, so callers wait with settled().
  // Without a root of the test's own, private copies go into the fixture's folder, where they can
  // be counted.
  std::unique_ptr<ChatAttachmentViewerState> viewer(QStringList ids, QString id, bool photo) {
    ChatAttachmentViewerSeams used = seams;
    if (used.temporaryRoot.isEmpty()) used.temporaryRoot = temp.path();
    auto state = std::make_unique<ChatAttachmentViewerState>(
        operations<MavuChatOperations>(), std::move(ids), std::move(id), photo, used);
    state->start();
    return state;
  }
  // True for a failed load as well as a good one, so a test that cares checks the phase
  // afterwards. The wait runs the event loop, which the loading needs.
  static bool settled(ChatAttachmentViewerState& state) {
    return QTest::qWaitFor(
        [&] { return state.phase() != ChatAttachmentViewerState::Phase::loading; }, 10000);
  }

  QTemporaryDir temp;
  qint64 conversation = 0;
  ChatAttachmentViewerSeams seams;
};

TEST_F(ChatAttachmentViewerTest, PhotosPageWithTitlesAndButtonsAndDecodeOffTheUiThread) {
  const QStringList ids = {hexId(1), hexId(2), hexId(3)};
  // A list is kept when it holds the opened photo; otherwise, or with no list, the photo stands
  // alone.
  EXPECT_EQ(ChatAttachmentViewerState::photoList(ids, hexId(2)), ids);
  EXPECT_EQ(ChatAttachmentViewerState::photoList(ids, hexId(7)), QStringList{hexId(7)});
  EXPECT_EQ(ChatAttachmentViewerState::photoList(std::nullopt, hexId(7)), QStringList{hexId(7)});

  auto state = viewer(ids, hexId(2), true);
  ASSERT_TRUE(settled(*state));
  EXPECT_EQ(state->phase(), ChatAttachmentViewerState::Phase::loaded);
  EXPECT_EQ(state->title(), "Фото 2 из 3");
  EXPECT_EQ(state->photo().size(), QSize(40, 30));
  EXPECT_TRUE(state->canGoBack());
  EXPECT_TRUE(state->canGoForward());
  // The index counts from 0 and the title from 1, so 2 is the third and last photo.
  state->reload(2);
  ASSERT_TRUE(settled(*state));
  EXPECT_EQ(state->title(), "Фото 3 из 3");
  EXPECT_FALSE(state->canGoForward());

  auto single = viewer({hexId(1)}, hexId(1), true);
  ASSERT_TRUE(settled(*single));
  EXPECT_EQ(single->title(), "Фото");

  // A photo that does not decode shows the error panel.
  seed(hexId(4), "image/png", "not a picture");
  auto broken = viewer({hexId(4)}, hexId(4), true);
  ASSERT_TRUE(settled(*broken));
  EXPECT_EQ(broken->phase(), ChatAttachmentViewerState::Phase::failed);
}

TEST_F(ChatAttachmentViewerTest, SwipesPageOnlyWhenWideFlatAndUnzoomed) {
  auto state = viewer({hexId(1), hexId(2), hexId(3)}, hexId(2), true);
  ASSERT_TRUE(settled(*state));
  struct Swipe {
    QPointF delta;
    int pointers;
    int index;  // after the swipe
  };
  // The rows run one after another on the same viewer, starting at index 1. The first three must
  // leave it there for the last to arrive at 0, so their order matters.
  const QList<Swipe> swipes = {
      {{63, 0}, 1, 1},    // too short
      {{100, 80}, 1, 1},  // too steep: 100 < 1.3 × 80
      {{100, 20}, 2, 1},  // two fingers
      {{100, 20}, 1, 0},  // right: the previous photo
  };
  for (const Swipe& swipe : swipes) {
    state->beginPhotoGesture(swipe.pointers, {200, 200});
    state->updatePhotoGesture(swipe.pointers, QPointF(200, 200) + swipe.delta);
    state->endPhotoGesture(0);
    EXPECT_EQ(state->index(), swipe.index) << swipe.delta.x() << "," << swipe.delta.y();
  }
  // The last swipe opened another photo, which must have loaded before it is zoomed.
  ASSERT_TRUE(settled(*state));
  state->toggleZoom({100, 40});
  EXPECT_TRUE(state->zoomed());
  EXPECT_EQ(state->zoom().map(QPointF(100, 40)), QPointF(100, 40)) << "the tapped point stays";
  // A flat drag of 200 to the left, with further photos after index 0: nothing but the zoom keeps
  // it from paging.
  state->beginPhotoGesture(1, {300, 200});
  state->updatePhotoGesture(1, {100, 200});
  state->endPhotoGesture(0);
  EXPECT_EQ(state->index(), 0) << "a zoomed photo never pages";
  state->toggleZoom({0, 0});
  EXPECT_FALSE(state->zoomed());
}

TEST_F(ChatAttachmentViewerTest, APinchZoomsAboutItsCentreUpToFiveTimesAndADragPans) {
  ChatAttachmentViewer page(viewer({hexId(1), hexId(2)}, hexId(1), true));
  ChatAttachmentViewerState& state = page.state();
  page.resize(400, 500);
  page.show();
  ASSERT_TRUE(settled(state));
  QWidget* photo = page.findChild<QWidget*>(QStringLiteral("chatPhoto"));
  ASSERT_NE(photo, nullptr);
  const QPointF centre(120, 160);
  // Sends the touchpad gesture straight to the photo widget. The value is a relative change, so
  // 0.5 asks for one and a half times the present scale.
  const auto pinch = [&](double value) {
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              centre, centre, photo->mapToGlobal(centre), value, {});
    QApplication::sendEvent(photo, &event);
  };
  struct Step {
    double value;  // the touchpad's scale change
    double scale;  // afterwards
  };
  // Each scale is the last one times 1 + value, held between 1 and 5: 1 × 1.5 = 1.5, × 2 = 3, × 2
  // = 6 cut to 5, × 0.5 = 2.5, × 0.1 = 0.25 raised to 1.
  const Step steps[] = {{0.5, 1.5}, {1.0, 3.0}, {1.0, 5.0}, {-0.5, 2.5}, {-0.9, 1.0}};
  for (const Step& step : steps) {
    pinch(step.value);
    EXPECT_NEAR(state.zoom().m11(), step.scale, 1e-9) << step.value;
    EXPECT_NEAR((state.zoom().map(centre) - centre).manhattanLength(), 0, 1e-6)
        << "the pinch's centre stays put";
  }
  EXPECT_FALSE(state.zoomed());

  // Zoomed, a drag moves the photo and pages nothing.
  pinch(1.0);
  const QPointF before = state.zoom().map(centre);
  QTest::mousePress(photo, Qt::LeftButton, {}, QPoint(200, 200));
  QTest::mouseMove(photo, QPoint(120, 210));
  QTest::mouseRelease(photo, Qt::LeftButton, {}, QPoint(120, 210));
  // From (200, 200) to (120, 210) is (-80, 10): the photo follows the pointer one to one, whatever
  // the zoom.
  EXPECT_EQ(state.zoom().map(centre) - before, QPointF(-80, 10));
  EXPECT_EQ(state.index(), 0);
}

TEST_F(ChatAttachmentViewerTest, OpensFromAPrivateCopyAndSavesThroughTheDialog) {
  QList<QUrl> opened;
  seams.openUrl = [&](const QUrl& url) {
    opened.append(url);
    return true;
  };
  seams.saveFile = cancelled;
  auto state = viewer({hexId(9)}, hexId(9), false);
  ASSERT_TRUE(settled(*state));
  EXPECT_EQ(state->title(), "Файл-00000000.pdf");

  mavuWait(state->save());
  EXPECT_FALSE(state->busy());
  EXPECT_FALSE(state->statusMessage()) << "a cancelled dialog says nothing";

  mavuWait(state->open());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(*state->statusMessage(), "Файл открыт");
  const QFileInfo copy(opened[0].toLocalFile());
  EXPECT_TRUE(copy.dir().dirName().startsWith("mavu-chat-"));
  // The modes are read with stat() to compare the plain permission bits: folder and file are open
  // to their owner alone. `struct` is needed because a function has the same name.
  struct stat folder {};
  struct stat file {};
  ASSERT_EQ(::stat(QFile::encodeName(copy.absolutePath()).constData(), &folder), 0);
  ASSERT_EQ(::stat(QFile::encodeName(copy.absoluteFilePath()).constData(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  QFile written(copy.absoluteFilePath());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "%PDF-1.4 small");
  written.close();

  // The same copy opens again; once deleted, a new one is written.
  mavuWait(state->open());
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], opened[0]);
  // With the copy gone, the next open() must notice and write under a new path instead of handing
  // out the old one.
  QFile::remove(copy.absoluteFilePath());
  mavuWait(state->open());
  ASSERT_EQ(opened.size(), 3);
  EXPECT_NE(opened[2], opened[0]);

  // A launcher that fails says so.
  seams.openUrl = [](const QUrl&) { return false; };
  // A new viewer is needed, as the first keeps the launcher it was made with.
  auto failing = viewer({hexId(9)}, hexId(9), false);
  ASSERT_TRUE(settled(*failing));
  mavuWait(failing->open());
  EXPECT_EQ(*failing->statusMessage(), "Не удалось открыть файл");

  // Clears by root folder, not by viewer, and here while both viewers still exist.
  ChatAttachmentViewerState::removeTemporaryCopies(temp.path());
  EXPECT_TRUE(QDir(temp.path()).entryList({"mavu-chat-*"}, QDir::Dirs).isEmpty());
}

TEST_F(ChatAttachmentViewerTest, AViewerClosedWhileItsCopyIsWrittenLeavesNoCopy) {
  QList<QUrl> opened;
  seams.openUrl = [&](const QUrl& url) {
    opened.append(url);
    return true;
  };
  auto state = viewer({hexId(9)}, hexId(9), false);
  ASSERT_TRUE(settled(*state));
  // The copy is written on a worker, held here behind a busy one: the viewer
  // goes before the write can end.
  QThreadPool* workers = QThreadPool::globalInstance();
  const int threads = workers->maxThreadCount();
  // One thread, taken by the blocker until `busy` is released, makes the copy's job queue behind
  // it. The file has settled before this, so its loading is not held up too.
  workers->setMaxThreadCount(1);
  QSemaphore busy;
  QFuture<void> blocker = QtConcurrent::run([&busy] { busy.acquire(); });
  // A QCoro task runs at once up to its first suspension, so opening is under way when the viewer
  // is destroyed on the next line.
  QCoro::Task<void> opening = state->open();
  state.reset();
  busy.release();
  // The coroutine outlives its viewer and must finish before the folder is checked, or a copy
  // written late would be missed.
  mavuWait(std::move(opening));
  blocker.waitForFinished();
  // The pool belongs to the whole process, so later tests need its old size back.
  workers->setMaxThreadCount(threads);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(QDir(temp.path()).entryList({"mavu-chat-*"}, QDir::Dirs).isEmpty())
      << "the copy of a closed viewer stays on disk";
}

TEST(ChatAttachmentRulesTest, NameEachFilesProblem) {
  using namespace ChatAttachmentRules;
  // The type is derived from the name's extension, as `a.heic` and `README` below rely on.
  const auto file = [](const QString& name, qint64 size) {
    ChatPickedFile f;
    f.name = name;
    f.mime = _mimeFor(extension(name));
    f.size = size;
    return f;
  };
  struct Case {
    ChatAttachmentCategory category;
    ChatPickedFile file;
    int count;
    std::optional<QString> issue;
  };
  // A size of -1 stands for an unreadable file. The limit is 25 × 1024 × 1024 = 26214400 bytes, so
  // 26214401 is one too many. The upper-case PDF shows that case does not matter, and a.zip is
  // refused as a document but taken as a file.
  const QList<Case> cases = {
      {ChatAttachmentCategory::media, file("a.jpg", -1), 1, "Не удалось прочитать файл"},
      {ChatAttachmentCategory::media, file("a.jpg", 0), 1, "Пустой файл"},
      {ChatAttachmentCategory::media, file("a.jpg", 26214401), 1, "Файл больше 25 МБ"},
      {ChatAttachmentCategory::media, file("a.heic", 10), 1,
       "Поддерживаются JPEG, PNG, WEBP и MP4"},
      {ChatAttachmentCategory::media, file("a.mp4", 10), 2, "Отправьте видео отдельно"},
      {ChatAttachmentCategory::media, file("a.mp4", 10), 1, std::nullopt},
      {ChatAttachmentCategory::document, file("README", 10), 1, "Этот тип файла не поддерживается"},
      {ChatAttachmentCategory::document, file("Отчёт.PDF", 10), 1, std::nullopt},
      {ChatAttachmentCategory::document, file("a.zip", 10), 1, "Этот тип файла не поддерживается"},
      {ChatAttachmentCategory::file, file("a.zip", 10), 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_attachmentIssue(c.category, c.file, c.count), c.issue) << c.file.name.toStdString();
  }
  EXPECT_EQ(_mimeFor("heic"), "application/octet-stream");
  EXPECT_EQ(kindFor(ChatAttachmentCategory::media, {file("v.mp4", 5)}), "video");
  EXPECT_EQ(kindFor(ChatAttachmentCategory::media, {file("p.png", 5)}), "image");
  EXPECT_EQ(_attachmentSize(0), "");
  EXPECT_EQ(_attachmentSize(1023), "1023 Б");
  // Units step by 1024: 1023 stays in bytes and 1536 / 1024 gives 1.5.
  EXPECT_EQ(_attachmentSize(1536), "1.5 КБ");
  EXPECT_EQ(_attachmentSize(1048576), "1.0 МБ");

  // The ends are trimmed and a lone \r becomes \n, so what remains is a, a line break and b.
  EXPECT_EQ(normalizedCaption(" \r\n a\rb \n "), "a\nb");
  EXPECT_EQ(normalizedCaption("\r\n \n"), "");
  EXPECT_EQ(captionError(QString(1001, 'x')), "Максимум 1000 символов");
  EXPECT_EQ(captionError(QString(1000, 'x')), std::nullopt);
  // Two marker openings and a control character are refused; the tab and line break further down
  // are allowed.
  for (const QString& bad :
       QStringList{"[mavu:image:", "смотри :STK-12:", QString("a") + QChar(7)}) {
    EXPECT_EQ(captionError(bad), "Удалите служебные символы из подписи") << bad.toStdString();
  }
  EXPECT_EQ(captionError("табуляция\tи\nстрока"), std::nullopt);

  // A video must go alone, so the pair cannot be sent. Without it the picture can, and an empty
  // review cannot.
  ChatAttachmentReview review{"", {file("a.png", 10), file("b.mp4", 10)}};
  EXPECT_FALSE(sendable(ChatAttachmentCategory::media, review));
  review.files.removeLast();
  EXPECT_TRUE(sendable(ChatAttachmentCategory::media, review));
  review.files.clear();
  EXPECT_FALSE(sendable(ChatAttachmentCategory::media, review));
}

TEST(ChatAttachmentRulesTest, ThePreviewTileShowsSmallPicturesAndIconsForTheRest) {
  using ChatAttachmentRules::ChatPreviewTile;
  using ChatAttachmentRules::previewTile;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath(QStringLiteral("p.png"));
  QImage(300, 150, QImage::Format_RGB32).save(png);
  const auto picked = [](QString mime, qint64 size, QString path) {
    ChatPickedFile file;
    file.mime = std::move(mime);
    file.size = size;
    file.path = std::move(path);
    return file;
  };
  struct Case {
    ChatPickedFile file;
    ChatPreviewTile tile;
  };
  // The tile follows from type, size and path, not from content: the same PNG stands behind nearly
  // all rows. 26214400 bytes still give a picture, while larger, empty or pathless images fall
  // back to the icon.
  const QList<Case> cases = {
      {picked("image/png", 2000, png), ChatPreviewTile::picture},
      {picked("image/webp", 26214400, png), ChatPreviewTile::picture},
      {picked("image/png", 30'000'000, png), ChatPreviewTile::imageIcon},
      {picked("image/jpeg", 0, png), ChatPreviewTile::imageIcon},
      {picked("image/jpeg", 2000, {}), ChatPreviewTile::imageIcon},
      {picked("video/mp4", 2000, png), ChatPreviewTile::filmIcon},
      {picked("image/heic", 2000, png), ChatPreviewTile::documentIcon},
      {picked("application/pdf", 2000, png), ChatPreviewTile::documentIcon},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(previewTile(c.file), c.tile) << c.file.mime.toStdString() << " " << c.file.size;
  }
  // The picture is decoded on a worker, fitted into 128 × 128.
  ChatAttachmentPreview tile(picked("image/png", 2000, png));
  // The spy is attached after construction and still hears the signal, because the worker's result
  // arrives through the event loop.
  QSignalSpy decoded(&tile, &ChatAttachmentPreview::decoded);
  ASSERT_TRUE(decoded.wait(10000));
  // 300 × 150 shrinks by 128 / 300, which keeps the proportions and gives 128 × 64.
  EXPECT_EQ(tile.picture().size(), QSize(128, 64));
  // A file that is no picture keeps the image icon.
  const QString broken = dir.filePath(QStringLiteral("b.png"));
  QFile bad(broken);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a png");
  bad.close();
  ChatAttachmentPreview fallback(picked("image/png", 9, broken));
  // decoded is also sent when decoding fails, so this wait ends without a picture.
  QSignalSpy answered(&fallback, &ChatAttachmentPreview::decoded);
  ASSERT_TRUE(answered.wait(10000));
  EXPECT_TRUE(fallback.picture().isNull());
  EXPECT_EQ(fallback.iconName(), QStringLiteral("image"));
}

// Opened over a file, the viewer shows every button's icon and the file's
// own from the start, before any design change restyles it.
TEST_F(ChatAttachmentViewerTest, TheViewerShowsItsIconsFromTheStart) {
  ChatAttachmentViewer shown(viewer({hexId(9)}, hexId(9), false));
  ASSERT_TRUE(settled(shown.state()));
  shown.resize(720, 600);
  shown.show();
  int buttons = 0;
  for (QAbstractButton* button : shown.findChildren<QAbstractButton*>()) {
    // Hidden buttons and the retry button, known by its text, are left out of the icon check and
    // the count.
    if (!button->isVisibleTo(&shown) || button->text() == QStringLiteral("Повторить")) continue;
    ++buttons;
    EXPECT_FALSE(button->icon().isNull())
        << (button->text() + button->accessibleName()).toStdString();
  }
  EXPECT_GE(buttons, 3) << "back, open and save";
  bool fileIcon = false;
  for (QLabel* label : shown.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&shown) && !label->pixmap().isNull()) fileIcon = true;
  }
  EXPECT_TRUE(fileIcon);
}

// A client that knows the service as localhost (the demo program) gets the
// attachment's address on its own site, so the viewer takes it.
TEST_F(ChatAttachmentViewerTest, AClientOfTheLocalhostSiteGetsAddressesThereAndLoads) {
  MavuApiOptions local = options();
  local.baseUrl = gateway.localhostUrl();
  MavuApi localApi(local);
  // The same account's session on the other name of the site.
  localApi.setSessionToken(api().sessionToken());
  MavuChatOperations localChat(localApi);
  const QString address = mavuWait(localChat.chatAttachmentUrl(hexId(1)));
  EXPECT_TRUE(address.startsWith(gateway.localhostUrl() + "/")) << address.toStdString();
  EXPECT_TRUE(mavuWait(operations<MavuChatOperations>().chatAttachmentUrl(hexId(1)))
                  .startsWith(gateway.baseUrl() + "/"));
  ChatAttachmentViewerSeams used = seams;
  used.temporaryRoot = temp.path();
  // Built by hand because viewer() uses the fixture's own operations; the temporary root and
  // start() are therefore supplied here.
  ChatAttachmentViewerState state(localChat, {hexId(1)}, hexId(1), true, used);
  state.start();
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(state.phase(), ChatAttachmentViewerState::Phase::loaded);
  EXPECT_EQ(state.photo().size(), QSize(40, 30));
}
