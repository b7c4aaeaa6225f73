// The conversation's list, newest row at the bottom. Rows come newest first
// from ChatMessageListModel. Only rows near the viewport are measured; their
// heights are cached per key and width and the rest estimated. The place is
// kept as (anchor key, offset from the newest end), so older pages prepended
// above, echoes and late height fixes never move what is shown; at the
// newest end the view stays there. A short history sits at the bottom edge.
// The opaque viewport paints the cached wallpaper behind the rows.
#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_entrance.h"
#include "screens/messenger/mavu_reply_swipe.h"

#include <optional>
#include <vector>

class ChatMessageListModel;

class ChatMessageListView : public QAbstractItemView {
  Q_OBJECT

 public:
  static constexpr int kEstimatedHeight = 64;
  static constexpr int kScrollToNewestMs = 220;
  // How close to the oldest loaded row the view asks for the page before.
  static constexpr int kEarlierMargin = 600;

  explicit ChatMessageListView(QWidget* parent = nullptr);

  void setMessages(ChatMessageListModel* model);
  // Assistive technology's reply: offered on a server message outside
  // selection mode, as the sideways drag is; runs as a finished swipe.
  bool replyOffered(int row) const;
  void replyTo(int row);
  ChatMessageDelegate* delegate() const { return _delegate; }
  const MavuReplySwipe& swipe() const { return _swipe; }
  const ChatMessageEntrance& entrance() const { return _entrance; }
  static constexpr int kMarkChangeMs = 280;
  // An own row whose mark is changing its look right now: a receipt level,
  // or an outgoing text's status, the direct delivery or the receipt after it.
  bool markChanging(const QString& key) const { return _markMotion.contains(key); }
  // A sending text's icon turns once when it is first shown.
  static constexpr int kSendingTurnMs = 540;
  bool markTurning(const QString& key) const { return _markTurns.contains(key); }
  // The mark of a refused or unconfirmed text is a button of its own: Tab
  // from its row reaches it, Enter or Space presses it, and assistive
  // technology sees it as the row's child.
  bool markIsButton(int row) const;
  bool markFocused() const;
  // As a click on the row's mark button.
  void pressMark(int row);

  // Distance of the viewport's bottom from the newest end in pixels.
  double distanceFromNewest() const { return _distance; }
  void setDistanceFromNewest(double distance);
  void scrollToNewest(bool animate = false);
  // The key of the row at the viewport's bottom edge and how far its bottom
  // lies below that edge.
  QString anchorKey() const { return _anchorKey; }
  double anchorOffset() const { return _anchorOffset; }
  // Rows measured so far (the rest are estimated).
  int measuredRows() const;
  // The wallpaper behind the rows (index into the four themes).
  void setWallpaper(int index);
  // Re-lays every row after a change of text size, density or selection mode.
  void relayoutAll();
  // Room kept above the oldest row (the earlier-history row lies there).
  void setTopInset(int inset);
  int topInset() const { return _topInset; }
  // The top of the oldest row in viewport coordinates; none without rows.
  std::optional<int> oldestTop() const;

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  // The bubble's rectangle of a row in viewport coordinates.
  QRect bubbleRect(const QModelIndex& index) const;
  // The row's receipt or outgoing mark in viewport coordinates.
  QRect markRect(const QModelIndex& index) const;
  // The row's media box in viewport coordinates; null without media.
  QRect mediaRect(const QModelIndex& index) const;
  // The attachment the row shows (a gallery's page) in viewport coordinates.
  QRect shownMediaRect(const QModelIndex& index) const;
  // The row's painted media controls with their rectangles in viewport
  // coordinates, as assistive technology sees them.
  QList<ChatMessageDelegate::MediaControl> mediaControls(int row) const;
  // As a click on the middle of one of them.
  void pressMediaControl(int row, int control);
  // What the last mediaClicked pressed: the part under the click, or the
  // media's own action from the keyboard.
  ChatMessageDelegate::MediaHit lastMediaHit(const QModelIndex& index) const;

 Q_SIGNALS:
  void scrolled(double distance);
  // The rows were placed again (a change of rows, heights or size).
  void laidOut();
  void earlierWanted();
  // Enter, the menu key, Shift+F10 or a right click on a row.
  void actionsRequested(const QModelIndex& index, const QPoint& globalPos);
  void rowClicked(const QModelIndex& index);
  // A click in a row's media box, or Space on a row that has one.
  void mediaClicked(const QModelIndex& index);
  // A click on the button of an own text that was refused or not confirmed.
  void outgoingMarkClicked(const QModelIndex& index);
  void bubbleDoubleClicked(const QModelIndex& index);
  // A row dragged sideways past the reply threshold and let go.
  void replySwiped(const QModelIndex& index);
  // A row's keyboard shortcut (Ctrl+C, Delete, Ctrl+E, R, F, P, S).
  void shortcutPressed(const QModelIndex& index, int key, Qt::KeyboardModifiers modifiers);
  // An incoming bubble's visible part; a leaving or hidden row reports 0.
  void bubbleVisibility(qint64 number, double fraction, double visibleHeight, double bubbleHeight);

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

  void rowsInserted(const QModelIndex& parent, int first, int last) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = {}) override;
  void reset() override;

 private:
  void onRowsRemoved(int first, int last);
  void onRowsMoved(int from, int to);
  void rebuildPrefix() const;
  qint64 bottomOf(int row) const;  // from the newest end
  int rowAtDistance(double distance) const;
  int viewHeight() const;
  // Measures the rows around the viewport; true when a height changed.
  bool measureAround();
  int measure(int row);
  void settle();
  void restoreAnchor();
  void takeAnchor();
  void syncScrollBar();
  void reportVisibility();
  QStyleOptionViewItem optionFor(int row, int y) const;
  void paintWallpaper(QPainter& painter);
  void paintSwipeIndicator(QPainter& painter, const QRect& rect) const;
  int rowOfKey(const QString& key) const;
  double maxDistance() const;

  ChatMessageListModel* _model = nullptr;
  ChatMessageDelegate* _delegate;
  std::vector<int> _heights;
  std::vector<char> _measured;
  mutable std::vector<qint64> _prefix;
  mutable bool _prefixDirty = true;
  QHash<QString, QPair<int, int>> _heightCache;  // key → (width, height)
  double _distance = 0;
  QString _anchorKey;
  double _anchorOffset = 0;
  bool _atNewest = true;
  bool _syncing = false;
  QHash<qint64, double> _reported;
  QVariantAnimation _scrollAnimation;
  int _wallpaper = 0;
  int _topInset = 0;
  QPoint _pressPos;
  QPoint _lastMove;
  bool _pressed = false;
  bool _swiping = false;
  MavuReplySwipe _swipe;
  struct MarkMotion {
    ChatMessageDelegate::MarkFace from;
    QElapsedTimer clock;
  };
  QHash<QString, ChatMessageDelegate::MarkFace> _markFaces;  // own rows painted: key → look
  QHash<QString, MarkMotion> _markMotion;
  QTimer _markFrames;
  QHash<QString, QString> _markShown;  // own rows painted: key → outgoing glyph
  QHash<QString, QElapsedTimer> _markTurns;
  bool _markFocus = false;
  void setMarkFocus(bool focused);
  ChatMessageEntrance _entrance;
  bool _mouseFocus = false;
  QPoint _mediaPoint;  // null: from the keyboard
};
