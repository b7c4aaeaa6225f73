// A critic's review as the professional section lists it, read once where the
// operations receive it; texts in text form.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

class MavuProfileOperations;

struct MavuProfessionalReview {
  QString title;
  QString text;
  QString poster;
  // As sent (ISO 8601 expected); ties of the title order compare it as text.
  QString time;
  // Whole numbers above 0, else 0.
  qint64 year = 0;
  qint64 movieId = 0;

  static MavuProfessionalReview read(const QJsonObject& record);
  static QList<MavuProfessionalReview> readAll(const QList<QJsonObject>& records);
};

// The critic role's reviews of `userId`, read once. Kept beside the record
// rather than in the operations class, which most areas include.
QCoro::Task<QList<MavuProfessionalReview>> mavuCriticReviews(MavuProfileOperations operations,
                                                             QString userId);
