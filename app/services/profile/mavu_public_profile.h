// Another user's profile summary as a visitor reads it: only the view version
// this client knows, only the user that was asked for, and only the user keys
// and detail kinds the page shows, so nothing else the server adds to a
// record reaches the screen.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class MavuPublicProfile {
 public:
  // The whole answer of MavuProfileOperations::friendProfile for
  // `requestedId`; throws MavuApiException "Не удалось загрузить профиль"
  // (no status, no code) for an answer of another version or user.
  static MavuPublicProfile fromResponse(const QJsonObject& response, const QString& requestedId);

  const QJsonObject& user() const { return _user; }
  const QList<QJsonObject>& details() const { return _details; }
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
  QList<QJsonObject> _details;
  QList<QJsonObject> _posts;
  bool _isFriend = false;
  bool _canMessage = false;
  bool _isSystemAccount = false;
  std::optional<int> _nextPage;
};
