/*
 * Shows the top of a profile: a cover, the avatar overlapping its lower edge, the name, badges and
 * handle, and the edit buttons. The child widgets are positioned by hand in place(), and
 * heightForWidth() repeats the same sums, so the two must change together. setInputs() is the way
 * in for data and also runs on a theme change, because fonts, colours and even the name's text
 * depend on the design. A changed cover link leads through requestCover() to fadeCoverIn(), whose
 * animation drives `_coverProgress` for paintEvent().
 */
#include "screens/profile/profile_header.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include "screens/profile/mavu_professional_accent.h"
#include "screens/profile/mavu_profile_rules.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "services/appearance/mavu_appearance.h"
#include "services/profile/mavu_profile_links.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_profile_badges.h"

namespace {

// Asked at each use and not stored, so a change of design takes effect with the next layout.
bool social() { return mavuSocialProfileLayout(); }

// A small icon button on a round backdrop of its own colour.
class RoundButton : public MavuIconButton {
 public:
  RoundButton(const QString& icon, const QString& tooltip, QColor fill)
      : MavuIconButton(icon, tooltip), _fill(fill) {
    setColor(Qt::white);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // This painter must end with the block, because the base class paints the same widget next
      // and Qt allows one active painter on a device.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      QColor fill = _fill.isValid() ? _fill : MavuColors::primary();
      // Halves whatever opacity the fill has: the cover button's 0x73, about 45 %, drops to about
      // 23 %.
      if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
      painter.setBrush(fill);
      painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
      if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on an outline 1.5 px inside, so it covers 0.5 to 2.5 px from the
        // edge and is not cut off.
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
      }
    }
    MavuIconButton::paintEvent(event);
  }

 private:
  QColor _fill;  // invalid: the primary colour of the design shown
};

}  // namespace

// The avatar in a circle of the card colour 4 px larger on every side, with
// its ring.
class ProfileHeader::AvatarRing : public QWidget {
 public:
  explicit AvatarRing(MavuAvatar* avatar) : _avatar(avatar) {
    avatar->setParent(this);
    mavuRepaintOnThemeChange(this);
    _enter.setDuration(240);
    _enter.setStartValue(0.0);
    _enter.setEndValue(1.0);
    // OutBack runs past 1 before settling, which gives the picture its small overshoot.
    _enter.setEasingCurve(QEasingCurve::OutBack);
    QObject::connect(&_enter, &QVariantAnimation::valueChanged, this, [this] { update(); });
    QObject::connect(&_enter, &QVariantAnimation::finished, this, [this] {
      _avatar->show();
      update();
    });
  }
  // A new picture fades and grows in, drawn from a picture of the avatar
  // while it is hidden; at once under reduced motion or while not shown.
  void enter() {
    // Stopping midway emits no finished(), so the branch below has to show the avatar itself.
    _enter.stop();
    if (!isVisible() || mavuReducedMotion()) {
      _avatar->show();
      return;
    }
    _avatar->hide();
    // Counts only the entries that are animated.
    ++_entries;
    _enter.start();
  }
  int entries() const { return _entries; }
  bool entering() const { return _enter.state() == QAbstractAnimation::Running; }
  void setRadius(int radius) {
    // For a radius of 37 the avatar is 74 px wide at (4, 4) and this widget 82 px, which leaves
    // the 4 px rim.
    _avatar->setRadius(radius);
    _avatar->setGeometry(4, 4, 2 * radius, 2 * radius);
    setFixedSize(2 * radius + 8, 2 * radius + 8);
  }
  QSize sizeHint() const override { return minimumSize(); }
  void setAccent(std::optional<QColor> accent) {
    _accent = accent;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavuColors::card());
    painter.drawEllipse(QRectF(rect()));
    // An accent wins in either design, and the classic design otherwise takes the secondary
    // colour, both at 80 %. In the remaining case the ring has the card colour and merges with the
    // circle beneath.
    QColor ring =
        _accent.value_or(mavuProfileClassicDesign() ? MavuColors::secondary() : MavuColors::card());
    if (_accent || mavuProfileClassicDesign()) ring.setAlphaF(0.8);
    const qreal line = mavuProfileClassicDesign() ? 2 : 1;
    painter.setPen(QPen(ring, line));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the line, so the whole stroke lies inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2));
    if (entering()) {
      const qreal t = _enter.currentValue().toReal();
      const QPixmap picture = _avatar->grab();
      const QRectF target = _avatar->geometry();
      // Grows from 80 %, overshooting a little, while fading in.
      const qreal scale = 0.8 + 0.2 * t;
      painter.setOpacity(qBound(0.0, t, 1.0));
      // Shifting to the centre and back makes the picture grow from its middle and not from the
      // widget's corner.
      painter.translate(target.center());
      painter.scale(scale, scale);
      painter.translate(-target.center());
      // The source rectangle is in the pixmap's own pixels, which can outnumber the target's on a
      // high-density screen.
      painter.drawPixmap(target, picture, QRectF(picture.rect()));
    }
  }

 private:
  MavuAvatar* _avatar;
  QVariantAnimation _enter;
  int _entries = 0;
  std::optional<QColor> _accent;
};

ProfileHeader::ProfileHeader(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("profileHeader"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _avatar = new MavuAvatar({}, {}, 37);
  _avatar->setObjectName(QStringLiteral("avatar"));
  _ring = new AvatarRing(_avatar);
  _avatarFrame = new MavuActivityAvatar(_ring, std::nullopt, 26, Qt::AlignBottom | Qt::AlignLeft);
  _avatarFrame->setObjectName(QStringLiteral("avatarFrame"));
  _avatarFrame->setParent(this);
  // The invalid colour makes this button follow the primary colour of the design, while the cover
  // button keeps its translucent black.
  _editAvatar =
      new RoundButton(QStringLiteral("edit"), mavuProfileText("Изменить фото профиля"), QColor());
  _editAvatar->setObjectName(QStringLiteral("editAvatar"));
  _editAvatar->setIconSize(15);
  _editAvatar->setFixedSize(29, 29);
  _editAvatar->setParent(this);
  _editCover = new RoundButton(QStringLiteral("photo_camera"), mavuProfileText("Изменить обложку"),
                               QColor(0, 0, 0, 0x73));
  _editCover->setObjectName(QStringLiteral("editCover"));
  _editCover->setIconSize(18);
  _editCover->setFixedSize(34, 34);
  _editCover->setParent(this);
  _name = new MavuClampedLabel(this);
  _name->setObjectName(QStringLiteral("displayName"));
  _badges = new MavuProfileBadges({}, 18, this);
  _badges->setObjectName(QStringLiteral("profileBadges"));
  _handle = new QLabel(this);
  _handle->setObjectName(QStringLiteral("userName"));
  _handle->setTextFormat(Qt::PlainText);
  _progress = new QProgressBar(this);
  _progress->setObjectName(QStringLiteral("uploadProgress"));
  _progress->setTextVisible(false);
  _progress->setFixedHeight(3);
  _progress->hide();
  _coverFade = new QVariantAnimation(this);
  _coverFade->setDuration(300);
  _coverFade->setStartValue(0.0);
  _coverFade->setEndValue(1.0);
  _coverFade->setEasingCurve(QEasingCurve::OutCubic);
  connect(_coverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _coverProgress = value.toReal();
    update();
  });
  // The old cover is needed only during the fade and is released here.
  connect(_coverFade, &QVariantAnimation::finished, this, [this] {
    _coverProgress = 1;
    _previousCover = {};
    update();
  });
  connect(_editAvatar, &QAbstractButton::clicked, this, &ProfileHeader::editAvatar);
  connect(_editCover, &QAbstractButton::clicked, this, &ProfileHeader::editCover);
  mavuOnThemeChange(this, [this] {
    setInputs(_inputs);
    // Other handlers of the same change (fonts, the panel's rebuild) may
    // still alter what the height is made of: ask the layout again after
    // them, or the social layout's handle line stays cut.
    QTimer::singleShot(0, this, [this] { updateGeometry(); });
  });
  // Takes the same path as later updates, so fonts, colours and positions are set before the first
  // real inputs arrive.
  setInputs(_inputs);
}

bool ProfileHeader::compact() const { return _template == QLatin1String("compact"); }

int ProfileHeader::coverHeight() const {
  return mavuProfileTemplateMeasures(_template, width()).coverHeight;
}

int ProfileHeader::nameLeft() const {
  // The sum is a 16 px margin, the avatar's width and a gap of 22: for a radius of 37 the avatar
  // spans 16 to 90 and the text starts at 112.
  return 2 * mavuProfileTemplateMeasures(_template, width()).avatarRadius + 38;
}

int ProfileHeader::nameTop(int cover) const {
  if (social()) return cover + 10;
  return cover + (compact() ? 10 : 13);
}

void ProfileHeader::setTemplate(const QString& id) {
  if (id == _template) return;
  _template = id;
  updateGeometry();
  // Placed at once, because a template that leaves the size unchanged brings no resizeEvent().
  place();
  update();
}

void ProfileHeader::setInputs(const Inputs& inputs) {
  _inputs = inputs;
  _avatar->setName(inputs.displayName);
  const QString picture = mavuIsMediaLink(inputs.pictureLink) ? inputs.pictureLink : QString();
  // Compared before the avatar gets the link. A theme change, which passes the same inputs again,
  // therefore starts no entry, and neither does removing the picture.
  const bool newPicture = QUrl(picture) != _avatar->pictureUrl() && !picture.isEmpty();
  _avatar->setPictureLink(picture);
  if (newPicture) _ring->enter();
  _avatarFrame->setStatus(inputs.activity);
  _ring->setAccent(professionalProfileAccent(inputs.badges));
  // In the social layout a name that is only the user name shows as the
  // handle, and the handle line then goes.
  QString bare = inputs.displayName;
  while (bare.startsWith(QLatin1Char('@'))) bare.remove(0, 1);
  // For the user name "anna" a display name "@Anna" is stripped to "Anna" and matches whatever its
  // case, so the name line reads "@anna" and the handle is hidden.
  const bool nameIsHandle = social() && !inputs.userName.isEmpty() &&
                            bare.compare(inputs.userName, Qt::CaseInsensitive) == 0;
  // The limit of two lines outside the social layout agrees with the cap in nameHeight().
  _name->setFullText(nameIsHandle ? QStringLiteral("@") + inputs.userName : inputs.displayName,
                     social() ? 0 : 2);
  _name->setToolTip(inputs.displayName);
  mavuSetPixelFont(_name, social() ? 18 : 20, QFont::Bold);
  mavuSetTextColor(_name, MavuColors::text());
  _badges->setKinds(inputs.badges);
  _badges->setVisible(!inputs.badges.isEmpty());
  _handle->setText(QStringLiteral("@") + inputs.userName);
  _handle->setVisible(!inputs.userName.isEmpty() && !nameIsHandle);
  mavuSetPixelFont(_handle, 13, QFont::Normal);
  mavuSetTextColor(_handle, MavuColors::secondary());
  _editAvatar->setEnabled(!inputs.uploading);
  _editCover->setEnabled(!inputs.uploading);
  _progress->setVisible(inputs.uploading);
  // The fraction is shown in thousandths, 0.425 as 425. Without any progress yet the empty range
  // turns the bar into Qt's busy indicator.
  if (inputs.progress > 0) {
    _progress->setRange(0, 1000);
    _progress->setValue(int(inputs.progress * 1000));
  } else {
    _progress->setRange(0, 0);
  }
  const QUrl cover = mavuIsMediaLink(inputs.coverLink) ? QUrl(inputs.coverLink) : QUrl();
  if (cover != _cover.link()) {
    // The cover shown stays under the new one until that has faded in.
    _previousCover = _cover;
    _cover.setLink(cover);
    _coverFade->stop();
    // With a valid link the fade is left to the callback in requestCover().
    _coverFadeWaits = cover.isValid();
    // Without a picture the gradient is the new cover, there at once.
    if (!_coverFadeWaits) fadeCoverIn();
    requestCover();
  }
  updateGeometry();
  place();
  update();
}

// Outside the social layout the text block has a fixed height. In the social one it is added up in
// the order place() stacks it: name, badges, handle.
int ProfileHeader::heightForWidth(int width) const {
  const MavuProfileTemplateMeasures measures = mavuProfileTemplateMeasures(_template, width);
  if (!social()) return measures.coverHeight + (compact() ? 101 : 111);
  // The name block flows: it keeps 16 px to the right and 12 px below.
  const int left = 2 * measures.avatarRadius + 38;
  const int textWidth = qMax(40, width - left - 16);
  int bottom = nameTop(measures.coverHeight) + nameHeight(textWidth);
  // isHidden() and not isVisible(): the latter is false until the parents are shown, and the
  // height would then leave out badges that are about to appear.
  if (!_badges->isHidden()) bottom += _badges->sizeHint().height() + 4;
  if (!_handle->isHidden()) bottom += handleHeight() + 2;
  // The avatar ends at cover + radius - 6 and its circle 4 px lower, so the first value keeps 18
  // px below the circle when the text is short.
  return qMax(measures.coverHeight + measures.avatarRadius + 16, bottom + 12);
}

// Measured from the fonts the texts are given, so the height is right
// before the labels are polished.
int ProfileHeader::nameHeight(int width) const {
  QFont font = this->font();
  font.setPixelSize(social() ? 18 : 20);
  font.setBold(true);
  // The tall rectangle lets the text wrap as far as it needs. A name that takes three lines is
  // counted in full in the social layout and as two lines otherwise.
  const QFontMetrics metrics(font);
  const int lines =
      metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, _name->fullText())
          .height();
  // Two lines at most outside the social layout.
  return social() ? lines : qMin(lines, 2 * metrics.lineSpacing());
}

int ProfileHeader::handleHeight() const {
  QFont font = this->font();
  font.setPixelSize(13);
  return QFontMetrics(font).height();
}

QSize ProfileHeader::sizeHint() const { return {480, heightForWidth(480)}; }

QSize ProfileHeader::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void ProfileHeader::resizeEvent(QResizeEvent*) {
  // The template's measures depend on the width, so a resize can move every child.
  place();
  requestCover();
}

void ProfileHeader::place() {
  const MavuProfileTemplateMeasures measures = mavuProfileTemplateMeasures(_template, width());
  const int radius = measures.avatarRadius;
  _ring->setRadius(radius);
  // Comes after setRadius(), since the frame wraps the ring and its size is read next.
  _avatarFrame->adjustSize();
  const QSize frame = _avatarFrame->size();
  // The avatar's top edge radius + 6 above the cover's edge, 16 from the left.
  const int avatarTop = measures.coverHeight - radius - 6;
  // The ring reaches 4 px beyond the avatar, so starting at 12 and 4 px higher puts the avatar
  // itself at 16 and `avatarTop`.
  _avatarFrame->setGeometry(12, avatarTop - 4, frame.width(), frame.height());
  // Its corner lies 4 px beyond the avatar's box: for a radius of 37 it spans 65 to 94, ending
  // level with the circle.
  _editAvatar->move(16 + 2 * radius - 29 + 4, avatarTop + 2 * radius - 29 + 4);
  _editAvatar->raise();
  _editCover->move(width() - _editCover->width() - 10, 10);
  const int left = 2 * radius + 38;
  // The floor of 40 px keeps the width positive in a very narrow header.
  const int textWidth = qMax(40, width() - left - 16);
  int top = nameTop(measures.coverHeight);
  const int nameLines = nameHeight(textWidth);
  _name->setGeometry(left, top, textWidth, nameLines);
  top += nameLines;
  // Hidden badges add nothing to `top`, so the handle moves up without a gap.
  if (!_badges->isHidden()) {
    const QSize badges = _badges->sizeHint();
    _badges->setGeometry(left, top + 4, qMin(badges.width(), textWidth), badges.height());
    top += badges.height() + 4;
  }
  _handle->setGeometry(left, top + 2, textWidth, handleHeight());
  _progress->setGeometry(0, 0, width(), 3);
  _progress->raise();
}

void ProfileHeader::requestCover() {
  // A picture that fails to load leaves the gradient.
  _cover.request(this, [this] {
    // Only the first callback after a changed link starts the fade; those of later requests, such
    // as after a resize, just repaint.
    if (_coverFadeWaits) {
      _coverFadeWaits = false;
      fadeCoverIn();
    }
    update();
  });
}

void ProfileHeader::fadeCoverIn() {
  // Nothing to fade while hidden, under reduced motion, or from a gradient
  // to a gradient.
  const bool pictures = _previousCover.hasPicture() || _cover.hasPicture();
  if (!isVisible() || mavuReducedMotion() || !pictures) {
    _coverProgress = 1;
    _previousCover = {};
    update();
    return;
  }
  // Set before the animation starts, so the first frame still shows the old cover in full.
  _coverProgress = 0;
  ++_coverFades;
  _coverFade->start();
}

bool ProfileHeader::coverFading() const {
  return _coverFade->state() == QAbstractAnimation::Running;
}

bool ProfileHeader::avatarEntering() const { return _ring->entering(); }

int ProfileHeader::avatarEntries() const { return _ring->entries(); }

void ProfileHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuProfileTemplateMeasures measures = mavuProfileTemplateMeasures(_template, width());
  const bool inClassic = mavuProfileClassicDesign();
  // Square on the shared top card; the template's corners on its own.
  const qreal corner = inClassic ? measures.classicCorner : 0;
  // The half pixel puts the 1 px frame drawn at the end on whole pixels.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(area, corner, corner);
  const bool editorial = _template == QLatin1String("editorial");
  painter.fillPath(shape, inClassic && editorial ? QColor(0xFF211B35) : MavuColors::card());

  painter.save();
  // This clip holds until restore(). The band is intersected with it below, because replacing it
  // would square off the rounded top corners.
  painter.setClipPath(shape);
  const QRectF band(0, 0, width(), measures.coverHeight);
  QLinearGradient gradient(band.topLeft(), band.bottomRight());
  gradient.setColorAt(0, QColor(0xFF344589));
  gradient.setColorAt(0.5, QColor(0xFF7648C6));
  gradient.setColorAt(1, QColor(0xFF302450));
  painter.fillRect(band, gradient);
  // Seven rings around a point right of the middle, below the cover.
  painter.setClipRect(band, Qt::IntersectClip);
  painter.setPen(QPen(QColor(255, 255, 255, 51), 1.2));
  painter.setBrush(Qt::NoBrush);
  const QPointF centre(0.72 * band.width(), 1.35 * band.height());
  // For a band of 480 by 160 the centre is (345.6, 216); the radii grow by 30.4 from 86.4 to
  // 268.8, so only the upper arcs fall inside the band.
  for (int i = 1; i <= 7; ++i) {
    const qreal radius = (0.35 + 0.19 * i) * band.height();
    painter.drawEllipse(centre, radius, radius);
  }
  if (_coverProgress < 1) {
    // The new cover fades in over the old, growing from 99 %; a gradient
    // that replaces a picture shows as the old picture fading out.
    if (_cover.hasPicture()) {
      // The old cover stays opaque beneath, so the gradient does not shine through while the new
      // one is half faded in.
      _previousCover.paint(painter, band);
      painter.save();
      painter.setOpacity(_coverProgress);
      const qreal scale = 0.99 + 0.01 * _coverProgress;
      painter.translate(band.center());
      painter.scale(scale, scale);
      painter.translate(-band.center());
      _cover.paint(painter, band);
      painter.restore();
    } else {
      painter.save();
      painter.setOpacity(1 - _coverProgress);
      _previousCover.paint(painter, band);
      painter.restore();
    }
  } else {
    _cover.paint(painter, band);
  }
  QLinearGradient shade(band.topLeft(), band.bottomLeft());
  shade.setColorAt(0, Qt::transparent);
  // fromRgba() keeps the alpha of 0x4D, about 30 %, which the QColor constructor taking a QRgb
  // would ignore.
  shade.setColorAt(1, QColor::fromRgba(0x4D090815));
  painter.fillRect(band, shade);
  // Lifts the clip before the frame is drawn, since the clip would cut off the outer half of its
  // line.
  painter.restore();

  // The frame: the professional accent, else only in the classic design.
  std::optional<QColor> border = professionalProfileAccent(_inputs.badges);
  // Without an accent the classic design frames the editorial template in the secondary colour and
  // the others in the outline colour; elsewhere no frame is drawn.
  if (!border && inClassic) border = editorial ? MavuColors::secondary() : MavuColors::outline();
  if (border) {
    QColor pen = *border;
    pen.setAlphaF(0.8);
    painter.setPen(QPen(pen, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
  }
}
