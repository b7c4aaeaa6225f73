// The photo gallery and the shared viewer with pictures from the local
// HTTPS gateway: tiles decoded 512 wide, the viewer at full size with the
// request headers, its keys, buttons, swipes and thumbnail strip.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <memory>
#include <optional>

#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "services/appearance/mavu_image_loader.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_photo_gallery.h"
#include "widgets/common/mavu_photo_viewer.h"

namespace {

QByteArray png(QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  // The buffer writes straight into this array, so the array is declared first and outlives it.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

// Members are destroyed in reverse order: the tasks first, then the page stack, and the gateway
// that serves the pictures last.
class PhotoViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gateway's certificate has to be accepted before the first HTTPS request. The cache is
    // shared by the whole process, so it is emptied here and in TearDown(); a picture left by
    // another test would otherwise satisfy the waits without a request.
    MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
    MavuImageLoader::instance().clearCache();
    for (int i = 0; i < 3; ++i)
      links.append(serve(QStringLiteral("/photo%1.png").arg(i), {1200, 600}));
    stack = std::make_unique<MavuPageStack>(new QWidget);
    stack->resize(600, 700);
    stack->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get()));
  }
  void TearDown() override { MavuImageLoader::instance().clearCache(); }

  // Registers the path first and then sets a raw reply for it, so the route's own empty reply is
  // replaced by the PNG bytes with status 200. Returns the full link.
  QString serve(const QString& path, QSize size) {
    gateway.routeGet(path, [](const MavuGatewayCall&) { return MavuGatewayReply{}; });
    gateway.setFault(path, MavuGatewayFault::raw(200, png(size, Qt::green), "image/png"));
    return gateway.baseUrl() + path;
  }
  // Returns null when no viewer was opened, because the page on top is then not a MavuPhotoViewer.
  // Tests use that to check refused indexes.
  MavuPhotoViewer* openViewer(QStringList shown, int index, MavuPhotoViewerOptions options = {}) {
    mavuLaunchless(showMavuNetworkPhotoViewer(stack->root(), index, std::move(shown), options));
    return qobject_cast<MavuPhotoViewer*>(stack->top());
  }
  // Keeps the viewer's task alive for the test; it ends when the page closes.
  void mavuLaunchless(QCoro::Task<> task) { tasks.push_back(std::move(task)); }

  MavuTestGateway gateway;
  QStringList links;
  std::unique_ptr<MavuPageStack> stack;
  std::vector<QCoro::Task<>> tasks;
};

TEST_F(PhotoViewerTest, TilesAreDecodedByWidthAndAClickOpensTheViewer) {
  auto* gallery = new ProfilePhotoGallery(links);
  gallery->setParent(stack->root());
  gallery->setGeometry(0, 0, 360, 200);
  gallery->show();
  // 360 wide: three columns of 116 px (no tile wider than 170).
  EXPECT_EQ(gallery->columns(), 3);
  EXPECT_LE(gallery->tileRect(0).width(), ProfilePhotoGallery::kMaxTile);
  // Built with the same link, fit, width and headers the tile should use, since these together
  // find the cache entry. The 1200 × 600 source at 512 wide becomes 512 × 256.
  const MavuImageRequest tile{QUrl(links[0]), MavuImageFit::Width, 512, {}};
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return MavuImageLoader::instance().cached(tile).has_value(); }, 5000));
  EXPECT_EQ(MavuImageLoader::instance().cached(tile)->size(), QSize(512, 256));
  EXPECT_EQ(gallery->accessibleName(), QStringLiteral("Открыть фото 1 из 3"));

  QTest::mouseClick(gallery, Qt::LeftButton, {}, gallery->tileRect(1).center());
  auto* viewer = qobject_cast<MavuPhotoViewer*>(stack->top());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->index(), 1);
  EXPECT_FALSE(viewer->hasThumbnails());
  // The viewer's picture is the full one.
  const MavuImageRequest full{QUrl(links[1]), MavuImageFit::Full, 0, {}};
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return MavuImageLoader::instance().cached(full).has_value(); }, 5000));
  EXPECT_EQ(MavuImageLoader::instance().cached(full)->size(), QSize(1200, 600));
  // A second viewer is put over the first, so two Escapes are needed: one for the page on top, one
  // for the viewer below. A depth of 0 means that just the root is left.
  mavuLaunchless(showMavuNetworkPhotoViewer(stack->root(), 0, links));
  QTest::keyClick(stack->top(), Qt::Key_Escape);
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_EQ(stack->depth(), 0);
  // The opener's wait ends once the page is gone.
  EXPECT_TRUE(QTest::qWaitFor([this] { return tasks.back().isReady(); }, 5000));

  // Enter on the current tile opens as well, after the arrows moved it.
  gallery->setFocus();
  // Three presses are enough to run past the end from any of the three tiles, so current() being 2
  // shows that the arrows stop at the last tile.
  QTest::keyClick(gallery, Qt::Key_Right);
  QTest::keyClick(gallery, Qt::Key_Right);
  QTest::keyClick(gallery, Qt::Key_Right);
  EXPECT_EQ(gallery->current(), 2);
  QTest::keyClick(gallery, Qt::Key_Return);
  viewer = qobject_cast<MavuPhotoViewer*>(stack->top());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->index(), 2);
}

// A screen reader meets every painted tile as a button of its own, named by
// its place, lying where the tile is drawn; pressing it opens the viewer there.
TEST_F(PhotoViewerTest, EveryTileIsAButtonOfItsOwnForScreenReaders) {
  auto* gallery = new ProfilePhotoGallery(links);
  gallery->setParent(stack->root());
  gallery->setGeometry(0, 0, 360, 200);
  gallery->show();
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(gallery);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* tile = grid->child(i);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->role(), QAccessible::Button);
    EXPECT_EQ(tile->text(QAccessible::Name), QStringLiteral("Открыть фото %1 из 3").arg(i + 1));
    const QRect drawn = gallery->tileRect(i);
    // Accessibility works in screen coordinates, so the tile's rectangle is mapped from the
    // gallery to the screen. The same coordinates go into childAt(), which has to find the same
    // tile object again.
    EXPECT_EQ(tile->rect(), QRect(gallery->mapToGlobal(drawn.topLeft()), drawn.size()));
    EXPECT_EQ(grid->indexOfChild(tile), i);
    EXPECT_EQ(grid->childAt(tile->rect().center().x(), tile->rect().center().y()), tile);
  }
  // An index past the last tile gives null and not an empty tile.
  EXPECT_EQ(grid->child(3), nullptr);
  QAccessibleActionInterface* press = grid->child(2)->actionInterface();
  ASSERT_NE(press, nullptr);
  press->doAction(QAccessibleActionInterface::pressAction());
  auto* viewer = qobject_cast<MavuPhotoViewer*>(stack->top());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->index(), 2);
}

TEST_F(PhotoViewerTest, KeysAndButtonsStepWithoutWrappingAndNothingOpensOutsideTheList) {
  // An empty list, an index just past the end and a negative one each leave the stack untouched.
  EXPECT_EQ(openViewer({}, 0), nullptr);
  EXPECT_EQ(openViewer(links, 3), nullptr);
  EXPECT_EQ(openViewer(links, -1), nullptr);
  EXPECT_EQ(stack->depth(), 0);

  MavuPhotoViewer* viewer = openViewer(links, 0);
  ASSERT_NE(viewer, nullptr);
  // The buttons and the counter are found by object name, so renaming them in the viewer breaks
  // these lookups.
  auto* previous = viewer->findChild<MavuIconButton*>(QStringLiteral("viewerPrevious"));
  auto* next = viewer->findChild<MavuIconButton*>(QStringLiteral("viewerNext"));
  auto* counter = viewer->findChild<QLabel*>(QStringLiteral("viewerCounter"));
  EXPECT_EQ(previous->toolTip(), QStringLiteral("Предыдущее фото"));
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_EQ(counter->text(), QStringLiteral("1 / 3"));
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_EQ(viewer->index(), 0);
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 1);
  next->click();
  EXPECT_EQ(viewer->index(), 2);
  EXPECT_FALSE(next->isEnabled());
  EXPECT_EQ(counter->text(), QStringLiteral("3 / 3"));
  EXPECT_EQ(counter->accessibleName(), QStringLiteral("Фото 3 из 3"));
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 2);
  viewer->findChild<MavuIconButton*>(QStringLiteral("viewerClose"))->click();
  EXPECT_EQ(stack->depth(), 0);

  // One picture: no bottom controls, and nothing steps.
  viewer = openViewer({links[0]}, 0);
  // With a single picture the counter is not created at all, as opposed to being hidden.
  EXPECT_EQ(viewer->findChild<QLabel*>(QStringLiteral("viewerCounter")), nullptr);
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 0);
}

TEST_F(PhotoViewerTest, SwipesStepOnlyAtZoomOneAndMostlySideways) {
  MavuPhotoViewer* viewer = openViewer(links, 1);
  ASSERT_NE(viewer, nullptr);
  const QPoint centre = viewer->rect().center();
  auto drag = [&](QPoint delta) {
    QTest::mousePress(viewer, Qt::LeftButton, {}, centre);
    QTest::mouseMove(viewer, centre + delta);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, centre + delta);
  };
  struct Case {
    QPoint delta;
    int index;
  };
  // The cases share one viewer and run in order, from index 1. A step needs at least 48 px
  // sideways and more than 1.5 times the vertical part: 80 is above 15 and moves to 2, then 90 is
  // above 30 and moves back to 1.
  const Case cases[] = {
      {{-60, 100}, 1},  // mostly vertical: 60 is not above 1.5 × 100
      {{40, 0}, 1},     // under 48
      {{-80, 10}, 2},   // to the left: the next picture
      {{90, -20}, 1},   // to the right: the previous one
  };
  for (const Case& c : cases) {
    drag(c.delta);
    EXPECT_EQ(viewer->index(), c.index) << c.delta.x() << "," << c.delta.y();
  }
  // Zoomed in, a drag pans and never steps; another picture starts unzoomed.
  const MavuImageRequest full{QUrl(links[1]), MavuImageFit::Full, 0, {}};
  // The drags left the viewer on picture 1, so that is the one that has to be loaded before
  // zooming.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return MavuImageLoader::instance().cached(full).has_value(); }, 5000));
  // 480 is four usual wheel notches of 120, turned in a single event at the centre.
  QWheelEvent wheel(QPointF(centre), viewer->mapToGlobal(QPointF(centre)), {}, {0, 480},
                    Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewer, &wheel);
  EXPECT_GT(viewer->scale(), 1.01);
  drag({-120, 0});
  EXPECT_EQ(viewer->index(), 1);
  viewer->select(2);
  EXPECT_DOUBLE_EQ(viewer->scale(), 1.0);
}

// The wheel zooms up to the opener's limit and no further; the close
// button's tooltip is the opener's too.
TEST_F(PhotoViewerTest, TheWheelZoomsUpToTheOpenersLimit) {
  const MavuImageRequest full{QUrl(links[0]), MavuImageFit::Full, 0, {}};
  struct Case {
    std::optional<double> limit;
    QString tooltip;
    double reached;
  };
  // With no limit given the options stay as they are by default, so the first case pins those
  // defaults: a zoom of 5 and the plain tooltip.
  const Case cases[] = {{std::nullopt, QStringLiteral("Закрыть"), 5.0},
                        {4.0, QStringLiteral("Закрыть просмотр"), 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reached);
    MavuPhotoViewerOptions options;
    if (c.limit) {
      options.maxZoom = *c.limit;
      options.closeTooltip = c.tooltip;
    }
    MavuPhotoViewer* viewer = openViewer(links, 0, options);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->findChild<MavuIconButton*>(QStringLiteral("viewerClose"))->toolTip(),
              c.tooltip);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return MavuImageLoader::instance().cached(full).has_value(); }, 5000));
    const QPointF centre = QRectF(viewer->rect()).center();
    // Let the picture reach the viewer, then turn far past any limit.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The cache can hold the picture before the viewer shows it, and the wheel may do
          // nothing until then. One notch is therefore sent on each poll until the scale moves.
          QWheelEvent wheel(centre, viewer->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, {},
                            Qt::NoScrollPhase, false);
          QApplication::sendEvent(viewer, &wheel);
          return viewer->scale() > 1.0;
        },
        5000));
    // Thirty more notches go far beyond either limit, so the scale has to end exactly on it.
    for (int turn = 0; turn < 30; ++turn) {
      QWheelEvent wheel(centre, viewer->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, {},
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(viewer, &wheel);
    }
    EXPECT_DOUBLE_EQ(viewer->scale(), c.reached);
    viewer->leave();
    // Waits until this viewer is off the stack before the next case opens one. The pointer is only
    // compared, so it does not matter if the viewer is already deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->top() != viewer; }, 5000));
  }
}

TEST_F(PhotoViewerTest, ThumbnailsAreUsedOnlyOnePerPictureAndHeadersGoWithTheRequest) {
  MavuPhotoViewerOptions options;
  options.showThumbnails = true;
  // One thumbnail for three pictures does not match, so the list is ignored; the strip is still
  // shown, with the pictures themselves in it.
  options.thumbnailUrls = {links[0]};  // a different count: the pictures stand in
  options.headers = {{"x-mavu-test", "viewer"}};
  MavuPhotoViewer* viewer = openViewer(links, 0, options);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->hasThumbnails());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The viewer stays on the first picture, so the third is requested without being selected,
        // and that request has to carry the header too.
        for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("/photo2.png"))) {
          if (call.headers.value("x-mavu-test") == "viewer") return true;
        }
        return false;
      },
      5000));
  // The headers are part of the key: the same link without them is another entry.
  const MavuImageRequest withHeaders{QUrl(links[0]), MavuImageFit::Full, 0, options.headers};
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return MavuImageLoader::instance().cached(withHeaders).has_value(); }, 5000));
  // Looks up the same link with no headers. Finding it would mean that a picture fetched with one
  // set of headers could be handed to a request with another.
  EXPECT_FALSE(MavuImageLoader::instance()
                   .cached(MavuImageRequest{QUrl(links[0]), MavuImageFit::Full, 0, {}})
                   .has_value());
}

}  // namespace
