// The application's root and its start: the mode chosen by the command line,
// the stored design and language loaded before the first frame, then the root
// view, which restores the session and shows the spinner, the sign-in screen
// or the signed-in screen, and carries out sign-out.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "screens/home/mavu_home_pages.h"
#include "services/session/mavu_app_state.h"

class QStackedLayout;
class MavuAssistantOverlay;

enum class MavuStartMode { socialClient, videoStudio, videoStudioPhone };

// Exact, case-sensitive switches anywhere among the arguments;
// "--local-video-phone" wins over "--local-video".
MavuStartMode mavuStartMode(const QStringList& arguments);

// What the start makes its services from; the program passes none and gets
// the keychain behind a time limit, suites pass the local gateway's client.
struct MavuStartOptions {
  std::function<std::shared_ptr<MavuServices>()> services;
};

// The program's start and the suites': returns the root at once and holds its
// frames (the engine's hold-frames property) until the stored design and
// language are applied and the root view is built inside it, so the first
// frame already shows them. The desktop's reduced-motion setting is followed
// from here on and design changes cross-fade over 200 ms.
QWidget* mavuStartApplication(const QStringList& arguments, MavuStartOptions options = {});

class MavuApp : public QWidget {
  Q_OBJECT

 public:
  explicit MavuApp(std::shared_ptr<MavuServices> services, MavuSessionHooks hooks = {},
                   QWidget* parent = nullptr);
  // Services of its own over `options`.
  explicit MavuApp(MavuApiOptions options, MavuSessionHooks hooks = {}, QWidget* parent = nullptr);
  ~MavuApp() override;

  MavuAppState& state() const { return *_state; }
  // The home's pages: register a feature's tab or section before the home is
  // shown (see MavuHomePages).
  MavuHomePages& homePages() { return _homePages; }
  // The page shown now: the spinner, LoginScreen or the signed-in screen.
  QWidget* page() const { return _page; }

 private:
  enum class Page { none, restoring, signedOut, signedIn };
  void rebuild();

  MavuHomePages _homePages;
  MavuAppState* _state;
  QStackedLayout* _stack;
  // The floating assistant button, above the pages.
  MavuAssistantOverlay* _overlay;
  QWidget* _page = nullptr;
  Page _shown = Page::none;
};
