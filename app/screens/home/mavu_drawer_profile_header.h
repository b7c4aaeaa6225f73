// The card at the top of the menu drawer: cover, title, close button, the
// user's avatar, name and verified mark. Asks its state for the profile at
// start and again when the window comes back to the foreground.
#pragma once

#include <QtWidgets/QAbstractButton>

class MavuDrawerProfileState;
class MavuAvatar;
class MavuIconButton;
class QLabel;

class MavuDrawerProfileHeader : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MavuDrawerProfileHeader(MavuDrawerProfileState& state, QWidget* parent = nullptr);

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
  void restate();

  MavuDrawerProfileState& _state;
  MavuIconButton* _close;
  MavuAvatar* _avatar;
  QLabel* _name;
  QLabel* _verified;
};
