#include "screens/feed/mavu_post_tile.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_feed_texts.h"
#include "screens/feed/mavu_feed_video.h"
#include "screens/feed/mavu_post_music_playlist.h"
#include "screens/feed/mavu_post_photos.h"
#include "screens/feed/post_comments_sheet.h"
#include "screens/media_cache/mavu_offline_media_button.h"
#include "screens/media_cache/mavu_offline_save_state.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_feed_video_state.h"
#include "services/feed/mavu_friendly_time.h"
#include "services/feed/mavu_post_playlist_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_photo_viewer.h"
#include "widgets/common/mavu_profile_badges.h"
#include "widgets/composer/mavu_post_text.h"

namespace {

// Names, times, messages and the post text are never read as markup: a post
// may well contain "<b>" or an image tag.
QLabel* plainLabel(QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

// Only a change: showing a part that is shown already would lay it out at
// once, before the card has its width.
void showIf(QWidget* part, bool shown) {
  if (part->isVisibleTo(part->parentWidget()) != shown) part->setVisible(shown);
}

// The eye of the view count, drawn once per colour and pixel ratio rather
// than once per card.
QPixmap viewsIcon(const QColor& colour, qreal ratio) {
  static QColor drawnColour;
  static qreal drawnRatio = 0;
  static QPixmap drawn;
  if (drawn.isNull() || colour != drawnColour || ratio != drawnRatio) {
    drawn = mavuIcon(QStringLiteral("visibility"), colour).pixmap(QSize(15, 15), ratio);
    drawnColour = colour;
    drawnRatio = ratio;
  }
  return drawn;
}

// A label's text colour and, when given, its font's size and weight; the
// rest of the font is the card's.
void styleLabel(QLabel* label, const QColor& colour, int pixelSize = 0,
                QFont::Weight weight = QFont::Normal) {
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, colour);
  label->setPalette(colours);
  if (pixelSize == 0 && weight == QFont::Normal) return;
  QFont font;
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  if (weight != QFont::Normal) font.setWeight(weight);
  label->setFont(font);
}

// The repost marker: its text on a rounded tint.
class RepostMarker : public QLabel {
 public:
  explicit RepostMarker(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setObjectName(QStringLiteral("postRepostMarker"));
    setContentsMargins(10, 4, 10, 4);
  }
  void setTint(const QColor& tint) {
    _tint = tint;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(_tint);
      painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    QLabel::paintEvent(event);
  }

 private:
  QColor _tint;
};

// The card faded and lowered while it enters, drawn so by the effect alone:
// the card's place stays the column's.
class EntryEffect : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;

  void setProgress(qreal progress) {
    _progress = progress;
    update();
  }
  QRectF boundingRectFor(const QRectF& rect) const override {
    return rect.adjusted(0, 0, 0, rect.height() * kLift);
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    painter->save();
    painter->setOpacity(painter->opacity() * _progress);
    const qreal lift = sourceBoundingRect().height() * kLift * (1 - _progress);
    painter->drawPixmap(QPointF(offset) + QPointF(0, lift), picture);
    painter->restore();
  }

 private:
  // The share of the card's height it rises by.
  static constexpr qreal kLift = 0.025;
  qreal _progress = 0;
};

}  // namespace

PostTile::PostTile(MavuPostTileState& state, QWidget* parent, MavuPostMedia media)
    : QFrame(parent), _state(state), _stateAlive(&state), _media(std::move(media)) {
  setObjectName(QStringLiteral("postTile"));
  setFocusPolicy(Qt::NoFocus);
  // The painted border's width.
  setContentsMargins(1, 1, 1, 1);
  auto* column = _column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 10);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  _avatar = new MavuAvatar(QString(), QString(), 21, this);
  header->addWidget(_avatar, 0, Qt::AlignTop);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(4);
  _name = plainLabel(this, "postAuthor");
  nameRow->addWidget(_name);
  _badges = new MavuProfileBadges({}, 17, this);
  nameRow->addWidget(_badges);
  nameRow->addStretch(1);
  who->addLayout(nameRow);
  _time = plainLabel(this, "postTime");
  who->addWidget(_time);
  header->addLayout(who, 1);
  _actions = new MavuIconButton(QStringLiteral("more_horiz"),
                                mavuFeedText("Действия с публикацией"), this);
  _actions->setObjectName(QStringLiteral("postActions"));
  connect(_actions, &MavuIconButton::clicked, this, [this] { Q_EMIT actionsRequested(this); });
  header->addWidget(_actions, 0, Qt::AlignTop);
  column->addLayout(header);

  _repostMessage = plainLabel(this, "postRepostMessage");
  _repostMessage->setWordWrap(true);
  _repostMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_repostMessage);
  _marker = new RepostMarker(this);
  _marker->setMaximumWidth(295);
  column->addWidget(_marker, 0, Qt::AlignLeft);

  QFont body = font();
  body.setPixelSize(15);
  body.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
  MavuTranslation& translation = *_state.translation();
  _text = new MavuPostText(std::make_unique<MavuPostTextState>(translation, _state.post()->text()),
                           translation, body, MavuColors::primary(), this);
  column->addWidget(_text);

  _photos = new MavuPostPhotos(this);
  connect(_photos, &MavuPostPhotos::opened, this, &PostTile::openPhoto);
  column->addWidget(_photos);
  _photosNote = plainLabel(this, "postPhotosNote");
  _photosNote->setWordWrap(true);
  column->addWidget(_photosNote);

  // Painted by the card.
  _footerLine = new QWidget(this);
  _footerLine->setObjectName(QStringLiteral("postFooterLine"));
  _footerLine->setFixedHeight(1);
  column->addWidget(_footerLine);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(2);
  const auto counted = [this, actions](MavuIconButton*& button, QLabel*& count, const char* icon,
                                       const char* tip, const char* name) {
    button = new MavuIconButton(QString::fromLatin1(icon), mavuFeedText(tip), this);
    button->setObjectName(QString::fromLatin1(name));
    actions->addWidget(button);
    count = plainLabel(this);
    count->setObjectName(QString::fromLatin1(name) + QStringLiteral("Count"));
    actions->addWidget(count);
    actions->addSpacing(10);
  };
  counted(_like, _likeCount, "favorite_border", "Нравится", "postLike");
  counted(_commentsButton, _commentCount, "chat_bubble_outline", "Комментарии", "postComments");
  counted(_repost, _repostCount, "repeat", "Репост", "postRepost");
  connect(_like, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(&_state, _state.toggleLike(), "Post like"); });
  connect(_commentsButton, &MavuIconButton::clicked, this,
          [this] { mavuOpenPostComments(_state, this); });
  connect(_repost, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(&_state, _state.repost(), "Post repost"); });
  actions->addStretch(1);
  // The eye is the icon font's, painted once per design: a colour emoji is
  // scaled from its large bitmap on every paint of the row.
  _viewsIcon = new QLabel(this);
  _viewsIcon->setObjectName(QStringLiteral("postViewsIcon"));
  actions->addWidget(_viewsIcon);
  actions->addSpacing(3);
  _views = plainLabel(this, "postViews");
  actions->addWidget(_views);
  _bookmark = new MavuIconButton(QStringLiteral("bookmark_border"),
                                 mavuFeedText("Сохранить публикацию"), this);
  _bookmark->setObjectName(QStringLiteral("postBookmark"));
  connect(_bookmark, &MavuIconButton::clicked, this, [this] { _state.toggleBookmark(); });
  actions->addWidget(_bookmark);
  column->addLayout(actions);

  _state.setShown(true);
  connect(&_state, &MavuPostTileState::changed, this, &PostTile::refresh);
  mavuOnThemeChange(this, [this] {
    restyle();
    refresh();
  });
  restyle();
  refresh();
}

// The state lives on; its answers then only reach the shared record.
PostTile::~PostTile() {
  if (_stateAlive) _stateAlive->setShown(false);
}

QLabel* PostTile::textLabel() const { return _text->textLabel(); }

QString PostTile::countText(qint64 count) {
  const QString digits = QString::number(count < 0 ? -count : count);
  QString out;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.append(QChar(0x00A0));
    out.append(digits.at(i));
  }
  return count < 0 ? QStringLiteral("-") + out : out;
}

// Colours and fonts go to the labels themselves and the card paints its
// frame: a style sheet of the card's own was parsed, and every child matched
// against it, for each card made.
void PostTile::restyle() {
  const QColor text = MavuColors::text();
  const QColor muted = MavuColors::muted();
  styleLabel(_name, text, 0, QFont::Bold);
  styleLabel(_repostMessage, text, 15);
  styleLabel(_text->textLabel(), text);
  styleLabel(_time, muted, 11);
  styleLabel(_photosNote, muted, 12);
  for (QLabel* count : {_likeCount, _commentCount, _repostCount, _views})
    styleLabel(count, muted, 13);
  QColor tint = MavuColors::primary();
  tint.setAlphaF(0.13);
  styleLabel(_marker, MavuColors::secondary(), 11, QFont::ExtraBold);
  static_cast<RepostMarker*>(_marker)->setTint(tint);
  _text->setActionColour(MavuColors::primary());
  _viewsIcon->setPixmap(viewsIcon(MavuColors::muted(), devicePixelRatio()));
  update();
}

void PostTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.setBrush(MavuColors::card());
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(_footerLine->geometry(), MavuColors::outline());
}

void PostTile::refresh() {
  const MavuPostTileState& s = _state;
  const MavuFeedPost& post = *s.post();
  // A new card is shown by its owner once placed: shown here, it would be
  // laid out at a size of its own first, then again at its place's.
  if (s.isRemoved()) {
    hide();
    return;
  }
  if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) show();
  const QString author = post.authorName();
  _avatar->setName(author.isEmpty() ? QStringLiteral("MAVU") : author);
  _avatar->setPictureLink(post.authorPicture());
  _name->setText(author.isEmpty() ? mavuFeedText("Пользователь") : author);
  if (post.authorBadges() != _badges->kinds()) _badges->setKinds(post.authorBadges());
  _time->setText(feedFriendlyTime(post.time()));

  // Only a change: a selectable label builds its text document for any
  // text it is given, an empty one too.
  if (_repostMessage->text() != post.repostMessage()) _repostMessage->setText(post.repostMessage());
  showIf(_repostMessage, post.isRepost() && !post.repostMessage().isEmpty());
  _marker->setText(post.originalAuthorName().isEmpty()
                       ? mavuFeedText("Репост публикации")
                       : mavuFeedText("Репост · ") + post.originalAuthorName());
  showIf(_marker, post.isRepost());
  const QString text = post.text();
  _text->state().setText(text);
  showIf(_text, !text.isEmpty());
  _photos->setPhotos(post.photos());
  showIf(_photos, !post.photos().isEmpty());
  const bool album =
      post.type() == QLatin1String("photos") || post.type() == QLatin1String("album");
  if (post.photos().isEmpty() && album)
    _photosNote->setText(mavuFeedText("Фотографии пока недоступны. Попробуйте обновить ленту."));
  showIf(_photosNote, post.photos().isEmpty() && album);
  placeVideo();
  placePlaylist();

  const bool interactive = s.interactive();
  _like->setIconName(s.liked() ? QStringLiteral("favorite") : QStringLiteral("favorite_border"));
  _like->setColor(s.liked() ? MavuColors::secondary() : MavuColors::muted());
  _like->setEnabled(interactive && !s.isLiking());
  _like->setAccessibleName(mavuFeedText(s.liked() ? "Убрать отметку «Нравится»" : "Нравится"));
  _likeCount->setText(QString::number(s.likes()));
  _commentsButton->setEnabled(mavu::feed::allDigits(post.id()));
  _commentCount->setText(QString::number(s.comments()));
  showIf(_repost, s.canRepost() || !interactive);
  showIf(_repostCount, _repost->isVisibleTo(this));
  _repost->setEnabled(s.canRepost() && !s.isReposting());
  _repost->setColor(s.reposted() ? MavuColors::secondary() : MavuColors::muted());
  _repost->setToolTip(mavuFeedText(s.reposted() ? "Уже в вашей ленте" : "Репост"));
  _repostCount->setText(QString::number(s.reposts()));
  if (s.views()) {
    _views->setText(countText(*s.views()));
    _views->setToolTip(mavuFeedText("Просмотры: ") + QString::number(*s.views()));
  }
  showIf(_views, s.views().has_value());
  showIf(_viewsIcon, s.views().has_value());
  _viewsIcon->setToolTip(_views->toolTip());
  showIf(_bookmark, bool(s.inputs().bookmark));
  _bookmark->setIconName(s.saved() ? QStringLiteral("bookmark")
                                   : QStringLiteral("bookmark_border"));
  _bookmark->setColor(s.saved() ? MavuColors::secondary() : MavuColors::muted());
  _bookmark->setToolTip(
      mavuFeedText(s.saved() ? "Убрать из сохранённого" : "Сохранить публикацию"));
  _bookmark->setAccessibleName(_bookmark->toolTip());
}

// The video is made for the post it shows: another post gets a new one, so
// the old player goes with the old post.
void PostTile::placeVideo() {
  const MavuFeedPost& post = *_state.post();
  const QString key = post.isVideoPost() ? post.id() : QString();
  if (key == _videoFor && (_video != nullptr) == post.isVideoPost()) return;
  delete _video;
  _video = nullptr;
  _videoFor = key;
  if (!post.isVideoPost()) return;
  _video =
      new MavuFeedVideo(std::make_unique<MavuFeedVideoState>(post.thumbnail(), post.videoSources(),
                                                             [this] { _state.openWebPost(); }),
                        offlineButtons(), this);
  _video->setObjectName(QStringLiteral("postVideo"));
  _column->insertWidget(_column->indexOf(_photosNote) + 1, _video);
}

void PostTile::placePlaylist() {
  const MavuFeedPost& post = *_state.post();
  const QString key = post.hasPlaylist() ? post.id() : QString();
  if (key == _playlistFor && (_playlist != nullptr) == post.hasPlaylist()) return;
  delete _playlist;
  _playlist = nullptr;
  _playlistFor = key;
  if (!post.hasPlaylist()) return;
  MavuMusicPlayer* music = _media.music ? _media.music() : nullptr;
  _playlist = new MavuPostMusicPlaylist(
      std::make_unique<MavuPostPlaylistState>(music, post.playlistTitle(), post.playlist()), this);
  const int after = _video ? _column->indexOf(_video) : _column->indexOf(_photosNote);
  _column->insertWidget(after + 1, _playlist);
}

void PostTile::openPhoto(int index) {
  MavuPhotoViewerOptions options;
  options.maxZoom = 4.0;
  options.closeTooltip = QStringLiteral("Закрыть просмотр");
  if (MavuFeedVideo::OfflineButton offline = offlineButtons()) {
    const QStringList photos = _state.post()->photos();
    // Rebuilt per page, so its saving state belongs to that photo.
    options.attribution = [offline, photos](int page) -> QWidget* {
      if (page < 0 || page >= photos.size()) return nullptr;
      return offline(photos.at(page), nullptr);
    };
  }
  mavuLaunch(this, showMavuNetworkPhotoViewer(this, index, _state.post()->photos(), options),
             "Feed photo viewer");
}

MavuFeedVideo::OfflineButton PostTile::offlineButtons() const {
  if (!_media.offline) return {};
  return [offline = _media.offline](const QString& link, QWidget* parent) -> QWidget* {
    return new MavuOfflineMediaButton(offline(link), parent);
  };
}

void PostTile::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (std::exchange(_shownOnce, true)) return;
  if (_state.takeEntry() && !mavuReducedMotion()) {
    // Fades in while rising from 2.5 % of its height below its place.
    auto* fade = new EntryEffect(this);
    setGraphicsEffect(fade);
    _entryController = new QVariantAnimation(this);
    _entryController->setDuration(360);
    _entryController->setEasingCurve(QEasingCurve::OutCubic);
    _entryController->setStartValue(0.0);
    _entryController->setEndValue(1.0);
    connect(_entryController, &QVariantAnimation::valueChanged, fade,
            [fade](const QVariant& value) { fade->setProgress(value.toDouble()); });
    // The effect goes once the card is fully shown: it would draw the card
    // through an extra pass for as long as it stays.
    connect(_entryController, &QVariantAnimation::finished, this,
            [this] { setGraphicsEffect(nullptr); });
    _entryController->start();
  }
  if (!_state.inputs().openComments) return;
  // After the first frame, and only on the page on top: never under a dialog
  // or another page.
  QTimer::singleShot(0, this, [this] {
    if (isVisible() && MavuPageStack::onTop(this) && !QApplication::activeModalWidget())
      mavuOpenPostComments(_state, this);
  });
}

void PostTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier) {
    Q_EMIT actionsRequested(this);
    return;
  }
  if (event->key() == Qt::Key_Menu) {
    Q_EMIT actionsRequested(this);
    return;
  }
  QFrame::keyPressEvent(event);
}

void PostTile::contextMenuEvent(QContextMenuEvent* event) {
  Q_EMIT actionsRequested(this);
  event->accept();
}
