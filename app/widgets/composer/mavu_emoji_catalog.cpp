/*
 * Turns the catalogue's JSON into groups, a flat list and an index from emoji text to list
 * position, and shares one decoded copy through a process-wide LoadState. load() answers from that
 * state, joins a read in flight, or starts a worker that opens and decodes the file. The worker
 * touches none of the shared state: its result returns through a future watcher, which updates
 * LoadState and then completes the promise that callers wait on. Lookups and word searches run on
 * the flat list, with entries and queries normalized the same way.
 */
#include "widgets/composer/mavu_emoji_catalog.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFutureWatcher>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPromise>
#include <QtCore/QRegularExpression>

#include <optional>

namespace {

struct LoadState {
  MavuEmojiCatalog::Shared loaded;
  std::optional<QFuture<MavuEmojiCatalog::Shared>> inFlight;
  QString path;
  int reads = 0;
  // Raised by each new read and each reset, so a finishing read can tell whether the state still
  // belongs to it.
  int generation = 0;
};

LoadState& loadState() {
  static LoadState state;
  return state;
}

[[noreturn]] void malformed(const char* what) {
  throw MavuEmojiCatalogError(std::string("malformed emoji catalogue: ") + what);
}

// The worker hands back the failure as a value: QtConcurrent would wrap a
// thrown error into QUnhandledException and lose its type.
struct ReadResult {
  MavuEmojiCatalog::Shared catalog;
  std::exception_ptr failure;
};

ReadResult readAndDecode(const QString& path) {
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw MavuEmojiCatalogError("cannot read the emoji catalogue " + path.toStdString());
    }
    return {std::make_shared<const MavuEmojiCatalog>(MavuEmojiCatalog::decode(file.readAll())),
            nullptr};
  } catch (...) {
    return {nullptr, std::current_exception()};
  }
}

}  // namespace

// Lowering the case first turns "Ё" into "ё", so one replacement covers both: "Ёлка" becomes
// "елка". Dropping U+FE0F lets an emoji match with or without its variation selector.
QString MavuEmojiCatalog::normalize(const QString& text) {
  QString result = text.toLower();
  result.replace(QStringLiteral("ё"), QStringLiteral("е"));
  result.remove(QChar(0xFE0F));
  return result;
}

MavuEmoji MavuEmoji::recent(const QString& text) {
  return {text, text, MavuEmojiCatalog::normalize(text), {}};
}

namespace {

// One catalogue entry; fails with MavuEmojiCatalogError.
MavuEmoji emojiOfEntry(const QJsonValue& value) {
  if (!value.isArray()) malformed("an entry is not an array");
  const QJsonArray entry = value.toArray();
  if (entry.size() < 3) malformed("an entry has fewer than three items");
  if (!entry[0].isString() || !entry[1].isString()) malformed("an entry without texts");
  MavuEmoji emoji;
  emoji.emoji = entry[0].toString();
  emoji.name = entry[1].toString();
  const QJsonValue keywords = entry[2];
  // Keywords that are not a string are written as compact JSON inside a one-item array and lose
  // its brackets: 5 becomes "[5]", then "5". The array is needed because a JSON document's root
  // must be an array or object.
  const QString keywordText =
      keywords.isString()
          ? keywords.toString()
          : QString::fromUtf8(QJsonDocument(QJsonArray{keywords}).toJson(QJsonDocument::Compact))
                .mid(1)
                .chopped(1);
  // The name is not added here, so a search finds it only if the keywords repeat it.
  emoji.searchText = MavuEmojiCatalog::normalize(emoji.emoji + QLatin1Char(' ') + keywordText);
  if (entry.size() >= 4) {
    if (!entry[3].isArray()) malformed("variants are not an array");
    for (const QJsonValue& variant : entry[3].toArray()) {
      emoji.variants.append(emojiOfEntry(variant));
    }
  }
  return emoji;
}

}  // namespace

MavuEmojiCatalog MavuEmojiCatalog::decode(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) malformed("not JSON");
  if (!document.isObject()) malformed("not an object");
  const QJsonObject root = document.object();
  if (!root.value(QStringLiteral("version")).isString()) malformed("no version");
  if (!root.value(QStringLiteral("groups")).isArray()) malformed("no groups");
  MavuEmojiCatalog catalog;
  for (const QJsonValue& groupValue : root.value(QStringLiteral("groups")).toArray()) {
    if (!groupValue.isArray()) malformed("a group is not an array");
    const QJsonArray group = groupValue.toArray();
    if (group.size() < 2 || !group[0].isString() || !group[1].isArray()) {
      malformed("a group without id or entries");
    }
    Group record{group[0].toString(), {}};
    for (const QJsonValue& entry : group[1].toArray()) record.entries.append(emojiOfEntry(entry));
    catalog._groups.append(std::move(record));
  }
  // A later duplicate replaces the value and keeps the earlier position.
  auto put = [&catalog](const MavuEmoji& emoji) {
    const auto found = catalog._index.constFind(emoji.emoji);
    if (found != catalog._index.constEnd()) {
      catalog._all[*found] = emoji;
    } else {
      catalog._index.insert(emoji.emoji, catalog._all.size());
      catalog._all.append(emoji);
    }
  };
  for (const Group& group : catalog._groups) {
    for (const MavuEmoji& entry : group.entries) {
      put(entry);
      for (const MavuEmoji& variant : entry.variants) put(variant);
    }
  }
  return catalog;
}

// Matches the exact text, without normalizing, so U+FE0F counts here. The pointer goes into _all
// and lasts no longer than this catalogue.
const MavuEmoji* MavuEmojiCatalog::find(const QString& emoji) const {
  const auto found = _index.constFind(emoji);
  return found == _index.constEnd() ? nullptr : &_all[*found];
}

// Every word must occur somewhere in the entry's search text, in any order and also inside longer
// words. A blank query, or one holding just U+FE0F, finds nothing rather than everything.
QList<MavuEmoji> MavuEmojiCatalog::search(const QString& query) const {
  static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  const QString normalized = normalize(query).trimmed();
  if (normalized.isEmpty()) return {};
  const QStringList words = normalized.split(blanks, Qt::SkipEmptyParts);
  QList<MavuEmoji> found;
  for (const MavuEmoji& emoji : _all) {
    bool all = true;
    for (const QString& word : words) {
      if (!emoji.searchText.contains(word)) {
        all = false;
        break;
      }
    }
    if (all) found.append(emoji);
  }
  return found;
}

QString MavuEmojiCatalog::assetPath() {
  const LoadState& state = loadState();
  if (!state.path.isEmpty()) return state.path;
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("data/assets/emoji/catalog.json"));
}

void MavuEmojiCatalog::setAssetPathForTesting(const QString& path) { loadState().path = path; }

// A read still running is not stopped; the new generation keeps its result out of the state. The
// path override stays.
void MavuEmojiCatalog::resetForTesting() {
  LoadState& state = loadState();
  state.loaded.reset();
  state.inFlight.reset();
  state.reads = 0;
  ++state.generation;
}

int MavuEmojiCatalog::readsForTesting() { return loadState().reads; }

MavuEmojiCatalog::Shared MavuEmojiCatalog::loaded() { return loadState().loaded; }

QFuture<MavuEmojiCatalog::Shared> MavuEmojiCatalog::load() {
  LoadState& state = loadState();
  if (state.loaded) return QtFuture::makeReadyFuture(state.loaded);
  if (state.inFlight) return *state.inFlight;
  ++state.reads;
  auto promise = std::make_shared<QPromise<Shared>>();
  promise->start();
  const QFuture<Shared> shared = promise->future();
  state.inFlight = shared;
  const int generation = ++state.generation;
  auto* watcher = new QFutureWatcher<ReadResult>(QCoreApplication::instance());
  // The bookkeeping happens back on the UI thread, before waiting callers
  // resume, so a caller that resumes finds the catalogue loaded.
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise, generation] {
    watcher->deleteLater();
    LoadState& state = loadState();
    // If load() takes generation 1, a reset makes it 2 and another load() 3, the first read finds
    // 3 here: it leaves the state alone but still answers its own callers.
    const bool current = state.inFlight && state.generation == generation;
    try {
      const ReadResult result = watcher->future().result();
      // Rethrowing here sends the worker's failure through the catch below, so the promise carries
      // the original exception type.
      if (result.failure) std::rethrow_exception(result.failure);
      const Shared catalog = result.catalog;
      if (current) {
        state.loaded = catalog;
        state.inFlight.reset();
      }
      promise->addResult(catalog);
    } catch (...) {
      if (current) state.inFlight.reset();
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  // The watcher is connected before it gets the future, so the finish cannot be missed.
  // assetPath() runs on the calling thread, and the worker receives just the resulting path.
  watcher->setFuture(QtConcurrent::run(readAndDecode, assetPath()));
  return shared;
}
