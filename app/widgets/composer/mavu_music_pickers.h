// The two sheets that choose what music goes where: a track of the user's
// library to send into a chat, and a friend to send a track to. Both give the
// chosen entry's id, or none when dismissed.
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "widgets/composer/mavu_music_picker_state.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QLabel;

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
// The track and recipient pickers over their loaders (mavuMusicTrackLoader,
// mavuMusicRecipientLoader).
QCoro::Task<std::optional<QString>> pickMavuChatMusicTrack(QWidget* context,
                                                           MavuMusicPickerState::Loader tracks);
QCoro::Task<std::optional<QString>> pickMavuChatMusicRecipient(
    QWidget* context, MavuMusicPickerState::Loader friends);
