// "Клавиатура" and "Стиль клавиатуры": the in-app keyboard's options with a
// live preview; the style page also sets the user's photo, its shade and,
// by dragging the preview, its position.
#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "screens/settings/mavu_settings_scaffold.h"

class QLabel;
class QPushButton;
class MavuChoiceChips;
class MavuSettingsCard;
class MavuSlider;
class MavuSwitchRow;

// The preview: the composer's inert keyboard when its factory is bound,
// else the style's backdrop with a line that the preview comes later. It
// takes no input itself; the drag area around it does.
class MavuKeyboardPreview : public QWidget {
  Q_OBJECT

 public:
  explicit MavuKeyboardPreview(const MavuSettingsNavigationRef& navigation,
                               QWidget* parent = nullptr);
  QSize sizeHint() const override { return {360, 210}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _later = nullptr;
};

// Every touch inside starts a drag at once; while `active`, movements and
// the end or loss of a drag are reported.
class MavuKeyboardDragArea : public QWidget {
  Q_OBJECT

 public:
  explicit MavuKeyboardDragArea(QWidget* content, QWidget* parent = nullptr);
  void setActive(bool active) { _active = active; }
  bool active() const { return _active; }

 Q_SIGNALS:
  void moved(QPointF delta);
  void ended();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void finish();

  bool _active = false;
  std::optional<QPointF> _last;
};

class MavuKeyboardSettingsScreen : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  explicit MavuKeyboardSettingsScreen(MavuSettingsNavigationRef navigation,
                                      QWidget* parent = nullptr);

  MavuChoiceChips* keySizeChips() const { return _keySizes; }
  MavuChoiceChips* layoutChips() const { return _layouts; }
  MavuSlider* fontSlider() const { return _font; }
  QList<MavuSwitchRow*> switches() const { return _switches; }

 private:
  void refresh();

  QLabel* _sample;
  MavuChoiceChips* _keySizes;
  MavuChoiceChips* _layouts;
  QLabel* _fontValue;
  MavuSlider* _font;
  QList<MavuSwitchRow*> _switches;
};

// Chooses one picture file; none when the user cancels.
using MavuImagePicker =
    std::function<std::optional<QString>(QWidget* parent, const QString& title)>;

class MavuKeyboardStyleSettings : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  static constexpr qreal kDragPixelsPerUnit = 90;
  static inline const QString kPickerTitle = QStringLiteral("Выберите фото для клавиатуры");

  explicit MavuKeyboardStyleSettings(MavuSettingsNavigationRef navigation,
                                     QWidget* parent = nullptr);
  ~MavuKeyboardStyleSettings() override;

  // The system file dialog unless a test sets its own (empty restores it).
  static void setImagePicker(MavuImagePicker picker);

  void chooseStyle(int index);
  void updatePhoto(bool remove = false);
  bool busy() const { return _busy; }
  bool moving() const { return _moving; }
  bool positioning() const;
  MavuChoiceChips* styleChips() const { return _styles; }
  MavuKeyboardDragArea* dragArea() const { return _drag; }
  QPushButton* moveButton() const { return _move; }
  QPushButton* centreButton() const { return _centre; }
  MavuSlider* shadeSlider() const { return _shade; }
  QLabel* shadeValue() const { return _shadeValue; }
  MavuSettingsCard* photoTile() const { return _photoTile; }
  MavuSettingsCard* removeTile() const { return _removeTile; }

 Q_SIGNALS:
  // After a pick or removal has finished, whatever its outcome.
  void photoDone();

 private:
  void refresh();
  void toggleMoving();
  void movePhoto(QPointF delta);
  void savePhotoPosition();
  QCoro::Task<> runPhoto(bool remove);

  bool _busy = false;
  bool _moving = false;
  std::shared_ptr<std::atomic_bool> _closed = std::make_shared<std::atomic_bool>(false);
  MavuKeyboardDragArea* _drag;
  QWidget* _positionRow;
  QPushButton* _move;
  QPushButton* _centre;
  MavuChoiceChips* _styles;
  MavuChoiceChips* _keySizes;
  QWidget* _shadeBlock;
  QLabel* _shadeValue;
  MavuSlider* _shade;
  MavuSettingsCard* _photoTile;
  MavuSettingsCard* _removeTile;
};
