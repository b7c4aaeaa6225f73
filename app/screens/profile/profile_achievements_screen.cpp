/*
 * Shows achievements in three places: a preview card, a scrolling page and a details sheet. The
 * page keeps no copy of what it displays: each changed() from the state, and each theme change,
 * makes rebuild() create the entire list again, while the filter chips and the order menu only
 * write to the state and rely on that signal. Free helpers build the cards, tiles and bars, and
 * runUp() drives the bars, the ring and the counters from 0 to 1. Many colours are read while
 * widgets are built, so the rebuild also brings a new theme onto the page.
 */
#include "screens/profile/profile_achievements_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_achievement_rules.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/profile_achievements_state.h"
#include "services/appearance/mavu_appearance.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace ach = mavu::achievements;

namespace {

// Decides the page's layout in rebuild(): the light and the dark social design share one, other
// designs get the plain one.
bool socialDesign() {
  const MavuDesign design = MavuAppearance::instance().designValue();
  return design == MavuDesign::SocialLight || design == MavuDesign::SocialDark;
}

QColor gold() { return ach::gold(MavuAppearance::instance().isLight()); }

void setColor(QLabel* label, const QColor& color) { mavuSetTextColor(label, color); }

void setPixelFont(QLabel* label, int pixels, int weight = QFont::Normal) {
  mavuSetPixelFont(label, pixels, weight);
}

// A run from 0 to 1 over `ms` on an ease-out curve; the end at once under
// reduced motion.
QVariantAnimation* runUp(QObject* owner, int ms, std::function<void(double)> step,
                         QEasingCurve curve = QEasingCurve::OutCubic) {
  // The owner is both parent and connection context, so deleting it ends the run and step() is not
  // called on a dead widget.
  auto* animation = new QVariantAnimation(owner);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setEasingCurve(curve);
  const auto duration = cinemaDuration(ms);
  QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                   [step](const QVariant& value) { step(value.toDouble()); });
  // With no duration the end state is set directly and the animation is returned without being
  // started, so a caller must not wait for its finished().
  if (duration.count() <= 0) {
    step(1.0);
    return animation;
  }
  animation->setDuration(static_cast<int>(duration.count()));
  step(0.0);
  animation->start();
  return animation;
}

// A thin bar that fills to its value.
class AchievementBar : public QWidget {
 public:
  // A value of 1 fills the width; it is not clamped here. The accessible name gives the final
  // value from the start while _shown still grows: with 0.4 it reads 40% although the bar stands
  // at 0.2 when t is 0.5.
  AchievementBar(double value, QColor color, int ms) : _target(value), _color(color) {
    setFixedHeight(6);
    setObjectName(QStringLiteral("achievementBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::number(qRound(value * 100)) + QStringLiteral("%"));
    runUp(this, ms, [this](double t) {
      _shown = _target * t;
      update();
    });
  }
  double shown() const { return _shown; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = MavuColors::outline();
    track.setAlphaF(0.35);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    painter.setBrush(_color);
    // For a width of 400 px and a value of 0.25, the fill is 50 px wide at t = 0.5 and 100 px at
    // the end.
    painter.drawRoundedRect(QRectF(0, 0, width() * _shown, height()), 3, 3);
  }

 private:
  double _target;
  double _shown = 0;
  QColor _color;
};

// The ring of the social summary with its running percentage.
class AchievementRing : public QWidget {
 public:
  explicit AchievementRing(double fraction) : _fraction(fraction) {
    setObjectName(QStringLiteral("achievementRing"));
    setFixedSize(76, 76);
    setAccessibleName(mavuProfileText("Прогресс достижений"));
    setAccessibleDescription(QString::number(qRound(fraction * 100)) + QStringLiteral("%"));
    runUp(this, 760, [this](double t) {
      _shown = _fraction * t;
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 7 px pen reaches 3.5 px to either side of the ellipse, so the inset of 5 keeps the ring
    // 1.5 px inside the 76 px box.
    const QRectF box = QRectF(rect()).adjusted(5, 5, -5, -5);
    QColor track = gold();
    track.setAlphaF(0.18);
    painter.setPen(QPen(track, 7));
    painter.drawEllipse(box);
    painter.setPen(QPen(gold(), 7, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The start of 90
    // * 16 is therefore the top, and the negative span runs clockwise: 0.25 gives -1440, a quarter
    // turn ending at three o'clock.
    painter.drawArc(box, 90 * 16, -qRound(_shown * 360 * 16));
    painter.setPen(MavuColors::text());
    QFont font = painter.font();
    font.setPixelSize(17);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(qRound(_shown * 100)) + "%");
  }

 private:
  double _fraction;
  double _shown = 0;
};

// The cascade in which cards and tiles appear: a fade that starts after the
// position's delay, nothing under reduced motion.
void entrance(QWidget* widget, int index) {
  // Returning before the effect is attached leaves the widget fully visible; once the opacity is
  // 0, only the fade or the removal of the effect brings it back.
  if (mavuReducedMotion() || cinemaDuration(460).count() <= 0) return;
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(0);
  widget->setGraphicsEffect(effect);
  QPointer<QWidget> guard(widget);
  // The widget is the timer's context, so the callback is dropped if a rebuild deletes it during
  // the delay.
  QTimer::singleShot(mavuAchievementEntranceDelay(index), widget, [guard, effect] {
    if (!guard) return;
    // Reduced motion may have been switched on during the delay; removing the effect shows the
    // widget at once instead of leaving it at opacity 0.
    if (mavuReducedMotion()) {
      guard->setGraphicsEffect(nullptr);
      return;
    }
    auto* fade = new QVariantAnimation(guard);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(460);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // setGraphicsEffect(nullptr) deletes the effect; with the effect as context this connection
    // goes with it, so the lambda cannot reach a dead pointer.
    QObject::connect(fade, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    // Without the effect the widget paints directly again.
    QObject::connect(fade, &QVariantAnimation::finished, guard.data(),
                     [w = guard.data()] { w->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

QWidget* chip(const MavuAchievement& item) {
  auto* pill = new QFrame;
  pill->setObjectName(QStringLiteral("achievementChip"));
  QColor faint = gold();
  faint.setAlphaF(0.14);
  // HexArgb keeps the alpha that the default name() would drop, and the object name in the
  // selector keeps the rule off the labels inside the pill.
  pill->setStyleSheet(
      QStringLiteral("QFrame#achievementChip { background: %1; border-radius: 12px; }")
          .arg(faint.name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(8, 4, 10, 4);
  row->setSpacing(4);
  row->addWidget(mavuIconLabel(ach::icon(item.id), gold(), 16));
  QLabel* label = mavuPlainLabel(item.title.value_or(QString()));
  label->setWordWrap(false);
  setColor(label, gold());
  setPixelFont(label, 12, QFont::DemiBold);
  row->addWidget(label);
  return pill;
}

// "E из T" with E counting up.
QLabel* countUp(qint64 earned, qint64 total, int ms, const QString& suffix) {
  // With 7 of 10 earned, the label reads 4 at t = 0.5, as 3.5 rounds up, and 7 at the end; the
  // total stands still.
  auto* label = mavuPlainLabel({});
  QPointer<QLabel> guard(label);
  runUp(label, ms, [guard, earned, total, suffix](double t) {
    if (!guard) return;
    guard->setText(QString::number(qRound64(static_cast<double>(earned) * t)) +
                   mavuProfileText(" из ") + QString::number(total) + suffix);
  });
  return label;
}

using ClickableFrame = MavuProfileTapCard;

// The social layout pairs the ring, which animates its own percentage, with a fixed count; the
// other has no ring and lets the count run up above a bar. Neither gives the card a tap callback.
QWidget* summaryCard(qint64 earned, qint64 total, bool social) {
  auto* card = new ClickableFrame();
  card->setObjectName(QStringLiteral("achievementSummary"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(16);
  const double f = ach::fraction(earned, total);
  if (social) {
    row->addWidget(new AchievementRing(f));
    auto* texts = new QVBoxLayout;
    QLabel* caption = mavuPlainLabel(mavuProfileText("Коллекция наград"));
    setColor(caption, MavuColors::muted());
    texts->addWidget(caption);
    QLabel* count =
        mavuPlainLabel(QString::number(earned) + mavuProfileText(" из ") + QString::number(total),
                       QStringLiteral("summaryCount"));
    setPixelFont(count, 24, QFont::ExtraBold);
    texts->addWidget(count);
    // 0 of 0 must not read as a complete collection, hence the test for total < 1; the other
    // layout gets the same result by asking for total > 0.
    texts->addWidget(mavuPlainLabel(total < 1 || earned < total
                                        ? mavuProfileText("Наград открыто")
                                        : mavuProfileText("Все награды получены"),
                                    QStringLiteral("summaryLine")));
    row->addLayout(texts, 1);
  } else {
    row->addWidget(mavuIconLabel(QStringLiteral("emoji_events"), gold(), 44), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    QLabel* count = countUp(earned, total, 700, QString());
    count->setObjectName(QStringLiteral("summaryCount"));
    setPixelFont(count, 22, QFont::ExtraBold);
    texts->addWidget(count);
    texts->addWidget(mavuPlainLabel(total == earned && total > 0
                                        ? mavuProfileText("Вы открыли все достижения")
                                        : mavuProfileText("Продолжайте общаться и делиться в MAVU"),
                                    QStringLiteral("summaryLine")));
    texts->addWidget(new AchievementBar(f, gold(), 850));
    row->addLayout(texts, 1);
  }
  return card;
}

// An empty tap gives a tile without a chevron, which is how the page uses it outside the social
// designs. The tint is shared by the icon and the bar: gold once earned, muted before.
QWidget* tile(const MavuAchievement& item, std::function<void()> tap) {
  const bool earned = item.earned;
  auto* card = new ClickableFrame(tap);
  card->setObjectName(QStringLiteral("achievementTile"));
  card->setProperty("achievementId", item.id);
  if (earned && !MavuAppearance::instance().isSocial()) {
    QColor border = gold();
    border.setAlphaF(0.42);
    card->setBorder(border);
  }
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  const QColor tint = earned ? gold() : MavuColors::muted();
  row->addWidget(mavuIconLabel(ach::icon(item.id), tint, 32), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* titleRow = new QHBoxLayout;
  QLabel* title = mavuPlainLabel(ach::title(item), QStringLiteral("tileTitle"));
  setPixelFont(title, 15, QFont::DemiBold);
  titleRow->addWidget(title, 1);
  if (earned) titleRow->addWidget(mavuIconLabel(QStringLiteral("check_circle"), gold(), 18));
  column->addLayout(titleRow);
  QLabel* description = mavuPlainLabel(item.description, QStringLiteral("tileText"));
  setColor(description, MavuColors::muted());
  column->addWidget(description);
  column->addWidget(new AchievementBar(ach::tileProgress(item), tint, 650));
  QString line;
  if (earned) {
    const auto& at = item.earnedAt;
    // The date is optional: without it the trailing space is trimmed and only the word remains.
    line = (mavuProfileText("Получено ") + (at ? ach::formatDate(*at) : QString())).trimmed();
  } else {
    line = QString::number(item.current) + mavuProfileText(" из ") + QString::number(item.target);
  }
  QLabel* status = mavuPlainLabel(line, QStringLiteral("tileLine"));
  setPixelFont(status, 12);
  setColor(status, MavuColors::muted());
  column->addWidget(status);
  row->addLayout(column, 1);
  if (tap) row->addWidget(mavuIconLabel(QStringLiteral("chevron_right"), MavuColors::muted(), 20));
  card->setAccessibleName(ach::title(item));
  return card;
}

}  // namespace

// Index 3 waits 165 ms and index 8 is the first to reach 440; later positions start together with
// it, so a long list is not held back. A negative index gives 0.
int mavuAchievementEntranceDelay(int index) { return qBound(0, index * 55, 440); }

// Reads the achievements only while building and keeps no reference to them, so a changed set
// needs a new preview.
ProfileAchievementsPreview::ProfileAchievementsPreview(const MavuAchievements& achievements,
                                                       std::function<void()> onTap, QWidget* parent)
    : MavuProfileTapCard(std::move(onTap), 18, Qt::transparent, {}, parent) {
  setObjectName(QStringLiteral("achievementsPreview"));
  setAccessibleName(mavuProfileText("Достижения"));
  const qint64 earned = achievements.earnedCount;
  const qint64 total = achievements.totalCount;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  head->addWidget(mavuIconLabel(QStringLiteral("emoji_events"), gold(), 32));
  auto* texts = new QVBoxLayout;
  QLabel* title = mavuPlainLabel(mavuProfileText("Достижения"));
  setPixelFont(title, 16, QFont::Bold);
  texts->addWidget(title);
  QLabel* count = countUp(earned, total, 480, mavuProfileText(" открыто"));
  count->setObjectName(QStringLiteral("previewCount"));
  setColor(count, MavuColors::muted());
  texts->addWidget(count);
  head->addLayout(texts, 1);
  head->addWidget(mavuIconLabel(QStringLiteral("arrow_forward"), MavuColors::muted(), 20));
  column->addLayout(head);
  column->addWidget(new AchievementBar(ach::fraction(earned, total), gold(), 700));
  QList<MavuAchievement> earnedItems;
  for (const MavuAchievement& item : achievements.items) {
    // Keeps the first four earned ones in the order of the set; with none earned the chip area is
    // left out altogether.
    if (item.earned && earnedItems.size() < 4) earnedItems.append(item);
  }
  if (!earnedItems.isEmpty()) {
    auto* chips = new QWidget;
    auto* flow = new MavuFlowLayout(chips, 6);
    for (int i = 0; i < earnedItems.size(); ++i) {
      QWidget* c = chip(earnedItems[i]);
      flow->addWidget(c);
      entrance(c, i);
    }
    column->addWidget(chips);
  }
}

void ProfileAchievementsPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
  if (MavuAppearance::instance().designValue() == MavuDesign::Classic) {
    QColor from = MavuColors::primary();
    from.setAlphaF(0.25);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, MavuColors::card());
    painter.fillPath(path, gradient);
    painter.setPen(QPen(MavuColors::outline(), 1));
  } else {
    painter.fillPath(path, MavuColors::card());
    painter.setPen(Qt::NoPen);
  }
  // Focus overrides the pen chosen above in either branch. The path sits 1 px inside the widget so
  // that this 2 px line, 1 px to each side, fits without being clipped. No brush is set, so
  // drawPath only strokes.
  if (hasFocus()) painter.setPen(QPen(MavuColors::primary(), 2));
  painter.drawPath(path);
}

// The empty widget only fills the content slot until setContent() puts the scroll area there. The
// page becomes the state's parent, so the state is deleted along with it.
ProfileAchievementsScreen::ProfileAchievementsScreen(ProfileAchievementsState* state,
                                                     QWidget* parent)
    : MavuTitledPage(mavuProfileText("Достижения"), new QWidget, parent), _state(state) {
  setObjectName(QStringLiteral("achievementsScreen"));
  _state->setParent(this);
  // Without a way to refresh, _refresh stays null and F5 is not bound, which is why rebuild()
  // tests the pointer.
  if (_state->canRefresh()) {
    _refresh = bar()->addAction(QStringLiteral("refresh"), mavuProfileText("Обновить достижения"));
    _refresh->setObjectName(QStringLiteral("refreshAchievements"));
    connect(_refresh, &QAbstractButton::clicked, this,
            [this] { mavuLaunch(_state, _state->refresh(), "Achievements refresh"); });
    // The shortcut works while focus is within the page. It is not disabled during a refresh as
    // the button is; refresh() itself ignores a second call while one is running.
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this,
            [this] { mavuLaunch(_state, _state->refresh(), "Achievements refresh"); });
  }
  _scroll = new QScrollArea;
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setObjectName(QStringLiteral("achievementsList"));
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  setContent(_scroll);
  // Connected once the scroll area exists, since rebuild() uses it unchecked.
  connect(_state, &ProfileAchievementsState::changed, this, &ProfileAchievementsScreen::rebuild);
  connect(_state, &ProfileAchievementsState::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  mavuOnThemeChange(this, [this] { rebuild(); });
  // The map the page is opened with shows at once; later answers rebuild.
  rebuild();
}

void ProfileAchievementsScreen::rebuild() {
  if (_refresh) _refresh->setEnabled(!_state->refreshing());
  const bool social = socialDesign();
  QWidget* next = list(social);
  // setWidget() would delete the current list on the spot, yet the change may stem from a click on
  // a chip inside it. Taking the list out first and using deleteLater() lets that click handler
  // finish.
  QWidget* old = _scroll->takeWidget();
  _scroll->setWidget(next);
  if (old) old->deleteLater();
}

// Builds a fresh tree for the current state and returns it without a parent; rebuild() hands it to
// the scroll area, which takes ownership. Nothing in the tree may be kept in a member, as the next
// change discards it.
QWidget* ProfileAchievementsScreen::list(bool social) {
  const MavuAchievements& map = _state->achievements();
  const QList<MavuAchievement>& all = map.items;
  auto* outer = new QWidget;
  QVBoxLayout* column = mavuCentredColumn(outer, QMargins(16, 12, 16, 24), kMaxWidth, 10);

  QWidget* summary = summaryCard(map.earnedCount, map.totalCount, social);
  column->addWidget(summary);
  entrance(summary, 0);

  if (social) {
    if (const auto nearest = ach::nearestReward(all)) {
      // Copied by value, as the tap may come after a refresh has replaced the state's list.
      const MavuAchievement item = *nearest;
      auto* row = new ClickableFrame([this, item] { showMavuAchievementDetails(this, item); });
      row->setObjectName(QStringLiteral("nearestReward"));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(14, 10, 14, 10);
      line->setSpacing(12);
      line->addWidget(mavuIconLabel(QStringLiteral("outlined_flag"), MavuColors::secondary(), 24));
      auto* texts = new QVBoxLayout;
      QLabel* head = mavuPlainLabel(mavuProfileText("Ближайшая награда"));
      setPixelFont(head, 14, QFont::DemiBold);
      texts->addWidget(head);
      QLabel* sub =
          mavuPlainLabel(ach::title(item) + QStringLiteral(" · ") + QString::number(item.current) +
                             mavuProfileText(" из ") + QString::number(item.target),
                         QStringLiteral("nearestText"));
      setColor(sub, MavuColors::muted());
      texts->addWidget(sub);
      line->addLayout(texts, 1);
      line->addWidget(mavuIconLabel(QStringLiteral("chevron_right"), MavuColors::muted(), 20));
      column->addWidget(row);
    }
  }

  auto* header = new QHBoxLayout;
  QLabel* rewards = mavuPlainLabel(mavuProfileText("НАГРАДЫ"));
  setPixelFont(rewards, 12, QFont::Bold);
  setColor(rewards, MavuColors::muted());
  header->addWidget(rewards, 1);
  if (social) {
    auto* sort = new QPushButton(mavuIcon(QStringLiteral("sort"), MavuColors::text()),
                                 ach::orderLabel(_state->order()));
    sort->setObjectName(QStringLiteral("rewardOrder"));
    sort->setToolTip(mavuProfileText("Сортировка наград"));
    sort->setFlat(true);
    connect(sort, &QPushButton::clicked, this, &ProfileAchievementsScreen::chooseOrder);
    header->addWidget(sort);
  }
  column->addLayout(header);

  // Outside the social designs shownItems() ignores filter and order, which matches the missing
  // controls here.
  const QList<MavuAchievement> items = _state->shownItems(social);
  if (social) {
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (MavuRewardFilter filter :
         {MavuRewardFilter::all, MavuRewardFilter::earned, MavuRewardFilter::inProgress}) {
      auto* choice = new MavuChip(ach::filterLabel(filter));
      choice->setObjectName(QStringLiteral("rewardFilter%1").arg(int(filter)));
      choice->setCheckable(true);
      choice->setChecked(filter == _state->filter());
      connect(choice, &QAbstractButton::clicked, this, [this, filter, choice] {
        // Clicking the chip that is already chosen unchecks it, and setFilter() then returns early
        // without a rebuild, so the check mark is restored by hand.
        choice->setChecked(true);
        _state->setFilter(filter);
      });
      chips->addWidget(choice);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    if (items.isEmpty()) {
      QLabel* empty =
          mavuPlainLabel(ach::emptyText(_state->filter()), QStringLiteral("rewardsEmpty"));
      empty->setAlignment(Qt::AlignCenter);
      setColor(empty, MavuColors::muted());
      column->addWidget(empty);
    }
  }
  for (int p = 0; p < items.size(); ++p) {
    const MavuAchievement item = items[p];
    std::function<void()> tap;
    if (social) tap = [this, item] { showMavuAchievementDetails(this, item); };
    QWidget* shown = tile(item, tap);
    column->addWidget(shown);
    // The summary holds position 0, so tiles start at 1, 55 ms after it.
    entrance(shown, p + 1);
  }
  column->addStretch(1);
  return outer;
}

void ProfileAchievementsScreen::chooseOrder() {
  // The menu belongs to the page, not to the sort button, because choosing another order rebuilds
  // the list and deletes that button.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("rewardOrderMenu"));
  // popup() returns at once, so the menu has to dispose of itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (MavuRewardOrder order :
       {MavuRewardOrder::catalog, MavuRewardOrder::closest, MavuRewardOrder::recent}) {
    QAction* action = menu->addAction(ach::orderLabel(order));
    action->setCheckable(true);
    action->setChecked(order == _state->order());
    connect(action, &QAction::triggered, this, [this, order] { _state->setOrder(order); });
  }
  // The button is looked up by name since each rebuild makes a new one and no member keeps it;
  // with none found the menu opens at the cursor.
  auto* sort = findChild<QPushButton*>(QStringLiteral("rewardOrder"));
  menu->popup(sort ? sort->mapToGlobal(QPoint(0, sort->height())) : QCursor::pos());
}

// Everything is read from the item during the call, so an open sheet keeps showing that moment
// even if the list is refreshed behind it.
MavuBottomSheet* showMavuAchievementDetails(QWidget* anchor, const MavuAchievement& item) {
  const bool earned = item.earned;
  const QColor accent = earned ? gold() : MavuColors::secondary();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("achievementDetails"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(10);
  column->addWidget(mavuIconLabel(ach::icon(item.id), accent, 50), 0, Qt::AlignHCenter);
  QLabel* title = mavuPlainLabel(ach::title(item), QStringLiteral("detailsTitle"));
  title->setAlignment(Qt::AlignCenter);
  setPixelFont(title, 18, QFont::Bold);
  column->addWidget(title);
  const QString description = item.description.trimmed();
  if (!description.isEmpty()) {
    QLabel* text = mavuPlainLabel(description, QStringLiteral("detailsText"));
    text->setAlignment(Qt::AlignCenter);
    setColor(text, MavuColors::muted());
    column->addWidget(text);
  }
  const qint64 current = item.current;
  const qint64 target = item.target;
  QString status;
  if (earned) {
    const auto& at = item.earnedAt;
    status = at ? mavuProfileText("Получено ") + ach::formatDate(*at)
                : mavuProfileText("Награда получена");
  } else {
    status = mavuProfileText("Прогресс · ") + QString::number(current) + mavuProfileText(" из ") +
             QString::number(target);
  }
  QLabel* statusLine = mavuPlainLabel(status, QStringLiteral("detailsStatus"));
  statusLine->setAlignment(Qt::AlignCenter);
  setColor(statusLine, accent);
  column->addWidget(statusLine);
  // The target test avoids a division by zero, and the clamp handles overshoot: 3 of 10 gives a
  // bar at 0.3 and 7 left, while 12 of 10, not yet marked earned, fills the bar and shows no
  // remainder.
  if (!earned && target > 0) {
    column->addWidget(new AchievementBar(
        std::clamp(static_cast<double>(current) / static_cast<double>(target), 0.0, 1.0), accent,
        0));
    if (current < target) {
      QLabel* left =
          mavuPlainLabel(mavuProfileText("Осталось до цели: ") + QString::number(target - current),
                         QStringLiteral("detailsLeft"));
      left->setAlignment(Qt::AlignCenter);
      setColor(left, MavuColors::muted());
      column->addWidget(left);
    }
  }
  auto* done = new MavuButton(mavuProfileText("Готово"), MavuButton::Kind::Filled);
  done->setObjectName(QStringLiteral("detailsDone"));
  column->addWidget(done);
  auto* sheet = new MavuBottomSheet(content, anchor);
  QObject::connect(done, &QPushButton::clicked, sheet, &MavuBottomSheet::close);
  sheet->open();
  // Focus goes to the button once the sheet is open, so the keyboard can dismiss it directly.
  done->setFocus();
  return sheet;
}
