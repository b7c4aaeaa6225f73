// The own profile's speed goals: a search keystroke over 500 publications
// (the publications tab's filter), the photo editor's save from a 24 MP
// picture (crop drawn at the output size, 4:4:4 JPEG down the quality
// ladder; one thread), and one frame of a 300-photo gallery scrolled to its
// middle (tiles painted, pictures requested near the viewport); and another
// user's gifts page: a search keystroke over a catalogue of 2,000 gifts.
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "screens/profile/mavu_profile_image_render.h"
#include "screens/profile/mavu_profile_summary.h"
#include "screens/profile/profile_gifts_state.h"
#include "widgets/common/mavu_photo_gallery.h"

namespace {

// The size a benchmark is registered with; a tenth in the smoke run.
int benchSize(const benchmark::State& state) {
  static const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  const int size = int(state.range(0));
  return smoke ? qMax(1, size / 10) : size;
}

void BM_PublicationSearchKeystroke(benchmark::State& state) {
  QList<QJsonObject> posts;
  const int count = benchSize(state);
  for (int i = 0; i < count; ++i) {
    posts.append(QJsonObject{
        {QStringLiteral("post_id"), i + 1},
        {QStringLiteral("text"),
         QStringLiteral("Запись %1: прогулка по набережной, закат и немного музыки").arg(i)},
        {QStringLiteral("repost_message"),
         i % 5 == 0 ? QStringLiteral("Смотрите, МОРЕ") : QString()}});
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

void BM_SaveFrom24Megapixels(benchmark::State& state) {
  // 6000 × 4000 with detail everywhere, so the encoder has work at every
  // quality.
  const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  const QSize size = smoke ? QSize(600, 400) : QSize(6000, 4000);
  QImage source(size, QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      line[x] = qRgb((x * 7 + y) & 0xff, (y * 5 ^ x) & 0xff, ((x ^ y) * 3) & 0xff);
    }
  }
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
  const QJsonObject answer{{QStringLiteral("categories"), categories},
                           {QStringLiteral("catalog"), catalog}};
  const QStringList queries = {QStringLiteral("е"),    QStringLiteral("ел"),  QStringLiteral("ело"),
                               QStringLiteral("елоч"), QStringLiteral("ело"), QString()};
  int step = 0;
  qsizetype shown = 0;
  for (auto _ : state) {
    shown = mavuShownGifts(answer, std::nullopt, queries.at(step++ % queries.size())).size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["gifts"] = count;
}
BENCHMARK(BM_GiftSearchKeystroke)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
