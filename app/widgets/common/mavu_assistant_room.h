// What lower areas need of the floating assistant button: whether it floats
// over the pushed page now (so headers keep room at their right edge), and
// the marks a page carries for it. The assistant's surface sets it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

// Marks a pushed page carries for the floating assistant button, told apart by
// type: no button on a full-screen page (the call), and the button starting at
// the bottom right (verification).
struct MavuAssistantFullscreenRouteSettings {
  static constexpr const char* kMark = "fullscreen";
};
struct MavuAssistantBottomRouteSettings {
  static constexpr const char* kMark = "bottom";
};

// The page property holding the mark.
inline constexpr const char* kMavuAssistantRouteProperty = "mavuAssistantRoute";

template <typename Settings>
void mavuSetAssistantRouteSettings(QWidget* page) {
  page->setProperty(kMavuAssistantRouteProperty, QString::fromLatin1(Settings::kMark));
}

template <typename Settings>
bool mavuHasAssistantRouteSettings(const QWidget* page) {
  return page &&
         page->property(kMavuAssistantRouteProperty).toString() == QLatin1String(Settings::kMark);
}

class MavuAssistantRoom : public QObject {
  Q_OBJECT

 public:
  // Room a studio header keeps on its right, and a segment switch's right
  // margin, with and without the floating button.
  static constexpr int kHeaderRoom = 54;
  static constexpr int kSwitchRoom = 68;
  static constexpr int kSwitchMargin = 12;

  static MavuAssistantRoom& instance();

  // An assistant is attached and its button floats over the pushed page.
  bool shown() const { return _shown; }
  int headerRoom() const { return _shown ? kHeaderRoom : 0; }
  int switchMargin() const { return _shown ? kSwitchRoom : kSwitchMargin; }

  void setShown(bool shown);

 Q_SIGNALS:
  void changed();

 private:
  MavuAssistantRoom() = default;

  bool _shown = false;
};
