/*
 * Loads the profile in a coroutine and publishes it with changed(). Each reload() takes a new
 * number and load() stores its answer only while that number is current, so the latest request
 * wins whatever the order of answers.
 */
#include "screens/home/mavu_drawer_profile_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/profile/mavu_profile_operations.h"

MavuDrawerProfileState::MavuDrawerProfileState(MavuProfileOperations operations, QObject* parent)
    : QObject(parent), _operations(std::make_unique<MavuProfileOperations>(operations)) {}

// Defined here because the unique_ptr needs the complete type to delete it.
MavuDrawerProfileState::~MavuDrawerProfileState() = default;

void MavuDrawerProfileState::reload() {
  _loading = true;
  mavuLaunch(this, load(++_load), "Drawer profile");
}

QCoro::Task<void> MavuDrawerProfileState::load(int generation) {
  QPointer<MavuDrawerProfileState> self(this);
  auto reading = mavuLoadDrawerProfile(*_operations);
  MavuDrawerProfile profile = co_await std::move(reading);
  // The state may have gone, or a newer load started, meanwhile.
  if (!self || generation != _load) co_return;
  _profile = std::move(profile);
  _loading = false;
  Q_EMIT changed();
}
