// "Обновление": what the service publishes of its mobile edition. The desktop
// program does not know its own build, so nothing is compared and nothing is
// offered for download.
#pragma once

#include <QtCore/QTime>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "services/settings/mavu_settings_operations.h"

class QLabel;
class QVBoxLayout;
class MavuButton;
class MavuServices;

class MavuUpdatesScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Status { Checking, Unpublished, Unknown, Failed };

  explicit MavuUpdatesScreen(std::shared_ptr<MavuServices> services, QWidget* parent = nullptr);

  // One check at a time; a check while one runs does nothing.
  void check();
  Status status() const { return _status; }
  bool checking() const { return _checking; }
  const std::optional<SocialRelease>& release() const { return _release; }
  QLabel* statusTitle() const { return _statusTitle; }
  QLabel* statusDetail() const { return _statusDetail; }
  MavuButton* checkButton() const { return _button; }
  // The rows of the notes: tag word (empty when none) and text.
  QList<QPair<QString, QString>> noteRows() const;

  // A note's tag and the text to show: the tag word and what follows its
  // colon; for a bare tag the tag and the whole note; else no tag and the
  // whole note.
  static QPair<QString, QString> splitNote(const QString& note);

 Q_SIGNALS:
  void checked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> run();
  void refresh();
  void rebuildNotes();

  std::shared_ptr<MavuServices> _services;
  std::optional<SocialRelease> _release;
  std::optional<QTime> _checkedAt;
  Status _status = Status::Checking;
  bool _checking = false;
  QLabel* _title;
  QWidget* _statusCard;
  QLabel* _statusIcon;
  QLabel* _statusTitle;
  QLabel* _statusDetail;
  MavuButton* _button;
  QWidget* _notes;
  QVBoxLayout* _notesColumn;
  QList<QPair<QString, QString>> _rows;
};
