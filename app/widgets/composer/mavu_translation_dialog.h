// The translation dialog of any text: a target language picker, the
// translation with copy, or the failure with a retry. Its state holds the
// rules without widgets; every later load voids the earlier one.
#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "widgets/common/mavu_dialog.h"

class QComboBox;
class QLabel;
class QProgressBar;
class MavuButton;
class MavuTranslation;

class MavuTranslationDialogState : public QObject {
  Q_OBJECT

 public:
  // An unsupported initial code starts at Russian.
  MavuTranslationDialogState(MavuTranslation& translation, QString text, QString initialCode,
                             QObject* parent = nullptr);
  ~MavuTranslationDialogState() override;

  // Loads the initial target.
  void start() { load(_target); }
  // A target chosen in the picker; the current one changes nothing.
  void choose(const QString& code);
  void retry() { load(_target); }

  const QString& text() const { return _text; }
  const QString& target() const { return _target; }
  bool busy() const { return _busy; }
  const std::optional<QString>& result() const { return _result; }
  // The result is the text itself (after trimming).
  bool sameAsSource() const;
  int generation() const { return _generation; }

 Q_SIGNALS:
  void changed();

 private:
  void load(const QString& code);
  QCoro::Task<void> translate(QString code, int generation);

  MavuTranslation& _translation;
  QString _text;
  QString _target;
  std::optional<QString> _result;
  bool _busy = true;
  int _generation = 0;
};

class MavuTranslationDialog : public MavuDialog {
  Q_OBJECT

 public:
  MavuTranslationDialog(MavuTranslation& translation, QString text, QString initialCode,
                        QWidget* parent = nullptr);
  MavuTranslationDialogState& state() const { return *_state; }

 private:
  void sync();

  MavuTranslationDialogState* _state;
  QComboBox* _language;
  QProgressBar* _progress;
  QLabel* _waiting;
  QLabel* _failed;
  QLabel* _note;
  QLabel* _result;
  MavuButton* _copy;
  MavuButton* _retry;
};

// Opens the dialog for `text` over `context`'s window, the interface
// language as the first target; completes when it closes.
QCoro::Task<void> showMavuTextTranslation(QWidget* context, MavuTranslation& translation,
                                          QString text);
