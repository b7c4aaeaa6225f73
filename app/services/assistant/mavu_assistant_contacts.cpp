/*
 * Gathers friends and contacts as JSON into one growing list, then ranks that list against a
 * spoken name. lookUp or addEveryone has to finish before matches can find anything. Repeated
 * calls add to the same list, so a caller can widen a search step by step.
 */
#include "services/assistant/mavu_assistant_contacts.h"

#include <optional>

#include "services/assistant_language/mavu_assistant_matching.h"
#include "services/gateway/mavu_json.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/people/mavu_people_operations.h"

namespace {

QCoro::Task<QList<QJsonObject>> orNone(QCoro::Task<QList<QJsonObject>> lookup) {
  try {
    QList<QJsonObject> found = co_await std::move(lookup);
    co_return found;
  } catch (...) {
    co_return QList<QJsonObject>{};
  }
}

}  // namespace

MavuAssistantContactSearch::MavuAssistantContactSearch(MavuPeopleOperations& people,
                                                       MavuChatOperations& chats)
    : _people(people), _chats(chats) {}

// "Ивану Петрову" is cut to "Ивану" and then to "Иван"; "Ане" gives "Ан", which is too short for
// lookUp to search by.
QString MavuAssistantContactSearch::stemOf(const QString& spoken) {
  QString stem = spoken.trimmed().section(QLatin1Char(' '), 0, 0);
  if (stem.endsWith(QStringLiteral("у")) || stem.endsWith(QStringLiteral("е")) ||
      stem.endsWith(QStringLiteral("ю"))) {
    stem.chop(1);
  }
  return stem;
}

QCoro::Task<void> MavuAssistantContactSearch::lookUp(QString spoken) {
  const QString stem = stemOf(spoken);
  // QCoro tasks run from the moment they are created, so the requests are under way before the
  // first co_await; awaiting each where it is made would run them in turn.
  auto friends = orNone(_people.friends());
  auto named = orNone(_chats.contacts(spoken));
  std::optional<QCoro::Task<QList<QJsonObject>>> stemmed;
  if (stem.size() > 2 && stem != spoken) stemmed.emplace(orNone(_chats.contacts(stem)));
  QList<QJsonObject> found = co_await std::move(friends);
  QList<QJsonObject> byName = co_await std::move(named);
  found += byName;
  if (stemmed) {
    QList<QJsonObject> byStem = co_await std::move(*stemmed);
    found += byStem;
  }
  // Appended only after the last await, so matches sees either nothing or the whole of this
  // lookup; a person found by two requests is listed twice here.
  _found += found;
}

QCoro::Task<void> MavuAssistantContactSearch::addEveryone() {
  auto everyone = orNone(_chats.contacts());
  QList<QJsonObject> found = co_await std::move(everyone);
  _found += found;
}

QList<MavuAssistantContact> MavuAssistantContactSearch::matches(const QString& spoken,
                                                                bool approximate) const {
  QList<MavuAssistantContact> out;
  for (const QJsonObject& match : mavuAssistantContactMatches(_found, spoken, approximate)) {
    out << MavuAssistantContact{mavuValueText(match.value(QLatin1String("user_id"))),
                                displayName(match),
                                mavuValueText(match.value(QLatin1String("user_name")))};
  }
  return out;
}
