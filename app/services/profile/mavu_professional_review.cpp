/*
 * Turns the records of a critic's reviews into plain structs, without rejecting a record for a bad
 * member. mavuCriticReviews fetches the `critic` list through the operations and passes it to
 * readAll, which keeps its order and length.
 */
#include "services/profile/mavu_professional_review.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/profile/mavu_profile_operations.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace {

QString field(const QJsonObject& record, const char* key) {
  return textForm(record.value(QLatin1String(key)));
}

// A year of "1994" gives 1994, while "0", "-5" and "n/a" all give 0, so 0 stands for no usable
// number.
qint64 positive(const QJsonObject& record, const char* key) {
  const auto number = parseInteger(field(record, key));
  return number && *number > 0 ? *number : 0;
}

}  // namespace

MavuProfessionalReview MavuProfessionalReview::read(const QJsonObject& record) {
  MavuProfessionalReview review;
  review.title = field(record, "title");
  review.text = field(record, "text");
  review.poster = field(record, "poster");
  review.time = field(record, "time");
  review.year = positive(record, "year");
  review.movieId = positive(record, "movie_id");
  return review;
}

QList<MavuProfessionalReview> MavuProfessionalReview::readAll(const QList<QJsonObject>& records) {
  QList<MavuProfessionalReview> reviews;
  reviews.reserve(records.size());
  for (const QJsonObject& record : records) reviews.append(read(record));
  return reviews;
}

QCoro::Task<QList<MavuProfessionalReview>> mavuCriticReviews(MavuProfileOperations operations,
                                                             QString userId) {
  // `operations` is a by-value parameter and so lives in this coroutine's frame; the member
  // coroutine started here may use that object until the await ends.
  auto pending = operations.professionalProfile(std::move(userId), QStringLiteral("critic"));
  co_return MavuProfessionalReview::readAll(co_await std::move(pending));
}
