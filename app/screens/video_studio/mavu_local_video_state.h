// The local video studio's state: the engine and output folders, the model,
// length, mode, photo and prompt, one generation on this PC and the PC host's
// switch. Widget-free; the screen shows it and forwards input. Pickers and
// the system's opening of files are the screen's; their results come here.
// UI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_model.h"
#include "services/video_studio/mavu_video_pc_host.h"

class MavuLocalVideoState : public QObject {
  Q_OBJECT

 public:
  // Where the chosen folders are kept; false when that failed.
  using StoreFolder = std::function<bool(const QString& key, const QString& value)>;

  // `link` drives `host` over the studio's client; signed out, the host
  // switch is off and disabled.
  MavuLocalVideoState(MavuVideoPcHost& host, MavuVideoHostLink link, bool phoneMode = false,
                      bool settingsOnly = false, QObject* parent = nullptr);
  // Leaving the studio stops a running generation.
  ~MavuLocalVideoState() override;

  static bool isEngineFolder(const QString& folder);
  void setStoreFolder(StoreFolder store) { _storeFolder = std::move(store); }

  bool phoneMode() const { return _phoneMode; }
  bool settingsOnly() const { return _settingsOnly; }
  bool loading() const { return _loading; }
  bool generating() const { return _job != nullptr; }
  bool stopRequested() const { return _stopRequested; }
  const QString& engineFolder() const { return _engineFolder; }
  // The chosen output folder, or the engine folder's "output".
  QString outputFolder() const;
  const QString& prompt() const { return _prompt; }
  bool photoMode() const { return _photoMode; }
  const std::optional<QString>& photo() const { return _photo; }
  MavuVideoModel model() const { return _model; }
  MavuVideoPreset preset() const { return _preset; }
  const std::optional<QString>& stage() const { return _stage; }
  const std::optional<double>& progress() const { return _progress; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& result() const { return _result; }

  // Whether this build has the phone bridge (its seam is filled).
  bool phoneAvailable() const;
  bool canGenerate() const;
  // "320 × 192 · 13 кадров · MP4 без звука".
  QString summary() const;
  // "Основная модель · Основа: Wan 2.1 VACE".
  QString baseLine() const;
  // "Движок · …\nВидео · …".
  QString folderLine() const;
  // The host row: its subtitle, whether it can be switched and how it stands.
  QString hostSubtitle() const;
  bool hostSwitchEnabled() const;
  bool hostSwitchOn() const;

  // Reads the stored folders; the studio shows nothing but loading before.
  QCoro::Task<void> loadFolders();
  // A folder the picker gave: used when it holds an engine, else explained.
  QCoro::Task<void> chooseEngineFolder(QString folder);
  void chooseOutputFolder(const QString& folder);
  // Where the output folder picker opens.
  QString outputPickerStart() const;

  void setPrompt(const QString& prompt);
  void setPhotoMode(bool photoMode);
  void setPhoto(std::optional<QString> photo);
  void setModel(MavuVideoModel model);
  void setPreset(MavuVideoPreset preset);
  void setHostEnabled(bool on);

  QCoro::Task<void> generate();
  void cancel();

 Q_SIGNALS:
  void changed();

 private:
  void saveFolder(const QString& key, const QString& value);

  MavuVideoPcHost& _host;
  MavuVideoHostLink _link;
  bool _phoneMode;
  bool _settingsOnly;
  StoreFolder _storeFolder;
  bool _loading = true;
  bool _stopRequested = false;
  QString _engineFolder;
  std::optional<QString> _outputFolder;
  QString _prompt;
  bool _photoMode = false;
  std::optional<QString> _photo;
  MavuVideoModel _model = MavuVideoModel::wan;
  MavuVideoPreset _preset = MavuVideoPreset::quick;
  std::shared_ptr<MavuVideoJob> _job;
  std::optional<QString> _stage;
  std::optional<double> _progress;
  std::optional<QString> _error;
  std::optional<QString> _result;
};
