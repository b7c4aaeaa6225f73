// The player's page under the picture, on its own: its texts outside and in
// a room, the pill's colours per design, the picture's place in each window
// form, what loading, an ad and the next episode's opening turn off, the
// poster address rule, and Tab and Enter in reading order.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "screens/cinema/cinema_player_loading_view.h"
#include "screens/cinema/cinema_player_page.h"
#include "screens/cinema/cinema_player_views.h"
#include "services/appearance/mavu_appearance.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"

namespace {

QString ru(const char* text) { return QString::fromUtf8(text); }

MavuNextEpisode episode() {
  MavuNextEpisode next;
  next.id = 43;
  next.title = ru("Переезд");
  next.season = 2;
  next.number = 5;
  next.seriesTitle = ru("Соседи");
  return next;
}

// A film playing with a next episode to offer.
CinemaPlayerPageView playing() {
  CinemaPlayerPageView view;
  view.title = ru("Фильм");
  view.next = episode();
  view.watchTogether = true;
  return view;
}

struct PageFixture {
  PageFixture() {
    page.setAttribute(Qt::WA_DontShowOnScreen);
    picture = new QWidget;
    page.setPicture(picture);
  }
  CinemaPlayerPage page;
  QWidget* picture;
};

TEST(CinemaPlayerPage, TextsOutsideAndInARoom) {
  PageFixture f;
  f.page.resize(420, 900);
  f.page.show();
  CinemaPlayerPageView view;
  view.title = ru("Северный ветер");
  view.watchTogether = true;
  f.page.display(view);
  EXPECT_FALSE(f.page.nextTile()->isVisibleTo(&f.page)) << "no next episode";
  EXPECT_EQ(f.page.statusRow()->label(), ru("СЕЙЧАС СМОТРИТЕ"));
  EXPECT_EQ(f.page.statusRow()->pill()->shownText(), QStringLiteral("MAVU PLAY"));
  EXPECT_FALSE(f.page.statusRow()->pill()->live());
  EXPECT_EQ(f.page.statusRow()->dotColour(), CinemaColors::accent());
  EXPECT_EQ(f.page.infoCard()->title(), ru("Северный ветер"));
  EXPECT_EQ(f.page.infoCard()->sourceLine(), ru("Кинотеатр MAVU"));
  EXPECT_TRUE(f.page.infoCard()->roomLine().isEmpty());
  EXPECT_EQ(f.page.banner()->heading(), ru("Смотреть вместе"));
  EXPECT_EQ(f.page.banner()->line(), ru("Пригласите друзей к просмотру"));
  EXPECT_EQ(f.page.fullscreenButton()->text(), ru("На весь экран"));
  EXPECT_EQ(f.page.descriptionLink()->text(), ru("К описанию фильма"));

  view.vidora = true;
  view.members = 3;
  view.next = episode();
  f.page.display(view);
  ASSERT_TRUE(f.page.nextTile()->isVisibleTo(&f.page));
  EXPECT_EQ(f.page.nextTile()->text(), ru("Следующая серия"));
  EXPECT_EQ(f.page.nextTile()->subtitle(), ru("Сезон 2 · Серия 5 · Переезд"));
  EXPECT_FALSE(f.page.nextTile()->still()->isVisibleTo(&f.page)) << "no still: the mark alone";
  EXPECT_EQ(f.page.statusRow()->label(), ru("СМОТРИТЕ ВМЕСТЕ"));
  EXPECT_EQ(f.page.statusRow()->pill()->shownText(), QStringLiteral("LIVE · 3"));
  EXPECT_EQ(f.page.statusRow()->dotColour(), QColor::fromRgba(0xFFFF5268));
  EXPECT_EQ(f.page.infoCard()->sourceLine(), ru("Vidora · Нативный плеер"));
  EXPECT_EQ(f.page.infoCard()->roomLine(), ru("3 в комнате просмотра"));
  EXPECT_EQ(f.page.banner()->heading(), ru("Открыть комнату просмотра"));
  EXPECT_EQ(f.page.banner()->line(), ru("Чат и звонок · 3 участников"));

  // The live pill's red is the design's; outside a room it is the accent.
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    const bool light = MavuAppearance::instance().isLight();
    EXPECT_EQ(f.page.statusRow()->pill()->colour(),
              QColor::fromRgba(light ? 0xFFAB2843 : 0xFFFFA4B0))
        << design.name;
  }
  MavuAppearance::instance().resetForTesting();
}

TEST(CinemaPlayerPage, WhatLoadingTheAdAndOpeningTurnOff) {
  PageFixture f;
  f.page.resize(420, 900);
  f.page.show();
  struct Case {
    const char* name;
    bool watchTogether;
    bool loading;
    bool openingNext;
  };
  for (const Case& c : {Case{"playing", true, false, false}, Case{"loading", true, true, false},
                        Case{"the ad or no picture", false, false, false},
                        Case{"opening the next", true, false, true}}) {
    CinemaPlayerPageView view;
    view.title = ru("Фильм");
    view.next = episode();
    view.watchTogether = c.watchTogether;
    view.loading = c.loading;
    view.openingNext = c.openingNext;
    f.page.display(view);
    EXPECT_EQ(f.page.banner()->isVisibleTo(&f.page), c.watchTogether) << c.name;
    EXPECT_EQ(f.page.fullscreenButton()->isVisibleTo(&f.page), c.watchTogether) << c.name;
    EXPECT_EQ(f.page.banner()->isEnabled(), !c.loading) << c.name;
    EXPECT_EQ(f.page.nextTile()->isEnabled(), !c.openingNext) << c.name;
    EXPECT_TRUE(f.page.descriptionLink()->isVisibleTo(&f.page)) << c.name;
  }
}

// Wider than tall: the picture alone at 16:9, centred; otherwise the page
// with the picture on top and the list under it, scrolling when it is long.
TEST(CinemaPlayerPage, ThePictureStandsAloneInALandscapeWindowAndOnTopOfThePage) {
  PageFixture f;
  CinemaPlayerPageView view = playing();
  f.page.display(view);
  f.page.resize(800, 400);
  f.page.show();
  QApplication::processEvents();
  EXPECT_FALSE(f.page.portrait());
  EXPECT_FALSE(f.page.list()->isVisibleTo(&f.page));
  EXPECT_EQ(f.picture->geometry(), QRect(44, 0, 711, 399));
  EXPECT_TRUE(f.picture->mask().isEmpty()) << "square in the picture alone";

  f.page.resize(1000, 400);
  QApplication::processEvents();
  EXPECT_EQ(f.picture->geometry(), QRect(144, 0, 711, 399));

  f.page.resize(420, 700);
  QApplication::processEvents();
  ASSERT_TRUE(f.page.portrait());
  ASSERT_TRUE(f.page.list()->isVisibleTo(&f.page));
  const int width = f.page.viewport()->width() - 32;
  EXPECT_EQ(f.picture->geometry(), QRect(16, 12, width, width * 9 / 16));
  EXPECT_FALSE(f.picture->mask().isEmpty()) << "cut to the rounded frame";
  EXPECT_GT(f.page.list()->y(), f.picture->geometry().bottom());
  // Reading order from the top.
  const QList<QWidget*> order{f.page.nextTile(),         f.page.statusRow(),
                              f.page.infoCard(),         f.page.banner(),
                              f.page.fullscreenButton(), f.page.descriptionLink()};
  for (qsizetype i = 1; i < order.size(); ++i)
    EXPECT_GT(order.at(i)->y(), order.at(i - 1)->y()) << i;

  // Too long for a short window: it scrolls, and nothing is cut off.
  f.page.resize(420, 500);
  QApplication::processEvents();
  EXPECT_GT(f.page.widget()->height(), f.page.viewport()->height());
  EXPECT_GE(f.page.widget()->height(),
            f.page.list()->y() + f.page.descriptionLink()->mapTo(f.page.list(), QPoint()).y() +
                f.page.descriptionLink()->height());

  // Covered by the picture in fullscreen: the list is out of Tab's way.
  f.page.setCovered(true);
  EXPECT_FALSE(f.page.list()->isVisibleTo(&f.page));
  f.page.setCovered(false);
  EXPECT_TRUE(f.page.list()->isVisibleTo(&f.page));
}

TEST(CinemaPlayerPage, TabWalksThePageInReadingOrderAndEnterActs) {
  PageFixture f;
  QStringList acted;
  f.page.onNextEpisode = [&] { acted << QStringLiteral("next"); };
  f.page.onWatchTogether = [&] { acted << QStringLiteral("party"); };
  f.page.onFullscreen = [&] { acted << QStringLiteral("fullscreen"); };
  f.page.onDescription = [&] { acted << QStringLiteral("description"); };
  CinemaPlayerPageView view = playing();
  f.page.display(view);
  f.page.resize(420, 900);
  f.page.show();
  QApplication::processEvents();
  const QList<QWidget*> expected{f.page.nextTile(), f.page.banner(), f.page.fullscreenButton(),
                                 f.page.descriptionLink()};
  QList<QWidget*> walked{f.page.nextTile()};
  for (QWidget* at = f.page.nextTile()->nextInFocusChain();
       at != f.page.nextTile() && walked.size() < expected.size(); at = at->nextInFocusChain()) {
    if ((at->focusPolicy() & Qt::TabFocus) && at->isEnabled() && at->isVisibleTo(&f.page))
      walked << at;
  }
  EXPECT_EQ(walked, expected);
  for (QWidget* button : expected) QTest::keyClick(button, Qt::Key_Return);
  EXPECT_EQ(acted, (QStringList{"next", "party", "fullscreen", "description"}));
  // A turned-off tile and banner do nothing.
  view.openingNext = true;
  view.loading = true;
  f.page.display(view);
  QTest::keyClick(f.page.nextTile(), Qt::Key_Return);
  QTest::mouseClick(f.page.banner(), Qt::LeftButton);
  EXPECT_EQ(acted.size(), 4);
}

TEST(CinemaPlayerPage, OnlyAnHttpsPosterWithAHostAndNoUserIsAskedFor) {
  struct Case {
    const char* address;
    bool asked;
  };
  for (const Case& c :
       {Case{"https://img.example/poster.jpg", true}, Case{"http://img.example/p.jpg", false},
        Case{"https://user:secret@img.example/p.jpg", false}, Case{"https:///p.jpg", false},
        Case{"", false}, Case{"poster.jpg", false}, Case{"file:///etc/passwd", false}}) {
    CinemaArtwork artwork;
    artwork.setPoster(QString::fromUtf8(c.address));
    EXPECT_EQ(!artwork.link().isEmpty(), c.asked) << c.address;
    EXPECT_EQ(CinemaArtwork::usableAddress(QString::fromUtf8(c.address)), c.asked) << c.address;
  }
}

TEST(CinemaPlayerPage, PicturesOfThePageInEachDesign) {
  PageFixture f;
  QPalette black = f.picture->palette();
  black.setColor(QPalette::Window, Qt::black);
  f.picture->setPalette(black);
  f.picture->setAutoFillBackground(true);
  CinemaPlayerPageView view;
  view.title = ru("Северный ветер");
  view.members = 3;
  view.next = episode();
  view.watchTogether = true;
  f.page.display(view);
  f.page.resize(420, 860);
  f.page.show();
  const QString folder = mavu::test::outputDir(QStringLiteral("cinema_player"));
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    QApplication::processEvents();
    const QImage shot = f.page.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral("%1/player_page_%2.png").arg(folder, design.name)));
  }
  MavuAppearance::instance().resetForTesting();
}

// Channel by channel within one step of `expected`.
bool near(const QColor& shown, const QColor& expected) {
  return std::abs(shown.red() - expected.red()) <= 2 &&
         std::abs(shown.green() - expected.green()) <= 2 &&
         std::abs(shown.blue() - expected.blue()) <= 2;
}

QColor over(const QColor& top, qreal alpha, const QColor& below) {
  return QColor::fromRgbF(top.redF() * alpha + below.redF() * (1 - alpha),
                          top.greenF() * alpha + below.greenF() * (1 - alpha),
                          top.blueF() * alpha + below.blueF() * (1 - alpha));
}

// The artwork (here its empty box) faint under the veil, which leaves 55 %
// of it at the top and none at the bottom; the play square in the action
// colour above the heading, the line and the spinner, in every design.
TEST(CinemaPlayerLoadingView, ArtworkUnderAVeilAndThePlaySquareInEachDesign) {
  CinemaPlayerLoadingView view;
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(600, 500);
  view.display(QStringLiteral("http://img.example/poster.jpg"), false);
  view.show();
  QApplication::processEvents();
  EXPECT_TRUE(view.artwork()->link().isEmpty()) << "not an https poster";
  EXPECT_EQ(view.heading()->text(), ru("Готовим кино…"));
  EXPECT_EQ(view.note()->text(), ru("Загружаем видео"));
  EXPECT_EQ(view.heading()->font().pixelSize(), 22);
  EXPECT_EQ(view.note()->font().pixelSize(), 13);
  view.display(QStringLiteral("https://img.example/poster.jpg"), true);
  EXPECT_EQ(view.artwork()->link(), QStringLiteral("https://img.example/poster.jpg"));
  EXPECT_EQ(view.note()->text(), ru("Обновляем ссылку из плеера…"));
  view.display(QString(), false);

  const QRect mark = view.playMark()->geometry();
  EXPECT_EQ(mark.size(), QSize(68, 68));
  EXPECT_EQ(mark.center().x(), view.rect().center().x());
  EXPECT_LT(mark.bottom(), view.heading()->y());
  EXPECT_LT(view.heading()->y(), view.note()->y());
  EXPECT_LT(view.note()->y(), view.spinner()->y());
  EXPECT_EQ(view.spinner()->sizeHint(), QSize(24, 24));
  // The column stands in the middle of the body.
  const int top = mark.top();
  const int bottom = view.spinner()->geometry().bottom();
  EXPECT_LE(std::abs((top + bottom) / 2 - view.height() / 2), 2);

  const QString folder = mavu::test::outputDir(QStringLiteral("cinema_player"));
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    // What the installed theme announces once the design is applied.
    Q_EMIT MavuThemeController::instance().changed();
    QApplication::processEvents();
    const QImage shot = view.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const qreal ratio = shot.devicePixelRatio();
    const auto pixel = [&](int x, int y) { return shot.pixelColor(QPoint(x, y) * ratio); };
    const QColor page = MavuColors::background();
    const QColor faint = over(MavuColors::card2(), CinemaPlayerLoadingView::kArtworkOpacity, page);
    EXPECT_TRUE(near(pixel(2, 0), over(faint, 0.55, page)))
        << design.name << " " << pixel(2, 0).name().toStdString();
    EXPECT_TRUE(near(pixel(2, view.height() - 1), page)) << design.name;
    // Inside the square, clear of its corners and of the play mark.
    EXPECT_TRUE(near(pixel(mark.left() + 10, mark.center().y()), CinemaColors::action()))
        << design.name;
    EXPECT_EQ(view.spinner()->colour(), CinemaColors::accent()) << design.name;
    EXPECT_EQ(view.note()->palette().color(QPalette::WindowText), MavuColors::muted())
        << design.name;
    EXPECT_TRUE(shot.save(QStringLiteral("%1/player_loading_%2.png").arg(folder, design.name)));
  }
  MavuAppearance::instance().resetForTesting();
}

}  // namespace
