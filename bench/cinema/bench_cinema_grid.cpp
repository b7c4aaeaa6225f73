// One frame of the catalogue's grid of 1,000 titles on a 1280 × 720 page
// scrolled to its middle, off screen: the grid stands in the page's scroll
// area at its full height, as the catalogue places it, and only the cards in
// view are painted (posters not loaded yet: their placeholders).
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "screens/cinema/mavu_cinema_poster_delegate.h"
#include "screens/cinema/mavu_cinema_title_model.h"

namespace {

// The size a benchmark is registered with; a tenth in the smoke run.
int benchSize(const benchmark::State& state) {
  static const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  const int size = int(state.range(0));
  return smoke ? qMax(1, size / 10) : size;
}

QList<MavuMovieRecord> titles(int count) {
  QList<MavuMovieRecord> out;
  for (int id = 1; id <= count; ++id) {
    out.append(*mavuMovieRecord(QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), QString::fromUtf8("Фильм номер %1 с длинным названием").arg(id)},
        {QStringLiteral("content_type"),
         id % 5 ? QStringLiteral("movie") : QStringLiteral("series")},
        {QStringLiteral("year"), 1990 + id % 35},
        {QStringLiteral("genres"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), "Драма"}}}}}));
  }
  return out;
}

void BM_ScrolledGridFrame(benchmark::State& state) {
  QScrollArea page;
  page.setWidgetResizable(true);
  page.resize(1280, 720);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(22, 12, 22, 0);
  auto* model = new MavuCinemaTitleModel(content);
  auto* grid = new QListView(content);
  grid->setModel(model);
  grid->setItemDelegate(new MavuCinemaPosterDelegate(grid));
  grid->setViewMode(QListView::IconMode);
  grid->setMovement(QListView::Static);
  grid->setResizeMode(QListView::Adjust);
  grid->setUniformItemSizes(true);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(grid);
  page.setWidget(content);
  model->setTitles(titles(benchSize(state)));
  page.show();
  QApplication::processEvents();
  // The cells as the catalogue sizes them, the grid as tall as its rows.
  const int width = grid->viewport()->width() - 8;
  const int columns = MavuCinemaPosterDelegate::columnsForWidth(width);
  const int card = MavuCinemaPosterDelegate::cardWidth(width);
  grid->setGridSize(QSize(width / columns, MavuCinemaPosterDelegate::cardHeight(card)));
  grid->doItemsLayout();
  const int rows = model->rowCount();
  grid->setFixedHeight(grid->visualRect(model->index(rows - 1, 0)).bottom() + 9);
  QApplication::processEvents();
  QScrollBar* bar = page.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();

  QImage frame(page.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    // A small scroll each frame, as a wheel gives.
    bar->setValue(bar->maximum() / 2 + (step++ % 8) * 40);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    page.viewport()->render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["titles"] = rows;
  state.counters["columns"] = columns;
}
BENCHMARK(BM_ScrolledGridFrame)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
