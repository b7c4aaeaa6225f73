// The own profile's pages and dialogs over the local gateway: the biography
// editor, the image editor and its JPEG upload through the real file dialog,
// the storage dialogs, the options sheet and the keyboard's order.
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <turbojpeg.h>

#include <memory>

#include <QtCore/QBuffer>
#include "operations_fixture.h"
#include "profile_test_pictures.h"
#include "profile_test_services.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/profile/biography_editor.h"
#include "screens/profile/mavu_biography_editor_state.h"
#include "screens/profile/mavu_profile_image_frame_view.h"
#include "screens/profile/mavu_profile_sheet_row.h"
#include "screens/profile/profile_header.h"
#include "screens/profile/profile_image_editor.h"
#include "screens/profile/profile_panel.h"
#include "screens/profile/profile_panel_state.h"
#include "screens/profile/profile_video_preview.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/gateway/mavu_answer_readers.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_photo_gallery.h"
#include "widgets/common/mavu_photo_viewer.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// What readJpeg found. The subsampling starts at -1 because 0 is already a real value, TJSAMP_444,
// and the pixels stay a null image when the header can't be read.
struct JpegInfo {
  int width = 0;
  int height = 0;
  int subsampling = -1;
  QImage pixels;
};

// Decodes with TurboJPEG directly because the test needs the chroma subsampling, which a QImage
// does not report. The header is read first, as its size is needed to allocate the image the
// pixels go into.
JpegInfo readJpeg(const QByteArray& jpeg) {
  JpegInfo info;
  tjhandle decoder = tjInitDecompress();
  int colorspace = 0;
  auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
  if (tjDecompressHeader3(decoder, bytes, (unsigned long)jpeg.size(), &info.width, &info.height,
                          &info.subsampling, &colorspace) == 0) {
    // RGB888 has the same byte order as the TJPF_RGB asked for below, so the decoder can write
    // straight into the image.
    info.pixels = QImage(info.width, info.height, QImage::Format_RGB888);
    // The row length comes from the image, not from width × 3: QImage pads rows to four bytes, so
    // a row of 5 pixels takes 16 bytes instead of 15.
    tjDecompress2(decoder, bytes, (unsigned long)jpeg.size(), info.pixels.bits(), info.width,
                  int(info.pixels.bytesPerLine()), info.height, TJPF_RGB, 0);
  }
  tjDestroy(decoder);
  return info;
}

// Puts a signed-in profile panel at the bottom of a real page stack, so a depth of 0 means that
// only the panel is left. The helpers search from the stack, which reaches the panel, its sheets
// and dialogs and the pages above it.
class ProfileScreensTest : public OperationsFixture {
 protected:
  // Returns only when the first summary and posts are no longer loading, so the call counts a test
  // takes later start from a settled panel.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Comes before the panel is made, so that its first requests already have a session.
    signInDemo();
    auto* panel = new ProfilePanel(
        new ProfilePanelState(profileTestServices(api())), [this] { ++logouts; },
        [this] { ++diagnostics; });
    stack = std::make_unique<MavuPageStack>(panel);
    // The local variable hides the member of the same name, which is why the lambda below goes
    // through this->panel.
    this->panel = panel;
    stack->resize(480, 800);
    stack->show();
    // The helpers wait for isVisible(), which is true only when the whole chain of parents up to
    // the window is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get()));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
          // Tells only that loading has ended, not that data came; tests that need certain posts
          // check the data as well.
          return !this->panel->state().summarySlot().loading &&
                 !this->panel->state().postsSlot().loading;
        },
        20000));
  }

  // The appearance is one instance for the whole process, so a design chosen by a test would
  // otherwise carry over into the next one.
  void TearDown() override { MavuAppearance::instance().resetForTesting(); }
  // The about tab, where only the social layout offers the biography's edit
  // button.
  QAbstractButton* openAboutInTheSocialLayout() {
    // The design is set before the tab is chosen, so the about tab is filled for the social
    // layout.
    MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
    panel->state().selectTab(3);
    return waitChild<QAbstractButton>("editBiography");
  }
  // Waits up to 20 seconds for a visible child with this type and object name. A timeout marks the
  // test as failed but does not stop it, and the result may then be null or a hidden widget, so
  // callers that go on to use it check it first.
  template <typename T>
  T* waitChild(const char* name) {
    T* found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // Looks the child up again on each round, since it may be created, or an older one
          // destroyed, while the events run.
          found = stack->findChild<T*>(QString::fromLatin1(name));
          return found && found->isVisible();
        },
        20000))
        << name;
    return found;
  }
  // The options sheet's row, once the sheet is open.
  MavuProfileSheetRow* optionRow(const char* name) {
    // A sheet closed before goes first, so the new one is the one found.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
          return !stack->findChild<MavuBottomSheet*>(QStringLiteral("profileOptionsSheet"));
        },
        20000));
    panel->openOptions();
    auto* sheet = waitChild<MavuBottomSheet>("profileOptionsSheet");
    // The row is returned even when it is not visible, as the sign-out row can be folded behind
    // "rowMore". It is null when the sheet did not open.
    return sheet ? sheet->findChild<MavuProfileSheetRow*>(QString::fromLatin1(name)) : nullptr;
  }
  // Answers the real file dialog with `path`.
  void pickInDialog(const QString& path) {
    auto* dialog = waitChild<QFileDialog>("profileFilePicker");
    // An ASSERT in a helper leaves only the helper; the test itself goes on, already marked as
    // failed.
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    // QFileDialog::accept() is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  }
  // Takes the text of the snack bars that exist under the stack at this moment, whether or not
  // they are visible.
  QStringList snackTexts() {
    QStringList texts;
    for (MavuSnackBar* bar : stack->findChildren<MavuSnackBar*>()) texts.append(bar->text());
    return texts;
  }
  // Keeps polling because a message may come only after an answer from the gateway. To check that
  // nothing was said, tests read snackTexts() directly instead of waiting here for the timeout.
  bool snackShown(const QString& text) {
    return QTest::qWaitFor([&] { return snackTexts().contains(text); }, 20000);
  }
  QString writePicture(const QString& name, const QImage& picture) {
    // QImage::save picks the format from the name's suffix, so a ".png" name keeps the colours
    // exact.
    const QString path = dir.filePath(name);
    EXPECT_TRUE(picture.save(path));
    return path;
  }

  // Members are destroyed in reverse order: the stack goes before the directory with the picked
  // files, and both go before the base fixture.
  QTemporaryDir dir;
  std::unique_ptr<MavuPageStack> stack;
  ProfilePanel* panel = nullptr;
  // Raised by the callback given to the panel in SetUp, so a test can check that signing out was
  // asked for exactly once.
  int logouts = 0;
  int diagnostics = 0;
};

TEST_F(ProfileScreensTest, TheBiographyEditorSavesAndCannotBeLeftWhileSaving) {
  auto* edit = openAboutInTheSocialLayout();
  ASSERT_NE(edit, nullptr);
  edit->click();
  // The click pushes the page at once, so the editor is on top without a wait.
  auto* editor = qobject_cast<BiographyEditor*>(stack->top());
  ASSERT_NE(editor, nullptr);
  auto* field = editor->findChild<QPlainTextEdit*>(QStringLiteral("biographyField"));
  auto* save = editor->findChild<QPushButton*>(QStringLiteral("biographySave"));
  auto* counter = editor->findChild<QLabel*>(QStringLiteral("biographyCounter"));
  auto* limit = editor->findChild<QLabel*>(QStringLiteral("biographyLimit"));

  // 1001 emoji are 1001 code points: over the limit, the button is off.
  const QString emoji = QString::fromUtf8("😀");
  // Each of these emoji takes two UTF-16 units, so the string's size is 2002 while the counter
  // must say 1001. A limit based on QString::size() would already stop at 501 emoji.
  field->setPlainText(emoji.repeated(1001));
  EXPECT_EQ(counter->text(), QStringLiteral("1001/1000"));
  EXPECT_EQ(limit->text(), QStringLiteral("Максимум 1000 символов"));
  EXPECT_FALSE(save->isEnabled());
  // Markup is text: the field and the server take it as it stands.
  const QString text = QStringLiteral("  <img src=file:///etc/passwd> ") + emoji.repeated(3);
  field->setPlainText(text);
  // The count is of the trimmed text: the two leading spaces are left out, and 28 characters of
  // markup, one space and 3 emoji make 32.
  EXPECT_EQ(counter->text(), QStringLiteral("32/1000"));
  EXPECT_TRUE(limit->text().isEmpty());
  ASSERT_TRUE(save->isEnabled());

  // The gate holds back the gateway's answer, which keeps the editor in its saving state for as
  // long as the checks need. The fault must be set before the click, or the save could finish
  // first.
  auto gate = std::make_shared<MavuGatewayGate>();
  gateway.setFault(QStringLiteral("mavu/profile/biography"), MavuGatewayFault::held(gate));
  // Taken before the save, to prove below that it causes exactly one new summary request.
  const auto summaries = callCount(QStringLiteral("mavu/profile/summary"));
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return callCount(QStringLiteral("mavu/profile/biography")) == 1; }, 20000));
  // The request has reached the gateway but has no answer yet, so the field and the button must
  // both be locked.
  EXPECT_TRUE(editor->state().saving());
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(save->isEnabled());
  // Neither the back action nor Escape leaves while saving.
  EXPECT_FALSE(stack->back());
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(stack->top(), editor);
  // The fault is removed before the gate opens, so a later save would not be held; the request
  // already waiting goes on with the release.
  gateway.setFault(QStringLiteral("mavu/profile/biography"), {});
  gate->release();
  // A successful save closes the page by itself.
  ASSERT_TRUE(QTest::qWaitFor([this] { return stack->depth() == 0; }, 20000));
  // The server gets the trimmed text, the same one the counter measured, with its markup
  // unchanged.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/biography")).body.value("biography").toString(),
            text.trimmed());
  EXPECT_TRUE(snackShown(QStringLiteral("Биография сохранена")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return callCount(QStringLiteral("mavu/profile/summary")) == summaries + 1; }, 20000));
}

TEST_F(ProfileScreensTest, AFailedBiographySaveShowsTheLineAndStaysOpen) {
  openAboutInTheSocialLayout()->click();
  auto* editor = qobject_cast<BiographyEditor*>(stack->top());
  ASSERT_NE(editor, nullptr);
  // The answer is queued before the click and serves one request. Its own message must not reach
  // the page, which shows its fixed line instead.
  answerOnce(QStringLiteral("mavu/profile/biography"),
             {{"status", "error"}, {"message", "Сервер занят"}}, 500);
  auto* save = editor->findChild<QPushButton*>(QStringLiteral("biographySave"));
  save->click();
  auto* failure = editor->findChild<QLabel*>(QStringLiteral("biographyFailure"));
  // The failure arrives with the answer, so the label is read only after the state reports it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->state().failed(); }, 20000));
  EXPECT_EQ(failure->text(), QStringLiteral("Не удалось сохранить биографию. Попробуйте ещё раз."));
  // The text can be sent again without being edited first.
  EXPECT_TRUE(save->isEnabled());
  // Leaving is allowed again, and gives nothing back.
  EXPECT_TRUE(stack->back());
  EXPECT_FALSE(snackTexts().contains(QStringLiteral("Биография сохранена")));
}

TEST_F(ProfileScreensTest, TheImageEditorSavesTheFramedPartAsTheUploadedJpeg) {
  // Left half red, right half blue: the avatar's square frame shows the
  // middle; moved fully right, it shows the red half only.
  QImage picture(800, 400, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  // The temporary painter ends with this statement, so the picture is no longer being painted on
  // when it is saved.
  QPainter(&picture).fillRect(0, 0, 400, 400, Qt::red);
  const QString path = writePicture(QStringLiteral("marked.png"), picture);

  MavuProfileSheetRow* row = optionRow("rowAvatar");
  ASSERT_NE(row, nullptr);
  row->click();
  pickInDialog(path);
  // The picked file is read and decoded before the page opens, so the editor is waited for here,
  // unlike the biography page.
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return qobject_cast<ProfileImageEditor*>(stack->top()) != nullptr; }, 20000));
  auto* editor = qobject_cast<ProfileImageEditor*>(stack->top());
  MavuProfileImageFrameView* view = editor->frameView();
  EXPECT_EQ(editor->bar()->title(), QStringLiteral("Положение фото"));
  // The keyboard moves the picture as a drag does, only as far as it fills.
  view->setFocus();
  // The picture is twice as wide as the square frame, leaving half a frame to move on each side.
  // The 40 presses are more than that takes, and the surplus must stop at the edge.
  for (int i = 0; i < 40; ++i) QTest::keyClick(view, Qt::Key_Right);
  const QRectF placed = view->frame().pictureRect();
  // The picture's left edge now lies on the frame's left edge, so the frame holds the red half
  // exactly.
  EXPECT_DOUBLE_EQ(placed.left(), 0);
  // A drag to the right can go no further.
  const QPoint centre = view->rect().center();
  QTest::mousePress(view, Qt::LeftButton, {}, centre);
  QTest::mouseMove(view, centre + QPoint(60, 0));
  QTest::mouseRelease(view, Qt::LeftButton, {}, centre + QPoint(60, 0));
  EXPECT_EQ(view->frame().pictureRect(), placed);

  // The header later loads the new picture from the test gateway over TLS. Its certificate must be
  // known before the save, because the link comes back with the answer.
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  auto* save = editor->findChild<QPushButton*>(QStringLiteral("imageSave"));
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return callCount(QStringLiteral("mavu/profile/photo")) == 1; }, 10000));
  // The photo request carries only the upload's id; the gateway keeps the bytes themselves under
  // "upload:" and that id.
  const QString uploadId = mavu::operations::textForm(
      lastCall(QStringLiteral("mavu/profile/photo")).body.value("upload_id"));
  const QByteArray jpeg = gateway.blob(QStringLiteral("upload:") + uploadId);
  const JpegInfo info = readJpeg(jpeg);
  // The framed part is 400 × 400 source pixels, so it is scaled up to the fixed 600 × 600.
  EXPECT_EQ(info.width, 600);
  EXPECT_EQ(info.height, 600);
  // Full colour resolution: with halved chroma, sharp coloured edges would bleed.
  EXPECT_EQ(info.subsampling, TJSAMP_444);
  EXPECT_LE(jpeg.size(), 680'000);
  // Two opposite corners and the centre must all be red. Had the move been lost, the crop would
  // span 200 to 600 of the source, and the point at 594 would land near 596, in the blue half. The
  // thresholds leave room for JPEG loss.
  for (const QPoint point : {QPoint(5, 5), QPoint(300, 300), QPoint(594, 594)}) {
    const QColor pixel = info.pixels.pixelColor(point);
    EXPECT_GT(pixel.red(), 240) << point.x();
    EXPECT_LT(pixel.blue(), 20) << point.x();
  }
  EXPECT_TRUE(snackShown(QStringLiteral("Фото профиля обновлено")));
  EXPECT_EQ(stack->depth(), 0);
  // The message can appear before the flow has ended, so its end is waited for separately before
  // the revision is read.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->state().flowRunning(); }, 20000));
  EXPECT_EQ(panel->state().mediaRevision(), 1);
  // The header shows the new picture from the link the service gave.
  auto* avatar = panel->findChild<ProfileHeader*>()->findChild<MavuAvatar*>();
  ASSERT_NE(avatar, nullptr);
  // The picture is loaded from the link in the background, so a failure prints the link that was
  // tried.
  ASSERT_TRUE(QTest::qWaitFor([avatar] { return avatar->hasPicture(); }, 20000))
      << avatar->pictureUrl().toString().toStdString();
}

TEST_F(ProfileScreensTest, TheSaveButtonsCheckMarkIsWhiteOnTheActionColourInEveryDesign) {
  QImage picture(300, 300, QImage::Format_ARGB32);
  picture.fill(Qt::gray);
  for (const auto& design : mavu::test::kDesigns) {
    // The design is set before the editor is built, so that the button's icon is made with that
    // design's colours.
    MavuAppearance::instance().showForTesting(design.design);
    ProfileImageEditor editor(picture, false, 1.0);
    auto* save = editor.findChild<QPushButton*>(QStringLiteral("imageSave"));
    ASSERT_NE(save, nullptr);
    const IconInk ink = iconInk(save->icon());
    // An empty icon has no dark pixels either, so the next check means something only if enough
    // was drawn.
    EXPECT_GT(ink.inked, 10) << design.name;
    EXPECT_EQ(ink.dark, 0) << design.name;
  }
}

TEST_F(ProfileScreensTest, AnUndecodableImageNeverOpensTheEditor) {
  QFile file(dir.filePath(QStringLiteral("broken.jpg")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The name says JPEG but the content does not, so the refusal has to come from decoding, not
  // from the suffix.
  file.write("not a picture at all");
  file.close();
  optionRow("rowCover")->click();
  pickInDialog(file.fileName());
  EXPECT_TRUE(snackShown(
      QStringLiteral("Не удалось сохранить изображение: Неподдерживаемый формат изображения")));
  // Checked after the message has appeared, when the decision not to open the editor has been
  // made.
  EXPECT_EQ(stack->depth(), 0);
}

TEST_F(ProfileScreensTest, TheStorageDialogsChooseATargetOrCancelAndShowTheStatus) {
  QJsonArray targets;
  for (int i = 0; i < 3; ++i) {
    targets.append(QJsonObject{{"id", QStringLiteral("t%1").arg(i)},
                               {"label", QStringLiteral("Цель %1").arg(i)},
                               {"protocol", "smb"}});
  }
  // Set before the sheet is opened, because the target dialog is filled from the gateway's list.
  model().storageTargets = targets;
  QFile file(dir.filePath(QStringLiteral("REPORT.PDF")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.4 demo");
  file.close();

  // Closed without a choice: nothing is uploaded and nothing is said.
  optionRow("rowUploadFile")->click();
  pickInDialog(file.fileName());
  auto* dialog = waitChild<MavuDialog>("storageTargetDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), QStringLiteral("Куда отправить файл?"));
  // The automatic choice takes button 0, which moves the targets up by one: "target-3" is the
  // third target, "Цель 2", and "target-2" chosen below is t1.
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("target-0"))->text(),
            QStringLiteral("Автоматически (основное хранилище)"));
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("target-3"))->text(),
            QStringLiteral("Цель 2 · smb"));
  // Escape counts as a cancel, not as the automatic choice, so the flow ends without a start
  // request.
  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->state().flowRunning(); }, 20000));
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 0);
  EXPECT_TRUE(snackTexts().isEmpty());

  // "Статус последней загрузки" waits for an upload.
  EXPECT_FALSE(optionRow("rowUploadStatus")->isEnabled());
  // optionRow() waits until the earlier sheet is gone. This one was opened only to look at a row,
  // so it is closed by hand, or the next call would run into its timeout.
  stack->findChild<MavuBottomSheet*>(QStringLiteral("profileOptionsSheet"))->close();

  optionRow("rowUploadFile")->click();
  pickInDialog(file.fileName());
  dialog = waitChild<MavuDialog>("storageTargetDialog");
  // The second target, since button 0 is the automatic choice; the request must therefore name t1.
  dialog->findChild<QPushButton*>(QStringLiteral("target-2"))->click();
  auto* status = waitChild<MavuDialog>("storageStatusDialog");
  ASSERT_NE(status, nullptr);
  // The status dialog opens only after the start request, so the call can be read without another
  // wait.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/storage/start")).body.value("storage_id").toString(),
            QStringLiteral("t1"));
  EXPECT_EQ(status->title(), QStringLiteral("Хранение файла"));
  // The upload counts as running until the status dialog closes.
  EXPECT_TRUE(panel->state().flowRunning());
  // Sending also closes the dialog, which is what lets the flow end below.
  status->findChild<QPushButton*>(QStringLiteral("statusSendNow"))->click();
  EXPECT_TRUE(snackShown(QStringLiteral(
      "Файл поставлен в очередь. Для немедленной отправки запустите worker.php на NAS.")));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->state().flowRunning(); }, 20000));
  // An upload now exists, so the row that was off before is on.
  EXPECT_TRUE(optionRow("rowUploadStatus")->isEnabled());
}

TEST_F(ProfileScreensTest, TheStoredFilesSheetOpensTheStatusOfTheChosenFile) {
  // This is a reference into the gateway's own state, so the file must be inserted before the
  // sheet asks for the list.
  QJsonObject& storage = gateway.state(QStringLiteral("storage"));
  storage.insert(QStringLiteral("files"),
                 QJsonArray{QJsonObject{{"id", "f7"},
                                        {"owner", 1001},
                                        {"name", "<b>отчёт</b>.pdf"},
                                        {"status", "queued"},
                                        {"storage_id", QJsonValue::Null}}});
  optionRow("rowMyFiles")->click();
  auto* sheet = waitChild<MavuBottomSheet>("storedFilesSheet");
  ASSERT_NE(sheet, nullptr);
  auto* row = sheet->findChild<MavuProfileSheetRow*>(QStringLiteral("file-f7"));
  ASSERT_NE(row, nullptr);
  // A file name is shown as plain text; read as rich text, its tags would disappear and the name
  // would turn bold.
  EXPECT_EQ(row->title(), QStringLiteral("<b>отчёт</b>.pdf"));
  // A file without a storage target is shown as local.
  EXPECT_EQ(row->subtitle(), QStringLiteral("queued · локально"));
  // The list paints no fill of its own over the sheet.
  auto* scroll = sheet->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->viewport()->autoFillBackground());
  EXPECT_FALSE(scroll->widget()->autoFillBackground());
  row->click();
  // Choosing a row makes that file the last upload at once, before its status dialog has appeared.
  EXPECT_EQ(panel->state().lastUploadId(), QStringLiteral("f7"));
  auto* status = waitChild<MavuDialog>("storageStatusDialog");
  ASSERT_NE(status, nullptr);
  status->findChild<QPushButton*>(QStringLiteral("statusClose"))->click();
  // Closing the status dialog must not send the file.
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/send_now")), 0);
}

TEST_F(ProfileScreensTest, TabGoesThroughTheSheetAndTheEditorInReadingOrder) {
  MavuProfileSheetRow* avatar = optionRow("rowAvatar");
  ASSERT_NE(avatar, nullptr);
  // The focus chain runs through the whole window, so the walk below keeps only the widgets inside
  // the sheet's content.
  QWidget* content =
      stack->findChild<MavuBottomSheet*>(QStringLiteral("profileOptionsSheet"))->content();
  QStringList order;
  QWidget* widget = avatar;
  // The chain is a ring. The walk ends when it is back at the first row, and the limit of 12 steps
  // keeps it from crossing the rest of the window.
  for (int i = 0; i < 12 && widget; ++i) {
    if (content->isAncestorOf(widget) && widget->isVisibleTo(content)) {
      order.append(widget->objectName());
    }
    widget = widget->nextInFocusChain();
    if (widget == avatar) break;
  }
  EXPECT_EQ(order.mid(0, 2), (QStringList{"rowAvatar", "rowCover"}));
  EXPECT_TRUE(order.contains(QStringLiteral("rowLogout")));
  EXPECT_LT(order.indexOf(QStringLiteral("rowUploadFile")),
            order.indexOf(QStringLiteral("rowLogout")));
  // The sign-out row closes the sheet before it signs out.
  auto* sheet = stack->findChild<MavuBottomSheet*>(QStringLiteral("profileOptionsSheet"));
  auto* logout = sheet->findChild<MavuProfileSheetRow*>(QStringLiteral("rowLogout"));
  // The sign-out row may be folded away; "rowMore" unfolds it so that it is clicked as a user
  // would reach it.
  if (!logout->isVisible()) {
    sheet->findChild<MavuProfileSheetRow*>(QStringLiteral("rowMore"))->click();
  }
  logout->click();
  // Both results are checked right after the click, so closing and signing out must happen within
  // it.
  EXPECT_FALSE(sheet->isOpen());
  EXPECT_EQ(logouts, 1);

  openAboutInTheSocialLayout()->click();
  auto* editor = qobject_cast<BiographyEditor*>(stack->top());
  ASSERT_NE(editor, nullptr);
  auto* field = editor->findChild<QPlainTextEdit*>(QStringLiteral("biographyField"));
  // The field hands Tab on rather than typing it; the ring marks the button.
  EXPECT_TRUE(field->tabChangesFocus());
  // The chain also holds widgets that Tab does not stop at, such as labels and viewports, so the
  // loop goes on to the first one that takes Tab focus.
  QWidget* next = field->nextInFocusChain();
  while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  EXPECT_EQ(next, editor->findChild<QPushButton*>(QStringLiteral("biographySave")));
}

TEST_F(ProfileScreensTest, ThePhotosTabShowsTheGalleryAndATileOpensTheViewer) {
  // The pictures come from the test gateway over TLS, so its certificate has to be known before
  // the first one is asked for.
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  QJsonArray photos;
  for (int i = 0; i < 3; ++i) {
    photos.append(
        servePicture(gateway, QStringLiteral("/uploads/p%1.png").arg(i), filledPicture(640, 480)));
  }
  // Two posts with photos (one of them with a link that is no media link)
  // and one without.
  const QJsonArray posts{
      QJsonObject{{"post_id", 1}, {"text", "a"}, {"photos", QJsonArray{photos[0], photos[1]}}},
      QJsonObject{{"post_id", 2}, {"text", "b"}},
      QJsonObject{{"post_id", 3},
                  {"text", "c"},
                  {"photos", QJsonArray{photos[2], "https://user:pw@example.org/x.png"}}}};
  // Only the next posts request gets this list, so it is queued right before the refresh that is
  // meant to use it.
  answerDataOnce(QStringLiteral("mavu/profile_posts"), QJsonObject{{"items", posts}});
  panel->refresh();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        // The size is checked too, because the loading flag alone could be read as off while the
        // earlier posts are still in place.
        return !panel->state().postsSlot().loading && panel->state().postsSlot().data &&
               panel->state().postsSlot().data->size() == 3;
      },
      20000));
  panel->state().selectTab(1);
  auto* gallery = waitChild<ProfilePhotoGallery>("photoGallery");
  ASSERT_NE(gallery, nullptr);
  // The gallery joins the photos of all posts in order and leaves out the link that carries a user
  // name and password.
  EXPECT_EQ(gallery->photos(),
            (QStringList{photos[0].toString(), photos[1].toString(), photos[2].toString()}));
  // Tile 2 belongs to the second post with photos, so its index counts through the whole gallery
  // and not within one post. The viewer must open on the same index.
  QTest::mouseClick(gallery, Qt::LeftButton, {}, gallery->tileRect(2).center());
  auto* viewer = qobject_cast<MavuPhotoViewer*>(stack->top());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->index(), 2);
  // One step back crosses from the third post's photo to the last one of the first post.
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_EQ(viewer->index(), 1);
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_EQ(stack->depth(), 0);
}

}  // namespace

// The video tab of the social layout lists a card per publication with
// video; a thumbnail that is no media link shows the play tile. A card
// opens the publication's page; removing the post there renews the panel
// and closes the page.
TEST_F(ProfileScreensTest, VideoPreviewsOpenThePublicationsPageWhichClosesOnRemoval) {
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  const QString thumbnail =
      servePicture(gateway, QStringLiteral("/uploads/thumb.png"), filledPicture(320, 200));
  // One post for each case: a usable thumbnail, a reel without one, a thumbnail over plain http,
  // and no video at all. The first three must get a card and the last must not.
  const QJsonArray posts{QJsonObject{{"post_id", 7},
                                     {"text", "  Закат  "},
                                     {"can_manage", true},
                                     {"video_thumbnail", thumbnail}},
                         QJsonObject{{"post_id", 8}, {"text", ""}, {"post_type", "reel"}},
                         QJsonObject{{"post_id", 9},
                                     {"text", "Старая ссылка"},
                                     {"video_thumbnail", "http://example.org/t.jpg"}},
                         QJsonObject{{"post_id", 10}, {"text", "Без видео"}}};
  answerDataOnce(QStringLiteral("mavu/profile_posts"), QJsonObject{{"items", posts}});
  panel->refresh();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        // Waits for the four new posts, not just for the loading flag, which is also off before
        // the refresh has begun.
        return !panel->state().postsSlot().loading && panel->state().postsSlot().data &&
               panel->state().postsSlot().data->size() == 4;
      },
      20000));
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  panel->state().selectTab(2);
  // Reads the cards afresh at each call, since they are replaced when the layout changes.
  const auto previews = [this] {
    QStringList names;
    for (auto* preview : panel->findChildren<ProfileVideoPreview*>()) {
      names.append(preview->objectName());
    }
    return names;
  };
  ASSERT_EQ(previews(), (QStringList{"videoPreview-7", "videoPreview-8", "videoPreview-9"}));
  auto* first = panel->findChild<ProfileVideoPreview*>("videoPreview-7");
  auto* reel = panel->findChild<ProfileVideoPreview*>("videoPreview-8");
  auto* old = panel->findChild<ProfileVideoPreview*>("videoPreview-9");
  // The title is the trimmed text of the post, and a post with empty text gets a fixed title
  // instead.
  EXPECT_EQ(first->findChild<QLabel*>("videoTitle")->text(), "Закат");
  EXPECT_EQ(reel->findChild<QLabel*>("videoTitle")->text(), "Видео из публикации");
  EXPECT_EQ(first->findChild<QLabel*>("openVideo")->text(), "Открыть видео");
  EXPECT_TRUE(old->thumbnailLink().isEmpty()) << "http is never loaded";
  EXPECT_TRUE(reel->thumbnailLink().isEmpty());
  // The thumbnail arrives in the background, so the grab below must come after this wait or it
  // could show the play tile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasThumbnail(); }, 20000));
  EXPECT_FALSE(old->hasThumbnail());
  EXPECT_TRUE(first->grab().toImage().save(mavu::test::outputDir("profile_screens") +
                                           QStringLiteral("/profile_video_previews.png")));
  // Outside the social layout the tab lists post cards.
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  // Leaves the tab and comes back, so the checks look at a list filled under the design just set.
  panel->state().selectTab(0);
  panel->state().selectTab(2);
  EXPECT_TRUE(previews().isEmpty());
  // The same three posts as before, now as full post cards.
  EXPECT_EQ(panel->findChildren<PostTile*>().size(), 3);
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  panel->state().selectTab(0);
  panel->state().selectTab(2);

  // Enter on the card opens the page.
  first = panel->findChild<ProfileVideoPreview*>("videoPreview-7");
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Return);
  ASSERT_EQ(stack->depth(), 1);
  QWidget* page = stack->top();
  EXPECT_EQ(page->objectName(), "videoPublicationPage");
  auto* tile = page->findChild<PostTile*>("profile-7");
  ASSERT_NE(tile, nullptr);
  // Both counts are taken before the removal, so that the refresh it causes can be told from the
  // earlier ones.
  const auto summaries = callCount(QStringLiteral("mavu/profile/summary"));
  const auto postCalls = callCount(QStringLiteral("mavu/profile_posts"));
  // Queued before the removal starts, so that its request finds this answer.
  answerDataOnce(QStringLiteral("mavu/feed/manage"), QJsonObject{{"deleted", true}});
  // The removal goes through the tile's own state, as the page has to notice it there and close
  // itself.
  mavuWait(tile->state().deletePost());
  ASSERT_TRUE(QTest::qWaitFor([this] { return stack->depth() == 0; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Exactly one new request of each kind: the removal renews the summary and the posts
        // together, and only once.
        return callCount(QStringLiteral("mavu/profile/summary")) == summaries + 1 &&
               callCount(QStringLiteral("mavu/profile_posts")) == postCalls + 1;
      },
      20000));
}
