// The activity status editor without widgets: the server's catalogue as
// chips, a custom text, a search over the catalogue, clearing and saving.
// Every change is confirmed by the server; a 400 on setting means the
// catalogue changed under the user and reloads it.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/people/mavu_people_operations.h"
#include "services/people/mavu_people_types.h"

class MavuActivityEditorState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSearchAbove = 10;
  static constexpr int kMaxCustomLength = 60;

  MavuActivityEditorState(MavuPeopleOperations people, std::optional<MavuActivityStatus> current,
                          QObject* parent = nullptr);

  QCoro::Task<void> loadCatalog();
  // Sets the choice, none clears the status.
  QCoro::Task<void> save(std::optional<MavuActivityChoice> status);

  void select(const QString& kind);
  void setCustomText(const QString& text);
  void setSearch(const QString& text);

  bool catalogWaiting() const { return _catalogWaiting; }
  bool catalogFailed() const { return _catalogFailed; }
  const std::optional<MavuActivityCatalog>& catalog() const { return _catalog; }
  bool customAllowed() const;
  bool searchShown() const;
  // The catalogue items matching the search, in catalogue order.
  QList<MavuActivityStatus> matching() const;
  const QString& selected() const { return _selected; }
  const QString& customText() const { return _customText; }
  // What "Сохранить" would set, none when nothing valid is chosen.
  std::optional<MavuActivityChoice> chosen() const;
  bool hasCurrent() const { return _hasCurrent; }
  bool saving() const { return _saving; }
  bool saveError() const { return _saveError; }
  bool canSave() const { return !_saving && chosen().has_value(); }
  // Closing without saving, by the close button or Esc, waits out a save.
  bool canClose() const { return !_saving; }

 Q_SIGNALS:
  void changed();
  // The server confirmed: the sheet closes with the saved status, none after
  // clearing.
  void saved(const std::optional<MavuActivityStatus>& status);

 private:
  MavuPeopleOperations _people;
  bool _hasCurrent;
  QString _selected;
  QString _customText;
  QString _search;
  std::optional<MavuActivityCatalog> _catalog;
  bool _catalogWaiting = true;
  bool _catalogFailed = false;
  int _catalogGeneration = 0;
  bool _saving = false;
  bool _saveError = false;
};
