/*
 * Turns key presses into edits of the host's text controller, and keeps the keyboard's own state
 * beside it: shift, popup keys, open panel, space drag, held erase and sticker request. Text and
 * selection are read afresh from the controller for each action, and edits pass through replace(),
 * which also tells the host. The changed signal asks for a redraw, whether the cause is this
 * state, the controller or the preferences. Clipboard, emoji search and sticker sending are
 * coroutines, so after each wait they check that this object still exists before touching it.
 */
#include "widgets/composer/mavu_chat_keyboard_state.h"

#include <QtCore/QFutureWatcher>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "widgets/composer/mavu_text_controller.h"

namespace {

// Tested against the text before the caret, so the closing $ means "right here". It matches blank
// text, the start of a line, and a sentence mark with optional closing quotes or brackets followed
// by whitespace. "Hi. " matches, while "Hi." does not until the space is typed.
const QRegularExpression& sentenceStart() {
  static const QRegularExpression pattern(
      QStringLiteral("(?:^\\s*|[\\r\\n][ \\t]*|[.!?\u2026][\"'\u00bb\u201d\u2019)\\]]*\\s+)$"),
      QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

// An exception thrown in this coroutine surfaces where the task is awaited, which is why paste()
// keeps its co_await inside the try block.
QCoro::Task<QString> readSystemClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw MavuClipboardUnavailable();
  co_return clipboard->text();
}

QCoro::Task<> writeSystemClipboard(QString text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw MavuClipboardUnavailable();
  clipboard->setText(text);
  co_return;
}

// An empty optional means nothing was picked, so searchEmoji() inserts nothing.
QCoro::Task<std::optional<QString>> noSearchPage() { co_return std::nullopt; }

}  // namespace

MavuChatKeyboardSeams MavuChatKeyboardSeams::platform() {
  return {
      .readClipboard = readSystemClipboard,
      .writeClipboard = writeSystemClipboard,
      .searchEmoji = noSearchPage,
      .notice = [](QString, int) {},
      .haptic = [] {},
  };
}

const QStringList& MavuChatKeyboardState::punctuation() {
  static const QStringList list{QStringLiteral("?"),      QStringLiteral("!"),
                                QStringLiteral("\u2026"), QStringLiteral(":"),
                                QStringLiteral(";"),      QStringLiteral("\u2014"),
                                QStringLiteral("\u00ab"), QStringLiteral("\u00bb")};
  return list;
}

MavuChatKeyboardState::MavuChatKeyboardState(MavuKeyboardPreferences& preferences,
                                             MavuChatKeyboardInputs inputs,
                                             MavuChatKeyboardSeams seams, QObject* parent)
    : QObject(parent), _preferences(preferences), _seams(std::move(seams)) {
  _eraseTimer.setInterval(kEraseRepeatMs);
  connect(&_eraseTimer, &QTimer::timeout, this, &MavuChatKeyboardState::eraseTick);
  connect(&_preferences, &MavuKeyboardPreferences::changed, this, &MavuChatKeyboardState::changed);
  setInputs(std::move(inputs));
}

MavuChatKeyboardState::~MavuChatKeyboardState() { stopErasing(); }

void MavuChatKeyboardState::setInputs(MavuChatKeyboardInputs inputs) {
  // Worked out before _inputs is overwritten, since it compares the old controller with the new
  // one. Passing fresh callbacks for the same enabled controller leaves a held erase, a space drag
  // or an open popup running.
  const bool reset = !inputs.enabled || inputs.controller != _inputs.controller;
  if (inputs.controller != _inputs.controller) {
    // Without this, edits in the former controller would go on redrawing a keyboard that no longer
    // serves it.
    disconnect(_controllerLink);
    if (inputs.controller) {
      _controllerLink = connect(inputs.controller, &MavuTextController::changed, this, [this] {
        Q_EMIT textChanged();
        Q_EMIT changed();
      });
    }
  }
  _inputs = std::move(inputs);
  if (reset) {
    stopErasing();
    _spaceDrag = false;
    _dragRemainder = 0;
    _popup.clear();
  }
  Q_EMIT changed();
}

QString MavuChatKeyboardState::text() const {
  return _inputs.controller ? _inputs.controller->text() : QString();
}

// Keeps base and extent in their original order, so comparing two values also notices a moved
// caret or a reversed selection.
MavuChatKeyboardState::Value MavuChatKeyboardState::value() const {
  if (!_inputs.controller) return {};
  return {_inputs.controller->text(), _inputs.controller->selectionBase(),
          _inputs.controller->selectionExtent()};
}

// Gives an ordered range inside the text: base 5 with extent 2 becomes 2 to 5. A negative or too
// large position counts as a caret at the end of the text, so typing then appends.
MavuTextRange MavuChatKeyboardState::selection() const {
  const Value current = value();
  const int length = int(current.text.size());
  if (current.base < 0 || current.extent < 0 || current.base > length || current.extent > length) {
    return {length, length};
  }
  return {qMin(current.base, current.extent), qMax(current.base, current.extent)};
}

// A shift chosen by the user wins over automatic capitals, even when that preference is off.
bool MavuChatKeyboardState::uppercase() const {
  switch (_shift) {
    case Shift::UpperOnce:
    case Shift::Locked:
      return true;
    case Shift::LowerOnce:
      return false;
    case Shift::Automatic:
      break;
  }
  if (!_preferences.autoCapitalize()) return false;
  // Looks only before the selection, because the next letter will replace the selected text.
  const QString before = text().left(selection().start);
  return sentenceStart().match(before).hasMatch();
}

bool MavuChatKeyboardState::enterSends() const { return _preferences.enterToSend(); }

bool MavuChatKeyboardState::enterWorks() const {
  if (!enabled()) return false;
  return !enterSends() || !text().trimmed().isEmpty();
}

void MavuChatKeyboardState::feedback() {
  if (_preferences.haptic() && _seams.haptic) _seams.haptic();
}

// Swaps the characters from start up to end for the new text and leaves the caret behind it. In
// "hello", replacing 1 to 3 with "X" gives "hXlo" with the caret at 2. The host's onChanged runs
// last, when the controller already holds the new text.
void MavuChatKeyboardState::replace(int start, int end, const QString& inserted) {
  if (!_inputs.controller) return;
  QString next = _inputs.controller->text();
  next.replace(start, end - start, inserted);
  const int caret = start + int(inserted.size());
  _inputs.controller->setValue(next, caret, caret);
  if (_inputs.onChanged) _inputs.onChanged();
}

void MavuChatKeyboardState::openPanel(Panel panel) {
  if (panel == _panel) return;
  stopErasing();
  feedback();
  _panel = panel;
  _editingTools = false;
  _popup.clear();
  _spaceDrag = false;
  Q_EMIT changed();
}

void MavuChatKeyboardState::insert(const QString& inserted, bool letter) {
  if (!enabled()) return;
  feedback();
  const MavuTextRange range = selection();
  replace(range.start, range.end, inserted);
  bool rebuild = false;
  // One-shot shift is used up by a letter only, so a digit or a mark typed first leaves it
  // waiting. Locked stays until it is toggled.
  if (letter && (_shift == Shift::UpperOnce || _shift == Shift::LowerOnce)) {
    _shift = Shift::Automatic;
    rebuild = true;
  }
  if (!_popup.isEmpty()) {
    _popup.clear();
    rebuild = true;
  }
  if (rebuild) Q_EMIT changed();
}

void MavuChatKeyboardState::setShift(Shift shift) {
  feedback();
  _shift = shift;
  Q_EMIT changed();
}

// From Automatic, a tap picks the opposite of the case now shown: capitals at a sentence start
// become LowerOnce. From the other modes, Locked included, it returns to Automatic.
void MavuChatKeyboardState::toggleShift(bool currentlyUpper) {
  if (!enabled()) return;
  if (_shift == Shift::Automatic) {
    setShift(currentlyUpper ? Shift::LowerOnce : Shift::UpperOnce);
  } else {
    setShift(Shift::Automatic);
  }
}

void MavuChatKeyboardState::toggleCapsLock() {
  if (!enabled()) return;
  setShift(_shift == Shift::Locked ? Shift::Automatic : Shift::Locked);
}

void MavuChatKeyboardState::longPressPeriod() {
  if (!enabled()) return;
  feedback();
  _popup = punctuationShown() ? QStringList() : punctuation();
  Q_EMIT changed();
}

// With two candidates the user chooses from a popup; with just one it is typed at once. The
// alternate counts as a letter for one-shot shift, the hint does not.
void MavuChatKeyboardState::longPressCharacter(const QString& alternate, const QString& hint) {
  if (!enabled()) return;
  if (!alternate.isEmpty() && !hint.isEmpty()) {
    feedback();
    _popup = {alternate, hint};
    Q_EMIT changed();
  } else if (!alternate.isEmpty()) {
    insert(alternate, true);
  } else if (!hint.isEmpty()) {
    insert(hint, false);
  }
}

void MavuChatKeyboardState::tapPopupKey(const QString& key) {
  // A character whose lower and upper forms differ is taken as a letter: "é" uses up one-shot
  // shift, "?" does not.
  insert(key, key.toLower() != key.toUpper());
}

void MavuChatKeyboardState::closePopup() {
  if (_popup.isEmpty()) return;
  _popup.clear();
  Q_EMIT changed();
}

// Removes the selection if there is one, otherwise the cluster found at the caret. The result says
// whether anything went, which decides on feedback and on whether a held erase carries on.
bool MavuChatKeyboardState::erase() {
  if (!enabled()) return false;
  const MavuTextRange range = selection();
  if (!range.empty()) {
    replace(range.start, range.end, {});
    return true;
  }
  const MavuTextRange cluster = mavuClusterToErase(text(), range.start);
  if (cluster.empty()) return false;
  replace(cluster.start, cluster.end, {});
  return true;
}

void MavuChatKeyboardState::eraseOnce() {
  if (erase()) feedback();
}

// The first removal happens at once and the timer repeats it every kEraseRepeatMs. With nothing to
// remove, the timer never starts.
void MavuChatKeyboardState::startErasing() {
  stopErasing();
  if (!erase()) return;
  feedback();
  _eraseTimer.start();
  Q_EMIT changed();
}

// The running timer is itself the record that erasing is under way, so calling this when idle
// emits no signal.
void MavuChatKeyboardState::stopErasing() {
  if (!_eraseTimer.isActive()) return;
  _eraseTimer.stop();
  Q_EMIT changed();
}

// Repeats give no haptic feedback; startErasing() gave it once for the whole hold.
void MavuChatKeyboardState::eraseTick() {
  if (!erase()) stopErasing();
}

void MavuChatKeyboardState::moveCaret(bool forward, int steps) {
  if (!enabled()) return;
  const MavuTextRange current = selection();
  const QString content = text();
  const int position = forward ? current.end : current.start;
  const MavuTextRange around = mavuClusterAround(content, position);
  int remaining = steps;
  // Leaving a selection, or a cluster around the caret, costs the first step. Going one step
  // forward from a selection of 2 to 5 therefore leaves zero further cluster moves from its end.
  if (!current.empty() || !around.empty()) --remaining;
  const int next = forward ? mavuMoveByClusters(content, around.end, qMax(0, remaining), true)
                           : mavuMoveByClusters(content, around.start, qMax(0, remaining), false);
  // At the edge of the text nothing moves, so there is no feedback either. A selection is let
  // through even when next equals its start, because it still has to collapse.
  if (current.empty() && next == current.start) return;
  feedback();
  _inputs.controller->setSelection(next, next);
}

void MavuChatKeyboardState::startSpaceDrag() {
  if (!enabled()) return;
  _dragRemainder = 0;
  _spaceDrag = true;
  Q_EMIT changed();
}

void MavuChatKeyboardState::updateSpaceDrag(qreal dx) {
  if (!_spaceDrag) return;
  // Movement shorter than a step is saved for the next call, so slow drags still add up. Two and a
  // half steps' worth moves the caret by two and keeps the half; leftward drags mirror this with
  // negative values.
  _dragRemainder += dx;
  const int steps = int(_dragRemainder / kDragStep);  // toward zero
  if (steps == 0) return;
  _dragRemainder -= steps * kDragStep;
  moveCaret(steps > 0, qAbs(steps));
}

void MavuChatKeyboardState::endSpaceDrag() {
  if (!_spaceDrag) return;
  _spaceDrag = false;
  Q_EMIT changed();
}

void MavuChatKeyboardState::enter() {
  if (!enabled()) return;
  if (enterSends()) {
    // Blank text is not sent, matching what enterWorks() reports for the key.
    if (text().trimmed().isEmpty()) return;
    feedback();
    if (_inputs.onSend) _inputs.onSend();
    return;
  }
  insert(QStringLiteral("\n"));
}

void MavuChatKeyboardState::toggleEditingTools() {
  feedback();
  _editingTools = !_editingTools;
  Q_EMIT changed();
}

void MavuChatKeyboardState::selectAll() {
  if (!enabled()) return;
  feedback();
  _inputs.controller->setSelection(0, int(text().size()));
}

void MavuChatKeyboardState::clipboardError() {
  if (_seams.notice) _seams.notice(kClipboardUnavailable, kNoticeMs);
}

// Takes the text, the range and the controller before the wait, since all of them may differ once
// the clipboard answers. An unavailable clipboard ends in a notice and the text stays uncut.
QCoro::Task<> MavuChatKeyboardState::copySelection(bool cut) {
  if (!enabled()) co_return;
  const MavuTextRange range = selection();
  if (range.empty()) co_return;
  QPointer<MavuChatKeyboardState> self(this);
  const QPointer<MavuTextController> controller = _inputs.controller;
  const Value before = value();
  const QString selected = before.text.mid(range.start, range.end - range.start);
  try {
    auto write = _seams.writeClipboard(selected);
    co_await std::move(write);
  } catch (const MavuClipboardUnavailable&) {
    if (self) clipboardError();
    co_return;
  }
  if (!self) co_return;
  feedback();
  // A late answer must not cut text the user has changed meanwhile.
  if (cut && enabled() && _inputs.controller == controller && value() == before) {
    // The value is unchanged, so the range measured before the wait still marks exactly the copied
    // text.
    replace(range.start, range.end, {});
  }
}

QCoro::Task<> MavuChatKeyboardState::paste() {
  if (!enabled()) co_return;
  QPointer<MavuChatKeyboardState> self(this);
  const QPointer<MavuTextController> controller = _inputs.controller;
  const Value before = value();
  QString clip;
  try {
    auto read = _seams.readClipboard();
    clip = co_await std::move(read);
  } catch (const MavuClipboardUnavailable&) {
    if (self) clipboardError();
    co_return;
  }
  // The check on self comes first because the others read members. Any change of text, caret or
  // controller during the wait drops the paste.
  if (!self || !enabled() || _inputs.controller != controller || value() != before) co_return;
  // Inserting an empty string would delete the current selection.
  if (clip.isEmpty()) co_return;
  insert(clip);
}

void MavuChatKeyboardState::insertEmoji(const QString& emoji) {
  // insert() has this check too, but without it here a disabled keyboard would still record the
  // emoji as recent.
  if (!enabled()) return;
  insert(emoji);
  mavuLaunch(this, _preferences.recordEmoji(emoji), "record a recent emoji");
}

QCoro::Task<> MavuChatKeyboardState::searchEmoji() {
  if (!enabled()) co_return;
  QPointer<MavuChatKeyboardState> self(this);
  _searching = true;
  Q_EMIT changed();
  std::optional<QString> picked;
  try {
    auto page = _seams.searchEmoji();
    picked = co_await std::move(page);
  } catch (...) {
    if (self) {
      // The flag is lowered before rethrowing; otherwise the keyboard would stay in its searching
      // state after a failed search.
      _searching = false;
      Q_EMIT changed();
    }
    throw;
  }
  if (!self) co_return;
  if (picked && !picked->isEmpty()) insertEmoji(*picked);
  _searching = false;
  Q_EMIT changed();
}

// Loads on first use and then hands back the same request, so repeated calls while drawing start
// no new load. Without a loader the result is a default-constructed future.
QFuture<MavuStickerList> MavuChatKeyboardState::stickerRequest() {
  if (!_stickers && _inputs.loadStickers) {
    _stickers = _inputs.loadStickers();
    watchSticker();
  }
  return _stickers.value_or(QFuture<MavuStickerList>());
}

MavuChatKeyboardState::StickerStatus MavuChatKeyboardState::stickerStatus() const {
  if (!_stickers) return StickerStatus::None;
  if (!_stickers->isFinished()) return StickerStatus::Pending;
  QFuture<MavuStickerList> request = *_stickers;
  try {
    // The future has already finished, so this does not block; it is called to rethrow an
    // exception stored by the loader. A request that ended without a result, such as a cancelled
    // one, also counts as failed.
    request.waitForFinished();
    if (request.resultCount() == 0) return StickerStatus::Failed;
  } catch (...) {
    return StickerStatus::Failed;
  }
  return StickerStatus::Loaded;
}

void MavuChatKeyboardState::retryStickers() {
  if (!_inputs.reloadStickers) return;
  _stickers = _inputs.reloadStickers();
  watchSticker();
  Q_EMIT changed();
}

void MavuChatKeyboardState::watchSticker() {
  auto* watcher = new QFutureWatcher<MavuStickerList>(this);
  // Each request gets its own number. If a retry makes it 2 while request 1 is still running, the
  // late finish of 1 finds a mismatch and only deletes its watcher.
  const int generation = ++_stickerGeneration;
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    // Only the current request redraws the panel.
    if (generation == _stickerGeneration) Q_EMIT changed();
  });
  // Set after connecting, so that a future which finishes quickly cannot be missed.
  watcher->setFuture(*_stickers);
}

// One sticker is sent at a time: further taps are ignored until the flag drops. The code is taken
// by value because the coroutine may outlive the caller's string.
QCoro::Task<> MavuChatKeyboardState::sendSticker(QString code) {
  if (_sendingSticker || !enabled() || !_inputs.onSticker) co_return;
  QPointer<MavuChatKeyboardState> self(this);
  feedback();
  _sendingSticker = true;
  Q_EMIT changed();
  try {
    auto send = _inputs.onSticker(code);
    co_await std::move(send);
  } catch (...) {
    // A failure ends here as a notice instead of reaching the caller, and the flag below is then
    // cleared just as after a success.
    if (self && _seams.notice) _seams.notice(kStickerSendFailed, kNoticeMs);
  }
  if (!self) co_return;
  _sendingSticker = false;
  Q_EMIT changed();
}
