// The application's root and its start: the mode chosen by the command line,
// the stored design and language loaded before the first frame, then the root
// view, which restores the session and shows the spinner, the sign-in screen
// or the signed-in screen, and carries out sign-out.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

#include "services/session/mavu_app_state.h"

class QStackedLayout;

enum class MavuStartMode { socialClient, videoStudio, videoStudioPhone };

// Exact, case-sensitive switches anywhere among the arguments;
// "--local-video-phone" wins over "--local-video".
MavuStartMode mavuStartMode(const QStringList& arguments);

// Builds the first screen for the arguments; waits for the stored design and
// language first.
QWidget* mavuStartApplication(const QStringList& arguments);

class MavuApp : public QWidget {
  Q_OBJECT

 public:
  // `stores` keeps the secure stores `options` points at alive.
  explicit MavuApp(MavuApiOptions options,
                   std::vector<std::unique_ptr<MavuSecureStore>> stores = {},
                   MavuSessionHooks hooks = {}, QWidget* parent = nullptr);
  ~MavuApp() override;

  MavuAppState& state() const { return *_state; }
  // The page shown now: the spinner, LoginScreen or the signed-in screen.
  QWidget* page() const { return _page; }

 private:
  enum class Page { none, restoring, signedOut, signedIn };
  void rebuild();

  std::vector<std::unique_ptr<MavuSecureStore>> _stores;
  MavuAppState* _state;
  QStackedLayout* _stack;
  QWidget* _page = nullptr;
  Page _shown = Page::none;
};
