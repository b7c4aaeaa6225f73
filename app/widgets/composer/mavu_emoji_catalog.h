// Every emoji the picker and the emoji search offer: groups in display order,
// a lookup from text to entry and a word search. The file is generated at
// build time (data/assets/emoji/catalog.json), read and decoded on a worker
// once per process; callers share one load, and a failed load is forgotten
// so the next call reads again.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <stdexcept>

class MavuEmojiCatalogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MavuEmoji {
  QString emoji;
  QString name;
  QString searchText;
  QList<MavuEmoji> variants;

  // A recent emoji the catalogue does not know, or a base in the skin-tone
  // sheet: named by itself, without variants.
  static MavuEmoji recent(const QString& text);
};

class MavuEmojiCatalog {
 public:
  struct Group {
    QString id;
    QList<MavuEmoji> entries;
  };
  using Shared = std::shared_ptr<const MavuEmojiCatalog>;

  // Any shape other than the file format fails with MavuEmojiCatalogError.
  static MavuEmojiCatalog decode(const QByteArray& json);

  // The catalogue; complete at once when loaded, the same future while a
  // load runs. Call on the UI thread.
  static QFuture<Shared> load();
  // The loaded catalogue, or null.
  static Shared loaded();
  // The generated file beside the program: data/assets/emoji/catalog.json.
  static QString assetPath();
  static void setAssetPathForTesting(const QString& path);
  static void resetForTesting();
  // How many reads have started (suites check that loads are shared).
  static int readsForTesting();

  const QList<Group>& groups() const { return _groups; }
  // Every entry and every variant, in file order.
  const QList<MavuEmoji>& all() const { return _all; }
  const MavuEmoji* find(const QString& emoji) const;
  QList<MavuEmoji> search(const QString& query) const;

  // Lower case, "ё" as "е", without U+FE0F.
  static QString normalize(const QString& text);

 private:
  QList<Group> _groups;
  QList<MavuEmoji> _all;
  QHash<QString, qsizetype> _index;
};
