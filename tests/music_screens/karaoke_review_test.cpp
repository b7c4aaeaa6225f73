// The review of a scored take: phrase chips, the difficult place, the
// selected phrase's advice and retry, the chart's two modes and ranges, Tab
// in reading order, narrow widths, and pictures under the build folder.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include "screens/music/mavu_karaoke_review.h"
#include "services/appearance/mavu_appearance.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"

namespace {

// Two sung lines: the first in tune, the second two semitones sharp and
// half left out.
std::shared_ptr<const MavuKaraokeResult> twoLineTake() {
  QList<float> reference(160, 0.0f);
  for (int i = 0; i < 160; ++i) {
    if (i % 80 < 70) reference[i] = 60.0f + static_cast<float>((i / 10) % 4);
  }
  QHash<int, double> voice;
  for (int i = 0; i < 160; ++i) {
    if (reference[i] <= 0) continue;
    if (i < 80) voice.insert(i, reference[i]);
    if (i >= 80 && i % 2 == 0) voice.insert(i, reference[i] + 2.0);
  }
  const QList<MavuLyricLine> lines = {
      MavuLyricLine(QStringLiteral("Белые ночи над Невой"), 0, 4000),
      MavuLyricLine(QStringLiteral("Мосты разводят до утра"), 4000, 8000)};
  auto result = MavuKaraokeResult::compare(reference, voice, 0, 8000, lines);
  EXPECT_TRUE(result);
  EXPECT_EQ(result->phraseList.size(), 2);
  return std::make_shared<const MavuKaraokeResult>(*result);
}

template <typename T = QWidget>
T* named(QWidget& root, const char* name) {
  return root.findChild<T*>(QLatin1String(name));
}

QString outputFolder() { return mavu::test::outputDir(QStringLiteral("karaoke_screens")); }

// Every visible child lies inside the review's width (the chips scroll
// sideways in their own strip).
void expectNothingCutOff(QWidget& review) {
  QWidget* strip = named(review, "reviewChips");
  for (QWidget* child : review.findChildren<QWidget*>()) {
    if (!child->isVisibleTo(&review) || (strip && strip->isAncestorOf(child))) continue;
    const QRect box(child->mapTo(&review, QPoint(0, 0)), child->size());
    EXPECT_LE(box.right(), review.width())
        << child->metaObject()->className() << " " << child->objectName().toStdString() << " at "
        << review.width();
  }
}

// What names a focused control: its object name, else a chip's time.
QString focusName() {
  QWidget* focused = QApplication::focusWidget();
  if (!focused) return QString();
  if (!focused->objectName().isEmpty()) return focused->objectName();
  if (auto* button = qobject_cast<QPushButton*>(focused))
    return button->text().section(QLatin1Char(' '), 0, 0);
  return QString::fromLatin1(focused->metaObject()->className());
}

TEST(KaraokeReview, ThePhrasesLeadToTheirAdviceChartAndRetry) {
  const auto result = twoLineTake();
  QList<MavuKaraokePhrase> retried;
  MavuKaraokeReview review(result, QStringLiteral("Белые ночи"), {});
  review.resize(720, 1100);
  review.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));

  // The whole take first, then one chip per phrase with its score.
  const auto chips = named(review, "reviewChips")->findChildren<QPushButton*>();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_EQ(chips.at(1)->text(),
            QStringLiteral("0:00  ") + QString::number(result->phraseList.at(0).score));
  const MavuKaraokePhrase sharp = result->phraseList.at(1);
  EXPECT_LT(sharp.score, 85);
  EXPECT_GE(result->phraseList.at(0).score, 85);

  // The difficult place is the sharp line; it selects it.
  auto* difficult = named<QPushButton>(review, "reviewDifficult");
  ASSERT_NE(difficult, nullptr);
  EXPECT_EQ(difficult->text(), QStringLiteral("Сложное место · 0:04"));
  difficult->click();
  ASSERT_TRUE(review.selected());
  EXPECT_EQ(*review.selected(), sharp);
  EXPECT_TRUE(chips.at(2)->isChecked());
  EXPECT_FALSE(chips.at(0)->isChecked());
  EXPECT_EQ(named<QLabel>(review, "reviewPhraseText")->text(),
            QStringLiteral("Мосты разводят до утра"));
  EXPECT_EQ(named<QLabel>(review, "reviewAdvice")->text(), mavuKaraokeAdvice(sharp.hint));
  EXPECT_EQ(named(review, "chartPlot")->accessibleName(),
            QStringLiteral("Сравнение нот с 0:04 по 0:08"));
  // No retry until the practice can sing it again.
  EXPECT_EQ(named(review, "reviewRetry"), nullptr);
  review.setRetry([&retried](const MavuKaraokePhrase& phrase) { retried.append(phrase); });
  auto* retry = named<QPushButton>(review, "reviewRetry");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("Повторить с 0:04"));
  retry->click();
  EXPECT_EQ(retried, QList<MavuKaraokePhrase>{sharp});

  // The chart's deviation mode, then the whole take again.
  named<QPushButton>(review, "chartDeviation")->click();
  EXPECT_TRUE(review.chart()->deviationMode());
  EXPECT_EQ(named(review, "chartPlot")->accessibleName(),
            QStringLiteral("Отклонение в полутонах с 0:04 по 0:08"));
  chips.at(0)->click();
  EXPECT_FALSE(review.selected());
  EXPECT_EQ(named(review, "chartPlot")->accessibleName(),
            QStringLiteral("Отклонение в полутонах с 0:00 по 0:08"));
  EXPECT_NE(named(review, "reviewDifficult"), nullptr);
}

TEST(KaraokeReview, TabGoesInReadingOrderAndWraps) {
  MavuKaraokeReview review(twoLineTake(), QStringLiteral("Белые ночи"), {});
  review.resize(720, 1100);
  review.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
  QApplication::setActiveWindow(&review);
  const auto chips = named(review, "reviewChips")->findChildren<QPushButton*>();
  chips.at(0)->setFocus(Qt::TabFocusReason);
  QStringList order;
  for (int step = 0; step < 8; ++step) {
    order.append(focusName());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, (QStringList{QStringLiteral("chipWhole"), QStringLiteral("0:00"),
                                QStringLiteral("0:04"), QStringLiteral("chartMelody"),
                                QStringLiteral("chartDeviation"), QStringLiteral("reviewDifficult"),
                                QStringLiteral("reviewBack"), QStringLiteral("chipWhole")}));
}

TEST(KaraokeReview, NarrowWidthsKeepEverythingInsideAndArePictured) {
  const QString folder = outputFolder();
  // No motion: the ring, the metrics and the chart show their end at once.
  mavuSetReducedMotionForTesting(true);
  for (const int width : {320, 420, 720}) {
    MavuKaraokeReview review(twoLineTake(), QStringLiteral("Белые ночи над Невой, длинное имя"),
                             [](const MavuKaraokePhrase&) {});
    review.resize(width, 1200);
    review.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
    QApplication::processEvents();
    expectNothingCutOff(review);
    review.select(review.selected());
    named<QPushButton>(review, "reviewDifficult")->click();
    QApplication::processEvents();
    expectNothingCutOff(review);
    for (const auto& design : mavu::test::kDesigns) {
      MavuAppearance::instance().showForTesting(design.design);
      const QImage shot = review.grab().toImage();
      EXPECT_FALSE(shot.isNull());
      shot.save(QStringLiteral("%1/review_%2_%3.png")
                    .arg(folder, QString::number(width), QLatin1String(design.name)));
    }
    MavuAppearance::instance().resetForTesting();
    named<QPushButton>(review, "chartDeviation")->click();
    review.chart()->grab().save(
        QStringLiteral("%1/chart_deviation_%2.png").arg(folder, QString::number(width)));
  }
  mavuSetReducedMotionForTesting(false);
}

}  // namespace
