// The signed-in user as the drawer header shows them, loaded through the
// profile operations; the last profile stays while a new one loads.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "services/people/mavu_drawer_profile.h"

// Held apart, so the widgets that read this state are not rebuilt with the
// profile operations.
class MavuProfileOperations;

class MavuDrawerProfileState : public QObject {
  Q_OBJECT

 public:
  explicit MavuDrawerProfileState(MavuProfileOperations operations, QObject* parent = nullptr);
  ~MavuDrawerProfileState() override;

  const MavuDrawerProfile& profile() const { return _profile; }
  bool loading() const { return _loading; }
  // Loads again; an answer of an earlier load is dropped.
  void reload();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> load(int generation);

  std::unique_ptr<MavuProfileOperations> _operations;
  MavuDrawerProfile _profile;
  int _load = 0;
  bool _loading = false;
};
