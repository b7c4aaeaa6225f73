/*
 * Paints friend rows directly with QPainter, without a widget per row. paint() asks picture() for
 * the avatar; the first request for a link starts a load and the row shows initials meanwhile.
 * When the image arrives it is stored by link and the viewport repaints, which finds it in the
 * hash. Positions are worked out left to right and then passed through the row mirror.
 */
#include "screens/people/mavu_friend_row_delegate.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

#include "screens/people/mavu_friends_list_model.h"
#include "screens/people/mavu_people_texts.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/people/mavu_activity_person.h"
#include "services/profile/mavu_activity_status.h"
#include "theme/mavu_colors.h"
#include "widgets/activity/mavu_activity_label.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {
const QColor kOnline = QColor::fromRgba(0xFF35D68B);
const QColor kOnlineText = QColor::fromRgba(0xFF7CEBB2);
}  // namespace

// The view becomes the parent and so owns the delegate.
MavuFriendRowDelegate::MavuFriendRowDelegate(QAbstractItemView* view, QString siteHost)
    : QStyledItemDelegate(view), _view(view), _siteHost(std::move(siteHost)) {}

QSize MavuFriendRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

// "anna maria lee" gives "AM", "Anna" gives "A", and an empty or blank name gives "M". Skipping
// empty parts guarantees that at(0) exists.
QString MavuFriendRowDelegate::initials(const QString& name) {
  QString out;
  for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // A whole code point, so a surrogate pair is not cut.
    const QString letter = word.left(word.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    out += letter;
    // A first letter of two UTF-16 units, such as a surrogate pair, already fills the mark, so no
    // second word is added.
    if (out.size() >= 2 || letter.size() == 2) break;
  }
  return out.isEmpty() ? QStringLiteral("M") : out;
}

// Returns null for an unusable link, a picture still on its way or a null result; the caller then
// draws initials. The pointer leads into the hash and holds only until the next insert, so use it
// at once.
const QImage* MavuFriendRowDelegate::picture(const QString& link) const {
  const QUrl url(link);
  if (!MavuImageLoader::isUsableLink(url)) return nullptr;
  const auto found = _pictures.constFind(link);
  if (found != _pictures.constEnd()) return found->isNull() ? nullptr : &*found;
  // The empty entry marks the link as requested, so later repaints do not start another load. It
  // must go in before the request, or it could overwrite an image delivered at once.
  _pictures.insert(link, QImage());
  QPointer<QAbstractItemView> view(_view);
  mavuPreviewImage(_view, url, kAvatar, _view->devicePixelRatioF(),
                   [this, link, view](const QImage& image) {
                     // The delegate is the view's child, so without the view `this` may be gone as
                     // well.
                     if (!view) return;
                     _pictures.insert(link, image);
                     // The whole viewport is updated because the callback knows the link but not
                     // the rows that use it.
                     view->viewport()->update();
                   });
  return nullptr;
}

void MavuFriendRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const MavuFriendRecord user =
      index.data(MavuFriendsListModel::RecordRole).value<MavuFriendRecord>();
  const QString name = user.name();
  const QString handle = user.handle();
  const QRect row = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const MavuRowMirror mirror(option);
  mirror.begin(*painter);
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    painter->fillRect(row, MavuColors::card2());
  }
  // Centred vertically: (76 - 44) / 2 = 16, so in a row at 0, 0 the avatar spans 16 to 60 both
  // ways.
  const QRectF logicalAvatar(row.left() + 16, row.top() + (row.height() - kAvatar) / 2.0, kAvatar,
                             kAvatar);
  const QRectF avatar = mirror.place(logicalAvatar);
  const QImage* image = picture(user.picture());
  if (image) {
    QPainterPath circle;
    circle.addEllipse(avatar);
    painter->setClipPath(circle);
    // Scaled in device pixels to stay sharp: at ratio 2 the target is 88 x 88. A 200 x 100 image
    // becomes 176 x 88, and the source rectangle takes an 88 x 88 square from it, so nothing is
    // stretched.
    const QImage scaled = image->scaled((avatar.size() * image->devicePixelRatio()).toSize(),
                                        Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter->drawImage(avatar, scaled,
                       QRectF(QPointF(0, 0), avatar.size() * scaled.devicePixelRatio()));
    // The circle would otherwise clip the online mark and the texts too.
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
  const bool online = user.online();
  if (online) {
    // Built from the logical avatar, not the placed one, so that mirroring is applied once.
    const QRectF mark =
        mirror.place(QRectF(logicalAvatar.right() - 13, logicalAvatar.bottom() - 13, 13, 13));
    painter->setPen(QPen(MavuColors::background(), 2));
    painter->setBrush(kOnline);
    painter->drawEllipse(mark);
  }
  const std::optional<MavuActivityStatus> status = user.activityStatus(_siteHost);
  // For a row 400 wide starting at 0, the text begins at 60 + 14 = 74 and is 399 - 16 - 74 = 309
  // wide.
  const int left = static_cast<int>(logicalAvatar.right()) + 14;
  const int width = row.right() - 16 - left;
  // With a status, three lines fill 8 to 68 of the 76 pixels; without one, name and handle start
  // at 16 and end at 57.
  const int top = row.top() + (status ? 8 : 16);
  QFont font = option.font;
  font.setPixelSize(16);
  font.setWeight(QFont::Bold);
  painter->setFont(font);
  painter->setPen(MavuColors::text());
  // The font is set beforehand because fontMetrics() measures with the painter's current one.
  mirror.drawText(*painter, QRect(left, top, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                  painter->fontMetrics().elidedText(name, Qt::ElideRight, width));
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  painter->setFont(font);
  painter->setPen(online && !MavuColors::isLight() ? kOnlineText : MavuColors::muted());
  const QString subtitle =
      (online ? mavuPeopleText(QStringLiteral("В сети · @")) : QStringLiteral("@")) + handle;
  mirror.drawText(*painter, QRect(left, top + 23, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                  painter->fontMetrics().elidedText(subtitle, Qt::ElideRight, width));
  if (status) {
    MavuActivityLabel::paint(*painter, mirror.place(QRectF(left, top + 42, width, 18)), *status, 12,
                             true, 1, MavuColors::primary());
  }
  // The keyboard focus ring of the current row.
  if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
    // The 2 pixel pen is centred on an outline inset by 2, so the ring stays inside the row.
    painter->setPen(QPen(MavuColors::primary(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 10, 10);
  }
  painter->restore();
}
