/*
 * Shows the user's own profile as one of three stacked pages: a spinner, a failure text or the
 * scrolling content. The constructor builds the fixed parts once, with empty slots for what
 * varies; from then on the state's changed signal runs rebuild(), which copies the state into the
 * widgets. User actions go the other way, either into the state directly or through launched
 * coroutines. Parts that are costly to remake remember what they last showed and skip equal input.
 * Callbacks that may fire after the panel is gone hold a QPointer to it.
 */
#include "screens/profile/profile_panel.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/feed_news_composer.h"
#include "screens/feed/mavu_post_actions_sheet.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/people/mavu_activity_editor.h"
#include "screens/profile/biography_editor.h"
#include "screens/profile/mavu_biography_editor_state.h"
#include "screens/profile/mavu_profile_gifts_screen.h"
#include "screens/profile/mavu_profile_page.h"
#include "screens/profile/mavu_profile_rules.h"
#include "screens/profile/mavu_profile_sheet_row.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/mavu_singer_profile_header.h"
#include "screens/profile/professional_profile_screen.h"
#include "screens/profile/profile_about_card.h"
#include "screens/profile/profile_achievements_screen.h"
#include "screens/profile/profile_achievements_state.h"
#include "screens/profile/profile_content_card.h"
#include "screens/profile/profile_gifts_state.h"
#include "screens/profile/profile_header.h"
#include "screens/profile/profile_motion.h"
#include "screens/profile/profile_options_sheet.h"
#include "screens/profile/profile_panel_state.h"
#include "screens/profile/profile_screen_host.h"
#include "screens/profile/profile_share_sheet.h"
#include "screens/profile/profile_stored_files_sheet.h"
#include "screens/profile/profile_tab_bar.h"
#include "screens/profile/profile_video_preview.h"
#include "screens/profile/singer_clips_screen.h"
#include "screens/profile/singer_clips_state.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_profile_template.h"
#include "services/feed/feed_news_composer_state.h"
#include "services/feed/mavu_feed_post.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_card.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_photo_gallery.h"
#include "widgets/common/mavu_pull_to_refresh.h"
#include "widgets/common/mavu_tabs.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

// Server texts are never read as markup.
QLabel* namedPlainLabel(const QString& objectName, bool wrap = true) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

// Asked afresh at each call, so painting code follows a change of design by itself. Margins,
// spacing and visibility are set once and have to be applied again from a theme-change handler.
bool classicDesign() { return MavuAppearance::instance().designValue() == MavuDesign::Classic; }

// An icon of a fixed size, on a tile of the primary colour when asked.
class CounterIcon : public QWidget {
 public:
  CounterIcon(QString icon, int side, qreal glyph) : _icon(std::move(icon)), _glyph(glyph) {
    setFixedSize(side, side);
    // Clicks on the icon go through to the counter around it, which handles the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setTile(bool tile) {
    _tile = tile;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_tile) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(mavuWithOpacity(MavuColors::primary(), 0.12));
      painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    const QPointF centre = QRectF(rect()).center();
    // The glyph is centred in the box: 22 px in a 40 px tile leaves 9 px on each side, while the
    // flat 22 px box is filled exactly.
    mavuPaintIcon(painter, QRectF(centre.x() - _glyph / 2, centre.y() - _glyph / 2, _glyph, _glyph),
                  _icon, _tile ? MavuColors::primary() : MavuColors::muted());
  }

 private:
  QString _icon;
  qreal _glyph;
  bool _tile = false;
};

// A counter's value: in the classic design a changed value slides in from
// a quarter of its height below while fading in, over 220 ms.
class CounterValue : public QLabel {
 public:
  // The slide's position lives in the dynamic property "slideProgress": the animation writes it,
  // paintEvent() reads it, and 1 means at rest.
  explicit CounterValue(const QString& objectName) {
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
    _slide.setDuration(220);
    _slide.setStartValue(0.0);
    _slide.setEndValue(1.0);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&_slide, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) {
                       setProperty("slideProgress", value.toReal());
                       update();
                     });
    setProperty("slideProgress", 1.0);
  }
  void setValue(const QString& value) {
    if (value == text()) return;
    // The first value replaces an empty text and appears without a slide; only a change from one
    // value to another moves.
    const bool changed = !text().isEmpty();
    setText(value);
    // Stopped before the checks: a slide still running would overwrite the 1.0 set below. A change
    // in the middle of a slide starts over with the new text.
    _slide.stop();
    if (!changed || !classicDesign() || !isVisible() || mavuReducedMotion()) {
      setProperty("slideProgress", 1.0);
      return;
    }
    setProperty("slideProgress", 0.0);
    // Counted, so a test sees that a slide began however fast it ends.
    setProperty("slides", property("slides").toInt() + 1);
    _slide.start();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const qreal t = property("slideProgress").toReal();
    // At rest the label paints itself; the code below is needed only for the faded, shifted text.
    if (t >= 1) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    painter.setOpacity(t);
    // With a 24 px label at t = 0.5 the text stands 3 px low at half opacity; at t = 0 it starts 6
    // px low.
    painter.translate(0, (1 - t) * height() / 4.0);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          text(), foregroundRole());
  }

 private:
  QVariantAnimation _slide;
};

// One of the two counters: a flat tappable line outside the classic design
// (the icon in front only in the social layout), a card with an icon tile,
// the value, the label and a chevron in the classic one.
class ProfileCounter : public QWidget {
 public:
  // The value label is made by the caller, which keeps the pointer to update it, while this
  // widget's layout adopts it. The counter's own object name derives from the label's, so
  // "postsCount" gives "postsCountCounter".
  ProfileCounter(const QString& caption, const QString& icon, QLabel* value,
                 std::function<void()> tap)
      : _value(value), _tap(std::move(tap)) {
    setObjectName(value->objectName() + QStringLiteral("Counter"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(caption);
    _row = new QHBoxLayout(this);
    _row->setSpacing(10);
    // Has to stay the row's first item: restyle() changes its stretch by index 0.
    _row->addStretch(1);
    _icon = new CounterIcon(icon, 40, 22);
    _row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(value);
    _caption = namedPlainLabel({}, false);
    _caption->setText(caption);
    column->addWidget(_caption);
    _row->addLayout(column);
    _row->addStretch(1);
    _chevron = new CounterIcon(QStringLiteral("chevron_right"), 20, 20);
    _row->addWidget(_chevron, 0, Qt::AlignVCenter);
    mavuOnThemeChange(this, [this] { restyle(); });
    restyle();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the counter is no tap, so a press can be given up by moving away before
    // letting go.
    if (rect().contains(event->position().toPoint())) {
      _tap();
      return;
    }
    QWidget::mouseReleaseEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
      _tap();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    update();
    QWidget::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    update();
    QWidget::focusOutEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 px because the focus ring's 2 px pen is centred on this edge; on the bare
    // rectangle its outer half would be cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (classicDesign()) {
      painter.setPen(QPen(MavuColors::outline(), 1));
      painter.setBrush(MavuColors::card());
      painter.drawRoundedRect(box, 20, 20);
    }
    if (hasFocus()) {
      painter.setPen(QPen(MavuColors::primary(), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box, classicDesign() ? 20 : 12, classicDesign() ? 20 : 12);
    }
  }

 private:
  // Applies all that differs between the two looks, at construction and again on each theme
  // change. With the leading stretch at 0, the one after the texts pushes the chevron to the right
  // edge; with both at 1, the flat line sits in the middle.
  void restyle() {
    const bool classic = classicDesign();
    // The card's content starts at its left; the flat line is centred.
    _row->setStretch(0, classic ? 0 : 1);
    _row->setContentsMargins(classic ? 14 : 6, classic ? 12 : 6, classic ? 14 : 6,
                             classic ? 12 : 6);
    _icon->setVisible(classic || mavuSocialProfileLayout());
    _icon->setTile(classic);
    // The flat line has no tile, so the box shrinks to the glyph's own 22 px.
    _icon->setFixedSize(classic ? QSize(40, 40) : QSize(22, 22));
    _chevron->setVisible(classic);
    mavuSetPixelFont(_value, classic ? 19 : 16, classic ? QFont::Black : QFont::Bold);
    mavuSetTextColor(_value, MavuColors::text());
    mavuSetPixelFont(_caption, classic ? 13 : 12);
    mavuSetTextColor(_caption, MavuColors::muted());
    const Qt::Alignment align = classic ? Qt::AlignLeft : Qt::AlignHCenter;
    _value->setAlignment(align | Qt::AlignVCenter);
    _caption->setAlignment(align | Qt::AlignVCenter);
    update();
  }

  QLabel* _value;
  QLabel* _caption;
  std::function<void()> _tap;
  QHBoxLayout* _row;
  CounterIcon* _icon;
  CounterIcon* _chevron;
};

// The 24 px line between the counters in the social layout.
class CounterSeparator : public QWidget {
 public:
  CounterSeparator() {
    setFixedSize(1, 24);
    const auto follow = [this] {
      setVisible(mavuSocialProfileLayout());
      update();
    };
    follow();
    mavuOnThemeChange(this, follow);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), mavuTheme().divider); }
};

// The card the top sections share in the non-classic designs; nothing of
// its own in the classic one.
class TopCard : public QWidget {
 public:
  TopCard() { mavuRepaintOnThemeChange(this); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (classicDesign()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavuColors::card());
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
  }
};

// A thin line between the top sections in the non-classic designs; the
// classic one keeps only the gap.
class Divider : public QWidget {
 public:
  Divider() {
    setFixedHeight(1);
    // Hidden before it has a parent, so it never shows as a window.
    if (classicDesign()) hide();
    mavuOnThemeChange(this, [this] { setVisible(!classicDesign()); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), mavuTheme().divider);
  }
};

// A white icon on a square of the primary colour.
class FilledIconButton : public MavuIconButton {
 public:
  using MavuIconButton::MavuIconButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner scope ends this painter before the base class paints: two painters may not be
      // active on one widget at the same time. The base then draws the icon on top of the square.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
      painter.setPen(Qt::NoPen);
      painter.setBrush(isEnabled() ? MavuColors::primary()
                                   : mavuWithOpacity(MavuColors::primary(), 0.38));
      painter.drawRoundedRect(box, 14, 14);
      if (hasFocus()) {
        // The ring in the text colour: the primary one would vanish here.
        painter.setPen(QPen(MavuColors::text(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 14, 14);
      }
    }
    MavuIconButton::paintEvent(event);
  }
};

// The position in this list is the tab's number: rebuildTabs() stores it as the tab's data and the
// state's selected tab is compared with it. The last label is used only when the state asks for
// the profile tab.
const char* const kTabLabels[] = {"Публикации", "Фото", "Видео", "Обо мне", "Профиль"};

struct EmptyText {
  const char* icon;
  const char* title;
  const char* message;
};
// Indexed by the tab number. rebuildTabContent() deals with the about and profile tabs and returns
// before it reads this table, so only the three tabs that list posts have a row; another such tab
// would need one too.
const EmptyText kEmptyTexts[] = {
    {"dynamic_feed", "Публикаций пока нет", "Новые записи этого профиля появятся здесь."},
    {"photo_library", "Фотографий пока нет", "Загруженные фотографии появятся здесь."},
    {"personal_video", "Видео пока нет", "Видео из публикаций будут собраны в этом разделе."},
};

}  // namespace

// Builds the three pages and the pinned tab bar, connects the signals, and only then starts the
// state and fills the widgets. rebuild() uses nearly all the widgets made here, so it must not run
// before they exist.
ProfilePanel::ProfilePanel(ProfilePanelState* state, std::function<void()> onLogout,
                           std::function<void()> onDiagnostics, BroadcastPanel broadcastPanel,
                           QWidget* parent)
    : QWidget(parent),
      _state(state),
      _onLogout(std::move(onLogout)),
      _onDiagnostics(std::move(onDiagnostics)),
      _broadcastPanel(std::move(broadcastPanel)),
      _host(std::make_unique<ProfileScreenHost>(this)),
      _pages(new QStackedLayout(this)) {
  // The state is the panel's first child; the destructor relies on it.
  _state->setParent(this);
  setObjectName(QStringLiteral("profilePanel"));
  _waiting = new QWidget;
  auto* waitingColumn = new QVBoxLayout(_waiting);
  waitingColumn->addWidget(new MavuCircularProgress, 0, Qt::AlignCenter);
  _pages->addWidget(_waiting);
  _serviceRows = serviceRows();
  _failure = buildFailure();
  _pages->addWidget(_failure);
  _content = new QScrollArea;
  _content->setFocusPolicy(Qt::NoFocus);
  _content->setObjectName(QStringLiteral("profileContent"));
  _content->setWidgetResizable(true);
  _content->setFrameShape(QFrame::NoFrame);
  _content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _content->setWidget(buildContent());
  _pages->addWidget(_content);
  // The tab bar stays at the top of the view once it would scroll away: a
  // copy over the viewport, out of the Tab chain (the bar itself is in it,
  // and focusing it scrolls it into view).
  _pinnedTabs = new ProfileTabBar(QStringLiteral("Разделы профиля"), _content);
  _pinnedTabs->setObjectName(QStringLiteral("pinnedProfileTabs"));
  _pinnedTabs->setExpanding(true);
  _pinnedTabs->setFocusPolicy(Qt::NoFocus);
  // The copy lies over the scrolling content, which would show through without a filled
  // background. Its colour is that of the surface the design puts behind the page's sections.
  _pinnedTabs->setAutoFillBackground(true);
  _pinnedTabs->hide();
  const auto paintPinned = [this] {
    QPalette palette = _pinnedTabs->palette();
    palette.setColor(QPalette::Window,
                     classicDesign() ? MavuColors::background() : MavuColors::card());
    _pinnedTabs->setPalette(palette);
  };
  paintPinned();
  mavuOnThemeChange(_pinnedTabs, paintPinned);
  // The index is -1 while a bar has no tabs. A choice on either bar goes to the state alone;
  // rebuildTabs() then sets both bars from it, which keeps them equal.
  connect(_pinnedTabs, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0) _state->selectTab(_pinnedTabs->tabData(index).toInt());
  });
  // Three things can move the real tab bar against the view: scrolling, a new size of the view and
  // a new layout of the content. The first is followed here, the other two through the event
  // filters below.
  connect(_content->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &ProfilePanel::placePinnedTabs);
  _content->viewport()->installEventFilter(this);
  _content->widget()->installEventFilter(this);

  // The wheel turned up past the top, or a drag down from it, refreshes.
  _pullToRefresh = new MavuPullToRefresh(_content, [this] { return _state->refresh(); });

  auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // F5 works only while the focus is inside the panel, so it does not reload the profile from
  // another part of the window.
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this, &ProfilePanel::refresh);
  connect(_state, &ProfilePanelState::changed, this, &ProfilePanel::rebuild);
  // The role sections take their accents and colours when they are made: a
  // new design makes them again.
  connect(&MavuThemeController::instance(), &MavuThemeController::themeChanged, this, [this] {
    // Forgetting the key makes rebuildProfessional() see a difference; with the old key it would
    // return early and keep the old colours.
    _shownProfessional.clear();
    rebuild();
  });
  // Started after the connections above, so a change signalled during the start is not missed. The
  // rebuild() that follows shows the current state whether or not there was such a signal.
  _state->start();
  rebuild();
}

ProfilePanel::~ProfilePanel() {
  // The publication cards show tile states that the panel's state owns, and
  // the state is the panel's first child: the widgets go before it.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

QWidget* ProfilePanel::buildFailure() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("profileFailure"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  _failureText = namedPlainLabel(QStringLiteral("failureText"));
  _failureText->setAlignment(Qt::AlignCenter);
  column->addWidget(_failureText);
  auto* retry = new MavuButton(QStringLiteral("Повторить"), MavuButton::Kind::Filled);
  retry->setObjectName(QStringLiteral("retry"));
  // Goes through the same refresh() as F5, so both lead to the state's refresh.
  connect(retry, &QPushButton::clicked, this, &ProfilePanel::refresh);
  column->addWidget(retry, 0, Qt::AlignHCenter);
  // Without a summary these rows are the only way to the server check and
  // to sign-out; the one pair moves to the page shown.
  _failureRowsSlot = new QVBoxLayout;
  column->addLayout(_failureRowsSlot);
  column->addStretch(1);
  return page;
}

// Makes the content page once. What depends on the data is left as empty slots (activity,
// professional sections, achievements, tab rows, service rows) or as widgets whose values
// rebuild() sets. The motions are numbered from 0 at the header to 5 at the achievements, so their
// entrances begin at 0, 42, 84, 126, 168 and 210 ms; a block put in between needs the later ones
// renumbered.
QWidget* ProfilePanel::buildContent() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("profileColumn"));
  auto* inner = new QVBoxLayout(page);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(12);

  // The header, the activity card, the counters and the actions: in the
  // non-classic designs together on one card with dividers between.
  auto* top = new TopCard;
  top->setObjectName(QStringLiteral("profileTopCard"));
  auto* topColumn = new QVBoxLayout(top);
  topColumn->setSpacing(12);
  const auto placeTop = [topColumn] {
    const int margin = classicDesign() ? 0 : 14;
    topColumn->setContentsMargins(margin, margin, margin, margin);
  };
  placeTop();
  mavuOnThemeChange(top, placeTop);

  _header = new ProfileHeader;
  _header->setTemplate(MavuProfileTemplate::instance().selected());
  connect(&MavuProfileTemplate::instance(), &MavuProfileTemplate::changed, _header,
          [this] { _header->setTemplate(MavuProfileTemplate::instance().selected()); });
  connect(_header, &ProfileHeader::editAvatar, this, [this] { startUpload("avatar"); });
  connect(_header, &ProfileHeader::editCover, this, [this] { startUpload("cover"); });
  // A singer's header takes the place of the panel's own, just above it.
  _topColumn = topColumn;
  // The wrapper, not the header, is the layout's item, so hiding it for a singer takes the header
  // and its space away together.
  _headerMotion = new ProfileMotion(_header, 0);
  topColumn->addWidget(_headerMotion);
  _activitySlot = new QVBoxLayout;
  _activitySlot->setContentsMargins(0, 0, 0, 0);
  topColumn->addLayout(_activitySlot);
  if (_broadcastPanel) {
    // The factory may return null, in which case nothing is added.
    if (QWidget* broadcast = _broadcastPanel(top)) topColumn->addWidget(broadcast);
  }
  topColumn->addWidget(new Divider);

  auto* counters = new QHBoxLayout;
  _postsCount = new CounterValue(QStringLiteral("postsCount"));
  _friendsCount = new CounterValue(QStringLiteral("friendsCount"));
  counters->addWidget(new ProfileCounter(mavuProfileText("Публикации"), QStringLiteral("grid_view"),
                                         _postsCount, [this] { openPublications(); }),
                      1);
  counters->addWidget(new CounterSeparator, 0, Qt::AlignVCenter);
  counters->addWidget(new ProfileCounter(mavuProfileText("Друзья"), QStringLiteral("people"),
                                         _friendsCount, [this] { openFriends(); }),
                      1);
  auto* countersBox = new QWidget;
  countersBox->setLayout(counters);
  counters->setContentsMargins(0, 0, 0, 0);
  // The two classic cards stand 10 px apart.
  const auto spaceCounters = [counters] { counters->setSpacing(classicDesign() ? 10 : 0); };
  spaceCounters();
  mavuOnThemeChange(countersBox, spaceCounters);
  topColumn->addWidget(new ProfileMotion(countersBox, 1));
  topColumn->addWidget(new Divider);

  // The main actions (the wide edit button and sharing), then "Подарки".
  auto* actions = new QWidget;
  auto* actionsColumn = new QVBoxLayout(actions);
  actionsColumn->setContentsMargins(0, 0, 0, 0);
  actionsColumn->setSpacing(10);
  auto* actionsRow = new QHBoxLayout;
  actionsRow->setSpacing(10);
  _edit = new MavuButton(QStringLiteral("Редактировать профиль"), MavuButton::Kind::Filled);
  _edit->setObjectName(QStringLiteral("editProfile"));
  _edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(_edit, &QPushButton::clicked, this, [this] {
    // Recorded before the sheet opens. openOptions() may return without opening one, and the
    // tour's step counts as done all the same.
    MavuTourTargets::record(this, MavuTourControl::editProfile);
    openOptions();
  });
  // The tour's profile step points at this button.
  auto* editTarget = new MavuTourTarget(MavuTourControl::editProfile, _edit);
  // The wrapper has to expand as the button does, or the row would give the button only its
  // preferred width.
  editTarget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  actionsRow->addWidget(editTarget, 1);
  _share = new MavuIconButton(QStringLiteral("share"),
                              mavuProfileText(QStringLiteral("Поделиться профилем")));
  _share->setObjectName(QStringLiteral("shareProfile"));
  connect(_share, &QAbstractButton::clicked, this, &ProfilePanel::share);
  actionsRow->addWidget(_share, 0, Qt::AlignVCenter);
  actionsColumn->addLayout(actionsRow);
  auto* gifts = new MavuButton(QStringLiteral("Подарки"));
  gifts->setObjectName(QStringLiteral("ownGifts"));
  connect(gifts, &QPushButton::clicked, this, &ProfilePanel::openGifts);
  actionsColumn->addWidget(gifts, 0, Qt::AlignHCenter);
  topColumn->addWidget(new ProfileMotion(actions, 2));
  inner->addWidget(top);

  auto* biography =
      new MavuProfileTapCard([this] { _state->selectTab(int(MavuProfileTab::about)); }, 16);
  biography->setObjectName(QStringLiteral("biographyCard"));
  biography->setAccessibleName(mavuProfileText("О себе"));
  auto* biographyRow = new QHBoxLayout(biography);
  biographyRow->setContentsMargins(14, 12, 14, 12);
  biographyRow->setSpacing(12);
  biographyRow->addWidget(mavuIconLabel(QStringLiteral("person"), MavuColors::secondary(), 22), 0,
                          Qt::AlignTop);
  auto* biographyColumn = new QVBoxLayout;
  biographyColumn->setSpacing(2);
  QLabel* biographyTitle = mavuPlainLabel(mavuProfileText("О себе"));
  mavuSetPixelFont(biographyTitle, 15, QFont::Bold);
  biographyColumn->addWidget(biographyTitle);
  _biographyText = new MavuClampedLabel;
  // Ignored takes the text's own width out of the layout, so a long biography cannot ask for a
  // wider page; the label takes the width that is left and cuts its text to it.
  _biographyText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _biographyText->setObjectName(QStringLiteral("biographyPreview"));
  biographyColumn->addWidget(_biographyText);
  biographyRow->addLayout(biographyColumn, 1);
  biographyRow->addWidget(mavuIconLabel(QStringLiteral("chevron_right"), MavuColors::muted(), 22),
                          0, Qt::AlignVCenter);
  _biographyCard = new ProfileMotion(biography, 3);
  // Hidden until rebuildBiography() has a text. The motion begins at its first show, so a card
  // that turns up only with the loaded profile still makes its entrance.
  _biographyCard->hide();
  inner->addWidget(_biographyCard);
  _professionalSlot = new QVBoxLayout;
  _professionalSlot->setContentsMargins(0, 0, 0, 0);
  inner->addLayout(_professionalSlot);

  auto* archive =
      new MavuProfileSheetRow(QStringLiteral("history"), mavuProfileText("Архив историй"),
                              mavuProfileText("Ваши прошедшие истории"), true);
  archive->setObjectName(QStringLiteral("storyArchiveCard"));
  connect(archive, &QAbstractButton::clicked, this, &ProfilePanel::openStoryArchive);
  // The card gets an empty tap function because it is only the frame; the row inside it takes the
  // click.
  auto* archiveCard = new MavuProfileTapCard({}, 16);
  auto* archiveRow = new QVBoxLayout(archiveCard);
  archiveRow->setContentsMargins(4, 4, 4, 4);
  archiveRow->addWidget(archive);
  inner->addWidget(new ProfileMotion(archiveCard, 4));

  auto* achievements = new QWidget;
  _achievementsSlot = new QVBoxLayout(achievements);
  _achievementsSlot->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(new ProfileMotion(achievements, 5));

  _tabs = new ProfileTabBar(QStringLiteral("Разделы профиля"));
  _tabs->setObjectName(QStringLiteral("profileTabs"));
  _tabs->setExpanding(true);
  // Same path as the pinned copy: the state is told, and the bars are set from it afterwards.
  connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0) _state->selectTab(_tabs->tabData(index).toInt());
  });
  inner->addWidget(_tabs);
  inner->addWidget(buildSearchBar());
  _tabContent = new QWidget;
  _tabRows = new QVBoxLayout(_tabContent);
  _tabRows->setContentsMargins(0, 0, 0, 0);
  _tabRows->setSpacing(8);
  // The content fades in again whenever another tab is chosen.
  _tabMotion = ProfileMotion::fading(_tabContent, _state->selectedTab());
  inner->addWidget(_tabMotion);

  auto* more = namedPlainLabel(QStringLiteral("moreTitle"), false);
  more->setText(QStringLiteral("Дополнительно"));
  inner->addWidget(more);
  _contentRowsSlot = new QVBoxLayout;
  inner->addLayout(_contentRowsSlot);
  // At most 790 wide and centred.
  column->addWidget(new MavuCentredPage(page, 790));
  column->addStretch(1);
  return body;
}

QWidget* ProfilePanel::buildSearchBar() {
  // Only in the social layout over the publications; it stays across
  // rebuilds, so typing keeps the focus while the list filters.
  _searchBar = new QWidget;
  _searchBar->setObjectName(QStringLiteral("publicationSearchBar"));
  auto* row = new QHBoxLayout(_searchBar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  _search = new MavuTextField(mavuProfileText("Найти в публикациях"));
  _search->setObjectName(QStringLiteral("publicationSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  row->addWidget(_search, 1);
  _clearSearch =
      new MavuIconButton(QStringLiteral("close"), mavuProfileText("Очистить поиск публикаций"));
  _clearSearch->setObjectName(QStringLiteral("clearPublicationSearch"));
  _clearSearch->hide();
  row->addWidget(_clearSearch, 0, Qt::AlignVCenter);
  auto* create = new FilledIconButton(QStringLiteral("add"), mavuProfileText("Новая публикация"));
  create->setObjectName(QStringLiteral("newPublication"));
  create->setFixedSize(48, 48);
  create->setColor(Qt::white);
  row->addWidget(create, 0, Qt::AlignVCenter);
  // Typing goes into the state, whose change runs rebuild(); that filters the list and compares
  // the field with the query instead of writing it back blindly.
  connect(_search, &MavuTextField::textChanged, _state, &ProfilePanelState::setQuery);
  connect(_clearSearch, &QAbstractButton::clicked, this, &ProfilePanel::clearSearch);
  connect(create, &QAbstractButton::clicked, this, &ProfilePanel::createPublication);
  _searchBar->hide();
  return _searchBar;
}

// Empties the query in the state, from where rebuild() copies it into the field. The focus returns
// to the field so that a new search can be typed right away, also when the call came from the card
// shown for a search without matches.
void ProfilePanel::clearSearch() {
  _state->setQuery(QString());
  _search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void ProfilePanel::createPublication() {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QPointer<ProfilePanel> self(this);
  mavuOpenFeedNewsComposer(
      _state->makeComposerState(), this, [self](const MavuPublishedNews& news) {
        // The composer calls back later, when the panel may already be closed.
        if (!self) return;
        // A post that still needs approval is only announced: the query and the list stay as they
        // are.
        if (news.pendingApproval) {
          self->_host->showMessage(mavuProfileText("Новость отправлена на проверку."));
          return;
        }
        // Emptied before the reload: an old search could otherwise filter the new publication out
        // of the list that has just been renewed.
        self->_state->setQuery(QString());
        self->_state->reloadSummaryAndPosts();
        self->_host->showMessage(
            news.processing ? mavuProfileText("Новость опубликована, видео обрабатывается.")
                            : mavuProfileText("Новость опубликована."));
      });
}

// The widget has no parent until rebuild() puts it into a slot. There is one instance for both
// pages, so what changes on it, such as the disabled sign-out button, holds wherever it is shown.
QWidget* ProfilePanel::serviceRows() {
  auto* rows = new QWidget;
  rows->setObjectName(QStringLiteral("serviceRows"));
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* diagnostics = new MavuButton(QStringLiteral("Проверить API"));
  diagnostics->setObjectName(QStringLiteral("diagnostics"));
  column->addWidget(diagnostics);
  auto* logout = new MavuButton(QStringLiteral("Выйти из аккаунта"));
  logout->setObjectName(QStringLiteral("logout"));
  column->addWidget(logout);
  connect(diagnostics, &QPushButton::clicked, this, [this] {
    if (_onDiagnostics) _onDiagnostics();
  });
  connect(logout, &QPushButton::clicked, this, [this, logout] {
    // One sign-out: the root replaces the home once it is done.
    logout->setEnabled(false);
    if (_onLogout) _onLogout();
  });
  return rows;
}

// F5 and the retry button come in here and go through the pull-to-refresh widget, so they take the
// same way to the state's refresh as the gesture does.
void ProfilePanel::refresh() { _pullToRefresh->refresh(); }

void ProfilePanel::pushPending(const QString& title, const QString& icon) {
  MavuPageStack* stack = MavuPageStack::of(this);
  // Checked before the page is made: without a stack nobody would own it.
  if (!stack) return;
  auto* page = new MavuProfilePage(title);
  page->body()->addWidget(new MavuPendingSection(title, icon), 1);
  stack->push(page);
}

bool ProfilePanel::socialLayout() { return mavuSocialProfileLayout(); }

void ProfilePanel::openOptions() {
  // Uploads and the other flows run one at a time; while one is going the sheet does not open,
  // since most of its rows could start another.
  if (_state->uploading() || _state->flowRunning()) return;
  ProfileOptionsSheet::Options options;
  options.social = socialLayout();
  // The singer flag is read only from a loaded summary; before that the clips row stays out.
  options.singer = _state->summarySlot().data && _state->summary().isSinger();
  options.hasLastUpload = _state->lastUploadId().has_value();
  // The sheet's functions run later, so each of them tests `self` first. The plain state and host
  // pointers belong to the panel and are used only after that test.
  QPointer<ProfilePanel> self(this);
  ProfilePanelState* state = _state;
  MavuProfileFlowHost* host = _host.get();
  auto launch = [self](QCoro::Task<void> task, const char* what) {
    if (self) mavuLaunch(self, std::move(task), what);
  };
  ProfileOptionsActions actions;
  actions.avatar = [self, state, host, launch] {
    if (self) launch(state->uploadPhoto(QStringLiteral("avatar"), *host), "Avatar upload");
  };
  actions.cover = [self, state, host, launch] {
    if (self) launch(state->uploadPhoto(QStringLiteral("cover"), *host), "Cover upload");
  };
  actions.clips = [self] {
    if (self) self->openClips();
  };
  actions.templates = [self] {
    if (!self) return;
    if (self->_onTemplates) {
      // The root's own templates page is used when it was supplied; otherwise a pending page with
      // the same title takes its place.
      self->_onTemplates();
    } else {
      self->pushPending(QStringLiteral("Шаблоны профиля"), QStringLiteral("dashboard"));
    }
  };
  actions.uploadFile = [self, state, host, launch] {
    if (self) launch(state->uploadGenericFile(*host), "Storage upload");
  };
  actions.myFiles = [self] {
    if (self) self->showStoredFiles();
  };
  actions.uploadStatus = [self, state, host, launch] {
    if (self) launch(state->showUploadStatus(*host), "Storage status");
  };
  actions.diagnostics = [self] {
    if (self && self->_onDiagnostics) self->_onDiagnostics();
  };
  actions.logout = [self] {
    if (self && self->_onLogout) self->_onLogout();
  };
  ProfileOptionsSheet::open(this, options, actions);
}

// The way in from the header's edit buttons, which skip the options sheet and so need the same
// check for a running upload or flow. `kind` is "avatar" or "cover".
void ProfilePanel::startUpload(const char* kind) {
  if (_state->uploading() || _state->flowRunning()) return;
  mavuLaunch(this, _state->uploadPhoto(QString::fromLatin1(kind), *_host), "Photo upload");
}

void ProfilePanel::showStoredFiles() {
  // What the coroutine needs comes in as parameters, which live in its frame across the await;
  // captures would not survive the temporary lambda.
  auto running = [](QPointer<ProfilePanel> self, ProfilePanelState* state,
                    MavuProfileFlowHost* host) -> QCoro::Task<void> {
    auto listing = state->storedFiles(*host);
    const std::optional<QList<MavuStoredFile>> files = co_await std::move(listing);
    // No list, or a panel closed in the meantime, ends here without a sheet. An empty list is
    // still a list and does open one.
    if (!files || !self) co_return;
    ProfileStoredFilesSheet::open(self, *files, [self, state, host](const QString& id) {
      if (!self) return;
      // The choice has to be stored first, because the status flow started next takes no id and
      // works from the state.
      state->chooseStoredFile(id);
      mavuLaunch(self, state->showUploadStatus(*host), "Storage status");
    });
  }(QPointer<ProfilePanel>(this), _state, _host.get());
  mavuLaunch(this, std::move(running), "Stored files");
}

void ProfilePanel::editBiography() {
  MavuPageStack* stack = MavuPageStack::of(this);
  // Checked before the editor and its state are made below: without a stack there is nowhere to
  // show them, and without a loaded summary there is no biography to start from.
  if (!stack || !_state->summarySlot().data) return;
  auto running = [](QPointer<ProfilePanel> self, MavuPageStack* stack,
                    BiographyEditor* editor) -> QCoro::Task<void> {
    // Shared with the signal's lambda, because the editor may no longer exist when the wait ends
    // and cannot be asked then. The flag stays false when the page is left without saving.
    auto saved = std::make_shared<bool>(false);
    QObject::connect(editor, &BiographyEditor::saved, editor, [saved] { *saved = true; });
    auto waiting = stack->pushAndWait(editor);
    co_await std::move(waiting);
    if (!*saved || !self) co_return;
    // The summary is fetched again rather than patched here, so the card and the about tab both
    // get the text from the same place.
    self->_state->reloadSummary();
    self->_host->showMessage(QStringLiteral("Биография сохранена"));
  }(QPointer<ProfilePanel>(this), stack, new BiographyEditor(_state->makeBiographyEditorState()));
  mavuLaunch(this, std::move(running), "Biography editor");
}

// Brings each widget in line with the state and may run at any time and any number of times. It
// picks the page first: waiting, then a failure without data, then the content. The parts are then
// updated in turn; activity, professional sections, achievements and the singer's header return
// early when nothing of theirs changed, while the tab's rows are made anew each time.
void ProfilePanel::rebuild() {
  const auto& slot = _state->summarySlot();
  if (slot.waiting()) {
    _pages->setCurrentWidget(_waiting);
    return;
  }
  // A failure shows only while there is nothing earlier to show.
  if (slot.error && !slot.data) {
    _failureText->setText(QStringLiteral("Не удалось загрузить профиль: ") + *slot.error);
    // Adding the rows to this layout takes them off the content page; a widget sits in only one
    // layout.
    _failureRowsSlot->addWidget(_serviceRows, 0, Qt::AlignHCenter);
    _pages->setCurrentWidget(_failure);
    mavuTabInReadingOrder(_failure);
    return;
  }
  const MavuProfileSummary summary = _state->summary();
  ProfileHeader::Inputs header;
  header.displayName = summary.displayName;
  header.userName = summary.userName;
  header.pictureLink = _state->withRevision(summary.pictureLink);
  header.coverLink = _state->withRevision(summary.coverLink);
  header.badges = summary.badges;
  header.activity = summary.activity;
  header.uploading = _state->uploading();
  header.progress = _state->uploadProgress();
  // The header decides by itself what to do with a changed link; the same inputs go on to
  // rebuildSinger(), so both headers show the same data.
  _header->setInputs(header);
  rebuildSinger(summary, header);
  // The members are declared as plain labels but hold the CounterValue objects made in
  // buildContent(); the cast is valid only as long as that is so. setValue() ignores an equal
  // value, so repeated rebuilds start no slide.
  static_cast<CounterValue*>(_postsCount)->setValue(summary.postsCount);
  static_cast<CounterValue*>(_friendsCount)->setValue(summary.friendsCount);
  _edit->setEnabled(!_state->uploading());
  // Sharing needs the user name, which is handed to the share sheet; an empty one disables the
  // button.
  _share->setEnabled(!summary.userName.isEmpty());
  rebuildActivity(summary.activity);
  rebuildBiography(summary.biography);
  rebuildProfessional(summary);
  rebuildAchievements();
  rebuildTabs();
  const bool searching =
      socialLayout() && _state->selectedTab() == int(MavuProfileTab::publications);
  _searchBar->setVisible(searching);
  // Written only when it differs. Setting the text on each rebuild would send the cursor to the
  // end while the user types in the middle of a word.
  if (_search->text() != _state->query()) _search->setText(_state->query());
  _clearSearch->setVisible(!_state->query().isEmpty());
  rebuildTabContent();
  _contentRowsSlot->addWidget(_serviceRows);
  _pages->setCurrentWidget(_content);
  // Comes last, since the widgets made by the steps above join the end of the Tab chain, away from
  // where they stand on the page.
  mavuTabInReadingOrder(_content->widget());
}

void ProfilePanel::rebuildAchievements() {
  const auto& slot = _state->achievementsSlot();
  // The newest request decides: its failure, its answer, or waiting for it.
  const AchievementsShown wanted = slot.error  ? AchievementsShown::failed
                                   : slot.data ? AchievementsShown::loaded
                                               : AchievementsShown::waiting;
  // An unchanged state is enough to keep the waiting and failure cards; loaded achievements are
  // also compared by content, so a reload that brings the same answer leaves the card alone.
  if (wanted == _achievementsState &&
      (wanted != AchievementsShown::loaded || _shownAchievements == *slot.data)) {
    return;
  }
  _achievementsState = wanted;
  // takeAt() gives up only the layout item, so the widget has to be deleted apart from it.
  while (QLayoutItem* item = _achievementsSlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (wanted == AchievementsShown::loaded) {
    // Kept as a copy for the comparison at the next rebuild.
    _shownAchievements = *slot.data;
    _achievementsSlot->addWidget(
        new ProfileAchievementsPreview(*slot.data, [this] { openAchievements(); }));
    return;
  }
  auto* card = new MavuProfileTapCard({}, 16);
  card->setObjectName(wanted == AchievementsShown::waiting ? QStringLiteral("achievementsWaiting")
                                                           : QStringLiteral("achievementsFailed"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 10, 10);
  row->setSpacing(12);
  row->addWidget(mavuIconLabel(QStringLiteral("emoji_events"), MavuColors::secondary(), 24));
  if (wanted == AchievementsShown::waiting) {
    card->setMinimumHeight(76);
    row->addWidget(mavuPlainLabel(mavuProfileText("Загружаем достижения…")), 1);
    row->addWidget(new MavuCircularProgress(18));
  } else {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = mavuPlainLabel(mavuProfileText("Достижения"));
    mavuSetPixelFont(title, 15, QFont::Bold);
    texts->addWidget(title);
    QLabel* subtitle = mavuPlainLabel(mavuProfileText("Не удалось загрузить награды"),
                                      QStringLiteral("achievementsError"));
    mavuSetTextColor(subtitle, MavuColors::muted());
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* retry = new MavuIconButton(QStringLiteral("refresh"), mavuProfileText("Повторить"));
    retry->setObjectName(QStringLiteral("retryAchievements"));
    connect(retry, &QAbstractButton::clicked, _state, &ProfilePanelState::reloadAchievementsOnly);
    row->addWidget(retry);
  }
  _achievementsSlot->addWidget(card);
}

void ProfilePanel::rebuildBiography(const QString& biography) {
  // At most two lines, the second cut with an ellipsis; all of it in the tip.
  _biographyText->setFullText(biography, 2);
  _biographyText->setToolTip(biography);
  // The motion wrapper is hidden rather than the card inside it, so that an empty biography leaves
  // no gap in the column.
  _biographyCard->setVisible(!biography.isEmpty());
}

void ProfilePanel::rebuildProfessional(const MavuProfileSummary& summary) {
  QStringList roles;
  for (const char* role : {"critic", "singer"}) {
    if (summary.badges.contains(QLatin1String(role))) roles.append(QString::fromLatin1(role));
  }
  // User "7" with both roles gives "7|critic,singer". The order comes from the loop above, so
  // badges arriving in another order do not remake the sections. Without a role the key is empty,
  // which equals the cleared key and leaves the slot empty.
  const QString key = roles.isEmpty() ? QString() : summary.userId + u'|' + roles.join(u',');
  if (key == _shownProfessional) return;
  _shownProfessional = key;
  // The old sections go before the check for roles, so a profile that lost its last role ends up
  // with none.
  while (QLayoutItem* item = _professionalSlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (roles.isEmpty()) return;
  ProfilePanelState* state = _state;
  // A review's film opens by the root's factory, else on the pending page.
  auto* sections = new ProfessionalProfileSections(
      roles,
      [state, playback = _musicPlayback](const QString& role) {
        return state->makeProfessionalState(role, playback);
      },
      _movieScreen);
  sections->setObjectName(QStringLiteral("ownProfessionalSections"));
  _professionalSlot->addWidget(sections);
}

// For pages the root may or may not have supplied: its function if there is one, else a pending
// page with the given title and icon.
void ProfilePanel::openOrPending(const std::function<void()>& open, const QString& title,
                                 const QString& icon) {
  if (open) {
    open();
  } else {
    pushPending(title, icon);
  }
}

void ProfilePanel::openStoryArchive() {
  openOrPending(_onStoryArchive, mavuProfileText("Архив историй"), QStringLiteral("history"));
}

void ProfilePanel::openFriends() {
  openOrPending(_onFriends, mavuProfileText("Друзья"), QStringLiteral("people"));
}

void ProfilePanel::openPublications() {
  // The tab is selected in both layouts; only the social one also scrolls to it.
  _state->selectTab(int(MavuProfileTab::publications));
  if (!socialLayout()) return;
  // After the next frame, the tab bar to the top of the view, unless the
  // panel went or another tab was chosen meanwhile.
  QTimer::singleShot(0, this, [this] {
    // By now the rebuild for the new tab has run, so the positions read below belong to the new
    // content.
    if (_state->selectedTab() != int(MavuProfileTab::publications)) return;
    QScrollBar* bar = _content->verticalScrollBar();
    // The bar's place in the whole content is the scroll value that brings it to the top, within
    // what the scroll bar allows: with the bar at 900 and a maximum of 700 the view stops at 700.
    const int target =
        qBound(bar->minimum(), _tabs->mapTo(_content->widget(), QPoint(0, 0)).y(), bar->maximum());
    if (mavuReducedMotion()) {
      bar->setValue(target);
      return;
    }
    // The animation is the scroll bar's child, so it cannot outlive the bar it moves, and it
    // deletes itself when it ends.
    auto* scroll = new QVariantAnimation(bar);
    scroll->setStartValue(bar->value());
    scroll->setEndValue(target);
    scroll->setDuration(260);
    scroll->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll, &QVariantAnimation::valueChanged, bar,
            [bar](const QVariant& value) { bar->setValue(value.toInt()); });
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

void ProfilePanel::openClips() {
  // A function supplied by the root takes precedence over the built-in clips screen.
  if (_onClips) {
    _onClips();
    return;
  }
  MavuPageStack* stack = MavuPageStack::of(this);
  if (!stack) return;
  QPointer<ProfilePanel> self(this);
  // Each change renews the singer header's slider.
  stack->push(new SingerClipsScreen(_state->makeClipsState([self] {
    if (!self) return;
    ++self->_clipsRevision;
    self->refreshSingerHeader();
  })));
}

// Changes when either part does: posts generation 4 with clips revision 2 gives "4:2", and the
// next clip change gives "4:3".
QString ProfilePanel::singerRefreshKey() const {
  return QStringLiteral("%1:%2").arg(_state->postsSlot().generation).arg(_clipsRevision);
}

void ProfilePanel::refreshSingerHeader() {
  // There is a singer's header only while the profile is a singer's, so the pointer may be null
  // here.
  if (_singerHeader) _singerHeader->setRefreshKey(singerRefreshKey());
}

void ProfilePanel::rebuildSinger(const MavuProfileSummary& summary,
                                 const ProfileHeader::Inputs& inputs) {
  // The header is remade only when one of these fields differs; upload progress is not among them,
  // so an upload does not recreate it at each step. For others the key is empty, which removes a
  // header left from before.
  const QString key = summary.isSinger()
                          ? QStringList{summary.userId,   inputs.displayName,
                                        inputs.userName,  inputs.pictureLink,
                                        inputs.coverLink, inputs.badges.join(QLatin1Char(','))}
                                .join(QLatin1Char('\n'))
                          : QString();
  // isHidden() tells what was set on the wrapper itself. isVisible() would also be false while the
  // content page is not on show, and would not match the wish.
  if (_headerMotion->isHidden() != summary.isSinger())
    _headerMotion->setVisible(!summary.isSinger());
  if (key != _shownSinger) {
    _shownSinger = key;
    delete _singerHeader;
    // Set to null at once: refreshSingerHeader() tests this pointer, and no new header is made
    // when the profile is not a singer's.
    _singerHeader = nullptr;
    if (summary.isSinger()) {
      MavuSingerHeaderArgs args;
      args.displayName = inputs.displayName;
      args.userName = inputs.userName;
      args.picture = inputs.pictureLink;
      args.cover = inputs.coverLink;
      args.badges = inputs.badges;
      args.status = inputs.activity;
      args.onClips = [this] { openClips(); };
      args.refreshKey = singerRefreshKey();
      _singerHeader = new MavuSingerProfileHeader(_state->makeSingerHeaderState(), std::move(args));
      // Inserted at the index of the hidden wrapper, which moves down by one, so the new header
      // stands first in the card.
      _topColumn->insertWidget(_topColumn->indexOf(_headerMotion), _singerHeader);
    }
  }
  // Needed also when the header was kept: new posts or changed clips reach it only through this
  // key.
  refreshSingerHeader();
}

void ProfilePanel::openAchievements() {
  MavuPageStack* stack = MavuPageStack::of(this);
  const auto& slot = _state->achievementsSlot();
  // The page starts from the achievements already loaded; without them there is nothing to open it
  // with.
  if (!stack || !slot.data) return;
  // The social layout lends the page the panel's reload, which also renews
  // the panel's own card.
  ProfileAchievementsState::Reload reload;
  if (socialLayout()) {
    QPointer<ProfilePanelState> state(_state);
    reload = [state]() -> QCoro::Task<MavuAchievements> {
      // The page lives on the stack and can outlast the panel and its state. The exception then
      // reaches whoever awaits the reload, as any failed request would.
      if (!state) throw std::runtime_error("the profile is closed");
      return state->reloadAchievements();
    };
  }
  stack->push(new ProfileAchievementsScreen(new ProfileAchievementsState(*slot.data, reload)));
}

void ProfilePanel::rebuildActivity(const std::optional<MavuActivityStatus>& status) {
  // An optional within an optional: the outer one is empty until a card was made. That is how the
  // first call makes a card even for a profile without a status, while later calls with an equal
  // status do nothing.
  if (_shownActivity && *_shownActivity == status) return;
  _shownActivity = status;
  while (QLayoutItem* item = _activitySlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* card = new MavuActivityCard(status, [this] { editActivity(); });
  card->setObjectName(QStringLiteral("ownActivity"));
  _activitySlot->addWidget(card);
  // Made after the rest of the page, the card would come last in the Tab
  // chain: it goes right after the header's controls, where it stands.
  QWidget* headerEnd = _header;
  // Follows the focus chain from the header for as long as the widgets are inside it; the last one
  // found is the header's last stop. If the next widget is already outside, the header itself is
  // used.
  for (QWidget* next = _header->nextInFocusChain(); _header->isAncestorOf(next);
       next = next->nextInFocusChain()) {
    headerEnd = next;
  }
  QWidget::setTabOrder(headerEnd, card);
}

void ProfilePanel::share() {
  if (!_state->summarySlot().data) return;
  ProfileShareSheet::open(this, _state->summary().userName, _state->siteName());
}

void ProfilePanel::editActivity() {
  // One editor at a time; the flag is cleared when the running one has finished.
  if (_editingActivity) return;
  mavuLaunch(this, runActivityEditor(), "Own activity status");
}

QCoro::Task<void> ProfilePanel::runActivityEditor() {
  _editingActivity = true;
  // Taken before the await. After it the members may be reached only once `self` has been tested,
  // because closing the panel does not by itself end the editor's wait.
  const QPointer<ProfilePanel> self(this);
  const std::optional<MavuActivityStatus> current =
      _state->summarySlot().data ? _state->summary().activity : std::nullopt;
  auto editing = showMavuActivityEditor(this, _state->makeActivityEditorState(current));
  const std::optional<MavuActivityEditorResult> result = co_await std::move(editing);
  if (!self) co_return;
  _editingActivity = false;
  // An editor closed without a result leaves the status as it is. Otherwise the state takes the
  // new one and the card follows through rebuildActivity().
  if (result) _state->setActivityOverride(result->status);
}

void ProfilePanel::openGifts() {
  MavuPageStack* stack = MavuPageStack::of(this);
  if (!stack) return;
  const QString name =
      _state->summarySlot().data ? _state->summary().displayName : QStringLiteral("Подарки");
  stack->push(new MavuProfileGiftsScreen(_state->makeGiftsState(name)));
}

void ProfilePanel::rebuildTabs() {
  const int count = _state->showsProfileTab() ? 5 : 4;
  for (ProfileTabBar* tabs : {_tabs, _pinnedTabs}) {
    // Adding the first tab and setting the current one both emit currentChanged. Unblocked, that
    // would call selectTab() from within rebuild(), and the first tab added would replace the
    // selection kept in the state.
    QSignalBlocker blocker(tabs);
    while (tabs->count() > count) tabs->removeTab(tabs->count() - 1);
    while (tabs->count() < count) {
      // The label is picked by the count before the tab is added, which is also the index it gets:
      // with four tabs present the fifth takes label 4, index 4 and data 4.
      const int index = tabs->addTab(QString::fromUtf8(kTabLabels[tabs->count()]));
      tabs->setTabData(index, index);
    }
    // Set after the tabs are added or removed, so that the selected index exists.
    tabs->setCurrentIndex(_state->selectedTab());
    blocker.unblock();
    tabs->followSelection();
    // A bar given its tabs while hidden does not ask for its new height by
    // itself: its layout would keep it 0 px high.
    tabs->updateGeometry();
  }
  placePinnedTabs();
}

void ProfilePanel::placePinnedTabs() {
  QWidget* viewport = _content->viewport();
  // Measured against the viewport, so it already includes the scrolling: a bar 420 px down the
  // content is at -80 once the view has scrolled by 500.
  const int top = _tabs->mapTo(viewport, QPoint(0, 0)).y();
  // The lower end of the tab's content decides when the copy goes away: with a 48 px bar it hides
  // as soon as 48 px or less of the content are left, so it does not hang over the sections below.
  const int contentBottom = _tabContent->mapTo(viewport, QPoint(0, _tabContent->height())).y();
  // Pinned while the bar is above the view and its content still shows.
  const bool pinned = _pages->currentWidget() == _content && _tabs->isVisible() && top < 0 &&
                      contentBottom > _tabs->height();
  if (!pinned) {
    _pinnedTabs->hide();
    return;
  }
  // The copy is a child of the scroll area, not of the viewport, so its position is needed in the
  // scroll area's coordinates: left and size from the real bar, top from the viewport.
  const QPoint left = _tabs->mapTo(_content, QPoint(0, 0));
  _pinnedTabs->setGeometry(left.x(), viewport->y(), _tabs->width(), _tabs->height());
  _pinnedTabs->raise();
  _pinnedTabs->show();
}

// Only watches the viewport and the content widget; the event is passed on to the base class and
// not swallowed here.
bool ProfilePanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
    placePinnedTabs();
  }
  return QWidget::eventFilter(watched, event);
}

// Empties the rows and fills them for the selected tab. The cases are ordered and each one
// returns: tabs that need no posts, then posts still loading or failed, then a search without
// matches, photos, an empty tab, video previews, and last the publication cards. The later cases
// rely on the earlier ones having returned.
void ProfilePanel::rebuildTabContent() {
  // Deleting the cards does not lose the tiles' states: those belong to the panel's state, which
  // hands them out again below.
  while (QLayoutItem* item = _tabRows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const int tab = _state->selectedTab();
  // An equal key does nothing, so a rebuild within the same tab does not fade. On another tab the
  // fade begins while the rows are still empty; the motion takes its picture again at each tick
  // and so picks up the rows added below.
  _tabMotion->setSwitchKey(tab);
  // Needs only the summary, so it is shown even while the posts are loading or have failed.
  if (tab == int(MavuProfileTab::about)) {
    ProfileAboutCard::Inputs about;
    about.biography = _state->summary().biography;
    about.userName = _state->summary().userName;
    about.social = socialLayout();
    about.copied = [this] { _host->showMessage(mavuProfileText("Имя пользователя скопировано")); };
    about.editBiography = [this] { editBiography(); };
    _tabRows->addWidget(new ProfileAboutCard(std::move(about)));
    return;
  }
  if (tab == int(MavuProfileTab::profile)) {
    if (_state->summary().isSinger()) {
      auto* clips =
          new MavuProfileSheetRow(QStringLiteral("video_library"), mavuProfileText("Клипы"),
                                  mavuProfileText("Загрузка, редактирование и видеофон"), true);
      clips->setObjectName(QStringLiteral("openClips"));
      connect(clips, &QAbstractButton::clicked, this, &ProfilePanel::openClips);
      _tabRows->addWidget(clips);
    }
    auto* edit = new MavuProfileSheetRow(QStringLiteral("manage_accounts"),
                                         QStringLiteral("Редактировать профиль"), QString(), true);
    edit->setObjectName(QStringLiteral("profileTabEdit"));
    // Follows the wide edit button, which is disabled during an upload as well.
    edit->setEnabled(!_state->uploading());
    connect(edit, &QAbstractButton::clicked, this, &ProfilePanel::openOptions);
    _tabRows->addWidget(edit);
    return;
  }
  const auto& posts = _state->postsSlot();
  if (posts.waiting()) {
    _tabRows->addWidget(new MavuCircularProgress, 0, Qt::AlignCenter);
    return;
  }
  // Tested before the data, so a failed reload shows this card even when earlier posts are still
  // there.
  if (posts.error) {
    _tabRows->addWidget(new ProfileContentCard(
        QStringLiteral("cloud_off"), mavuProfileText("Не удалось загрузить записи"),
        mavuProfileText("Проверьте соединение и попробуйте ещё раз."),
        ProfileContentCard::Action{mavuProfileText("Повторить"), QStringLiteral("refresh"),
                                   QStringLiteral("retryPosts"), [this] { _state->reloadPosts(); }},
        QStringLiteral("posts")));
    return;
  }
  // The search filters only the publications, and only in the social layout.
  const QString query = socialLayout() && tab == int(MavuProfileTab::publications)
                            ? _state->query().trimmed()
                            : QString();
  const QList<MavuFeedPostRef> answer = posts.data.value_or(QList<MavuFeedPostRef>());
  const QList<MavuFeedPostRef> kept = mavuProfileTabPosts(answer, MavuProfileTab(tab), query);
  // Three conditions, because the card blames the search. With 12 posts and a query that matches
  // none, it offers to clear the query; with no posts at all, clearing would not help and the
  // tab's usual empty text is shown further down.
  if (kept.isEmpty() && !query.isEmpty() && !answer.isEmpty()) {
    _tabRows->addWidget(new ProfileContentCard(
        QStringLiteral("search_off"), mavuProfileText("Совпадений нет"),
        mavuProfileText("Попробуйте другое слово или очистите поиск."),
        ProfileContentCard::Action{mavuProfileText("Показать все публикации"),
                                   {},
                                   QStringLiteral("showAllPublications"),
                                   [this] { clearSearch(); }}));
    return;
  }
  if (tab == int(MavuProfileTab::photos) && !kept.isEmpty()) {
    const QStringList links = mavuProfilePhotoLinks(kept);
    // There are posts on this tab but no picture link could be taken from them, which is a
    // different message from having no photos.
    if (links.isEmpty()) {
      auto* none = namedPlainLabel(QStringLiteral("photosUnavailable"));
      none->setText(mavuProfileText("Фотографии недоступны"));
      none->setAlignment(Qt::AlignCenter);
      _tabRows->addWidget(none);
      return;
    }
    auto* gallery = new ProfilePhotoGallery(links);
    gallery->setObjectName(QStringLiteral("photoGallery"));
    gallery->setShowThumbnails(socialLayout());
    _tabRows->addWidget(gallery);
    return;
  }
  if (kept.isEmpty()) {
    // The table has rows for this and the other post tabs only; the about and profile tabs have
    // returned above.
    _tabRows->addWidget(new ProfileContentCard(QString::fromLatin1(kEmptyTexts[tab].icon),
                                               mavuProfileText(kEmptyTexts[tab].title),
                                               mavuProfileText(kEmptyTexts[tab].message)));
    return;
  }
  if (tab == int(MavuProfileTab::videos) && socialLayout()) {
    for (const MavuFeedPostRef& post : kept) {
      _tabRows->addWidget(
          new ProfileVideoPreview(*post, [this, post] { openVideoPublication(*post); }));
    }
    return;
  }
  for (const MavuFeedPostRef& post : kept) {
    MavuPostTileState* tileState = _state->postTile(*post);
    // A post for which the state has no tile is left out, and the rest of the list still shows.
    if (!tileState) continue;
    auto* tile = new PostTile(*tileState);
    tile->setObjectName(ProfilePanelState::tileKey(*post));
    connect(tile, &PostTile::actionsRequested, this,
            [this](PostTile* shown) { mavuOpenPostActions(shown->state(), this); });
    _tabRows->addWidget(tile);
  }
}

// Opens a single publication on a page of its own, with a tile state made for that page instead of
// the one the panel's list uses.
void ProfilePanel::openVideoPublication(const MavuFeedPost& post) {
  MavuPageStack* stack = MavuPageStack::of(this);
  // As in pushPending(), the page is made only once there is a stack to take it.
  if (!stack) return;
  auto* page = new MavuProfilePage(mavuProfileText("Видео из профиля"));
  page->setObjectName(QStringLiteral("videoPublicationPage"));
  // The page owns its card's state; a removed post renews the panel and
  // closes the page.
  const QPointer<MavuProfilePage> shown(page);
  MavuPostTileState* tileState = _state->makeRemovableTile(
      post,
      [shown] {
        if (shown) shown->leave();
      },
      page);
  page->body()->setContentsMargins(8, 8, 8, 8);
  auto* tile = new PostTile(*tileState);
  tile->setObjectName(ProfilePanelState::tileKey(post));
  // The page is the connection's context, so the plain pointer in the lambda is not used after the
  // page is gone. The actions open over this page rather than over the panel beneath it.
  connect(tile, &PostTile::actionsRequested, page,
          [page](PostTile* card) { mavuOpenPostActions(card->state(), page); });
  page->body()->addWidget(tile);
  page->body()->addStretch(1);
  stack->push(page);
}
