// The own profile's speed goals: a search keystroke over 500 publications
// (the publications tab's filter), the photo editor's save from a 24 MP
// picture (crop drawn at the output size, 4:4:4 JPEG down the quality
// ladder; one thread), and one frame of a 300-photo gallery scrolled to its
// middle (tiles painted, pictures requested near the viewport); the longest
// hold of the UI loop while the editor saves from a 24 MP picture, and one
// paint of its frame; the memory the decoded tiles take when a 300-photo
// gallery is scrolled through end to end over the in-process stand-in; and
// other users' pages: a search keystroke over a catalogue of 2,000 gifts and
// over a singer's 2,000 tracks.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "../gateway/bench_memory.h"
#include "mavu_test_gateway.h"
#include "screens/profile/mavu_profile_image_frame_view.h"
#include "screens/profile/mavu_profile_image_render.h"
#include "screens/profile/mavu_profile_rules.h"
#include "screens/profile/professional_profile_state.h"
#include "screens/profile/profile_gifts_state.h"
#include "screens/profile/profile_image_editor.h"
#include "services/appearance/mavu_image_loader.h"
#include "widgets/common/mavu_photo_gallery.h"

namespace {

// The size a benchmark is registered with; a tenth in the smoke run.
int benchSize(const benchmark::State& state) {
  static const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  const int size = int(state.range(0));
  return smoke ? qMax(1, size / 10) : size;
}

void BM_PublicationSearchKeystroke(benchmark::State& state) {
  QList<MavuFeedPostRef> posts;
  const int count = benchSize(state);
  for (int i = 0; i < count; ++i) {
    posts.append(std::make_shared<MavuFeedPost>(QJsonObject{
        {QStringLiteral("post_id"), i + 1},
        {QStringLiteral("text"),
         QStringLiteral("Запись %1: прогулка по набережной, закат и немного музыки").arg(i)},
        {QStringLiteral("repost_message"),
         i % 5 == 0 ? QStringLiteral("Смотрите, МОРЕ") : QString()}}));
  }
  const QStringList queries = {QStringLiteral("м"),    QStringLiteral("мо"),  QStringLiteral("мор"),
                               QStringLiteral("море"), QStringLiteral("мор"), QString()};
  int step = 0;
  qsizetype kept = 0;
  for (auto _ : state) {
    kept = mavuProfileTabPosts(posts, MavuProfileTab::publications,
                               queries.at(step++ % queries.size()))
               .size();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["posts"] = count;
}
BENCHMARK(BM_PublicationSearchKeystroke)->Arg(500)->Unit(benchmark::kMillisecond);

// 6000 × 4000 with detail everywhere, so the encoder has work at every
// quality; a tenth of each side in the smoke run.
QImage detailedPicture() {
  const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  const QSize size = smoke ? QSize(600, 400) : QSize(6000, 4000);
  QImage source(size, QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      line[x] = qRgb((x * 7 + y) & 0xff, (y * 5 ^ x) & 0xff, ((x ^ y) * 3) & 0xff);
    }
  }
  return source;
}

void BM_SaveFrom24Megapixels(benchmark::State& state) {
  const QImage source = detailedPicture();
  const QSize size = source.size();
  const bool cover = state.range(0) == 1;
  // The editor's default: the largest centred crop of the output's ratio.
  const QSize output = mavuProfileOutputSize(cover);
  const qreal ratio = qreal(output.width()) / output.height();
  const qreal width = qMin<qreal>(size.width(), size.height() * ratio);
  const QRectF crop((size.width() - width) / 2, (size.height() - width / ratio) / 2, width,
                    width / ratio);
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QImage framed = mavuRenderProfileCrop(source, crop, output, Qt::white);
    bytes = mavuFitProfileJpeg(framed).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SaveFrom24Megapixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The editor page saving: the longest the UI loop went without turning
// (a 1 ms timer's widest gap) from the press to the JPEG, and the time one
// paint of the frame over the 24 MP picture takes.
void BM_SaveUiHold(benchmark::State& state) {
  ProfileImageEditor editor(detailedPicture(), state.range(0) == 1, 1.0);
  editor.resize(480, 800);
  editor.show();
  QApplication::processEvents();
  MavuProfileImageFrameView* view = editor.frameView();
  QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
  QElapsedTimer painting;
  painting.start();
  view->render(&canvas);
  const double paintMs = double(painting.nsecsElapsed()) / 1e6;
  double longest = 0;
  for (auto _ : state) {
    bool saved = false;
    const QMetaObject::Connection done =
        QObject::connect(&editor, &ProfileImageEditor::saved, [&] { saved = true; });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, double(now - last) / 1e6);
      last = now;
    });
    ticks.start();
    editor.save();
    while (!saved) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, double(clock.nsecsElapsed() - last) / 1e6);
    QObject::disconnect(done);
    // The busy look goes once the answer is handed back.
    while (editor.processing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  state.counters["longest_ui_ms"] = longest;
  state.counters["frame_paint_ms"] = paintMs;
}
BENCHMARK(BM_SaveUiHold)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// A 300-photo gallery scrolled from top to bottom in a 480 × 800 view over
// the in-process stand-in, every tile's picture (a 2000 × 1500 JPEG) loaded
// 512 px wide as it comes near: the resident growth and the decoded pixels
// the loader holds afterwards.
void BM_GalleryTileMemory(benchmark::State& state) {
  const int count = benchSize(state);
  MavuTestGateway gateway;
  QImage photo(2000, 1500, QImage::Format_RGB32);
  QPainter(&photo).fillRect(photo.rect(), QColor(0x5A, 0x7D, 0xB2));
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 80);
  }
  QStringList photos;
  for (int i = 0; i < count; ++i) {
    const QString path = QStringLiteral("/media/gallery/%1.jpg").arg(i);
    gateway.serveMedia(path, jpeg, "image/jpeg");
    photos.append(gateway.baseUrl() + path);
  }
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  double growthMiB = 0;
  double heldMiB = 0;
  for (auto _ : state) {
    MavuImageLoader::instance().clearCache();
    const long long before = benchStatusKiB("VmRSS");
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* gallery = new ProfilePhotoGallery(photos);
    scroll.setWidget(gallery);
    scroll.resize(480, 800);
    scroll.show();
    QScrollBar* bar = scroll.verticalScrollBar();
    QApplication::processEvents();
    const auto settle = [&] {
      // Until every tile in view has its picture or gave up.
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const QRect shown(0, bar->value(), 480, 800);
        bool pending = false;
        for (int i = 0; i < count && !pending; ++i) {
          const QRect tile = gallery->tileRect(i);
          if (!tile.intersects(shown)) continue;
          const MavuImageRequest request{
              QUrl(photos.at(i)), MavuImageFit::Width, ProfilePhotoGallery::kTilePixels, {}};
          pending = !MavuImageLoader::instance().cached(request);
        }
        if (!pending) return;
      }
    };
    for (int top = 0;; top += 400) {
      bar->setValue(std::min(top, bar->maximum()));
      settle();
      if (bar->value() >= bar->maximum()) break;
    }
    growthMiB = double(benchStatusKiB("VmRSS") - before) / 1024.0;
    qint64 held = 0;
    for (const QString& link : photos) {
      const MavuImageRequest request{
          QUrl(link), MavuImageFit::Width, ProfilePhotoGallery::kTilePixels, {}};
      if (const auto picture = MavuImageLoader::instance().cached(request)) {
        held += picture->sizeInBytes();
      }
    }
    heldMiB = double(held) / (1024.0 * 1024.0);
  }
  state.counters["photos"] = count;
  state.counters["rss_growth_mib"] = growthMiB;
  state.counters["tiles_held_mib"] = heldMiB;
}
BENCHMARK(BM_GalleryTileMemory)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TrackSearchKeystroke(benchmark::State& state) {
  const int count = benchSize(state);
  QList<MavuTrackRecord> tracks;
  for (int i = 0; i < count; ++i) {
    tracks.append(MavuTrackRecord(
        QJsonObject{{QStringLiteral("id"), QString::number(i + 1)},
                    {QStringLiteral("title"), QStringLiteral("Песня %1 о белых ночах").arg(i)},
                    {QStringLiteral("artist"), QStringLiteral("Галина Морозова")},
                    {QStringLiteral("album"), QStringLiteral("Альбом %1").arg(i % 40)},
                    {QStringLiteral("duration"), 180 + i % 120}}));
  }
  const QStringList queries = {QStringLiteral("н"),   QStringLiteral("но"),
                               QStringLiteral("ноч"), QStringLiteral("ночах"),
                               QStringLiteral("ноч"), QString()};
  int step = 0;
  qsizetype shown = 0;
  for (auto _ : state) {
    shown =
        mavu::professional::shownTracks(tracks, queries.at(step++ % queries.size()), std::nullopt)
            .size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["tracks"] = count;
}
BENCHMARK(BM_TrackSearchKeystroke)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GalleryFrame300(benchmark::State& state) {
  QStringList photos;
  const int count = benchSize(state);
  // Links nobody answers: the tiles stay placeholders, so this is the
  // grid's own painting and its look-ups near the viewport.
  for (int i = 0; i < count; ++i)
    photos.append(QStringLiteral("https://127.0.0.1:9/p%1.jpg").arg(i));
  ProfilePhotoGallery gallery(photos);
  const int width = 480;
  gallery.resize(width, gallery.heightForWidth(width));
  QImage frame(width, 800, QImage::Format_ARGB32_Premultiplied);
  const QRegion visible(QRect(0, qMax(0, gallery.height() / 2 - 400), width, 800));
  for (auto _ : state) {
    gallery.render(&frame, QPoint(), visible, QWidget::DrawChildren);
    benchmark::ClobberMemory();
  }
  state.counters["photos"] = count;
}
BENCHMARK(BM_GalleryFrame300)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_GiftSearchKeystroke(benchmark::State& state) {
  const int count = benchSize(state);
  QJsonArray categories;
  for (int c = 1; c <= 12; ++c) {
    categories.append(QJsonObject{{QStringLiteral("id"), c},
                                  {QStringLiteral("name"), QStringLiteral("Категория %1").arg(c)}});
  }
  QJsonArray catalog;
  for (int i = 0; i < count; ++i) {
    catalog.append(QJsonObject{
        {QStringLiteral("id"), i + 1},
        {QStringLiteral("category_id"), i % 12 + 1},
        {QStringLiteral("name"), QStringLiteral("Подарок %1: Ёлочная игрушка и звезда").arg(i)},
        {QStringLiteral("price"), 10 + i % 90}});
  }
  // The catalogue is read once per answer; a keystroke only compares texts.
  const MavuGiftCatalog gifts(MavuGiftsPage::read(QJsonObject{
      {QStringLiteral("categories"), categories}, {QStringLiteral("catalog"), catalog}}));
  const QStringList queries = {QStringLiteral("е"),    QStringLiteral("ел"),  QStringLiteral("ело"),
                               QStringLiteral("елоч"), QStringLiteral("ело"), QString()};
  int step = 0;
  qsizetype shown = 0;
  for (auto _ : state) {
    shown = gifts.shown(std::nullopt, queries.at(step++ % queries.size())).size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["gifts"] = count;
}
BENCHMARK(BM_GiftSearchKeystroke)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
