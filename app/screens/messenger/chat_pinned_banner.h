// The pinned message above the list: a one-row tile with its preview that
// opens the whole message in a sheet, and the unpin button (a progress ring
// while a pin change runs).
#pragma once

#include <QWidget>

struct MavuShownMessage;

class MavuCircularProgress;
class QDialog;
class QLabel;
class QToolButton;

struct ChatPinnedRules {
  // The banner's line: the message's one-line preview, or the hint to open it.
  static QString preview(const MavuShownMessage& message);
  // The sheet's subline: the author ("Вы" for an own message) and the time
  // "dd.MM.yyyy · HH:mm" joined by "  ·  ", leaving out what is empty.
  static QString subline(const MavuShownMessage& message, bool mine);
};

class ChatPinnedBanner : public QWidget {
  Q_OBJECT

 public:
  explicit ChatPinnedBanner(QWidget* parent = nullptr);

  void show(const MavuShownMessage& message, bool changing);
  QLabel* previewLabel() const { return _preview; }
  // The preview before it is cut to the label's width.
  const QString& previewText() const { return _previewText; }
  QToolButton* unpinButton() const { return _unpin; }
  MavuCircularProgress* progress() const { return _progress; }

 Q_SIGNALS:
  void openRequested();
  void unpinRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QLabel* _icon;
  QLabel* _title;
  QLabel* _preview;
  QToolButton* _unpin;
  MavuCircularProgress* _progress;
  QString _previewText;
};

// The sheet with the whole pinned message, to be opened over `page`.
QDialog* makeChatPinnedSheet(QWidget* page, const MavuShownMessage& message, bool mine);
