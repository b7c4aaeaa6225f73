// The signed-in home's assistant part: it makes the brain and the voice
// assistant, reports the window's foreground state to it, opens the panel and
// carries out the parsed commands across the app (tabs, the music player,
// contacts, chats and calls, the cinema search, the tour). Every wait is
// followed by a check that this part still lives and the request is still
// the live one; a stale request changes nothing further. UI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "screens/assistant/mavu_assistant_targets.h"
#include "services/assistant/mavu_assistant.h"
#include "services/assistant/mavu_assistant_contacts.h"
#include "services/tour/mavu_waiter.h"
#include "widgets/common/mavu_bottom_sheet.h"

class MavuAppLifecycle;
class MavuChatOperations;
class MavuMusicPlayer;
class MavuPageStack;
class MavuPeopleOperations;
class MavuServices;
class QWidget;

class MavuHomeAssistant : public QObject {
  Q_OBJECT

 public:
  // How long "ему", "ей" and "этому человеку" stand for the last contact.
  static constexpr qint64 kContactMemoryMs = 45000;

  struct Setup {
    MavuServices* services = nullptr;
    // The home's pages: the root is the home's own page.
    MavuPageStack* pages = nullptr;
    std::function<void(int)> selectTab;
    // The window sheets and notices open over.
    QWidget* anchor = nullptr;
    MavuTourVoice* voice = nullptr;
    // The home's lifecycle; none: the application's own state.
    MavuAppLifecycle* lifecycle = nullptr;
    MavuAssistantTargets targets;
    // Empty: the session's music player.
    std::function<MavuMusicPlayer*()> player;
    // Empty: the AI brain over the services' client (without services, one
    // without the AI).
    std::function<std::unique_ptr<MavuAssistantBrain>()> brain;
    MavuAssistant::Parts assistant;
    // Opens the panel; empty: the panel of this area.
    std::function<MavuBottomSheet*(MavuHomeAssistant&, bool examples)> panel;
  };

  explicit MavuHomeAssistant(Setup setup, QObject* parent = nullptr);
  ~MavuHomeAssistant() override;

  // Makes the brain and the assistant, follows the lifecycle and restores
  // the stored switches. Once.
  void initialize();
  void dispose();

  MavuAssistant* assistant() const { return _assistant.get(); }
  MavuMusicPlayer* player() const;
  const MavuAssistantTargets& targets() const { return _setup.targets; }
  bool panelOpen() const { return _panelOpen; }
  MavuBottomSheet* panelSheet() const { return _panelSheet; }
  // The contact chooser or track chooser on show, if any.
  MavuBottomSheet* chooserSheet() const { return _chooserSheet; }

  QCoro::Task<MavuAssistantReply> execute(MavuAssistantCommand command,
                                          MavuAssistant::IsCurrent isCurrent);
  void feedback(const QString& text);
  // Opens the panel unless one is open.
  void showPanel(bool examples = true);
  // Closes the panel when it is the top sheet; whether it did.
  bool closePanel();
  // Closes every page above the home's own one.
  void goHome();

 Q_SIGNALS:
  // The panel opened or closed.
  void panelChanged(bool open);
  void chooserOpened(MavuBottomSheet* sheet);

 private:
  bool mounted() const { return !_disposed; }
  QCoro::Task<MavuAssistantReply> contact(MavuAssistantCommand command,
                                          MavuAssistant::IsCurrent isCurrent);
  MavuAssistantReply openContact(const MavuAssistantCommand& command,
                                 const MavuAssistantContact& contact);
  QCoro::Task<MavuAssistantReply> musicSearch(MavuAssistantCommand command,
                                              MavuAssistant::IsCurrent isCurrent);
  QCoro::Task<MavuAssistantReply> playDownloads(MavuAssistant::IsCurrent isCurrent);
  QCoro::Task<MavuAssistantReply> playback(MavuAssistantCommand command,
                                           MavuAssistant::IsCurrent isCurrent);
  QCoro::Task<MavuAssistantReply> volume(MavuAssistantCommand command);
  MavuAssistantReply navigate(const MavuAssistantCommand& command);
  // Shows a chooser and waits for it; -1 for none. It closes by itself once
  // the request is no longer the live one.
  QCoro::Task<int> choose(QString heading, QList<struct MavuAssistantChoice> choices,
                          MavuAssistant::IsCurrent isCurrent);
  void panelClosed();

  Setup _setup;
  std::unique_ptr<MavuAssistantBrain> _brain;
  std::unique_ptr<MavuAssistant> _assistant;
  QPointer<MavuBottomSheet> _panelSheet;
  QPointer<MavuBottomSheet> _chooserSheet;
  std::shared_ptr<MavuWaiter<int>> _choice;
  bool _panelOpen = false;
  bool _disposed = false;
  bool _initialized = false;
  std::optional<MavuAssistantContact> _memory;
  qint64 _memoryExpiresMs = 0;
};
