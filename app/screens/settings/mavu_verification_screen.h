// "Верификация": the profile's verified badge (applied for on the web site)
// and the critic and singer roles (applied for here).
#pragma once

#include <QtWidgets/QDialog>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "screens/settings/mavu_settings_scaffold.h"
#include "services/settings/mavu_settings_operations.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class MavuButton;
class MavuServices;

// The application for one role. While it is being sent the dialog cannot be
// dismissed: the page would never learn that it was sent.
class MavuProfessionalApplication : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxMessage = 2000;
  static constexpr int kMaxEvidence = 500;

  MavuProfessionalApplication(std::shared_ptr<MavuServices> services, QString category,
                              QString title, QWidget* parent = nullptr);

  void send();
  bool sending() const { return _sending; }
  QPlainTextEdit* message() const { return _message; }
  QLineEdit* evidence() const { return _evidence; }
  QLabel* errorLabel() const { return _error; }
  QPushButton* sendButton() const { return _send; }
  QPushButton* cancelButton() const { return _cancel; }

  void reject() override;

 Q_SIGNALS:
  void sendFinished(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> run();
  void refresh();

  std::shared_ptr<MavuServices> _services;
  QString _category;
  bool _sending = false;
  QPlainTextEdit* _message;
  QLabel* _messageCount;
  QLineEdit* _evidence;
  QLabel* _evidenceCount;
  QLabel* _error;
  QPushButton* _cancel;
  QPushButton* _send;
};

class MavuVerificationScreen : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  static inline const QString kBrowserFailed =
      QStringLiteral("Не удалось открыть форму в браузере.");

  MavuVerificationScreen(std::shared_ptr<MavuServices> services,
                         MavuSettingsNavigationRef navigation, QWidget* parent = nullptr);

  void refresh();
  void openStandardForm();
  void apply(const QString& category, const QString& title);
  const std::optional<MavuVerificationRecord>& record() const { return _record; }
  bool loading() const { return _loading; }
  bool failed() const { return _failed; }
  // The apply buttons shown, by category ("profile", "critic", "singer").
  QPushButton* applyButton(const QString& category) const;
  QPushButton* retryButton() const { return _retry; }
  QWidget* content() const { return _content; }

  // The texts of a status in the action row and in the chip.
  static QString actionText(std::optional<qint64> status);
  static QString chipText(std::optional<qint64> status);

 Q_SIGNALS:
  void loaded();
  // The application dialog opened (tests answer it).
  void applicationOpened(MavuProfessionalApplication* dialog);

 private:
  QCoro::Task<> load(int generation);
  void show();
  QWidget* actionRow(const QString& category, std::optional<qint64> status, bool canApply,
                     const QString& title);

  std::shared_ptr<MavuServices> _services;
  int _generation = 0;
  bool _loading = true;
  bool _failed = false;
  std::optional<MavuVerificationRecord> _record;
  QStackedLayout* _states;
  QWidget* _content = nullptr;
  QPushButton* _retry;
  QHash<QString, QPushButton*> _applyButtons;
};
