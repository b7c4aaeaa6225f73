// A singer's clips page by page over its SingerClipsState. Another user's
// clips ("Клипы") only play; the own ones ("Управление клипами") are managed:
// "Загрузить клип" and each card's menu open the editor, "Удалить" asks
// first, "На фон профиля" puts a clip on the header's slider. F5 reloads
// (at once ends while a change is saved). The editor (`SingerClipEditor`)
// takes a title, a description and, for a new clip, an MP4 of up to 25 MB.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "screens/home/mavu_titled_page.h"
#include "services/profile/mavu_singer_clip_item.h"
#include "widgets/common/mavu_button.h"

class MavuIconButton;
class MavuTextField;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SingerClipEditorState;
class SingerClipsState;

// Chooses one MP4 for the editor; none when nothing was chosen.
using MavuClipPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* dialog)>;
// The file dialog (the same on every system), *.mp4 only.
QCoro::Task<std::optional<QString>> mavuPickClipFile(QWidget* dialog);

class SingerClipsScreen : public MavuTitledPage {
  Q_OBJECT

 public:
  // Takes the state and starts it.
  explicit SingerClipsScreen(SingerClipsState* state, MavuClipPicker picker = mavuPickClipFile,
                             QWidget* parent = nullptr);
  ~SingerClipsScreen() override;

  SingerClipsState& state() const { return *_state; }
  MavuIconButton* refreshButton() const { return _refresh; }
  // Opens the editor of `clip`, or of a new clip; completes when it closed.
  QCoro::Task<void> edit(std::optional<MavuSingerClipItem> clip);
  // The editor while it is open.
  class SingerClipEditor* editor() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  QWidget* clipCard(const MavuSingerClipItem& clip);

  SingerClipsState* _state;
  MavuClipPicker _picker;
  MavuIconButton* _refresh;
  QScrollArea* _scroll;
  QPointer<SingerClipEditor> _editor;
};

class SingerClipEditor : public QDialog {
  Q_OBJECT

 public:
  // Takes the state.
  SingerClipEditor(SingerClipEditorState* state, MavuClipPicker picker, QWidget* parent = nullptr);
  ~SingerClipEditor() override;

  SingerClipEditorState& state() const { return *_state; }
  MavuTextField* titleField() const { return _title; }
  QPlainTextEdit* descriptionField() const { return _description; }
  QPushButton* fileButton() const { return _file; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* cancelButton() const { return _cancel; }
  QLabel* errorText() const { return _error; }
  QProgressBar* progress() const { return _progress; }

  QCoro::Task<void> pick();
  QCoro::Task<void> save();

 public Q_SLOTS:
  // Refused while saving (Esc included).
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  SingerClipEditorState* _state;
  MavuClipPicker _picker;
  MavuTextField* _title;
  QPlainTextEdit* _description;
  QPushButton* _file = nullptr;
  QProgressBar* _progress;
  QLabel* _error;
  MavuButton* _cancel;
  MavuButton* _save;
};
