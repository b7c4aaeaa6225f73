/*
 * Builds the card's fixed parts once in the constructor and later replaces just two of them, the
 * clip slider and the release card. Both are filled from the state: its changed signal runs
 * rebuildSlider() and rebuildRelease(), which compare what they show with the state's loading
 * flags to decide whether to start over. The identity row stays, and resizing moves its button
 * between two placements. The signal has to be connected before reload() is called, so that a
 * change reported at once is not lost.
 */
#include "screens/profile/mavu_singer_profile_header.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/profile/mavu_profile_cover_picture.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/mavu_singer_header_state.h"
#include "screens/profile/singer_clip_slider.h"
#include "services/profile/mavu_profile_links.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_text_scale.h"
#include "theme/mavu_theme.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The avatar in a round frame of the action colour at half strength.
class AvatarFrame : public QWidget {
 public:
  AvatarFrame(const QString& name, const QString& picture) {
    // A picture that mavuIsMediaLink turns down is passed on as an empty string, so the avatar
    // gets either an accepted link or none.
    auto* avatar = new MavuAvatar(name, mavuIsMediaLink(picture) ? picture : QString(), 28, this);
    avatar->setObjectName(QStringLiteral("singerAvatar"));
    avatar->setGeometry(3, 3, 56, 56);
    // 3 + 56 + 3 = 62: the ellipse painted behind the avatar shows as a ring 3 px wide.
    setFixedSize(62, 62);
  }
  QSize sizeHint() const override { return {62, 62}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = MavuColors::isLight() ? MavuColors::action() : QColor::fromRgb(0xB890FF);
    ring.setAlphaF(0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring);
    painter.drawEllipse(QRectF(rect()));
  }
};

// The release's cover, 58 px with rounded corners; an album icon without one.
class ReleaseCover : public QWidget {
 public:
  explicit ReleaseCover(const QString& link) {
    setFixedSize(58, 58);
    // A refused link leaves the picture's link unset. resizeEvent then asks for nothing and
    // paintEvent falls back to the icon.
    if (mavuIsMediaLink(link)) _picture.setLink(QUrl(link));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The request waits for the first resize because the cover's size is known by then. The
    // callback repaints, since the icon may be on screen already.
    if (_picture.link().isValid()) _picture.request(this, [this] { update(); });
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    // The clip has to come before the fill and the picture, or both would paint square corners.
    painter.setClipPath(path);
    painter.fillRect(rect(), MavuColors::card());
    if (_picture.hasPicture()) {
      _picture.paint(painter, QRectF(rect()));
    } else {
      // The 28 px icon is centred: 15 + 28 + 15 = 58.
      mavuPaintIcon(painter, QRectF(15, 15, 28, 28), QStringLiteral("album"), MavuColors::action());
    }
  }

 private:
  MavuProfileCoverPicture _picture;
};

// The latest release's card: rounded 17, outlined, a gradient from the
// primary colour at 12 % to the secondary surface colour.
class ReleaseCard : public QFrame {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moving the path in by half a pixel centres the 1 px outline on whole pixels, which keeps it
    // sharp and inside the card.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
    QColor primary = MavuColors::primary();
    primary.setAlphaF(0.12);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, primary);
    gradient.setColorAt(1, MavuColors::card2());
    // The surface colour goes down first because the gradient starts almost transparent; without
    // it the header would show through that corner.
    painter.fillPath(path, MavuColors::card2());
    painter.fillPath(path, gradient);
    painter.setPen(QPen(MavuColors::outline(), 1));
    painter.drawPath(path);
  }
};

}  // namespace

// The header becomes the state's parent, so the state is destroyed with it. _args is declared
// before _refreshKey, and members are initialised in that order, so the key is read after the
// arguments have moved in; swapping the two declarations would break this.
MavuSingerProfileHeader::MavuSingerProfileHeader(MavuSingerHeaderState* state,
                                                 MavuSingerHeaderArgs args, QWidget* parent)
    : QWidget(parent), _state(state), _args(std::move(args)), _refreshKey(_args.refreshKey) {
  setObjectName(QStringLiteral("singerHeader"));
  _state->setParent(this);
  auto* column = new QVBoxLayout(this);
  // One pixel is left free for the outline drawn by paintEvent. resizeEvent counts on this margin
  // when it takes 2 from the width.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  _sliderSlot = new QVBoxLayout;
  _sliderSlot->setContentsMargins(0, 0, 0, 0);
  column->addLayout(_sliderSlot);

  auto* below = new QVBoxLayout;
  below->setContentsMargins(18, 17, 18, 18);
  below->setSpacing(0);
  column->addLayout(below);
  _identity = new QBoxLayout(QBoxLayout::LeftToRight);
  _identity->setSpacing(16);
  below->addLayout(_identity);

  auto* who = new QHBoxLayout;
  who->setSpacing(12);
  who->addWidget(new MavuActivityAvatar(new AvatarFrame(_args.displayName, _args.picture),
                                        _args.status, 22, Qt::AlignBottom | Qt::AlignRight));
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  MavuTextStyle nameStyle = mavuTheme().text.titleLarge;
  nameStyle.weight = 700;
  // No colour of its own: the name takes the design's text colour when it
  // paints, so a design chosen later shows it too.
  nameStyle.color = QColor();
  auto* name = new MavuAccountName(_args.displayName, _args.badges, nameStyle, 18);
  name->setObjectName(QStringLiteral("singerName"));
  names->addWidget(name);
  // An account without a user name gets no handle row, not even a bare "@".
  if (!_args.userName.isEmpty()) {
    auto* handle = new MavuClampedLabel;
    handle->setObjectName(QStringLiteral("singerHandle"));
    handle->setFullText(QStringLiteral("@") + _args.userName, 1);
    QPalette muted = handle->palette();
    muted.setColor(QPalette::WindowText, MavuColors::muted());
    handle->setPalette(muted);
    names->addWidget(handle);
  }
  who->addLayout(names, 1);
  _identity->addLayout(who, 1);
  _clips = new MavuButton(mavuProfileText("Клипы"));
  _clips->setObjectName(QStringLiteral("singerClips"));
  _clips->setIcon(mavuIcon(QStringLiteral("video_library"), MavuColors::primary()));
  _clips->setIconSize(QSize(19, 19));
  connect(_clips, &QPushButton::clicked, this, [this] {
    if (_args.onClips) _args.onClips();
  });
  _identity->addWidget(_clips, 0, Qt::AlignVCenter);

  _releaseSlot = new QVBoxLayout;
  _releaseSlot->setContentsMargins(0, 0, 0, 0);
  below->addLayout(_releaseSlot);

  connect(_state, &MavuSingerHeaderState::changed, this, [this] {
    rebuildSlider();
    rebuildRelease();
  });
  // Puts a first slider in place before any load has reported; with _slider still null the early
  // return cannot apply.
  rebuildSlider();
  _state->reload();
}

void MavuSingerProfileHeader::setRefreshKey(const QVariant& key) {
  // An equal key does nothing, so a caller may pass its current key again without starting a load.
  if (key == _refreshKey) return;
  _refreshKey = key;
  _state->reload();
}

bool MavuSingerProfileHeader::clipsButtonBelow() const {
  return _identity->direction() == QBoxLayout::TopToBottom;
}

void MavuSingerProfileHeader::rebuildSlider() {
  // A fresh slider for every finished clips load (and one without clips
  // while it runs).
  const bool loading = _state->clipsLoading();
  const quint64 shown = loading ? 0 : _state->generation();
  // Changes that do not concern the clips stop here. With generation 3 on show, a signal for the
  // tracks finds 3 and "not loading" again and keeps the slider where it stands; a new load makes
  // the pair 0 and "loading", and its end, say, 4 and "not loading", so both rebuild.
  if (_slider && shown == _shownSlider && loading == _clipsWereLoading) return;
  _shownSlider = shown;
  _clipsWereLoading = loading;
  // Null on the first call, which delete accepts. Deleting a widget also takes it out of its
  // layout, so the slot holds one slider at a time.
  delete _slider;
  _slider = new SingerClipSlider(loading ? QList<MavuSingerClip>() : _state->clips(), _args.cover);
  _sliderSlot->addWidget(_slider);
  // The new slider has no mask yet and the header's own size has not changed, so the handler is
  // called by hand. The null event tells it to skip the base class.
  resizeEvent(nullptr);
}

void MavuSingerProfileHeader::rebuildRelease() {
  // Keeps the card when the tracks were loaded before and still are. An empty slot goes on, so the
  // latest release is looked up again as long as none is shown.
  if (_state->tracksLoading() == _tracksWereLoading && !_state->tracksLoading() &&
      _releaseSlot->count() > 0) {
    return;
  }
  _tracksWereLoading = _state->tracksLoading();
  // takeAt hands the item to the caller. The gap's item has no widget, and deleting that null
  // pointer is harmless.
  while (QLayoutItem* item = _releaseSlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (_state->tracksLoading()) return;
  const auto track = mavu::singer::latestRelease(_state->tracks());
  if (!track) return;
  // The gap is part of the slot, so it goes away with the card and leaves no empty space when
  // there is no release.
  _releaseSlot->addSpacing(16);
  auto* card = new ReleaseCard;
  card->setObjectName(QStringLiteral("singerRelease"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  row->addWidget(new ReleaseCover(track->cover));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* label =
      mavuPlainLabel(mavu::singer::releaseLabel(*track), QStringLiteral("releaseLabel"));
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  mavuSetTextColor(label, MavuColors::action());
  texts->addWidget(label);
  auto* title = new MavuClampedLabel;
  title->setObjectName(QStringLiteral("releaseTitle"));
  title->setFont(bold);
  title->setFullText(mavu::singer::releaseTitle(*track), 2);
  texts->addWidget(title);
  row->addLayout(texts, 1);
  _releaseSlot->addWidget(card);
}

void MavuSingerProfileHeader::placeClipsButton() {
  // Large text narrows the row as a small width does. At a scale of 1.4 the 14 px text gives 19.6
  // and the button stays beside the name; at 1.5 it gives 21 and the button moves below.
  const bool narrow = width() < kNarrow || 14 * mavuTextScale() > 20;
  _identity->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  _identity->setSpacing(narrow ? 12 : 16);
  // The alignment has to change with the direction: in the column, AlignLeft keeps the button at
  // its own width instead of stretching it across.
  _identity->setAlignment(_clips, narrow ? Qt::AlignLeft : Qt::AlignVCenter);
}

void MavuSingerProfileHeader::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  placeClipsButton();
  if (_slider) {
    // The card's rounded corners cut the slider's top.
    const QRect box(QPoint(0, 0), QSize(width() - 2, _slider->heightForWidth(width() - 2)));
    QPainterPath path;
    // The rectangle reaches 30 px below the slider, more than the radius of 25, so its lower
    // curves lie outside the box and the intersection cuts them off. A slider 200 px high gets a
    // shape 230 px high whose lower curves start at 205, leaving square bottom corners. The radius
    // is the card's 26 less the 1 px margin.
    path.addRoundedRect(QRectF(box).adjusted(0, 0, 0, 30), 25, 25);
    _slider->setMask(QRegion(path.toFillPolygon().toPolygon()).intersected(box));
  }
}

void MavuSingerProfileHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 26, 26);
  painter.fillPath(path, MavuColors::card());
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.drawPath(path);
}
