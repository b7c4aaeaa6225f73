// The "Память и кэш" page: the storage card with editable limits, the retry
// button when no snapshot could be read, and the note on where limits apply.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/media_cache/mavu_media_cache.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class MavuAppBar;
class MavuCacheStorageCard;

// The page's state: the storage snapshot and the limit being applied.
class MavuCacheSettingsState : public QObject {
  Q_OBJECT

 public:
  explicit MavuCacheSettingsState(MavuMediaCache& cache, QObject* parent = nullptr);

  const std::optional<MavuCacheStorage>& storage() const { return _storage; }
  bool loading() const { return _loading; }
  bool applying() const { return _applying; }
  bool failed() const { return _failed; }
  // Rows may be edited only while nothing runs.
  bool editable() const { return !_loading && !_applying; }

  QCoro::Task<void> refresh();
  // Stores the limit and deletes files until the category fits, then reloads.
  QCoro::Task<void> apply(MavuCacheCategory category, int gigabytes);

 Q_SIGNALS:
  void changed();
  void notice(const QString& text);

 private:
  MavuMediaCache& _cache;
  std::optional<MavuCacheStorage> _storage;
  quint64 _generation = 0;
  bool _loading = false;
  bool _applying = false;
  bool _failed = false;
};

class MavuCacheSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit MavuCacheSettingsScreen(MavuMediaCache& cache, QWidget* parent = nullptr);

  MavuCacheSettingsState& state() const { return *_state; }
  MavuCacheStorageCard* card() const { return _card; }
  // Opens the limit dialog for a row; exposed for the keyboard and suites.
  QCoro::Task<void> edit(MavuCacheCategory category);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();

  MavuCacheSettingsState* _state;
  MavuAppBar* _bar;
  QProgressBar* _progress;
  MavuCacheStorageCard* _card = nullptr;
  QPushButton* _retry;
  QLabel* _note;
  QVBoxLayout* _column;
};
