// How the settings pages reach the page stack that hosts them, and the pages
// other areas provide. The home shell binds these; until a slot is bound a
// page stands in that says it is not in this build yet.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

class QWidget;

struct MavuSettingsNavigation {
  // Pushes a page; `assistantAtBottom` marks the route so the floating
  // assistant button sits at the bottom while it is on top.
  std::function<void(QWidget* page, bool assistantAtBottom)> push;
  // Returns from the page on top.
  std::function<void()> pop;
  // "Память и кэш" and "Загрузки" (media cache area).
  std::function<QWidget*()> cacheSettingsPage;
  std::function<QWidget*()> downloadsPage;
  // The inert chat keyboard of the composer, drawn from the keyboard
  // preferences; none: the style's backdrop and a line that it comes later.
  std::function<QWidget*()> keyboardPreview;
};

using MavuSettingsNavigationRef = std::shared_ptr<MavuSettingsNavigation>;

// A page with an app bar and the one line that it is not in this build yet.
QWidget* mavuPendingSettingsPage(const QString& title, const MavuSettingsNavigationRef& navigation);
