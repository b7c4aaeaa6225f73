/*
 * Connects the guided tour to the home shell. The tour state reaches the home through hooks, the
 * card's buttons call the state through actions, and changes of the state or the voice both end in
 * refresh(), which updates the highlight, announces a new step and fills or hides the card. An
 * event filter on the card's container and on the current window keeps the card's height within
 * its share of that window.
 */
#include "screens/tour/mavu_tour_controller.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include "base/mavu_launch.h"
#include "services/tour/mavu_local_speech.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

// `home` is kept by reference and has to outlive the controller. `voice` must not be null, as it
// is used at once.
MavuTourController::MavuTourController(const MavuHomeContext& home, QWidget* tabHost,
                                       std::unique_ptr<MavuTourVoice> voice)
    : MavuHomeTour(tabHost), _home(home), _tabHost(tabHost), _voice(std::move(voice)) {
  // The unique_ptr is the sole owner; a QObject parent would delete the voice a second time.
  _voice->setParent(nullptr);
  MavuTourHooks hooks;
  hooks.selectTab = [this](int tab) { _home.selectTab(tab); };
  hooks.homeOnTop = [this] { return !_tabHost || MavuPageStack::onTop(_tabHost); };
  hooks.clearFocus = [this] {
    QWidget* focused = QApplication::focusWidget();
    if (focused && _tabHost && _tabHost->window()->isAncestorOf(focused)) focused->clearFocus();
  };
  hooks.showSection = [this](MavuTourControl control) { return _targets->showSection(control); };
  hooks.locate = [this] { return _targets->locate(); };
  hooks.notice = [this](const QString& text) {
    if (_tabHost) MavuSnackBar::show(_tabHost, text, 4000);
  };
  hooks.chooseStep = [this](MavuTourStep current, int) {
    // The step list may still be open when the state is gone, so its callback holds a guarded
    // pointer and then reports steps as not practised.
    QPointer<MavuTourState> state(_state);
    return showMavuTourSteps(
        _tabHost ? _tabHost->window() : nullptr, current,
        [state](MavuTourStep step) { return state && state->practised(step); });
  };
  // The hooks look up `_targets` when they run, and it is set only on the next line, so none that
  // uses it may run while the state is being constructed.
  _state = new MavuTourState(*_voice, std::move(hooks), this);
  _targets = new MavuTourTargets(tabHost);
  _targets->setPractice([this](MavuTourControl control) { _state->recordPractice(control); });

  MavuTourPanelActions actions;
  actions.next = [this] {
    if (_state->step()) _state->move(*_state->step(), 1);
  };
  actions.back = [this] {
    if (_state->step()) _state->move(*_state->step(), -1);
  };
  actions.skip = [this] { _state->dismiss(); };
  actions.locate = [this] { _state->showTarget(); };
  actions.allSteps = [this] { mavuLaunch(this, _state->chooseStep(), "Tour steps"); };
  actions.toggleVoice = [this] { _state->toggleVoice(); };
  actions.voiceCommand = [this] {
    mavuLaunch(this, _state->listenForCommand(), "Tour voice command");
  };
  actions.repeat = [this] {
    if (_state->step()) _state->repeatStep(*_state->step());
  };
  _container = new QWidget;
  _container->setObjectName(QStringLiteral("tourCard"));
  auto* row = new QHBoxLayout(_container);
  row->setContentsMargins(12, 8, 12, 4);
  // The card's stretch is 100 against 1 on either side: it gets nearly all the width, and what it
  // cannot use is split evenly, which keeps it centred.
  row->addStretch(1);
  _card = new MavuTourPanel(std::move(actions));
  row->addWidget(_card, 100);
  row->addStretch(1);
  _container->hide();
  // The home places the card and the tab host in its window only later: the
  // window is looked up again whenever the card is shown.
  _container->installEventFilter(this);
  connect(_state, &MavuTourState::changed, this, &MavuTourController::refresh);
  connect(_voice.get(), &MavuTourVoice::changed, this, &MavuTourController::refresh);
  watchWindow();
}

// Moves the resize filter from the old window to the new one. Without the removal, resizes of a
// window the tab host has left would keep arriving here.
void MavuTourController::watchWindow() {
  QWidget* window = _tabHost ? _tabHost->window() : nullptr;
  if (window == _window) return;
  if (_window) _window->removeEventFilter(this);
  _window = window;
  if (_window) _window->installEventFilter(this);
}

MavuTourController::~MavuTourController() {
  if (_window) _window->removeEventFilter(this);
  if (_voice) _voice->dispose();
}

void MavuTourController::offer() {
  // The offer reads the stored keys once the home has built its first tab.
  QTimer::singleShot(0, this, [this] { _state->offer(); });
}

// The destructor disposes of the voice as well, so MavuTourVoice::dispose() has to bear a second
// call.
void MavuTourController::dispose() { _voice->dispose(); }

bool MavuTourController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _container && event->type() == QEvent::Show) {
    watchWindow();
    fitHeight();
  }
  if (watched == _window && event->type() == QEvent::Resize) fitHeight();
  return MavuHomeTour::eventFilter(watched, event);
}

void MavuTourController::fitHeight() {
  if (_card && _window)
    _card->setMaximumHeight(qRound(_window->height() * MavuTourPanel::kHeightShare));
}

// Answers from the step last announced, so a listener to `stepChanged` already sees the new tab.
// None means no step, or a step without a tab.
std::optional<int> MavuTourController::shownTab() const {
  return _shown ? mavuTourStepInfo(*_shown).tab : std::nullopt;
}

void MavuTourController::refresh() {
  _targets->update(_state->highlighted(), _state->pulse());
  // Voice changes and pulses come through here too; the comparison keeps them from announcing the
  // same step again. `_shown` is set before the signal because shownTab() reads it.
  if (_state->step() != _shown) {
    _shown = _state->step();
    Q_EMIT stepChanged();
  }
  // The container lives in the home's layout and can be destroyed before the controller.
  if (!_container || !_card) return;
  const std::optional<MavuTourStep> step = _state->step();
  _container->setVisible(step.has_value());
  if (!step) return;
  MavuTourPanelModel model;
  model.step = *step;
  model.voiceOn = _state->voiceEnabled();
  model.activity = _voice->activity();
  model.message = _voice->message();
  model.practice = _state->practice();
  _card->setModel(model);
  fitHeight();
}

MavuHomeTour* mavuMakeHomeTour(const MavuHomeContext& home, QWidget* tabHost) {
  auto voice =
      std::make_unique<MavuTourVoice>(&mavuLocalSpeechSynthesiser, &mavuLocalSpeechRecogniser);
  return new MavuTourController(home, tabHost, std::move(voice));
}
