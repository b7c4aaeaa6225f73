// The conversation header's picture: the peer's avatar inside its ring (a
// thin outline in the social designs, else a 2 px accent gradient) with the
// peer's activity badge at the bottom right.
#pragma once

#include <QWidget>

#include <optional>

#include "services/people/mavu_activity_status.h"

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
  MavuAvatar* avatar() const { return _avatar; }
  MavuActivityAvatar* badged() const { return _badged; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuAvatar* _avatar;
  MavuActivityAvatar* _badged;
  std::optional<MavuActivityStatus> _activity;
};
