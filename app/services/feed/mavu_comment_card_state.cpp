/*
 * Holds a comment's translations and runs the path from language choice to shown text. translate()
 * waits twice, for the picker and for the service, and after each wait checks that its generation
 * is still current. setComment() raises the generation when the text or client changes, which
 * makes a running translate() stop without touching the new state.
 */
#include "services/feed/mavu_comment_card_state.h"

#include <QtCore/QPointer>

#include "services/feed/mavu_comment_rules.h"
#include "services/feed/mavu_feed_rules.h"

MavuCommentCardState::MavuCommentCardState(MavuFeedComment comment, const void* client,
                                           Translate translate, QObject* parent)
    : QObject(parent),
      _comment(std::move(comment)),
      _client(client),
      _translate(std::move(translate)) {}

bool MavuCommentCardState::translatable() const { return mavu::feed::hasLetter(text()); }

std::optional<QString> MavuCommentCardState::shownTranslation() const {
  if (!_language) return std::nullopt;
  const auto it = _translations.constFind(*_language);
  if (it == _translations.cend()) return std::nullopt;
  return *it;
}

void MavuCommentCardState::setComment(MavuFeedComment comment, const void* client,
                                      Translate translate) {
  const bool fresh = client != _client || comment.text != _comment.text;
  _comment = std::move(comment);
  _client = client;
  _translate = std::move(translate);
  if (fresh) {
    // The stopped coroutine no longer clears its flags, so they are reset here; otherwise the next
    // translate() would return at once.
    ++_generation;
    _language.reset();
    _choosingLanguage = false;
    _translating = false;
    _translationFailed = false;
    _translations.clear();
  }
  Q_EMIT changed();
}

void MavuCommentCardState::hideTranslation() {
  // Only the choice is cleared; the stored translations remain, so picking the language again
  // needs no request.
  _language.reset();
  Q_EMIT changed();
}

QCoro::Task<void> MavuCommentCardState::translate(PickLanguage pick) {
  if (_choosingLanguage || _translating) co_return;
  const int generation = _generation;
  _choosingLanguage = true;
  Q_EMIT changed();
  QPointer<MavuCommentCardState> self(this);
  // Also handed to the service, so it may outlive this object; the QPointer makes it answer false
  // then.
  const auto current = [self, generation] { return self && self->_generation == generation; };

  auto picking = pick();
  const std::optional<QString> chosen = co_await std::move(picking);
  if (!current()) co_return;
  _choosingLanguage = false;
  if (!chosen) {
    Q_EMIT changed();
    co_return;
  }
  _language = *chosen;
  // False for a language already stored, in which case the translation shows without a request.
  _translating = !_translations.contains(*chosen);
  _translationFailed = false;
  Q_EMIT changed();
  if (!_translating) co_return;

  const QString key = *chosen;
  std::optional<QString> result;
  try {
    auto translating = _translate(text(), key, current);
    result = co_await std::move(translating);
  } catch (...) {
    // The failure's own text is not shown: the card's line says it all.
  }
  if (!current()) co_return;
  if (result) {
    // Stored under the key of this request, since hideTranslation() may have cleared _language
    // during the wait; the result is then kept but not shown.
    _translations.insert(key, *result);
  } else {
    _translationFailed = true;
  }
  _translating = false;
  Q_EMIT changed();
}
