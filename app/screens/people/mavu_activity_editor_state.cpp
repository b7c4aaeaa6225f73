/*
 * Loads the status catalogue, keeps what the user picked or typed, and sends it to the server. The
 * pick counts only against a loaded catalogue: matching() takes the chips from it and chosen()
 * checks the pick with it. Both coroutines hold a QPointer to the object and test it after each
 * wait. A successful save ends in saved(), a failed one in changed() with the error flag set.
 */
#include "screens/people/mavu_activity_editor_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/people/mavu_people_operations.h"

MavuActivityEditorState::MavuActivityEditorState(MavuPeopleOperations people,
                                                 std::optional<MavuActivityStatus> current,
                                                 QObject* parent)
    : QObject(parent), _people(people), _hasCurrent(current.has_value()) {
  // A custom status also fills in its text, so the user starts from the current wording.
  if (current) {
    _selected = current->kind();
    if (current->isCustom()) _customText = current->text();
  }
}

QCoro::Task<void> MavuActivityEditorState::loadCatalog() {
  QPointer<MavuActivityEditorState> self(this);
  // A reload supersedes a load still running.
  const int generation = ++_catalogGeneration;
  // With the old catalogue gone chosen() gives none, so canSave() is false until the new one
  // arrives.
  _catalog.reset();
  _catalogWaiting = true;
  _catalogFailed = false;
  Q_EMIT changed();
  MavuPeopleOperations people = _people;
  try {
    auto loading = people.activityCatalog();
    MavuActivityCatalog catalog = co_await std::move(loading);
    // If load 2 starts while load 1 waits, load 1 finds 1 against 2 and leaves the flags to load
    // 2.
    if (!self || generation != _catalogGeneration) co_return;
    _catalog = std::move(catalog);
  } catch (const std::exception&) {
    if (!self || generation != _catalogGeneration) co_return;
    _catalogFailed = true;
  }
  _catalogWaiting = false;
  Q_EMIT changed();
}

bool MavuActivityEditorState::customAllowed() const {
  return _catalog && _catalog->enabled && _catalog->customEnabled;
}

bool MavuActivityEditorState::searchShown() const {
  return _catalog && _catalog->enabled && _catalog->items.size() > kSearchAbove;
}

QList<MavuActivityStatus> MavuActivityEditorState::matching() const {
  QList<MavuActivityStatus> out;
  if (!_catalog || !_catalog->enabled) return out;
  // Text left from a longer catalogue is ignored once the field is hidden; otherwise chips would
  // be missing with no way to clear the filter.
  const QString query = searchShown() ? _search.trimmed().toLower() : QString();
  for (const MavuActivityStatus& item : _catalog->items) {
    if (query.isEmpty() || item.title().toLower().contains(query) ||
        item.label().toLower().contains(query)) {
      out.append(item);
    }
  }
  return out;
}

std::optional<MavuActivityChoice> MavuActivityEditorState::chosen() const {
  if (_selected == QLatin1String("custom")) {
    const QString text = _customText.trimmed();
    if (customAllowed() && MavuActivityStatus::validText(text))
      return MavuActivityChoice{_selected, text};
    return std::nullopt;
  }
  if (!_catalog || !_catalog->enabled || _selected.isEmpty()) return std::nullopt;
  // Looks through the whole catalogue, not matching(): a search that hides the chip keeps the
  // choice, while a kind dropped by a reload gives none.
  for (const MavuActivityStatus& item : _catalog->items) {
    if (item.kind() == _selected) return MavuActivityChoice{_selected, QString()};
  }
  return std::nullopt;
}

void MavuActivityEditorState::select(const QString& kind) {
  if (_saving) return;
  _selected = kind;
  _saveError = false;
  Q_EMIT changed();
}

void MavuActivityEditorState::setCustomText(const QString& text) {
  if (_saving) return;
  _customText = text;
  _saveError = false;
  Q_EMIT changed();
}

void MavuActivityEditorState::setSearch(const QString& text) {
  _search = text;
  Q_EMIT changed();
}

QCoro::Task<void> MavuActivityEditorState::save(std::optional<MavuActivityChoice> status) {
  if (_saving) co_return;
  QPointer<MavuActivityEditorState> self(this);
  // Noted before the status is moved into the request; the error branch needs it to tell setting
  // from clearing.
  const bool setting = status.has_value();
  _saving = true;
  _saveError = false;
  Q_EMIT changed();
  MavuPeopleOperations people = _people;
  try {
    auto sending = people.setActivityStatus(std::move(status));
    const std::optional<MavuActivityStatus> result = co_await std::move(sending);
    if (!self) co_return;
    // Saving stays set: the sheet closes with the result.
    Q_EMIT saved(result);
    co_return;
  } catch (const MavuApiException& error) {
    if (!self) co_return;
    _saving = false;
    _saveError = true;
    if (setting && error.statusCode() == 400)
      mavuLaunch(this, loadCatalog(), "Activity catalogue reload");
  } catch (const std::exception&) {
    if (!self) co_return;
    _saving = false;
    _saveError = true;
  }
  Q_EMIT changed();
}
