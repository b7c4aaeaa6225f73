// "Языки приложения": the system entry and the 20 interface languages; a
// choice is stored on this computer and applied at once.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <QCoro/QCoroTask>

#include "screens/settings/mavu_settings_scaffold.h"

class QButtonGroup;

// One entry: flag box, own name, Russian name under it while the interface
// speaks Russian, check mark when chosen.
class MavuLanguageEntry : public QAbstractButton {
  Q_OBJECT

 public:
  MavuLanguageEntry(QString code, QString flag, QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& subtitle);
  const QString& code() const { return _code; }
  const QString& subtitle() const { return _subtitle; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString _code;
  QString _flag;
  QString _subtitle;
};

class MavuLanguageSettings : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  explicit MavuLanguageSettings(MavuSettingsNavigationRef navigation, QWidget* parent = nullptr);

  void select(const QString& code);
  bool saving() const { return _saving; }
  MavuLanguageEntry* entry(const QString& code) const;

 Q_SIGNALS:
  // After a store has finished (also a refused one).
  void stored(bool ok);

 private:
  void refresh();
  QCoro::Task<> store(QString code);

  QList<MavuLanguageEntry*> _entries;
  QButtonGroup* _group;
  bool _saving = false;
};
