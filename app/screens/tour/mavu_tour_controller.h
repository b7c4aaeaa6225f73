// The guided tour as the home shell hosts it: the one tour voice of the home,
// the tour's state, the highlight marker on the tab holder and the card above
// the tab, kept in step with each other.
#pragma once

#include <QtCore/QPointer>

#include <memory>

#include "screens/home/mavu_home_pages.h"
#include "screens/tour/mavu_tour_panel.h"
#include "services/tour/mavu_tour_state.h"
#include "services/tour/mavu_tour_voice.h"
#include "widgets/common/mavu_tour_targets.h"

class MavuTourController : public MavuHomeTour {
  Q_OBJECT

 public:
  // `tabHost` holds the current tab; the controller lives as its child.
  MavuTourController(const MavuHomeContext& home, QWidget* tabHost,
                     std::unique_ptr<MavuTourVoice> voice);
  ~MavuTourController() override;

  QWidget* panel() override { return _container; }
  void offer() override;
  void start() override { _state->start(); }
  void tabSelected(int index) override { _state->tabSelected(index); }
  void dispose() override;
  MavuTourVoice* voice() override { return _voice.get(); }
  std::optional<int> shownTab() const override;

  MavuTourState& state() const { return *_state; }
  MavuTourTargets& targets() const { return *_targets; }
  MavuTourPanel* card() const { return _card; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void fitHeight();
  // Follows the resizes of the window the tab host is in now.
  void watchWindow();

  const MavuHomeContext& _home;
  QPointer<QWidget> _tabHost;
  std::unique_ptr<MavuTourVoice> _voice;
  MavuTourState* _state;
  MavuTourTargets* _targets;
  QPointer<QWidget> _container;
  QPointer<MavuTourPanel> _card;
  QPointer<QWidget> _window;
  std::optional<MavuTourStep> _shown;
};

// The home's tour with the local speech facilities of this computer.
MavuHomeTour* mavuMakeHomeTour(const MavuHomeContext& home, QWidget* tabHost);
