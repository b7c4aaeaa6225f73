// The page that places a picked photo in the avatar or cover frame and hands
// back the framed part as the upload's JPEG (`saved`); it uploads nothing.
// The JPEG is made on a worker from the source pixels, so a large photo never
// stalls the page; a second save waits for the first.
#pragma once

#include <QtGui/QImage>

#include "screens/profile/mavu_profile_page.h"

class MavuBusyButton;
class MavuButton;
class MavuProfileImageFrameView;

class ProfileImageEditor : public MavuProfilePage {
  Q_OBJECT

 public:
  ProfileImageEditor(QImage picture, bool cover, double ratio, QWidget* parent = nullptr);

  MavuProfileImageFrameView* frameView() const { return _view; }
  bool processing() const { return _processing; }
  void save();

 Q_SIGNALS:
  // The JPEG, just before the page closes.
  void saved(const QByteArray& jpeg);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setProcessing(bool processing);

  bool _cover;
  MavuProfileImageFrameView* _view;
  MavuButton* _reset;
  MavuBusyButton* _save;
  bool _processing = false;
};
