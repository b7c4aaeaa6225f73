// The About section: name and motto, "Проверить обновления", the feed
// statistics card when one is registered, the site link and "Копировать
// сведения".
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QPushButton;

class MavuAboutScreen : public QWidget {
  Q_OBJECT

 public:
  static const QString& siteAddress();
  static const QString& siteDomain();

  // `statistics` is placed below the header card when given.
  MavuAboutScreen(std::function<void()> checkForUpdates, QWidget* statistics = nullptr,
                  QWidget* parent = nullptr);

  // "Mavu · <site>", what the copy row puts on the clipboard.
  static QString details();
};
