// The own profile's header: the cover across the top with its rings, the
// avatar overlapping the cover's lower edge with its status badge and edit
// button, "Изменить обложку" on the cover, the name, badges and handle beside
// the avatar, and the upload's progress line. Its measures follow the
// profile template, its look the design; it is given what to show and keeps
// nothing else.
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

#include "screens/profile/mavu_profile_cover_picture.h"
#include "services/profile/mavu_activity_status.h"

class MavuActivityAvatar;
class MavuAvatar;
class MavuClampedLabel;
class MavuIconButton;
class MavuProfileBadges;
class QLabel;
class QProgressBar;
class QVariantAnimation;

class ProfileHeader : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QString displayName;
    QString userName;  // without "@"
    QString pictureLink;
    QString coverLink;
    QStringList badges;
    std::optional<MavuActivityStatus> activity;
    bool uploading = false;
    double progress = 0;  // 0..1; 0 runs the line indeterminate
  };

  explicit ProfileHeader(QWidget* parent = nullptr);

  void setInputs(const Inputs& inputs);
  // The template's measures apply at once ("classic" for anything unknown).
  void setTemplate(const QString& id);
  int coverHeight() const;
  // The cover's and the avatar's cross-fades after a change of link.
  bool coverFading() const;
  bool avatarEntering() const;
  // How many of them began since the header was made.
  int coverFades() const { return _coverFades; }
  int avatarEntries() const;
  bool hasCoverPicture() const { return _cover.hasPicture(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void editCover();
  void editAvatar();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class AvatarRing;
  void place();
  void requestCover();
  void fadeCoverIn();
  int nameLeft() const;
  int nameHeight(int width) const;
  int handleHeight() const;
  int nameTop(int coverHeight) const;
  bool compact() const;

  Inputs _inputs;
  QString _template = QStringLiteral("classic");
  MavuProfileCoverPicture _cover;
  // What showed before the last change of cover, until the new one is in.
  MavuProfileCoverPicture _previousCover;
  QVariantAnimation* _coverFade;
  qreal _coverProgress = 1;
  bool _coverFadeWaits = false;
  int _coverFades = 0;
  AvatarRing* _ring;
  MavuAvatar* _avatar;
  MavuActivityAvatar* _avatarFrame;
  MavuIconButton* _editAvatar;
  MavuIconButton* _editCover;
  MavuClampedLabel* _name;
  MavuProfileBadges* _badges;
  QLabel* _handle;
  QProgressBar* _progress;
};
