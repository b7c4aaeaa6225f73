// The graffiti page: drawing with real mouse events, the enabled actions,
// colour and width per stroke, and the exported PNG's pixels and bound.
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cmath>

#include "gateway/mavu_test_wait.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/composer/mavu_graffiti_composer.h"

namespace {

using GraffitiState = MavuGraffitiComposerState;

// The canvas square's top-left in the canvas widget.
QPoint origin(QWidget* canvas) {
  // The drawing area is the largest square that fits, centred in the widget. A canvas of 420 by
  // 500 has a side of 420 and starts at (0, 40). Stroke points are relative to this corner, so the
  // tests add it to their mouse positions.
  const int side = std::min(canvas->width(), canvas->height());
  return QPoint((canvas->width() - side) / 2, (canvas->height() - side) / 2);
}

// Reads the exported image at a point given in canvas units. The export test turns 200 units into
// 360 pixels, 1.8 for each unit, so {53, 50} reads pixel (95, 90).
QColor pixel(const QImage& image, QPointF logical) {
  return image.pixelColor(int(std::floor(logical.x() * GraffitiState::kPixelRatio)),
                          int(std::floor(logical.y() * GraffitiState::kPixelRatio)));
}

TEST(GraffitiComposer, DrawsWithTheMouseAndEnablesItsActions) {
  MavuGraffitiComposer page;
  page.resize(420, 720);
  page.show();
  // The canvas gets its final size from the layout, so the window has to be shown before origin()
  // measures it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // Nothing drawn: undo, clear and send are off.
  EXPECT_FALSE(page.undoButton()->isEnabled());
  EXPECT_FALSE(page.clearButton()->isEnabled());
  EXPECT_FALSE(page.sendButton()->isEnabled());
  EXPECT_EQ(page.sendButton()->text(), QStringLiteral("Отправить граффити"));

  QWidget* canvas = page.canvas();
  const QPoint at = origin(canvas);
  // A tap leaves a one-point stroke of the current colour and width.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, at + QPoint(30, 30));
  ASSERT_EQ(page.state().strokes().size(), 1);
  // The stored point is (30, 30) although the click was offset by the origin: the canvas maps
  // widget positions to its square.
  EXPECT_EQ(page.state().strokes().first().points, QList<QPointF>{QPointF(30, 30)});
  EXPECT_EQ(page.state().strokes().first().colour, QColor(Qt::white));
  EXPECT_EQ(page.state().strokes().first().width, 4);
  EXPECT_TRUE(page.undoButton()->isEnabled());
  EXPECT_TRUE(page.sendButton()->isEnabled());

  // Another colour and width change only the next stroke.
  page.swatches().at(1)->click();
  EXPECT_EQ(page.state().colour(), GraffitiState::palette()[1]);
  EXPECT_TRUE(page.swatches().at(1)->current());
  EXPECT_FALSE(page.swatches().at(0)->current());
  // Moving the slider updates the label at once and sets the width that the next stroke will take.
  page.widthSlider()->setValue(12);
  EXPECT_EQ(page.widthLabel()->text(), QStringLiteral("12 px"));
  QTest::mousePress(canvas, Qt::LeftButton, {}, at + QPoint(40, 100));
  QTest::mouseMove(canvas, at + QPoint(80, 100));
  QTest::mouseMove(canvas, at + QPoint(120, 110));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, at + QPoint(120, 110));
  ASSERT_EQ(page.state().strokes().size(), 2);
  EXPECT_EQ(page.state().strokes().at(0).colour, QColor(Qt::white));
  EXPECT_EQ(page.state().strokes().at(0).width, 4);
  EXPECT_EQ(page.state().strokes().at(1).colour, GraffitiState::palette()[1]);
  EXPECT_EQ(page.state().strokes().at(1).width, 12);
  // The press gives the first point and the two moves give one each. The release lands where the
  // last move ended and adds none.
  EXPECT_EQ(page.state().strokes().at(1).points.size(), 3);
  // A move without a press draws nothing.
  QTest::mouseMove(canvas, at + QPoint(150, 150));
  EXPECT_EQ(page.state().strokes().at(1).points.size(), 3);

  // Undo removes just the last stroke, so the white dot stays; clear then empties the drawing and
  // the actions go off again.
  page.undoButton()->click();
  EXPECT_EQ(page.state().strokes().size(), 1);
  page.clearButton()->click();
  EXPECT_TRUE(page.state().strokes().isEmpty());
  EXPECT_FALSE(page.sendButton()->isEnabled());
  EXPECT_FALSE(page.undoButton()->isEnabled());
}

TEST(GraffitiComposer, ExportShowsBackgroundStrokesAndTransparentCorners) {
  GraffitiState state;
  // This stroke starts with the default white and width 4, before the setters below. They must not
  // recolour it, which the pixel check at {50, 50} confirms.
  state.beginStroke(QPointF(50, 50));  // a dot, radius 2
  state.setColour(GraffitiState::palette()[4]);
  state.setWidth(10);
  state.beginStroke(QPointF(20, 150));
  state.extendStroke(QPointF(180, 150));
  const QByteArray png = mavuWait(state.exportPng(QSizeF(200, 200)));
  EXPECT_FALSE(state.preparing());
  QImage image;
  ASSERT_TRUE(image.loadFromData(png, "PNG"));
  EXPECT_EQ(image.size(), QSize(360, 360));
  // The opposite corners lie outside the rounded background, so they are fully transparent and not
  // background coloured.
  EXPECT_EQ(pixel(image, {1, 1}).alpha(), 0);
  EXPECT_EQ(pixel(image, {198.5, 198.5}).alpha(), 0);
  EXPECT_EQ(pixel(image, {100, 20}), GraffitiState::background());
  EXPECT_EQ(pixel(image, {50, 50}), QColor(Qt::white));
  // Three units from the dot's centre is past its radius of 2, so the background shows again.
  EXPECT_EQ(pixel(image, {53, 50}), GraffitiState::background());
  EXPECT_EQ(pixel(image, {100, 150}), GraffitiState::palette()[4]);
  // A width of 10 covers 5 units on each side of y = 150, from 145 to 155: 146 is still inside the
  // line and 143 is outside. Along the line, the cap reaches x = 185, so 183.5 below is still
  // coloured.
  EXPECT_EQ(pixel(image, {100, 146}), GraffitiState::palette()[4]);
  EXPECT_EQ(pixel(image, {100, 143}), GraffitiState::background());
  // Round caps reach half the width past the ends.
  EXPECT_EQ(pixel(image, {183.5, 150}), GraffitiState::palette()[4]);
}

TEST(GraffitiComposer, PngBoundAndRefusedExports) {
  // Empty data is refused with the same text as data that is too big. The limit itself is allowed
  // and one byte more is not.
  EXPECT_EQ(GraffitiState::pngProblem(QByteArray()), QStringLiteral("Граффити слишком большое"));
  EXPECT_EQ(GraffitiState::pngProblem(QByteArray(GraffitiState::kMaxPngBytes, 'x')), std::nullopt);
  EXPECT_EQ(GraffitiState::pngProblem(QByteArray(GraffitiState::kMaxPngBytes + 1, 'x')),
            QStringLiteral("Граффити слишком большое"));
  // Nothing drawn, or a canvas without area: no PNG.
  GraffitiState empty;
  EXPECT_THROW(mavuWait(empty.exportPng(QSizeF(100, 100))), std::exception);
  GraffitiState state;
  state.beginStroke(QPointF(1, 1));
  // EXPECT_THROW cannot look at the message, so the exception is caught by hand, and the
  // ADD_FAILURE covers the case where nothing is thrown.
  try {
    mavuWait(state.exportPng(QSizeF(0, 0)));
    ADD_FAILURE() << "an empty canvas was exported";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Не удалось создать PNG");
  }
  // A failed export has to clear the preparing flag and keep the strokes; otherwise the user could
  // not try to send again.
  EXPECT_FALSE(state.preparing());
  EXPECT_TRUE(state.canSend());
}

TEST(GraffitiComposer, SendingClosesThePageWithThePngAndLeavingGivesNothing) {
  for (const bool send : {true, false}) {
    MavuPageStack stack(new QWidget);
    stack.resize(420, 720);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    // The outer optional says whether the page has finished, the inner one whether it gave a PNG.
    // With a single optional, leaving without a drawing would look the same as still waiting.
    std::optional<std::optional<QByteArray>> result;
    // The coroutine uses the lambda's captures after it resumes, so the lambda is kept in a named
    // variable that outlives the task.
    auto run = [&]() -> QCoro::Task<void> {
      auto composing = composeMavuGraffiti(stack.root());
      result = co_await std::move(composing);
    };
    auto running = run();
    auto* page = qobject_cast<MavuGraffitiComposer*>(stack.top());
    ASSERT_NE(page, nullptr);
    // One dot is needed because the send button stays disabled while nothing is drawn.
    QTest::mouseClick(page->canvas(), Qt::LeftButton, {}, origin(page->canvas()) + QPoint(10, 10));
    if (send) {
      page->sendButton()->click();
      // Preparing shows while the worker encodes.
      EXPECT_EQ(page->sendButton()->text(), QStringLiteral("Подготовка..."));
      EXPECT_FALSE(page->sendButton()->isEnabled());
    } else {
      stack.back();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    // Sending must give a PNG and going back must give none, which is exactly the value of send.
    EXPECT_EQ(result->has_value(), send);
    if (send) {
      QImage image;
      EXPECT_TRUE(image.loadFromData(**result, "PNG"));
    }
    EXPECT_EQ(stack.depth(), 0);
  }
}

}  // namespace
