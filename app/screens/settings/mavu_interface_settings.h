// "Интерфейс": the design of the whole application (saved in the account),
// the way to the profile templates and three message-input options.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "screens/settings/mavu_settings_scaffold.h"

class QGridLayout;
class QLabel;
class QPushButton;
class MavuCircularProgress;
class MavuDesignCard;
class MavuServices;
class MavuSlider;
class MavuSwitchRow;

// The four cards: one row from 500 px, else two rows of two.
class MavuDesignCardBlock : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOneRowWidth = 500;

  explicit MavuDesignCardBlock(QWidget* parent = nullptr);
  const QList<MavuDesignCard*>& cards() const { return _cards; }
  int rows() const { return _rows; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(int width);

  QGridLayout* _grid;
  QList<MavuDesignCard*> _cards;
  // Starts at 0, which arrange() never computes, so its first call cannot return early and always
  // fills the grid.
  int _rows = 0;
};

// A view on shared state: the design in force, the saving flag, the error and the typing options
// all live in services, and refresh() copies them into these widgets.
class MavuInterfaceSettings : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  MavuInterfaceSettings(std::shared_ptr<MavuServices> services,
                        MavuSettingsNavigationRef navigation, QWidget* parent = nullptr);

  // Does nothing while another save is running, so a caller cannot count on pendingDesign()
  // becoming this id.
  void selectDesign(const QString& id);
  void retryDesign();
  const std::optional<QString>& pendingDesign() const { return _pending; }
  MavuDesignCardBlock* cardBlock() const { return _block; }
  QPushButton* retryButton() const { return _retry; }
  QLabel* errorLabel() const { return _error; }
  QWidget* errorBox() const { return _errorBox; }
  MavuSlider* fontSlider() const { return _font; }

 private:
  void refresh();

  std::shared_ptr<MavuServices> _services;
  // The design picked last on this page, empty before the first pick. It is not cleared when a
  // save ends, so it says nothing about whether one is running.
  std::optional<QString> _pending;
  MavuDesignCardBlock* _block;
  MavuCircularProgress* _savingMark;
  QLabel* _savedMark;
  QLabel* _status;
  QWidget* _errorBox;
  QLabel* _error;
  QPushButton* _retry;
  MavuSwitchRow* _haptic;
  QLabel* _fontValue;
  MavuSlider* _font;
};
