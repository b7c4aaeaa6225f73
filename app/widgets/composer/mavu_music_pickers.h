// The two sheets that choose what music goes where: a track of the user's
// library to send into a chat, and a friend to send a track to. Both give the
// chosen entry's id, or none when dismissed.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QLabel;
class MavuApi;

struct MavuMusicPickerEntry {
  QString id;
  QString title;
  QString subtitle;
  bool operator==(const MavuMusicPickerEntry&) const = default;
};

// The track's id when it can be sent: 32 lower-case hexadecimal characters
// and not kept only on this device.
std::optional<QString> mavuShareableTrackId(const QJsonObject& track);
// The sendable tracks of a library answer (its `tracks`), AI-studio songs left out.
QList<MavuMusicPickerEntry> mavuMusicTrackEntries(const QJsonObject& library);
// Friends with a user id of the shared id rule, titled by their names.
QList<MavuMusicPickerEntry> mavuMusicRecipientEntries(const QList<QJsonObject>& friends);
// First and last name (each only when not blank), else the display name.
QString mavuMusicFriendName(const QJsonObject& user);

// What the sheet shows: the load (made at first use, again on retry), the
// lower-cased trimmed query and the selected id.
class MavuMusicPickerState : public QObject {
  Q_OBJECT

 public:
  using Loader = std::function<QCoro::Task<QList<MavuMusicPickerEntry>>()>;
  enum class Phase { idle, loading, failed, loaded };

  explicit MavuMusicPickerState(Loader loader, QObject* parent = nullptr);

  Phase phase() const { return _phase; }
  const QString& query() const { return _query; }
  const std::optional<QString>& selected() const { return _selected; }
  // The loaded entries whose "title subtitle" in lower case holds the query.
  QList<MavuMusicPickerEntry> visible() const;

  // Starts the load (again after a failure); nothing while one runs.
  void load();
  void setQuery(const QString& typed);
  void select(const QString& id);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> run(int generation);

  Loader _loader;
  Phase _phase = Phase::idle;
  int _generation = 0;
  QList<MavuMusicPickerEntry> _entries;
  QString _query;
  std::optional<QString> _selected;
};

// The sheet's content: title, search, the list and the confirm button.
class MavuMusicPicker : public QWidget {
  Q_OBJECT

 public:
  struct Texts {
    QString title;
    QString hint;
    QString empty;
    QString icon;
  };
  static Texts trackTexts();
  static Texts recipientTexts();

  MavuMusicPicker(Texts texts, MavuMusicPickerState::Loader loader, QWidget* parent = nullptr);

  MavuMusicPickerState& state() { return *_state; }
  QLineEdit* search() const { return _search; }
  QListWidget* list() const { return _list; }
  QPushButton* confirmButton() const { return _confirm; }
  QPushButton* retryButton() const { return _retry; }
  // The centred text instead of rows ("Совпадений нет", the empty text), or empty.
  QString message() const;

 Q_SIGNALS:
  void confirmed(const QString& id);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void sync();

  Texts _texts;
  MavuMusicPickerState* _state;
  QLineEdit* _search;
  QStackedLayout* _body;
  QWidget* _progress;
  QPushButton* _retry;
  QLabel* _message;
  QListWidget* _list;
  QPushButton* _confirm;
};

// Opens a picker in a sheet over `context`'s window (84 % of its height).
QCoro::Task<std::optional<QString>> showMavuMusicPicker(QWidget* context, MavuMusicPicker* picker);
QCoro::Task<std::optional<QString>> pickMavuChatMusicTrack(QWidget* context, MavuApi& api);
QCoro::Task<std::optional<QString>> pickMavuChatMusicRecipient(QWidget* context, MavuApi& api);
