#include "screens/messenger/chat_message_list_view.h"

#include <QScrollBar>
#include <QSortFilterProxyModel>

#include "theme/mavu_colors.h"

namespace {

// Newest-first rows shown oldest first: a source row that is higher is older.
class ReversedRows : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    return left.row() > right.row();
  }
};

}  // namespace

ChatMessageListView::ChatMessageListView(QWidget* parent)
    : QListView(parent), _reversed(new ReversedRows(this)) {
  setObjectName(QStringLiteral("messageList"));
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(false);
  setFocusPolicy(Qt::StrongFocus);
  // A transparent border at rest, so the keyboard focus ring moves nothing.
  setStyleSheet(QStringLiteral("QListView { border: 2px solid transparent; background: %1; }"
                               "QListView:focus { border-color: %2; }")
                    .arg(MavuColors::background().name(QColor::HexArgb),
                         MavuColors::secondary().name(QColor::HexArgb)));
  _reversed->setDynamicSortFilter(true);
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] {
    const double distance = distanceFromNewest();
    _following = distance <= 1;
    Q_EMIT scrolled(distance);
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    if (_following) scrollToNewest();
  });
}

void ChatMessageListView::setMessages(QAbstractItemModel* model) {
  _reversed->setSourceModel(model);
  _reversed->sort(0);
  setModel(_reversed);
}

double ChatMessageListView::distanceFromNewest() const {
  const QScrollBar* bar = verticalScrollBar();
  return bar->maximum() - bar->value();
}

void ChatMessageListView::scrollToNewest() {
  _following = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ChatMessageListView::updateGeometries() {
  QListView::updateGeometries();
  // A history shorter than the view sits at the bottom edge: the spare
  // height goes above the rows. Measured against the frame, not the
  // viewport, so setting the margin does not feed back.
  const int frame = 2 * frameWidth();
  const int spare = std::max(0, height() - frame - contentsSize().height());
  if (viewportMargins().top() != spare) setViewportMargins(0, spare, 0, 0);
}
