// The conversation header's picture: the peer's avatar inside its ring (a
// thin outline in the social designs, else a 2 px accent gradient) with the
// peer's activity badge at the bottom right. Where the conversation can open
// the peer's page it is a button of its own (click, Enter or Space).
#pragma once

#include <QWidget>

#include <optional>

#include "services/profile/mavu_activity_status.h"

class MavuActivityAvatar;
class MavuAvatar;

class ChatHeaderAvatar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 20;
  static constexpr int kBadge = 16;

  ChatHeaderAvatar(const QString& name, const QString& picture, QWidget* parent = nullptr);

  void setName(const QString& name);
  void setActivity(const std::optional<MavuActivityStatus>& activity);
  void setClickable(bool clickable);
  bool clickable() const { return _clickable; }
  MavuAvatar* avatar() const { return _avatar; }
  MavuActivityAvatar* badged() const { return _badged; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  MavuAvatar* _avatar;
  MavuActivityAvatar* _badged;
  std::optional<MavuActivityStatus> _activity;
  bool _clickable = false;
  bool _ring = false;  // keyboard focus
};
