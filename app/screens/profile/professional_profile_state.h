// One professional role of a profile without widgets: the role's items
// (reviews of a critic, tracks of a singer) loaded through the profile
// operations, each refresh replacing the last, and the full page's search,
// album filter and review order.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class MavuApi;
class MavuProfileOperations;

enum class MavuReviewOrder { recent, oldest, title };

namespace mavu::professional {

QString label(const QString& role);  // "Кинокритик", "Певец"
QString title(const QString& role);  // "Рецензии", "Музыка"
QString icon(const QString& role);
// Non-empty trimmed albums without duplicates, by lower-cased text.
QStringList albums(const QList<QJsonObject>& tracks);
// The items that pass the album filter (when it is one of the albums) and
// the query, in the critic's order for reviews.
QList<QJsonObject> shown(const QString& role, const QList<QJsonObject>& items, const QString& query,
                         const std::optional<QString>& album, MavuReviewOrder order);
QString orderLabel(MavuReviewOrder order);
// "Трек" without a title; a trailing ".mp3" removed.
QString trackTitle(const QJsonObject& track);
// artist · album · m:ss, those present.
QString trackLine(const QJsonObject& track);
// year · local short date, those present.
QString reviewLine(const QJsonObject& review);

}  // namespace mavu::professional

class ProfessionalProfileState : public QObject {
  Q_OBJECT

 public:
  ProfessionalProfileState(MavuApi& api, QString userId, QString displayName, QString role,
                           QObject* parent = nullptr);
  ~ProfessionalProfileState() override;

  const QString& userId() const { return _userId; }
  const QString& displayName() const { return _displayName; }
  const QString& role() const { return _role; }
  bool loading() const { return _loading; }
  // The refresh button's label after a failure.
  const std::optional<QString>& error() const { return _error; }
  const QList<QJsonObject>& items() const { return _items; }

  const QString& query() const { return _query; }
  void setQuery(const QString& query);
  const std::optional<QString>& album() const { return _album; }
  // An album that is not among the items' counts as none.
  std::optional<QString> effectiveAlbum() const;
  void setAlbum(std::optional<QString> album);
  MavuReviewOrder order() const { return _order; }
  void setOrder(MavuReviewOrder order);
  QList<QJsonObject> shownItems() const;

  void start();
  QCoro::Task<void> refresh();
  // A new state for the full page of the same role.
  ProfessionalProfileState* makePage() const;

 Q_SIGNALS:
  void changed();

 private:
  MavuApi& _api;
  std::unique_ptr<MavuProfileOperations> _operations;
  QString _userId;
  QString _displayName;
  QString _role;
  quint64 _generation = 0;
  bool _loading = true;
  std::optional<QString> _error;
  QList<QJsonObject> _items;
  QString _query;
  std::optional<QString> _album;
  MavuReviewOrder _order = MavuReviewOrder::recent;
};
