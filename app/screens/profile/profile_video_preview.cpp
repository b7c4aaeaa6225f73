/*
 * Builds a tappable card from a post with video: a rounded picture or a dark play tile on the
 * left, the title over a second line of text in the middle, and a chevron on the right. The
 * constructor filters the thumbnail link once and hands it to the thumbnail widget, which requests
 * the picture and repaints itself when called back. Fonts and colours are set in restyle, once at
 * the start and again on each theme change.
 */
#include "screens/profile/profile_video_preview.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/profile/mavu_profile_cover_picture.h"
#include "screens/profile/mavu_profile_texts.h"
#include "services/feed/mavu_feed_post.h"
#include "services/profile/mavu_profile_links.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_icons.h"

// The 100 × 62 picture with rounded corners, scaled to fill; without one
// (or until it came, or when it failed) a dark tile with a light play icon.
class ProfileVideoPreview::Thumbnail : public QWidget {
 public:
  explicit Thumbnail(const QString& link) {
    setFixedSize(100, 62);
    // Mouse events pass through to the card below, so a press on the picture counts as a press on
    // the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (link.isEmpty()) return;
    _picture.setLink(QUrl(link));
    _picture.request(this, [this] { update(); });
  }
  bool hasPicture() const { return _picture.hasPicture(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 9, 9);
    painter.setClipPath(clip);
    if (_picture.hasPicture()) {
      _picture.paint(painter, QRectF(rect()));
      return;
    }
    painter.fillRect(rect(), QColor(0xFF282333));
    // In the 100 × 62 tile the centre is (50, 31), so the 28 px icon starts at (36, 17).
    const QPointF centre = QRectF(rect()).center();
    mavuPaintIcon(painter, QRectF(centre.x() - 14, centre.y() - 14, 28, 28),
                  QStringLiteral("play_arrow"), QColor(255, 255, 255, 220));
  }

 private:
  MavuProfileCoverPicture _picture;
};

bool ProfileVideoPreview::hasThumbnail() const { return _picture->hasPicture(); }

ProfileVideoPreview::ProfileVideoPreview(const MavuFeedPost& post, std::function<void()> open,
                                         QWidget* parent)
    : MavuProfileTapCard(std::move(open), 14, Qt::transparent, {}, parent) {
  setObjectName(QStringLiteral("videoPreview-") + post.id());
  const QString text = post.text();
  // A post without text still needs a title, since it is also the accessible name.
  const QString title = text.isEmpty() ? mavuProfileText("Видео из публикации") : text;
  setAccessibleName(title);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(12);
  const QString thumbnail = post.thumbnail().trimmed();
  // A link that may not be loaded shows the play tile.
  if (mavuIsMediaLink(thumbnail)) _thumbnailLink = thumbnail;
  _picture = new Thumbnail(_thumbnailLink);
  _picture->setObjectName(QStringLiteral("videoThumbnail"));
  row->addWidget(_picture, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addStretch(1);
  auto* clamped = new MavuClampedLabel;
  clamped->setObjectName(QStringLiteral("videoTitle"));
  // Ignored drops the width hint of the text, so a long title takes the room the row leaves and
  // does not widen the card.
  clamped->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  clamped->setFullText(title, 2);
  _title = clamped;
  texts->addWidget(_title);
  _open = mavuPlainLabel(mavuProfileText("Открыть видео"), QStringLiteral("openVideo"));
  texts->addWidget(_open);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  row->addWidget(mavuIconLabel(QStringLiteral("chevron_right"), MavuColors::muted(), 22), 0,
                 Qt::AlignVCenter);
  mavuOnThemeChange(this, [this] { restyle(); });
  // The labels need their first fonts and colours here, without waiting for a theme change.
  restyle();
}

void ProfileVideoPreview::restyle() {
  mavuSetPixelFont(_title, 14, QFont::Bold);
  mavuSetTextColor(_title, MavuColors::text());
  mavuSetPixelFont(_open, 12);
  mavuSetTextColor(_open, MavuColors::secondary());
}
