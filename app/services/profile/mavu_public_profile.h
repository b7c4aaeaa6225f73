// Another user's profile summary as a visitor reads it: only the view version
// this client knows, only the user that was asked for, and only the user keys
// and detail kinds the page shows, so nothing else the server adds to a
// record reaches the screen.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One line of the "about" card; texts in text form, a missing one empty.
struct MavuProfileDetail {
  QString key;
  QString label;
  QString value;

  static MavuProfileDetail read(const QJsonObject& record);
  bool operator==(const MavuProfileDetail&) const = default;
};

class MavuPublicProfile {
 public:
  // The whole answer of MavuProfileOperations::friendProfile for
  // `requestedId`; throws MavuApiException "Не удалось загрузить профиль"
  // (no status, no code) for an answer of another version or user.
  // `siteHost` is the host a broadcast cover must be served from.
  static MavuPublicProfile fromResponse(const QJsonObject& response, const QString& requestedId,
                                        const QString& siteHost);

  // The kept user keys (MavuVisitorUser reads them for the page).
  const QJsonObject& user() const { return _user; }
  // The host a broadcast cover must be served from.
  const QString& siteHost() const { return _siteHost; }
  const QList<MavuProfileDetail>& details() const { return _details; }
  // Whole post maps, for the feed's post records.
  const QList<QJsonObject>& posts() const { return _posts; }
  bool isFriend() const { return _isFriend; }
  bool canMessage() const { return _canMessage; }
  bool isSystemAccount() const { return _isSystemAccount; }
  // 1 to 500, or none at the last page.
  std::optional<int> nextPage() const { return _nextPage; }
  // None when the count is hidden or unknown; 0 is a count.
  std::optional<qint64> friendsCount() const;

  static const QStringList kUserKeys;
  static const QStringList kDetailKeys;

 private:
  MavuPublicProfile() = default;

  QJsonObject _user;
  QString _siteHost;
  QList<MavuProfileDetail> _details;
  QList<QJsonObject> _posts;
  bool _isFriend = false;
  bool _canMessage = false;
  bool _isSystemAccount = false;
  std::optional<int> _nextPage;
};
