// One comment card without widgets: its translations by language, the one
// shown, the language choice and the request running. A new client or a
// comment with another text starts afresh; answers of the old one are
// dropped.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/feed/mavu_feed_comment.h"

class MavuCommentCardState : public QObject {
  Q_OBJECT

 public:
  // The translation service: text, language key, and whether the answer is
  // still wanted.
  using Translate =
      std::function<QCoro::Task<QString>(QString text, QString language, std::function<bool()>)>;
  // The language picker: a key, or none when it was dismissed.
  using PickLanguage = std::function<QCoro::Task<std::optional<QString>>()>;

  // `client` names the service the translations come from; another one
  // starts afresh like another text.
  MavuCommentCardState(MavuFeedComment comment, const void* client, Translate translate,
                       QObject* parent = nullptr);

  void setComment(MavuFeedComment comment, const void* client, Translate translate);

  // The picker first; a language translated before shows at once.
  QCoro::Task<void> translate(PickLanguage pick);
  void hideTranslation();

  const MavuFeedComment& comment() const { return _comment; }
  const QString& text() const { return _comment.text; }
  // Whether the text holds a letter at all.
  bool translatable() const;
  const std::optional<QString>& language() const { return _language; }
  std::optional<QString> shownTranslation() const;
  bool shownRightToLeft() const { return _language == QLatin1String("Arabic"); }
  bool choosingLanguage() const { return _choosingLanguage; }
  bool translating() const { return _translating; }
  bool translationFailed() const { return _translationFailed; }
  int generation() const { return _generation; }

 Q_SIGNALS:
  void changed();

 private:
  MavuFeedComment _comment;
  const void* _client;
  Translate _translate;
  QHash<QString, QString> _translations;
  std::optional<QString> _language;
  bool _choosingLanguage = false;
  bool _translating = false;
  bool _translationFailed = false;
  int _generation = 0;
};
