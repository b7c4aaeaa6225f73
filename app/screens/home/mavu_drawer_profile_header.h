// The card at the top of the menu drawer: cover, title, close button, the
// user's avatar, name and verified mark. Loads the profile at start and again
// when the window comes back to the foreground; the last profile stays shown
// while a new one loads.
#pragma once

#include <QtCore/QJsonObject>
#include <QtWidgets/QAbstractButton>

class MavuApi;
class MavuAvatar;
class MavuIconButton;
class QLabel;

class MavuDrawerProfileHeader : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MavuDrawerProfileHeader(MavuApi& api, QWidget* parent = nullptr);

  const QJsonObject& profile() const { return _profile; }
  QString shownName() const;
  bool verifiedShown() const;
  MavuIconButton* closeButton() const { return _close; }
  void reload();

 Q_SIGNALS:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QSize sizeHint() const override { return {320, 150}; }

 private:
  void show(const QJsonObject& profile);

  MavuApi& _api;
  QJsonObject _profile;
  MavuIconButton* _close;
  MavuAvatar* _avatar;
  QLabel* _name;
  QLabel* _verified;
  int _load = 0;
};
