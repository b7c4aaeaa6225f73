// One search keystroke over the feed's loaded posts: the visible list for the
// query (filter "Все", newest first, with a saved set), over 2,000 posts.
#include <QJsonObject>
#include <QSet>

#include <benchmark/benchmark.h>

#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_feed_rules.h"

namespace {

// Every field follows from the index, so each run searches the same posts: i = 9 gives id 100009,
// type "text", the word "музыка" (9 % 6 = 3) and 200 letters "j", Latin filler that no Cyrillic
// query can match.
QList<MavuFeedPostRef> makePosts(int count) {
  const QStringList words = {QStringLiteral("Привет"), QStringLiteral("фильм"),
                             QStringLiteral("завтра"), QStringLiteral("музыка"),
                             QStringLiteral("ёлка"),   QStringLiteral("встреча")};
  QList<MavuFeedPostRef> posts;
  for (int i = 0; i < count; ++i) {
    QJsonObject record{
        {"post_id", QString::number(100000 + i)},
        {"author_name", QStringLiteral("Автор %1").arg(i % 40)},
        {"type", i % 5 == 0 ? QStringLiteral("video") : QStringLiteral("text")},
        {"text", words.at(i % words.size()) + QStringLiteral(" — запись номер %1, ").arg(i) +
                     QString(200, QLatin1Char('a' + i % 26))}};
    posts.append(std::make_shared<MavuFeedPost>(record));
  }
  return posts;
}

// Posts, saved set and queries are built before the loop, so the timing covers the visiblePosts
// call and not the setup.
void BM_SearchKeystroke(benchmark::State& state) {
  const QList<MavuFeedPostRef> posts = makePosts(int(state.range(0)));
  QSet<QString> saved;
  // Every ninth post from index 0, which makes 223 saved ids out of 2,000.
  for (int i = 0; i < posts.size(); i += 9) saved.insert(posts.at(i)->id());
  // "м" occurs in every post's text through "номер"; the longer three occur only in the "музыка"
  // posts, 333 of 2,000.
  const QStringList queries = {QStringLiteral("м"), QStringLiteral("му"), QStringLiteral("муз"),
                               QStringLiteral("музы")};
  int next = 0;
  for (auto _ : state) {
    const QList<MavuFeedPostRef> shown = mavu::feed::visiblePosts(
        posts, mavu::feed::kFilterAll, queries.at(next++ % queries.size()), saved, true);
    benchmark::DoNotOptimize(shown.size());
  }
}
BENCHMARK(BM_SearchKeystroke)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
