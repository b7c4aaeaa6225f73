#include "screens/home/mavu_drawer_profile_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "screens/home/mavu_drawer_profile.h"
#include "services/profile/mavu_profile_operations.h"

namespace {

MavuDrawerProfile drawerProfileOf(const QJsonObject& json, const QString& siteHost) {
  MavuDrawerProfile profile;
  profile.name = mavu::drawer::displayName(json);
  profile.avatarUrl =
      mavu::drawer::imageUrl(mavu::drawer::avatarOf(json), siteHost).value_or(QString());
  profile.verified = mavu::drawer::isVerified(json);
  return profile;
}

}  // namespace

MavuDrawerProfileState::MavuDrawerProfileState(MavuProfileOperations operations, QObject* parent)
    : QObject(parent), _operations(std::make_unique<MavuProfileOperations>(operations)) {}

MavuDrawerProfileState::~MavuDrawerProfileState() = default;

void MavuDrawerProfileState::reload() {
  _loading = true;
  mavuLaunch(this, load(++_load), "Drawer profile");
}

QCoro::Task<void> MavuDrawerProfileState::load(int generation) {
  QPointer<MavuDrawerProfileState> self(this);
  const QString siteHost = _operations->siteName();
  auto reading = mavuLoadDrawerProfile(*_operations);
  const std::optional<QJsonObject> json = co_await std::move(reading);
  // The state may have gone, or a newer load started, meanwhile.
  if (!self || generation != _load) co_return;
  _profile = drawerProfileOf(json.value_or(QJsonObject()), siteHost);
  _loading = false;
  Q_EMIT changed();
}
