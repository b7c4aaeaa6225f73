#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/translation/mavu_translation_parts.h"

class MavuApi;

// Text translation through the service's assistant job protocol. The object
// keeps the cache and the queue: the owner of the client keeps one for the
// client's life. Translations still running hold what they need, so they
// outlive the object safely.
class MavuTranslation {
 public:
  explicit MavuTranslation(MavuApi& api);

  // The translation of a text into a language named in English. `isCurrent`
  // tells whether the caller still wants it. Translations of one object run
  // one after another and are cached per account, language and text.
  QCoro::Task<QString> translateText(QString text, QString language,
                                     std::function<bool()> isCurrent);
  void setTranslationTiming(MavuTranslationTiming timing);

 private:
  MavuApi& _api;
  QCoro::Task<QString> _requestTranslation(QString part, QString language,
                                           std::function<bool()> isCurrent);

  // Shared with translations still running.
  std::shared_ptr<MavuTranslationState> _state;
};
