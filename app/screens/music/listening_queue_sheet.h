// The content of the listening room's queue sheet: what plays next, in the
// room's order. Everybody sees it; the host adds, moves first, removes and
// starts the next track. It reads the party on every change and keeps no copy.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>

#include "services/cinema/mavu_cinema_types.h"

class MavuButton;
class MavuIconButton;
class MavuWatchParty;
class QLabel;
class QProgressBar;
class QFrame;
class QVBoxLayout;

class ListeningQueueSheet : public QWidget {
  Q_OBJECT

 public:
  ListeningQueueSheet(MavuWatchParty& party, const QUrl& site, std::function<void()> add,
                      std::function<void()> next, QWidget* parent = nullptr);

  // The host's choices for the entry at `index` (their texts).
  QStringList actionsFor(int index) const;
  // Asks the party to apply `action` to the entry at `index`.
  void apply(int index, MavuListeningQueueAction action);

  QLabel* countLabel() const { return _count; }
  QLabel* statusLabel() const { return _status; }
  QLabel* noticeLabel() const { return _notice; }
  QProgressBar* busyBar() const { return _busy; }
  MavuButton* nextButton() const { return _nextButton; }
  MavuButton* addButton() const { return _addButton; }
  MavuIconButton* closeButton() const { return _close; }
  // The rows' first and second lines, in order.
  QStringList rowTitles() const;
  QStringList rowDetails() const;
  QList<MavuIconButton*> rowMenus() const { return _menus; }

 Q_SIGNALS:
  void closeRequested();

 private:
  void rebuild();

  QPointer<MavuWatchParty> _party;
  QUrl _site;
  QLabel* _count;
  MavuIconButton* _close;
  QProgressBar* _busy;
  QFrame* _divider;
  QLabel* _status;
  QVBoxLayout* _rows;
  QLabel* _notice;
  MavuButton* _nextButton;
  MavuButton* _addButton;
  QList<QWidget*> _rowWidgets;
  QList<QLabel*> _titles;
  QList<QLabel*> _details;
  QList<MavuIconButton*> _menus;
};
