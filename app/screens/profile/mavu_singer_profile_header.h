// A singer's header on both profile pages, over its MavuSingerHeaderState: a
// card with the clip slider across its top, the identity row (avatar with
// its status, name with badges, handle), "Клипы", and the latest release.
// The slider is made again for every load, so a reload starts at its first
// clip; a new refresh key reloads.
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "services/profile/mavu_activity_status.h"

class MavuSingerHeaderState;
class QBoxLayout;
class QPushButton;
class QVBoxLayout;
class SingerClipSlider;

struct MavuSingerHeaderArgs {
  QString displayName;
  QString userName;
  QString picture;
  QString cover;
  QStringList badges;
  std::function<void()> onClips;
  std::optional<MavuActivityStatus> status;
  // What setRefreshKey compares with first.
  QVariant refreshKey;
};

class MavuSingerProfileHeader : public QWidget {
  Q_OBJECT

 public:
  // Takes the state and starts its loads.
  MavuSingerProfileHeader(MavuSingerHeaderState* state, MavuSingerHeaderArgs args,
                          QWidget* parent = nullptr);

  MavuSingerHeaderState& state() const { return *_state; }
  // A value unlike the last reloads the clips and the tracks.
  void setRefreshKey(const QVariant& key);
  SingerClipSlider* slider() const { return _slider; }
  QPushButton* clipsButton() const { return _clips; }
  // The narrow form stands "Клипы" under the identity row.
  bool clipsButtonBelow() const;

  static constexpr int kNarrow = 460;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildSlider();
  void rebuildRelease();
  void placeClipsButton();

  MavuSingerHeaderState* _state;
  MavuSingerHeaderArgs _args;
  QVariant _refreshKey;
  quint64 _shownSlider = 0;
  bool _clipsWereLoading = true;
  bool _tracksWereLoading = true;
  QVBoxLayout* _sliderSlot;
  SingerClipSlider* _slider = nullptr;
  QBoxLayout* _identity;
  QPushButton* _clips;
  QVBoxLayout* _releaseSlot;
};
