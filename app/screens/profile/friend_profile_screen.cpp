/*
 * Shows another user's profile as one of three stacked pages: waiting, error or content. Buttons,
 * F5, paging and the pull gesture only ask the state for a page of posts; its changed() signal
 * then leads to rebuild(), which picks the stacked page. For a new answer content() builds the
 * whole body afresh from the state and swaps it in, with the generation number preventing a second
 * build of the same answer. What must outlast a body, such as the post tiles' states, is therefore
 * held by the state and not by widgets.
 */
#include "screens/profile/friend_profile_screen.h"

#include <QtGui/QKeySequence>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_post_actions_sheet.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/home/mavu_system_profile_header.h"
#include "screens/notifications/mavu_system_notifications_screen.h"
#include "screens/profile/friend_profile_state.h"
#include "screens/profile/mavu_professional_accent.h"
#include "screens/profile/mavu_profile_cover_picture.h"
#include "screens/profile/mavu_profile_gifts_screen.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/mavu_singer_profile_header.h"
#include "screens/profile/professional_profile_screen.h"
#include "screens/profile/singer_clips_screen.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/notifications/mavu_notifications.h"
#include "services/profile/mavu_profile_links.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/activity/mavu_activity_card.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_pull_to_refresh.h"

namespace {

QLabel* mutedLabel(const QString& text, const QString& objectName = {}) {
  QLabel* label = mavuPlainLabel(text, objectName);
  mavuSetTextColor(label, MavuColors::muted());
  return label;
}

// "city" and "hometown" share one icon, and a key without a case here gets "public", so a new kind
// of detail still shows.
QString detailIcon(const QString& key) {
  if (key == QLatin1String("city") || key == QLatin1String("hometown"))
    return QStringLiteral("location_on");
  if (key == QLatin1String("work")) return QStringLiteral("work");
  if (key == QLatin1String("education")) return QStringLiteral("school");
  if (key == QLatin1String("birthday")) return QStringLiteral("cake");
  if (key == QLatin1String("relationship")) return QStringLiteral("favorite_border");
  return QStringLiteral("public");
}

// A card whose border takes the accent of the professional role.
class AccentCard : public QFrame {
 public:
  explicit AccentCard(std::optional<QColor> accent) : _accent(accent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so the 1px pen, centred on the path, fills whole pixels: in a card 300
    // wide the path runs from 0.5 to 299.5 and the stroke covers 0 to 1 and 299 to 300. Without it
    // the outer half of the line would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(path, MavuColors::card());
    QColor border = _accent.value_or(MavuColors::outline());
    // Only an accent is softened to 80%; the plain outline keeps the opacity of its theme colour.
    if (_accent) border.setAlphaF(0.8);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
  }

 private:
  std::optional<QColor> _accent;
};

// The cover across the header with the avatar on its lower border, half
// overlapping it. The gradient shows behind the picture and alone when the
// picture cannot be had.
class CoverBlock : public QWidget {
 public:
  // Takes over `avatar` as a child. Its size hint sets both the height of the block and its own
  // place on the cover's edge.
  CoverBlock(QString cover, std::optional<QColor> accent, QWidget* avatar)
      : _accent(accent), _avatar(avatar) {
    setObjectName(QStringLiteral("profileCover"));
    _avatar->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The one media-link check of the profile: https, a host, no user info.
    if (mavuIsMediaLink(cover)) _picture.setLink(QUrl(cover));
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Half of the avatar hangs below the cover. With a picture link, a width of 400 and an avatar
    // 84 high this gives 152 + 42 = 194.
    return coverHeight(width) + _avatar->sizeHint().height() / 2;
  }
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  int coverHeight(int width) const {
    // Depends on the link and not on the loaded picture, so the block's height does not jump when
    // the picture arrives or fails. Without a usable link the band is a low 94.
    if (!_picture.link().isValid()) return 94;
    // 38% of the width, held between 116 and 208: a width of 300 gives 114 and is raised to 116,
    // 400 gives 152, and 600 gives 228 and is cut to 208.
    return qBound(116, qRound(width * 0.38), 208);
  }
  bool hasPicture() const { return _picture.hasPicture(); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QSize avatar = _avatar->sizeHint();
    // Puts the avatar's middle on the cover's lower edge: with a cover of 152 and an avatar 84
    // high it starts at y = 110.
    _avatar->setGeometry(16, coverHeight(width()) - avatar.height() / 2, avatar.width(),
                         avatar.height());
    requestPicture();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF band(0, 0, width(), coverHeight(width()));
    QPainterPath clip;
    // The rounded shape reaches 18 below the band and is then cut back to it, so the top corners
    // are round while the lower ones, outside the band, leave a straight edge.
    clip.addRoundedRect(band.adjusted(0, 0, 0, 18), 18, 18);
    painter.setClipPath(clip);
    painter.setClipRect(band, Qt::IntersectClip);
    QColor tint = _accent.value_or(MavuColors::primary());
    tint.setAlphaF(0.55);
    QLinearGradient gradient(band.topLeft(), band.bottomRight());
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, MavuColors::card2());
    painter.fillRect(band, gradient);
    _picture.paint(painter, band);
  }

 private:
  void requestPicture() {
    // A repaint is enough when the picture comes, since the layout does not depend on it.
    _picture.request(this, [this] { update(); });
  }

  std::optional<QColor> _accent;
  QWidget* _avatar;
  MavuProfileCoverPicture _picture;
};

// The avatar inside a thin ring of the card colour.
class AvatarRing : public QWidget {
 public:
  AvatarRing(const QString& name, const QString& picture) {
    // The avatar gets only a link that passes the media-link check.
    _avatar = new MavuAvatar(name, mavuIsMediaLink(picture) ? picture : QString(), 39, this);
    _avatar->setObjectName(QStringLiteral("profileAvatar"));
    // An avatar of 78 inset by 3 on each side fills the fixed box of 84; the strip of 3 left
    // around it is the ring that paintEvent() fills. Change these numbers together.
    _avatar->setGeometry(3, 3, 78, 78);
    setFixedSize(84, 84);
  }
  // The ring has no layout, so the base class would give an invalid hint to whoever sizes itself
  // around it.
  QSize sizeHint() const override { return {84, 84}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavuColors::card());
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  MavuAvatar* _avatar;
};

// "Написать" and "Подарки": side by side at half the width each when both
// show and the row is wide enough for them, else stacked at full width.
class ProfileButtonsRow : public QWidget {
 public:
  explicit ProfileButtonsRow(bool both) : _both(both) {
    _layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(8);
  }
  // Equal stretch is what gives two buttons the same width: in a row of 270 with the spacing of 8
  // they get 131 each.
  void add(QWidget* button) { _layout->addWidget(button, 1); }
  bool sideBySide() const { return _layout->direction() == QBoxLayout::LeftToRight; }

  // At the normal text size; the desktop has no separate text scale (the
  // user's font size is the font itself), so the factor is 1.
  static constexpr int kMinWidth = 270;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // Chosen again at every resize: two buttons are stacked at a width of 269 and side by side at
    // 270. A single button stays in the vertical layout, where it takes the full width.
    const bool wide = _both && width() >= kMinWidth;
    _layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    QWidget::resizeEvent(event);
  }

 private:
  bool _both;
  QBoxLayout* _layout;
};

// Back from the chat the page shows the first page of posts again.
QCoro::Task<> chatThenReload(QPointer<FriendProfileScreen> self, MavuPageStack* stack,
                             QWidget* chat) {
  // `stack` is used only before the first wait. After it the profile may be gone, which is why
  // `self` is a QPointer, copied into the coroutine frame, and is tested before the reload.
  auto shown = stack->pushAndWait(chat);
  co_await std::move(shown);
  if (!self) co_return;
  auto reloading = self->state().reload(0);
  co_await std::move(reloading);
}

}  // namespace

// The base class wants a content widget before the members exist, so it first gets an empty one;
// setContent() below passes the real frame. The page becomes the parent of `state`, so the two are
// deleted together and handlers owned by the page can use the raw pointer.
FriendProfileScreen::FriendProfileScreen(FriendProfileState* state,
                                         MavuNotifications* notifications, FriendProfileHooks hooks,
                                         QWidget* parent)
    : MavuTitledPage(mavuProfileText("Профиль"), new QWidget, parent),
      _state(state),
      _notifications(notifications),
      _hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("friendProfileScreen"));
  _state->setParent(this);
  _refresh = bar()->addAction(QStringLiteral("refresh"), mavuProfileText("Обновить профиль"));
  _refresh->setObjectName(QStringLiteral("refreshProfile"));
  connect(_refresh, &QAbstractButton::clicked, this, [this] { _state->load(0); });

  auto* frame = new QWidget;
  // rebuild() selects these pages by number, so the order in which they are added counts: 0
  // waiting, 1 error, 2 content.
  _pages = new QStackedLayout(frame);
  auto* waiting = new QWidget;
  waiting->setObjectName(QStringLiteral("profileLoading"));
  auto* waitingColumn = new QVBoxLayout(waiting);
  waitingColumn->addWidget(new MavuCircularProgress, 0, Qt::AlignCenter);
  _pages->addWidget(waiting);

  _error = new QWidget;
  _error->setObjectName(QStringLiteral("profileError"));
  auto* errorColumn = new QVBoxLayout(_error);
  errorColumn->setContentsMargins(24, 24, 24, 24);
  errorColumn->setSpacing(12);
  errorColumn->addStretch(1);
  errorColumn->addWidget(mavuIconLabel(QStringLiteral("person_off"), MavuColors::muted(), 48), 0,
                         Qt::AlignHCenter);
  _errorText = mavuPlainLabel({}, QStringLiteral("errorText"));
  _errorText->setAlignment(Qt::AlignCenter);
  errorColumn->addWidget(_errorText);
  auto* retry = new MavuButton(mavuProfileText("Повторить"), MavuButton::Kind::Filled);
  retry->setObjectName(QStringLiteral("retry"));
  connect(retry, &QPushButton::clicked, this, [this] { _state->load(0); });
  errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
  errorColumn->addStretch(1);
  _pages->addWidget(_error);

  _scroll = new QScrollArea;
  _scroll->setObjectName(QStringLiteral("profileContent"));
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  // The page's controls are the Tab stops; the area itself would be one
  // without a ring.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _pages->addWidget(_scroll);
  setContent(frame);
  // Pulled past the top, even when short: page 0 again.
  _pullToRefresh = new MavuPullToRefresh(_scroll, [this] { return _state->reload(0); });

  auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // F5 reloads only while the focus is on this page or inside it, so another page in the same
  // window keeps the key for itself.
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this, [this] { _state->load(0); });
  connect(_state, &FriendProfileState::changed, this, &FriendProfileScreen::rebuild);
  mavuOnThemeChange(this, [this] {
    // Labels and icons take their colours when they are built, so a new theme needs a new body.
    // Zero makes the current answer look unshown to rebuild(), which relies on no shown answer
    // having generation 0. If a load is running, the zero stays and the body is built after it.
    _shownGeneration = 0;
    rebuild();
  });
  // Started last, so that the first changed() finds the signal connected and all three pages in
  // place.
  _state->start();
}

FriendProfileScreen::~FriendProfileScreen() = default;

void FriendProfileScreen::rebuild() {
  const auto& profile = _state->profile();
  // Set before the early returns, so it is right in the waiting and error pages too. Without a
  // profile it is the general title.
  bar()->setTitle(profile && profile->isSystemAccount() ? mavuProfileText("Страница Mavu")
                                                        : mavuProfileText("Профиль"));
  _refresh->setEnabled(!_state->loading());
  if (_state->loading()) {
    // The old body is only hidden behind the waiting page; it stays in the scroll area until a new
    // one replaces it.
    _pages->setCurrentIndex(0);
    return;
  }
  if (!profile) {
    // The state's own error text is used when there is one, else its general load failure; either
    // goes through the text table.
    _errorText->setText(mavuProfileText(_state->error().value_or(FriendProfileState::kLoadFailed)));
    _pages->setCurrentIndex(1);
    return;
  }
  // The body is rebuilt once per answer; post cards keep their state outside.
  if (_body && _shownGeneration == _state->generation()) return;
  _shownGeneration = _state->generation();
  // Must be read before the old body is taken out, because the focus inside it is lost then.
  const bool hadFocus = _scroll->widget() && _scroll->widget()->isAncestorOf(focusWidget());
  QWidget* next = content();
  // setWidget() would delete the old body at once. Taking it out first allows deleteLater(), which
  // matters when the change was started by a control in that body, such as a paging button whose
  // click handler is still running.
  QWidget* old = _scroll->takeWidget();
  _scroll->setWidget(next);
  _body = next;
  if (old) old->deleteLater();
  _pages->setCurrentIndex(2);
  // The control that had the focus goes with the old body, so the new body takes it and the
  // keyboard user stays inside the content.
  if (hadFocus) next->setFocus();
}

QWidget* FriendProfileScreen::content() {
  // Needs a loaded profile: the optional is read without a test here and in the section builders,
  // and rebuild() returns before this call when it is empty.
  const MavuPublicProfile& profile = *_state->profile();
  const MavuVisitorUser& user = _state->visitor();
  auto* outer = new QWidget;
  outer->setObjectName(QStringLiteral("profileBody"));
  QVBoxLayout* column = mavuCentredColumn(outer, QMargins(16, 16, 16, 24), kMaxWidth, 12);

  if (profile.isSystemAccount()) {
    // Without a notifications service a system account shows its posts alone, with no header.
    if (_notifications) {
      auto* official =
          new MavuSystemProfileHeader(*_notifications, [this] { openSystemNotifications(); });
      column->addWidget(official);
    }
  } else {
    column->addWidget(header());
    if (QWidget* actions = singerActions()) column->addWidget(actions);
    if (user.hasBiography() || !profile.details().isEmpty()) column->addWidget(details());
    const QStringList& roles = user.roles;
    if (!roles.isEmpty()) {
      // The maker below holds the state's pointer and copies of the name and the playback hook, so
      // it uses neither the page nor a reference into the profile.
      FriendProfileState* state = _state;
      const QString name = user.displayName;
      column->addWidget(new ProfessionalProfileSections(
          roles,
          [state, name, playback = _hooks.musicPlayback](const QString& role) {
            return state->makeProfessionalState(role, name, playback);
          },
          _hooks.movieScreen));
    }
  }
  postsSection(column);
  // Takes up the spare height, so a short profile stays at the top instead of being spread over
  // the viewport.
  column->addStretch(1);
  return outer;
}

QWidget* FriendProfileScreen::header() {
  const MavuVisitorUser& user = _state->visitor();
  const QString& name = user.displayName;
  const QStringList& badges = user.badges;
  const std::optional<MavuActivityStatus>& status = user.activity;
  // A singer gets a header of its own and leaves here. The visitor's actions are not part of it;
  // content() adds them through singerActions().
  if (user.isSinger()) {
    MavuSingerHeaderArgs args;
    args.displayName = name;
    args.userName = user.userName;
    args.picture = user.picture;
    args.cover = user.cover;
    args.badges = badges;
    args.status = status;
    // The clips state is made on each click, so every opened clips page has its own.
    args.onClips = [this] { push(new SingerClipsScreen(_state->makeClipsState())); };
    return new MavuSingerProfileHeader(_state->makeSingerHeaderState(), std::move(args));
  }
  const std::optional<QColor> accent = professionalProfileAccent(badges);

  auto* card = new AccentCard(accent);
  card->setObjectName(QStringLiteral("visitorHeader"));
  auto* column = new QVBoxLayout(card);
  // No margin at the top and sides lets the cover reach the card's edges; the names and actions
  // below set their 16 at the sides themselves.
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(8);
  auto* avatar = new MavuActivityAvatar(new AvatarRing(name, user.picture), status, 26,
                                        Qt::AlignBottom | Qt::AlignRight);
  column->addWidget(new CoverBlock(user.cover, accent, avatar));

  auto* names = new QVBoxLayout;
  names->setContentsMargins(16, 0, 16, 0);
  names->setSpacing(4);
  MavuTextStyle nameStyle = mavuTheme().text.headlineSmall;
  nameStyle.weight = 800;
  nameStyle.color = QColor();  // the design's text colour when painted
  auto* title = new MavuAccountName(name, badges, nameStyle, 20);
  title->setObjectName(QStringLiteral("visitorName"));
  names->addWidget(title);
  if (!user.userName.isEmpty()) {
    names->addWidget(
        mutedLabel(QStringLiteral("@") + user.userName, QStringLiteral("visitorHandle")));
  }
  column->addLayout(names);
  QWidget* actions = visitorActions();
  // Set here and not in visitorActions(), because the singer's card wraps the same widget in
  // margins of its own and would indent it twice.
  actions->setContentsMargins(16, 0, 16, 0);
  column->addWidget(actions);
  return card;
}

QWidget* FriendProfileScreen::singerActions() {
  // Null tells content() to add nothing: for other users header() already holds the actions.
  if (!_state->visitor().isSinger()) return nullptr;
  // The singer's header has no room for them: the visitor's actions follow it.
  auto* card = new AccentCard(std::nullopt);
  card->setObjectName(QStringLiteral("singerVisitorCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  column->addWidget(visitorActions());
  return card;
}

QWidget* FriendProfileScreen::visitorActions() {
  const MavuPublicProfile& profile = *_state->profile();
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("visitorActions"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  const std::optional<MavuActivityStatus>& status = _state->visitor().activity;
  MavuMusicStatusCard::Listen listen;
  // `listen` stays empty unless the status can be listened to and the hook is set. The status is
  // copied into the callback, so a later load cannot change what it plays, and the page is a
  // QPointer, which turns null if the page is deleted.
  if (status && status->canListen() && _hooks.listen) {
    QPointer<QWidget> page(this);
    listen = [page, hook = _hooks.listen, status = *status] { return hook(page, status); };
  }
  if (status) column->addWidget(new MavuActivityCard(status, {}, std::move(listen)));

  auto* pills = new QWidget;
  auto* flow = new MavuFlowLayout(pills, 8);
  auto* pill = new QWidget;
  pill->setObjectName(QStringLiteral("visitor-friends-count"));
  auto* pillRow = new QHBoxLayout(pill);
  pillRow->setContentsMargins(0, 0, 0, 0);
  pillRow->setSpacing(6);
  pillRow->addWidget(mavuIconLabel(QStringLiteral("people"), MavuColors::secondary()));
  // No value means the count is hidden, which differs from zero: 0 shows "Друзья · 0", while an
  // empty count shows "Друзья · скрыто".
  const auto count = profile.friendsCount();
  auto* countText = mavuPlainLabel(count ? mavuProfileText("Друзья · ") + QString::number(*count)
                                         : mavuProfileText("Друзья · скрыто"),
                                   QStringLiteral("friendsCountText"));
  countText->setWordWrap(false);
  QFont semiBold = countText->font();
  semiBold.setWeight(QFont::DemiBold);
  countText->setFont(semiBold);
  // A wording for screen readers without the dot separator, given to both the pill and its label
  // so that either one reads the same.
  const QString spoken = count ? mavuProfileText("Друзей: ") + QString::number(*count)
                               : mavuProfileText("Количество друзей скрыто");
  pill->setAccessibleName(spoken);
  countText->setAccessibleName(spoken);
  pillRow->addWidget(countText);
  flow->addWidget(pill);
  if (profile.isFriend()) {
    auto* friendMark = new QWidget;
    friendMark->setObjectName(QStringLiteral("visitorIsFriend"));
    auto* markRow = new QHBoxLayout(friendMark);
    markRow->setContentsMargins(0, 0, 0, 0);
    markRow->setSpacing(4);
    markRow->addWidget(mavuIconLabel(QStringLiteral("check"), MavuColors::muted(), 16));
    QLabel* markText = mutedLabel(mavuProfileText("У вас в друзьях"));
    markText->setWordWrap(false);
    QFont small = markText->font();
    small.setPixelSize(12);
    markText->setFont(small);
    markRow->addWidget(markText);
    flow->addWidget(friendMark);
  }
  column->addWidget(pills);
  column->addWidget(profileButtons());
  return box;
}

QWidget* FriendProfileScreen::profileButtons() {
  const MavuPublicProfile& profile = *_state->profile();
  // The same canMessage() decides the row's mode and whether the first button exists. If they
  // disagreed, a lone button could be laid out as one of a pair.
  auto* row = new ProfileButtonsRow(profile.canMessage());
  row->setObjectName(QStringLiteral("profileButtons"));
  if (profile.canMessage()) {
    auto* write = new MavuButton(mavuProfileText("Написать"), MavuButton::Kind::Filled);
    write->setObjectName(QStringLiteral("writeMessage"));
    write->setIcon(mavuFilledButtonIcon(QStringLiteral("chat_bubble_outline")));
    connect(write, &QPushButton::clicked, this, &FriendProfileScreen::message);
    row->add(write);
  }
  auto* gifts = new MavuButton(mavuProfileText("Подарки"));
  gifts->setObjectName(QStringLiteral("openGifts"));
  gifts->setIcon(mavuIcon(QStringLiteral("card_giftcard"), MavuColors::primary()));
  connect(gifts, &QPushButton::clicked, this, &FriendProfileScreen::openGifts);
  row->add(gifts);
  return row;
}

QWidget* FriendProfileScreen::details() {
  const MavuPublicProfile& profile = *_state->profile();
  auto* card = new AccentCard(std::nullopt);
  card->setObjectName(QStringLiteral("visitorAbout"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  QLabel* title = mavuPlainLabel(mavuProfileText("О себе"));
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  title->setFont(bold);
  column->addWidget(title);
  const MavuVisitorUser& user = _state->visitor();
  const QString& biography = user.biography;
  // Tested again because the card also appears for details alone; content() skips it when there is
  // neither, so it is never just a title.
  if (user.hasBiography()) {
    column->addWidget(mavuPlainLabel(biography, QStringLiteral("visitorBiography")));
  }
  for (const MavuProfileDetail& detail : profile.details()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(mavuIconLabel(detailIcon(detail.key), MavuColors::secondary()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* label = mutedLabel(detail.label);
    QFont small = label->font();
    small.setPixelSize(12);
    label->setFont(small);
    texts->addWidget(label);
    // A website is shown as text: the page never opens server-given links.
    QLabel* value = mavuPlainLabel(detail.value, QStringLiteral("detailValue"));
    // Allows the value to be selected and copied with the mouse, without turning on link clicks.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(value);
    row->addLayout(texts, 1);
    column->addLayout(row);
  }
  return card;
}

void FriendProfileScreen::postsSection(QVBoxLayout* column) {
  const MavuPublicProfile& profile = *_state->profile();
  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  heading->addWidget(mavuIconLabel(QStringLiteral("article"), MavuColors::text()));
  QLabel* title = mavuPlainLabel(mavuProfileText("Публикации"), QStringLiteral("postsHeading"));
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPixelSize(18);
  title->setFont(bold);
  heading->addWidget(title, 1);
  const int page = _state->currentPage();
  // Pages count from 0 but are shown from 1, so page 1 reads "Стр. 2". The first page has no
  // number.
  if (page > 0) {
    QLabel* pageText = mutedLabel(mavuProfileText("Стр. ") + QString::number(page + 1),
                                  QStringLiteral("pageText"));
    pageText->setWordWrap(false);
    heading->addWidget(pageText);
  }
  column->addLayout(heading);

  if (_state->posts().isEmpty()) {
    auto* empty = new MavuCard;
    empty->setObjectName(QStringLiteral("noPosts"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(16, 20, 16, 20);
    emptyColumn->addWidget(mavuIconLabel(QStringLiteral("article"), MavuColors::muted(), 32), 0,
                           Qt::AlignHCenter);
    QLabel* text = mavuPlainLabel(mavuProfileText("Нет доступных публикаций"));
    text->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(text);
    column->addWidget(empty);
  }
  for (const MavuFeedPostRef& post : _state->posts()) {
    // One key both finds the tile's state and names the widget, so a rebuilt tile for the same
    // post gets the same state back.
    const QString key = FriendProfileState::tileKey(post->id());
    MavuPostTileState* tileState = _state->tileState(key);
    // A post without a state is left out, since the tile is built on a reference to one.
    if (!tileState) continue;
    auto* tile = new PostTile(*tileState);
    tile->setObjectName(key);
    connect(tile, &PostTile::actionsRequested, this,
            [this](PostTile* shown) { mavuOpenPostActions(shown->state(), this); });
    column->addWidget(tile);
  }

  // The row appears only with something to offer: the first page with more posts has just the
  // forward button, the last of several only the way back, one in between both, and a single page
  // no row.
  if (page > 0 || profile.nextPage()) {
    auto* paging = new QWidget;
    paging->setObjectName(QStringLiteral("postsPaging"));
    auto* row = new QHBoxLayout(paging);
    row->setContentsMargins(0, 4, 0, 0);
    row->addStretch(1);
    if (page > 0) {
      auto* first = new MavuButton(mavuProfileText("К первым публикациям"));
      first->setObjectName(QStringLiteral("firstPosts"));
      connect(first, &QPushButton::clicked, this, [this] { _state->load(0); });
      row->addWidget(first);
    }
    if (const auto next = profile.nextPage()) {
      auto* more =
          new MavuButton(mavuProfileText("Следующие публикации"), MavuButton::Kind::Filled);
      more->setObjectName(QStringLiteral("nextPosts"));
      more->setIcon(mavuFilledButtonIcon(QStringLiteral("arrow_forward")));
      // Reversing the direction puts the icon after the text, so the arrow stands on the right.
      more->setLayoutDirection(Qt::RightToLeft);
      // The number is copied into the click handler, so it stays the page that followed the posts
      // shown with this button.
      const int nextPage = *next;
      connect(more, &QPushButton::clicked, this, [this, nextPage] { _state->load(nextPage); });
      row->addWidget(more);
    }
    row->addStretch(1);
    column->addWidget(paging);
  }
}

void FriendProfileScreen::push(QWidget* page) {
  // Outside a page stack the page opens as a window of its own, and WA_DeleteOnClose then frees
  // it, as no stack is there to own it.
  if (MavuPageStack* stack = MavuPageStack::of(this)) {
    stack->push(page);
  } else {
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->show();
  }
}

void FriendProfileScreen::message() {
  const MavuVisitorUser& user = _state->visitor();
  MavuChatScreenArgs args;
  args.title = user.displayName;
  args.recipientId = _state->userId();
  // The chat gets the picture only if its link passes the media-link check; otherwise the argument
  // keeps its default.
  if (mavuIsMediaLink(user.picture)) args.peerPicture = user.picture;
  QWidget* chat = _hooks.chatScreen ? _hooks.chatScreen(args)
                                    : new MavuPendingSection(mavuProfileText("Сообщения"),
                                                             QStringLiteral("chat_bubble_outline"));
  MavuPageStack* stack = MavuPageStack::of(this);
  // Without a stack there is no pushAndWait() to tell when the chat closes, so the chat just opens
  // and the posts are not reloaded afterwards.
  if (!stack) {
    push(chat);
    return;
  }
  mavuLaunch(this, chatThenReload(QPointer<FriendProfileScreen>(this), stack, chat),
             "Visitor chat");
}

void FriendProfileScreen::openGifts() {
  // The visitor's name is passed along because the gifts state is made for it; like the clips
  // state, it is new on each opening.
  const QString name = _state->visitor().displayName;
  push(new MavuProfileGiftsScreen(_state->makeGiftsState(name)));
}

void FriendProfileScreen::openSystemNotifications() {
  // The hook comes before the built-in screen. With neither a hook nor a notifications service the
  // call does nothing.
  if (_hooks.openSystemNotifications) {
    _hooks.openSystemNotifications();
    return;
  }
  if (_notifications) push(new MavuSystemNotificationsScreen(*_notifications));
}
