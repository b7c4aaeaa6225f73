#include "screens/people/mavu_friend_row_delegate.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

#include "screens/people/mavu_friends_list_model.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/people/mavu_activity_person.h"
#include "theme/mavu_colors.h"

namespace {
const QColor kOnline = QColor::fromRgba(0xFF2ECC71);
}

MavuFriendRowDelegate::MavuFriendRowDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _view(view) {}

QSize MavuFriendRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

QString MavuFriendRowDelegate::initials(const QString& name) {
  QString out;
  for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // A whole code point, so a surrogate pair is not cut.
    const QString letter = word.left(word.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    out += letter;
    if (out.size() >= 2 || letter.size() == 2) break;
  }
  return out.isEmpty() ? QStringLiteral("M") : out;
}

const QImage* MavuFriendRowDelegate::picture(const QString& link) const {
  const QUrl url(link);
  if (!MavuImageLoader::isUsableLink(url)) return nullptr;
  const auto found = _pictures.constFind(link);
  if (found != _pictures.constEnd()) return found->isNull() ? nullptr : &*found;
  _pictures.insert(link, QImage());
  QPointer<QAbstractItemView> view(_view);
  mavuPreviewImage(_view, url, kAvatar, _view->devicePixelRatioF(),
                   [this, link, view](const QImage& image) {
                     if (!view) return;
                     _pictures.insert(link, image);
                     view->viewport()->update();
                   });
  return nullptr;
}

void MavuFriendRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QJsonObject user = index.data(MavuFriendsListModel::RecordRole).value<QJsonObject>();
  const QString name = friendDisplayName(user);
  const QString handle = mavu::operations::textForm(user.value(QLatin1String("user_name")));
  const QRect row = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    painter->fillRect(row, MavuColors::card2());
  }
  const QRectF avatar(row.left() + 16, row.top() + (row.height() - kAvatar) / 2.0, kAvatar,
                      kAvatar);
  const QImage* image =
      picture(mavu::operations::textForm(user.value(QLatin1String("user_picture"))));
  if (image) {
    QPainterPath circle;
    circle.addEllipse(avatar);
    painter->setClipPath(circle);
    const QImage scaled = image->scaled((avatar.size() * image->devicePixelRatio()).toSize(),
                                        Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter->drawImage(avatar, scaled,
                       QRectF(QPointF(0, 0), avatar.size() * scaled.devicePixelRatio()));
    painter->setClipping(false);
  } else {
    painter->setPen(Qt::NoPen);
    painter->setBrush(MavuColors::secondary());
    painter->drawEllipse(avatar);
    QFont font = option.font;
    font.setPixelSize(16);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(avatar, Qt::AlignCenter, initials(name));
  }
  if (friendOnline(user)) {
    const QRectF mark(avatar.right() - 12, avatar.bottom() - 12, 12, 12);
    painter->setPen(QPen(MavuColors::background(), 2));
    painter->setBrush(kOnline);
    painter->drawEllipse(mark);
  }
  const int left = static_cast<int>(avatar.right()) + 14;
  const int width = row.right() - 16 - left;
  QFont font = option.font;
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  painter->setFont(font);
  painter->setPen(MavuColors::text());
  painter->drawText(QRect(left, row.top() + 12, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    painter->fontMetrics().elidedText(name, Qt::ElideRight, width));
  if (!handle.isEmpty()) {
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    painter->setFont(font);
    painter->setPen(MavuColors::muted());
    painter->drawText(
        QRect(left, row.top() + 34, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(QStringLiteral("@") + handle, Qt::ElideRight, width));
  }
  // The keyboard focus ring of the current row.
  if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
    painter->setPen(QPen(MavuColors::primary(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 10, 10);
  }
  painter->restore();
}
