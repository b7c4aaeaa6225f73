/*
 * Decides what text a post shows and when it is translated, on a press or by itself after the post
 * has stayed in view for a delay. Automatic requests go through schedule(), the timer and fire();
 * presses go straight to translate(), and both end in run(). Each request carries a generation
 * number, and raising _generation makes a running one's answer unwanted. The seams must be set
 * before the timer fires, as fire() calls two of them unchecked.
 */
#include "widgets/composer/mavu_post_text_state.h"

#include <QPointer>

#include "base/mavu_launch.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/translation/mavu_translation.h"
#include "services/translation/mavu_translation_rules.h"

MavuPostTextState::MavuPostTextState(MavuTranslation& translation, QString text,
                                     MavuPostTextSeams seams, QObject* parent)
    : QObject(parent), _translator(translation), _text(std::move(text)), _seams(std::move(seams)) {
  _timer.setSingleShot(true);
  _timer.setInterval(kAutomaticDelay);
  connect(&_timer, &QTimer::timeout, this, &MavuPostTextState::fire);
}

MavuPostTextState::~MavuPostTextState() {
  // An answer still on its way is no longer wanted.
  _timer.stop();
  ++_generation;
}

// Forgets everything derived from the text and target, but not visibility or an open dialog. It
// neither signals nor schedules; callers do both afterwards, since schedule() refuses while the
// old flags stand.
void MavuPostTextState::reset() {
  _timer.stop();
  ++_generation;
  _translation.reset();
  _expanded = _showingSource = _sameLanguage = _automatic = _attempted = _busy = false;
}

void MavuPostTextState::setTarget(const QString& code) {
  if (code != _target) {
    _target = code;
    reset();
    Q_EMIT changed();
  }
  schedule();
}

void MavuPostTextState::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  reset();
  Q_EMIT changed();
  schedule();
}

// Measures the text now shown, so the answer can change when switching between source and
// translation.
bool MavuPostTextState::isLong() const {
  return mavu::feed::graphemeCount(shownSource()) > kShortLength;
}

QString MavuPostTextState::shownSource() const {
  return _translation && !_showingSource ? *_translation : _text;
}

QString MavuPostTextState::shownText() const {
  const QString whole = shownSource();
  if (_expanded || mavu::feed::graphemeCount(whole) <= kShortLength) return whole;
  // Cuts by grapheme, so an emoji or accented letter isn't split; a text one grapheme over the
  // limit loses just that one.
  return mavu::feed::firstGraphemes(whole, kShortLength) + QStringLiteral("…");
}

bool MavuPostTextState::translateShown() const {
  return _translation.has_value() || mavuProseLetters(_text) > 0;
}

QString MavuPostTextState::translateLabel() const {
  const QString russian = _busy            ? QStringLiteral("Перевод…")
                          : !_translation  ? QStringLiteral("Перевести")
                          : _showingSource ? QStringLiteral("Показать перевод")
                                           : QStringLiteral("Показать оригинал");
  return mavuTranslationLabel(russian);
}

// Stricter than translateShown(): a text with three prose letters gets the button but no automatic
// request.
bool MavuPostTextState::canAutoTranslate() const {
  return mavuTranslationLanguage(_target).has_value() && mavuSourceHint(_text) != _target &&
         mavuProseLetters(_text) >= 4;
}

void MavuPostTextState::toggleExpanded() {
  _expanded = !_expanded;
  Q_EMIT changed();
}

void MavuPostTextState::setVisibleFraction(double fraction) {
  _visible = fraction >= kVisibleShare;
  if (_visible) {
    schedule();
    return;
  }
  _timer.stop();
  // A request the user pressed for keeps running out of view; only an automatic one is dropped.
  if (_automatic && _busy) {
    // Out of view: the running automatic request is dropped and may start
    // again when the block comes back.
    ++_generation;
    _attempted = _automatic = _busy = false;
    Q_EMIT changed();
  }
}

// A running timer is left alone, so repeated visibility reports while scrolling don't push the
// delay back.
void MavuPostTextState::schedule() {
  if (!_visible || _attempted || _timer.isActive() || _busy || _translation || _sameLanguage ||
      !canAutoTranslate())
    return;
  _timer.start();
}

// Conditions may have changed during the delay. A refusal here doesn't set _attempted, so a later
// schedule() can start the timer again.
void MavuPostTextState::fire() {
  if (!_visible || _busy || !_seams.onTopPage()) return;
  if (!_seams.foreground()) return;
  translate(true);
}

void MavuPostTextState::pressTranslate() {
  if (_busy) return;
  if (_translation) {
    _showingSource = !_showingSource;
    Q_EMIT changed();
    return;
  }
  translate(false);
}

void MavuPostTextState::translate(bool automatic) {
  if (_busy || _inDialog) return;
  const bool supported = mavuTranslationLanguage(_target).has_value();
  // A press that would likely return the same text, or has no supported target, opens the dialog
  // instead.
  if (!automatic && (_sameLanguage || !supported || mavuSourceHint(_text) == _target)) {
    mavuLaunch(this, dialog(), "Post text translation dialog");
    return;
  }
  if (!supported) return;
  const int generation = ++_generation;
  // Marked before the answer arrives, so a failed request isn't repeated automatically for the
  // same text and target.
  _busy = _attempted = true;
  _automatic = automatic;
  Q_EMIT changed();
  mavuLaunch(this, run(automatic, generation), "Post text translation");
}

QCoro::Task<void> MavuPostTextState::dialog() {
  if (!_seams.openDialog) co_return;
  QPointer<MavuPostTextState> self(this);
  _inDialog = true;
  auto showing = _seams.openDialog(_text);
  co_await std::move(showing);
  if (self) _inDialog = false;
}

QCoro::Task<void> MavuPostTextState::run(bool automatic, int generation) {
  QPointer<MavuPostTextState> self(this);
  const auto wanted = [self, generation] { return self && self->_generation == generation; };
  // translate() has checked that the target is supported, so the optional holds a value.
  const QString language = mavuTranslationLanguage(_target)->englishName;
  bool failed = false;
  bool same = false;
  try {
    auto asking = _translator.translateText(_text, language, wanted);
    const QString answer = co_await std::move(asking);
    if (!wanted()) co_return;
    // An unchanged answer isn't kept as a translation, which would offer a pointless switch; the
    // flag stops automatic tries and sends the next press to the dialog.
    same = answer.trimmed() == _text.trimmed();
    if (same) {
      _sameLanguage = true;
    } else {
      _translation = answer;
    }
    _showingSource = false;
  } catch (...) {
    // Whoever dropped this request has already reset the flags, and they may now belong to a newer
    // one.
    if (!wanted()) co_return;
    failed = true;
  }
  _automatic = _busy = false;
  Q_EMIT changed();
  if (failed && !automatic && _seams.notify) {
    _seams.notify(mavuTranslationLabel(QStringLiteral("Не удалось перевести текст")));
  }
  // Already in that language: the user may pick another one.
  if (same && !automatic) {
    auto showing = dialog();
    co_await std::move(showing);
  }
}
