// The emoji panel's content: a strip of tabs (the recent emojis, then one per
// catalogue group) above the emoji grid. It opens on the first catalogue
// group; a long press on an emoji with skin tones opens the skin-tone sheet.
#pragma once

#include <QtCore/QFutureWatcher>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "widgets/composer/mavu_emoji_catalog.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class MavuCircularProgress;
class MavuEmojiGrid;

class MavuEmojiPicker : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStripHeight = 34;
  static inline const QString kRecentTab = QStringLiteral("Недавние эмодзи");
  static inline const QString kNoRecents = QStringLiteral("Здесь появятся использованные эмодзи");
  static inline const QString kRetry = QStringLiteral("Повторить загрузку эмодзи");

  struct Tab {
    QString name;
    QString icon;
  };
  // A group's tab: named and drawn by its id; an unknown id by itself.
  static Tab groupTab(const QString& id);

  explicit MavuEmojiPicker(QWidget* parent = nullptr);

  // The recent emojis, most recent first; tab 0 shows them at once.
  void setRecents(QStringList recents);
  void setColors(const QColor& ink, const QColor& accent);

  int tab() const { return _tab; }
  void selectTab(int tab);
  int tabCount() const;
  // What the shown tab lists.
  QList<MavuEmoji> shown() const;
  MavuEmojiGrid* grid() const { return _grid; }
  QList<QAbstractButton*> tabs() const { return _tabs; }
  // Starts a new catalogue load (the retry button's action).
  void retry();

 Q_SIGNALS:
  void picked(const QString& emoji);

 private:
  void load();
  void rebuild();
  void refreshGrid();

  QStringList _recents;
  QColor _ink;
  QColor _accent;
  MavuEmojiCatalog::Shared _catalog;
  bool _failed = false;
  QFutureWatcher<MavuEmojiCatalog::Shared> _watcher;
  int _tab = 1;

  QWidget* _strip;
  QHBoxLayout* _stripRow;
  QList<QAbstractButton*> _tabs;
  QStackedLayout* _body;
  MavuCircularProgress* _progress;
  QPushButton* _retry;
  QLabel* _empty;
  MavuEmojiGrid* _grid;
};
