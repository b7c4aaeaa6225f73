// Paints a message row: the day pill above a run's first message of a day,
// the bubble (reply quote, the body as plain text with the search hits bold
// on pale yellow, the time and receipt mark), the reaction chips under it and
// the selection circle before it. Server texts never go through Qt's
// rich-text guess. Laid-out texts are cached per row key, width and font.
#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <utility>

#include "screens/messenger/chat_message_list_model.h"

class ChatMediaShelf;

class ChatMessageDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kSide = 16;
  static constexpr int kPaddingX = 12;
  static constexpr int kPaddingY = 8;
  static constexpr int kGap = 4;
  static constexpr int kMaxRowWidth = 520;
  static constexpr int kMaxPageWidth = 980;
  static constexpr double kRowShare = 0.87;
  static constexpr int kSelectionCircle = 25;
  static constexpr int kChipHeight = 24;
  static constexpr int kQuoteLines = 3;
  static constexpr int kCacheLimit = 4000;

  // Where the parts of one row lie, in the row's coordinates.
  struct Geometry {
    QRect pill;
    QRect bubble;
    QRect quote;
    QRect media;  // the media part above the text: the box and any transcript
    QRect mediaBox;
    QRect transcript;  // under a voice message while transcribing
    QPoint textAt;
    QRect meta;
    QRect mark;  // the receipt or outgoing mark at the end of the metadata
    QRect chips;
    QRect circle;
    int textWidth = 0;
    int height = 0;
  };

  using QStyledItemDelegate::QStyledItemDelegate;

  // The widest a row's content may be in a page `pageWidth` wide.
  static double maxRowWidth(int pageWidth, bool selecting);
  // The page's column inside a row: at most kMaxPageWidth, centred.
  static QRect pageColumn(const QRect& rect);

  // The mark of an own text still in the outgoing queue, in place of the
  // receipt mark; none for every other row.
  struct OutgoingMark {
    QString glyph;
    QColor colour;
    QString label;    // the button's text; empty for an icon alone
    QString tooltip;  // also the accessible label
    bool button = false;
  };
  static std::optional<OutgoingMark> outgoingMark(const ChatMessageListModel::Row& row);
  // What an own row's mark shows: the outgoing mark, else the receipt. The
  // key names the look ("direct", the queue status, or the receipt level);
  // a change of key cross-fades.
  struct MarkFace {
    QString key;
    std::optional<OutgoingMark> outgoing;
    bool checking = false;
    int receipt = 0;
    bool group = false;
  };
  static MarkFace markFace(const ChatMessageListModel::Row& row);
  // The mark's tooltip: the receipt's label or the outgoing mark's.
  static QString markTooltip(const ChatMessageListModel::Row& row);

  void setSelecting(bool selecting);
  void setTextSize(double pixels);
  void setCompact(bool compact);
  // Where photo previews and voice playback are read from; none draws
  // placeholders.
  void setMediaShelf(ChatMediaShelf* shelf) { _shelf = shelf; }
  // The media box's size for an attachment kind (voice for unknown kinds).
  static QSize mediaSize(const QString& kind);
  static constexpr QSize kGallerySize{232, 224};
  static constexpr int kGalleryBar = 34;
  static constexpr int kMusicWidth = 264;
  static constexpr int kMusicRow = 56;
  static constexpr int kMusicSeek = 44;

  // What a press at a point of a row's media part means.
  struct MediaHit {
    enum class Part { none, open, previous, next, seek, transcriptRetry };
    Part part = Part::none;
    int attachment = 0;   // index into the row's media
    double fraction = 0;  // along the seek bar
  };
  // A null point: the media's own action (the keyboard's).
  MediaHit mediaHit(const QStyleOptionViewItem& option, const QModelIndex& index,
                    QPoint point) const;
  // A painted control of a row's media part as assistive technology sees it:
  // its name, what it says besides, where it lies (row coordinates), whether
  // it is pressed and whether it can be now.
  struct MediaControl {
    QString name;
    QString description;
    QRect rect;
    bool button = true;
    bool enabled = true;
  };
  // In reading order: the attachment shown and, for a gallery, "previous",
  // the counter and "next". None without media.
  QList<MediaControl> mediaControls(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const;
  // Where the attachment a row shows is drawn: its box, or a gallery's page.
  QRect shownMediaRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // A mark changing its look: the old one fades out (ease-in) while the new
  // one fades and scales in from 0.72 (ease-out cubic), t in 0..1.
  struct MarkChange {
    MarkFace from;
    double t = 1;
  };
  // For the next paint only: the view sets it around the row that changes.
  void setMarkChange(std::optional<MarkChange> change) { _markChange = std::move(change); }
  // The sending icon's turn in degrees, for the next paint only.
  void setMarkTurn(std::optional<double> degrees) { _markTurn = degrees; }
  bool selecting() const { return _selecting; }
  double textSize() const { return _textSize; }
  bool compact() const { return _compact; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  Geometry geometry(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // The bubble's rectangle inside the row at `option.rect`.
  QRect bubbleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  struct Laid {
    std::shared_ptr<QTextLayout> layout;
    QString signature;
    QSizeF size;
    int lines = 0;
  };
  const Laid& laid(const QModelIndex& index, int width) const;
  QFont textFont() const;
  void paintMedia(QPainter* painter, const QRect& box, const QStyleOptionViewItem& option,
                  const QString& kind, const QString& id, bool mine) const;
  QSize mediaBoxSize(const ChatMessageListModel::Row& row) const;
  MediaControl attachmentControl(const QString& kind, const QString& id, const QRect& box) const;
  void paintGallery(QPainter* painter, const QRect& box, const QStyleOptionViewItem& option,
                    const ChatMessageListModel::Row& row) const;
  void paintMusic(QPainter* painter, const QRect& box, const QStyleOptionViewItem& option,
                  const QString& id, bool mine) const;
  // The transcript's lines at `width` (none while transcripts are off).
  struct TranscriptLook {
    QString language;  // the small line above the text, or empty
    QString text;
    QString retry;  // "Повторить" under a reason
    bool pending = false;
    bool rightToLeft = false;
    QSize size;
  };
  std::optional<TranscriptLook> transcriptLook(const ChatMessageListModel::Row& row,
                                               const QFont& font, int width) const;
  void paintTranscript(QPainter* painter, const QRect& area, const QStyleOptionViewItem& option,
                       const ChatMessageListModel::Row& row) const;

  ChatMediaShelf* _shelf = nullptr;
  bool _selecting = false;
  bool _compact = false;
  double _textSize = 15.5;
  std::optional<MarkChange> _markChange;
  std::optional<double> _markTurn;
  mutable QHash<QString, Laid> _cache;
};

// The voice message's waveform: a fixed pattern of up to 36 rounded bars,
// the played share in the full colour and the rest faint.
void mavuPaintVoiceWave(QPainter& painter, const QRectF& area, const QColor& colour,
                        double progress);
