/*
 * Lays a dimmed overlay over its host, with a panel of navigation rows at one side. Choosing a row
 * closes the drawer first and then emits the signal for that section, tab or profile. open()
 * positions the overlay and runs one animation, whose value reveal() spreads over the blocks
 * collected while the constructor builds the column. close() is final: it hides the drawer, emits
 * closed() and schedules deletion, so the next opening needs a new object.
 */
#include "screens/home/mavu_menu_drawer.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "screens/home/mavu_drawer_profile_header.h"
#include "screens/home/mavu_drawer_profile_state.h"
#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_logo.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr int kEntranceMs = 360;
const char* const kSiteDomain = "mavu.social";

// The Brisola check matters only in a light theme; a dark one returns before it.
QColor accent() {
  if (!MavuColors::isLight()) return QColor(0xFFB890FF);
  return MavuColors::isBrisola() ? QColor(0xFF984400) : QColor(0xFF5A35B4);
}

QWidget* groupHeading(const QString& russian) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, 12, 14, 4);
  auto* label = new QLabel(mavuNavigationText(russian));
  label->setAccessibleName(label->text());
  QFont font = label->font();
  font.setPixelSize(11);
  font.setWeight(QFont::ExtraBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, MavuColors::muted());
  label->setPalette(palette);
  layout->addWidget(label);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: %1").arg(MavuColors::outline().name()));
  layout->addWidget(line, 1);
  return row;
}

}  // namespace

MavuDrawerEntry::MavuDrawerEntry(QString icon, QString title, QString subtitle, bool selected,
                                 QWidget* parent)
    : QAbstractButton(parent),
      _icon(std::move(icon)),
      _subtitle(std::move(subtitle)),
      _selected(selected) {
  setText(std::move(title));
  setFocusPolicy(Qt::StrongFocus);
  // A click toggles the checked state, but painting reads _selected, so the row does not change
  // its look while the drawer is closing.
  setCheckable(true);
  setChecked(selected);
  setAccessibleName(text());
  setAccessibleDescription(_subtitle);
  setMinimumHeight(54);
}

void MavuDrawerEntry::keyPressEvent(QKeyEvent* event) {
  // The helper sees the key first; what it does not take goes on to the base class, which handles
  // Space.
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}

void MavuDrawerEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The geometry below is written for left-to-right, and the mirror flips it for the other
  // direction. The box needs no flip, because its margins are the same on both sides.
  const MavuRowMirror mirror(*this);
  mirror.begin(p);
  const QRectF box = QRectF(rect()).adjusted(8, 2, -8, -2);
  const QColor primary = MavuColors::primary();
  if (_selected) {
    p.setPen(QPen(mavuWithAlpha(primary, 0.3), 1));
    p.setBrush(mavuWithAlpha(primary, 0.14));
    p.drawRoundedRect(box, 14, 14);
    p.fillRect(mirror.place(QRectF(box.left(), box.center().y() - 12, 3, 24)), accent());
  } else if (underMouse() || hasFocus()) {
    p.setPen(Qt::NoPen);
    // Focus outranks hover here: a row with both gets the stronger tint.
    p.setBrush(mavuWithAlpha(primary, hasFocus() ? 0.14 : 0.07));
    p.drawRoundedRect(box, 14, 14);
  }
  if (hasFocus()) {
    p.setPen(QPen(primary, 2));
    // The brush from the fill above is still set; without clearing it the ring would tint the row
    // a second time.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 13, 13);
  }
  // The tile is centred by taking half its 38 px from the middle: in a row 54 px high it spans 8
  // to 46. The 9 px inset then leaves 20 px for the icon.
  const QRectF tile(box.left() + 10, box.center().y() - 19, 38, 38);
  p.setPen(Qt::NoPen);
  p.setBrush(_selected ? mavuWithAlpha(primary, 0.18) : MavuColors::card2());
  p.drawRoundedRect(mirror.place(tile), 11, 11);
  mavuPaintIcon(p, mirror.place(tile.adjusted(9, 9, -9, -9)), _icon,
                _selected ? accent() : MavuColors::muted());
  QFont title = font();
  title.setPixelSize(14);
  title.setWeight(_selected ? QFont::ExtraBold : QFont::Bold);
  p.setFont(title);
  p.setPen(_selected ? accent() : MavuColors::text());
  // The title starts 60 px into the box (10 + 38 + 12) and is 88 px narrower than it, so it ends
  // 28 px before the right edge, just clear of the trailing icon that starts at 27.
  const QRectF titleRect(tile.right() + 12, box.top() + 7, box.width() - tile.width() - 50, 20);
  mirror.drawText(p, titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(title).elidedText(text(), Qt::ElideRight, titleRect.width()));
  QFont sub = font();
  sub.setPixelSize(11);
  p.setFont(sub);
  p.setPen(MavuColors::muted());
  const QRectF subRect(titleRect.left(), titleRect.bottom(), titleRect.width(), 18);
  mirror.drawText(p, subRect, Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(sub).elidedText(_subtitle, Qt::ElideRight, subRect.width()));
  mavuPaintIcon(
      p, mirror.place(QRectF(box.right() - 27, box.center().y() - 8.5, 17, 17)),
      _selected ? QStringLiteral("check_circle_rounded") : QStringLiteral("chevron_right_rounded"),
      _selected ? accent() : MavuColors::muted());
}

int MavuMenuDrawer::widthFor(int hostWidth) {
  // The narrow case leaves a strip of the host beside the panel for closing by a press: a 360 px
  // host gets a 324 px panel.
  return hostWidth >= 420 ? 356 : static_cast<int>(hostWidth * 0.9);
}

MavuMenuDrawer::MavuMenuDrawer(MavuDrawerProfileState* profile,
                               std::optional<MavuMenuSection> selectedSection,
                               std::optional<int> currentTab, QWidget* host)
    : QWidget(host), _panel(new QWidget(this)) {
  setObjectName(QStringLiteral("menuDrawer"));
  _panel->setObjectName(QStringLiteral("menuDrawerPanel"));
  _panel->setAccessibleName(mavuNavigationText(QStringLiteral("Меню MAVU")));
  auto* outer = new QVBoxLayout(_panel);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 12, 8, 12);
  column->setSpacing(2);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(10, 0, 6, 6);
  headerRow->addWidget(new MavuLogo(34));
  auto* word = new QLabel(QStringLiteral("MAVU"));
  QFont wordFont = word->font();
  wordFont.setPixelSize(22);
  wordFont.setWeight(QFont::Black);
  wordFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  word->setFont(wordFont);
  headerRow->addWidget(word, 1);
  auto* closeButton = new MavuIconButton(QStringLiteral("close_rounded"),
                                         mavuNavigationText(QStringLiteral("Закрыть меню")));
  closeButton->setObjectName(QStringLiteral("drawerClose"));
  headerRow->addWidget(closeButton);
  column->addWidget(header);
  // The number is the fraction of the entrance at which the block starts to appear. It must stay
  // below 1, because reveal() divides by 1 - start.
  _blocks.append({header, 0});

  // The drawer takes ownership of the state; the header created next only refers to it.
  profile->setParent(this);
  _profile = new MavuDrawerProfileHeader(*profile);
  column->addWidget(_profile);
  _blocks.append({_profile, 0.06});
  // Emitting after close() is still valid because deletion is deferred. By then the drawer is
  // hidden and closed() has been emitted.
  connect(_profile, &QAbstractButton::clicked, this, [this] {
    close();
    Q_EMIT profileChosen();
  });
  connect(_profile, &MavuDrawerProfileHeader::closeRequested, this, &MavuMenuDrawer::close);
  connect(closeButton, &QAbstractButton::clicked, this, &MavuMenuDrawer::close);

  auto sectionRow = [this, selectedSection](MavuMenuSection section) {
    const MavuMenuSectionLabel& label = mavuMenuSectionLabel(section);
    // An empty selectedSection compares unequal to every section, so no section row is marked
    // while a plain tab is showing.
    auto* entry =
        new MavuDrawerEntry(label.icon, mavuNavigationText(label.title),
                            mavuNavigationText(label.subtitle), selectedSection == section);
    entry->setObjectName(QStringLiteral("section_%1").arg(static_cast<int>(section)));
    connect(entry, &QAbstractButton::clicked, this, [this, section] {
      close();
      Q_EMIT sectionChosen(section);
    });
    return entry;
  };
  const std::pair<MavuMenuSection, qreal> studios[] = {{MavuMenuSection::localVideo, 0.09},
                                                       {MavuMenuSection::aiPhoto, 0.1},
                                                       {MavuMenuSection::aiSongs, 0.1}};
  for (const auto& [section, start] : studios) {
    QWidget* row = sectionRow(section);
    column->addWidget(row);
    _blocks.append({row, start});
  }
  // A group is registered as one block, so its heading and rows appear together. Later groups get
  // larger start values and follow the earlier ones.
  auto group = [this, column](const QString& heading, qreal start, QList<QWidget*> rows) {
    auto* block = new QWidget;
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(2);
    blockColumn->addWidget(groupHeading(heading));
    for (QWidget* row : rows) blockColumn->addWidget(row);
    column->addWidget(block);
    _blocks.append({block, start});
  };
  QList<QWidget*> tabs;
  for (const MavuHomeTab& tab : mavuHomeTabs()) {
    // A tab is marked only when no section is open, so a tab and a section are not highlighted
    // together.
    auto* entry = new MavuDrawerEntry(tab.drawerIcon, mavuNavigationText(tab.label),
                                      mavuNavigationText(tab.subtitle),
                                      !selectedSection && currentTab == tab.index);
    entry->setObjectName(QStringLiteral("tab_%1").arg(tab.index));
    // Copied out so that the handler holds the number itself and not the loop's reference.
    const int index = tab.index;
    connect(entry, &QAbstractButton::clicked, this, [this, index] {
      close();
      Q_EMIT tabChosen(index);
    });
    tabs << entry;
  }
  group(QStringLiteral("Быстрый доступ"), 0.12, tabs);
  group(QStringLiteral("Сообщество"), 0.22,
        {sectionRow(MavuMenuSection::pages), sectionRow(MavuMenuSection::communities),
         sectionRow(MavuMenuSection::share)});
  group(QStringLiteral("Приложение"), 0.32,
        {sectionRow(MavuMenuSection::petGame), sectionRow(MavuMenuSection::settings),
         sectionRow(MavuMenuSection::updates), sectionRow(MavuMenuSection::about)});
  auto* footer = new QLabel(QString::fromLatin1(kSiteDomain));
  QFont footerFont = footer->font();
  footerFont.setPixelSize(11);
  footerFont.setWeight(QFont::DemiBold);
  footer->setFont(footerFont);
  footer->setContentsMargins(14, 12, 14, 4);
  column->addWidget(footer);
  column->addStretch(1);

  _entrance.setStartValue(0.0);
  _entrance.setEndValue(1.0);
  _entrance.setDuration(kEntranceMs);
  connect(&_entrance, &QVariantAnimation::valueChanged, this, &MavuMenuDrawer::reveal);
  // Lets the overlay follow the host's resizes. The host is dereferenced here, so it must not be
  // null.
  host->installEventFilter(this);
  // An explicit hide keeps the drawer from appearing together with its host before open() is
  // called.
  hide();
}

QList<MavuDrawerEntry*> MavuMenuDrawer::entries() const {
  // The search is recursive, so rows nested inside the groups are found as well.
  return _panel->findChildren<MavuDrawerEntry*>();
}

void MavuMenuDrawer::open() {
  // Geometry comes before show(), so the first frame already has the host's current size.
  place();
  show();
  raise();
  if (mavuReducedMotion()) {
    // With reduced motion the animation jumps to its end, and the direct reveal() settles the
    // blocks whether or not the jump emits valueChanged.
    _entrance.setCurrentTime(kEntranceMs);
    reveal();
  } else if (_entrance.state() != QAbstractAnimation::Running) {
    // A repeated open() during the entrance lets it run on instead of restarting from 0.
    _entrance.start();
  }
  // Focus has to be inside the drawer for Escape and Tab to reach the handlers below.
  _profile->setFocus(Qt::PopupFocusReason);
}

void MavuMenuDrawer::close() {
  // Further calls can arrive before the deferred deletion happens; the flag makes closed() go out
  // once.
  if (_closing) return;
  _closing = true;
  hide();
  Q_EMIT closed();
  // Deferred because the call may come from a click handler of a child button, which must survive
  // until it returns.
  deleteLater();
}

void MavuMenuDrawer::reveal() {
  // The setting is read on each step, so turning motion off midway finishes the entrance at the
  // next one.
  const qreal value = mavuReducedMotion() ? 1.0 : _entrance.currentValue().toReal();
  const QEasingCurve curve(QEasingCurve::OutCubic);
  for (const auto& [block, start] : _blocks) {
    // Rescales the time after the block's start to 0..1, and the clamp holds it at 0 before that.
    // With start 0.32 and value 0.66 this is 0.34 / 0.68 = 0.5, which OutCubic turns into 0.875.
    const qreal local = qBound(0.0, (value - start) / (1.0 - start), 1.0);
    const qreal progress = curve.valueForProgress(local);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(block->graphicsEffect());
    if (progress >= 1.0) {
      // Setting null deletes the effect, so a settled block is painted directly again instead of
      // through an offscreen image.
      if (effect) block->setGraphicsEffect(nullptr);
    } else {
      if (!effect) {
        effect = new QGraphicsOpacityEffect(block);
        block->setGraphicsEffect(effect);
      }
      // Blocks begin at 0.55, not invisible; at progress 0.875 the opacity is about 0.94.
      effect->setOpacity(0.55 + 0.45 * progress);
    }
    // A negative left margin makes the content slide in: at progress 0 a 340 px block starts 15 px
    // outside its edge (15.3 truncated), and at 1 the margin is 0.
    block->setContentsMargins(static_cast<int>(-0.045 * block->width() * (1 - progress)), 0, 0, 0);
  }
}

void MavuMenuDrawer::place() {
  if (!parentWidget()) return;
  // The overlay is sized first, since the panel takes its width and height from it.
  setGeometry(parentWidget()->rect());
  // On the side the menu button is on: the right in a right-to-left window.
  _panel->setGeometry(MavuRowMirror(*this).place(QRect(0, 0, widthFor(width()), height())));
}

bool MavuMenuDrawer::eventFilter(QObject* watched, QEvent* event) {
  // The host already has its new size when its resize event arrives, and the event still goes on
  // to the host.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void MavuMenuDrawer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 110));
  const QRectF panel = _panel->geometry();
  const MavuRowMirror inPanel(layoutDirection(), panel);
  // Both corners are mirrored, so the tinted end stays at the panel's outer top corner in either
  // direction.
  QLinearGradient gradient(inPanel.place(panel.topLeft()), inPanel.place(panel.bottomRight()));
  QColor tint = MavuColors::primary();
  tint.setAlphaF(MavuColors::isLight() ? 0.07 : 0.14);
  const QColor card = MavuColors::card();
  const qreal a = tint.alphaF();
  // The translucent tint is mixed over the card colour by hand to give an opaque stop. With a =
  // 0.14, a tint channel of 1.0 over a card channel of 0.5 gives 0.14 + 0.43 = 0.57.
  gradient.setColorAt(0, QColor::fromRgbF(tint.redF() * a + card.redF() * (1 - a),
                                          tint.greenF() * a + card.greenF() * (1 - a),
                                          tint.blueF() * a + card.blueF() * (1 - a)));
  gradient.setColorAt(0.4, card);
  gradient.setColorAt(1, MavuColors::background());
  QPainterPath path;
  // Rounded on the side facing the page.
  path.addRoundedRect(inPanel.place(panel.adjusted(-24, 0, 0, 0)), 24, 24);
  // The rounded shape reaches 24 px past the panel's outer edge; intersecting it with the panel
  // cuts those corners off and leaves that edge straight.
  p.fillPath(path.intersected([&] {
    QPainterPath clip;
    clip.addRect(panel);
    return clip;
  }()),
             gradient);
}

void MavuMenuDrawer::mousePressEvent(QMouseEvent* event) {
  // Presses that the panel's children ignore also bubble up to here, so the position decides
  // whether the drawer closes.
  if (!_panel->geometry().contains(event->position().toPoint())) close();
}

void MavuMenuDrawer::keyPressEvent(QKeyEvent* event) {
  // Unhandled keys bubble up from the focused child, which is how Escape gets here.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Tab and Shift+Tab stay inside the drawer.
bool MavuMenuDrawer::focusNextPrevChild(bool next) {
  QList<QWidget*> chain;
  for (QWidget* child : _panel->findChildren<QWidget*>()) {
    // The bit test also accepts StrongFocus, which includes TabFocus. Visibility is judged
    // relative to the drawer, so the state of its ancestors does not matter.
    if (child->focusPolicy() & Qt::TabFocus && child->isVisibleTo(this) && child->isEnabled())
      chain << child;
  }
  // Returning true tells Qt the key was handled, so focus does not move to the page underneath.
  if (chain.isEmpty()) return true;
  // findChildren lists in creation order, which is the reading order here.
  const qsizetype at = chain.indexOf(focusWidget());
  const qsizetype step = next ? 1 : -1;
  // Adding the size keeps the remainder non-negative: with 16 entries, stepping back from 0 gives
  // (0 - 1 + 16) % 16 = 15, the last one. If the focus is not in the chain, either direction
  // starts at the first entry.
  const qsizetype target = at < 0 ? 0 : (at + step + chain.size()) % chain.size();
  chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}
