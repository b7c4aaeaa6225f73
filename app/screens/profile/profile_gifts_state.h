// One user's gifts without widgets: the first page (replaced by each
// refresh, never cancelled), older pages by cursor that a refresh makes
// stale, the catalogue's categories and search, and sending: one at a time,
// each gift with its nonce and note kept until the service acknowledges it,
// so a retry is recognised as the same send.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/profile/mavu_profile_operations.h"

// The catalogue's search form of a text: lower case, "ё" as "е", trimmed.
QString mavuGiftSearchText(const QString& text);
// The picture link of a gift: https on the site's own host and port, no user
// information; none otherwise.
std::optional<QUrl> mavuGiftArt(const MavuGift& gift, const QUrl& site);
// The gift's name, "Подарок" when it has none.
QString mavuGiftName(const MavuGift& gift);
// The sender and the local date, those present, joined by " · ".
QString mavuGiftSenderAndDate(const MavuGift& gift);
// "Не больше 200 символов" for a trimmed note of more than 200 code points.
std::optional<QString> mavuGiftNoteError(const QString& note);
// User-perceived characters, as the note field counts them.
int mavuGraphemeCount(const QString& text);
// 16 random bytes in lower-case hex; throws when the system has none.
QString mavuGiftNonce();

// An answer's catalogue read once: each gift with its category and the
// search form of its name, and the categories with theirs, so that a
// keystroke only compares texts.
class MavuGiftCatalog {
 public:
  MavuGiftCatalog() = default;
  explicit MavuGiftCatalog(const MavuGiftsPage& answer);

  const QList<MavuGiftCategory>& categories() const { return _categories; }
  // The gifts in `category` (every one without it) whose name or category
  // name holds the search form of `search`.
  QList<MavuGift> shown(std::optional<qint64> category, const QString& search) const;

 private:
  struct Entry {
    MavuGift gift;
    // The category's place in `_categories`, -1 for none of them.
    qsizetype categoryPlace = -1;
    QString searchName;
  };
  QList<Entry> _entries;
  QList<MavuGiftCategory> _categories;
  QStringList _categoryNames;
};

class ProfileGiftsState : public QObject {
  Q_OBJECT

 public:
  using Category = MavuGiftCategory;
  struct PendingSend {
    QString nonce;
    QString note;
  };
  // The confirmation dialog: the trimmed note, or none when cancelled.
  using Confirm =
      std::function<QCoro::Task<std::optional<QString>>(MavuGift gift, QString initialNote)>;
  using NonceSource = std::function<QString()>;

  ProfileGiftsState(MavuProfileOperations operations, QString title, bool ownProfile,
                    std::optional<QString> userId, QObject* parent = nullptr);
  ~ProfileGiftsState() override;

  const QString& title() const { return _title; }
  bool ownProfile() const { return _ownProfile; }
  const std::optional<QString>& userId() const { return _userId; }
  const QUrl& site() const { return _site; }

  // The first page: loading, its failure text, or the answer.
  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<MavuGiftsPage>& answer() const { return _answer; }

  QList<MavuGift> received() const;
  QString cursor() const;
  bool loadingEarlier() const { return _loadingEarlier; }
  bool canViewReceived() const;

  QList<Category> categories() const;
  std::optional<qint64> effectiveCategory() const;
  void selectCategory(std::optional<qint64> id);
  const QString& search() const { return _search; }
  void setSearch(const QString& search);
  QList<MavuGift> shownCatalog() const;
  bool canSend() const;

  bool busy() const { return _busy; }
  const std::optional<qint64>& sendingGiftId() const { return _sendingGiftId; }
  std::optional<PendingSend> pendingSend(qint64 giftId) const;
  void setNonceSource(NonceSource source) { _nonces = std::move(source); }

  QCoro::Task<void> refresh();
  QCoro::Task<void> loadEarlier();
  // Sends a catalogue gift after `confirm`; nothing when a send runs, for
  // the own gifts or without a recipient.
  QCoro::Task<void> send(MavuGift gift, Confirm confirm);

 Q_SIGNALS:
  void changed();
  void message(const QString& text);

 private:
  MavuProfileOperations _operations;
  QString _title;
  bool _ownProfile;
  std::optional<QString> _userId;
  QUrl _site;
  NonceSource _nonces;

  quint64 _generation = 0;
  bool _loading = true;
  std::optional<QString> _error;
  std::optional<MavuGiftsPage> _answer;
  MavuGiftCatalog _catalog;
  QList<MavuGift> _earlierReceived;
  std::optional<QString> _nextCursor;
  bool _loadedEarlier = false;
  bool _loadingEarlier = false;
  std::optional<qint64> _selectedCategory;
  QString _search;
  QMap<qint64, PendingSend> _pendingSends;
  std::optional<qint64> _sendingGiftId;
  bool _busy = false;
};
