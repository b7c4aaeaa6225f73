/*
 * Shows a film's actors as a scrolling row of cards, with one sheet for the whole cast and another
 * for a single actor. A card in the row opens the actor's sheet directly. A card in the cast sheet
 * stores its actor and closes that sheet, and the actor's sheet opens from the `closed` signal.
 * The search button works the same way: it sets a flag, closes the sheet, and the callback gets
 * the actor's name once the sheet has closed. Card height is derived from card width, and
 * painting, row height and grid slots all depend on that proportion.
 */
#include "screens/cinema/cinema_cast.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "l10n/mavu_text.h"
#include "screens/cinema/cinema_lazy_slot.h"
#include "screens/cinema/cinema_motion.h"
#include "services/cinema/mavu_cinema_pictures.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_text_scale.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

namespace {

// Names and biographies come from data, so Qt must not detect and render markup in them.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

CinemaActorPortrait::CinemaActorPortrait(const MavuCinemaActor& actor, QWidget* parent)
    : CinemaPicture(parent), _initials(actor.initials()) {
  setLink(mavuCinemaPoster(actor.profileUrl));
}

// Draws a diagonal gradient from the accent at 20 % opacity to the card colour, with the initials
// on top. An actor without initials gets the gradient alone.
void CinemaActorPortrait::paintPlaceholder(QPainter& painter) {
  QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
  QColor accent = CinemaColors::accent();
  accent.setAlphaF(0.2);
  gradient.setColorAt(0, accent);
  gradient.setColorAt(1, MavuColors::card2());
  painter.fillRect(rect(), gradient);
  if (_initials.isEmpty()) return;
  QFont font = painter.font();
  // A third of the height, capped at 40 px: a portrait 90 px high gets 30 px letters, one of 142
  // px gets 40 instead of 47.
  font.setPixelSize(std::min(40, height() / 3));
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(CinemaColors::accent());
  painter.drawText(rect(), Qt::AlignCenter, _initials);
}

CinemaActorCard::CinemaActorCard(const MavuCinemaActor& actor, int width, QWidget* parent)
    : QAbstractButton(parent), _actor(actor) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(actor.name);
  setFixedSize(width, cardHeight(width));
  auto* portrait = new CinemaActorPortrait(actor, this);
  // The portrait keeps a 25:32 shape, 140 x 179 for a 140 px card. `paintEvent()` repeats this sum
  // to find where the name starts, so the two must change together.
  portrait->setGeometry(0, 0, width, qRound(width * 32.0 / 25.0));
  portrait->setVerticalAlignment(-0.5);
  portrait->setRadius(18);
}

// Adds the picture (1.28 is 32 / 25), 2.7 times the scaled 15 px font size for the name, and 25 px
// for gaps. At width 140 and text scale 1 that is 179.2 + 40.5 + 25, rounded to 245.
int CinemaActorCard::cardHeight(int width) {
  return qRound(width * 1.28 + 2.7 * 15 * mavuTextScale() + 25);
}

void CinemaActorCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The name begins 8 px below the portrait. On a 140 px card that is y = 187, which leaves 58 of
  // the 245 px for its two lines.
  const int top = qRound(width() * 32.0 / 25.0) + 8;
  QFont font = this->font();
  font.setPixelSize(qRound(15 * mavuTextScale()));
  font.setBold(true);
  painter.setPen(MavuColors::text());
  cinemaPaintTwoLines(painter, QRect(4, top, width() - 8, height() - top), _actor.name, font);
  // Focus wins over hover: a card with both gets the 2 px outline. The rectangle is drawn 1 px
  // inside the card so that the pen is not clipped at the edges.
  if (hasFocus() || underMouse()) {
    painter.setPen(QPen(CinemaColors::accent(), hasFocus() ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
  }
}

int CinemaCast::cardWidth(int windowWidth) { return windowWidth >= 380 ? 140 : 126; }

// One column for each full 160 px, but at least two: 640 gives 4, and 300 gives 2 although only
// one would fit by that measure.
int CinemaCast::columns(int availableWidth) { return std::max(2, availableWidth / 160); }

CinemaCast::CinemaCast(QList<MavuCinemaActor> actors, std::function<void(const QString&)> onSearch,
                       QWidget* parent)
    : QWidget(parent), _actors(std::move(actors)), _onSearch(std::move(onSearch)) {
  setObjectName(QStringLiteral("cinemaCast"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  setVisible(!_actors.isEmpty());
  // An empty cast leaves a hidden widget with no row, the case `cards()` checks for.
  if (_actors.isEmpty()) return;
  auto* header = new QHBoxLayout;
  auto* heading = plainLabel(mavuBrowseText("В ролях"), this);
  heading->setObjectName(QStringLiteral("cinemaCastHeading"));
  header->addWidget(heading, 1);
  _all = mavuTextButton(mavuBrowseText("Все актёры"));
  _all->setParent(this);
  _all->setObjectName(QStringLiteral("cinemaCastAll"));
  connect(_all, &QPushButton::clicked, this, [this] { showAll(); });
  header->addWidget(_all);
  column->addLayout(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _row = new QWidget(scroll);
  auto* row = new QHBoxLayout(_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Read once: the row's cards keep this width when the window is resized later.
  const int width = cardWidth(window() ? window()->width() : 1000);
  // The row stops at `kRowLimit`; the remaining actors are reached through the sheet of
  // `showAll()`.
  for (qsizetype i = 0; i < _actors.size() && i < kRowLimit; ++i) {
    auto* card = new CinemaActorCard(_actors.at(i), width, _row);
    card->setObjectName(QStringLiteral("cinemaActor_%1").arg(i));
    // The actor is copied into the handler, so a click does not depend on an index into the list.
    connect(card, &QAbstractButton::clicked, this,
            [this, actor = _actors.at(i)] { showActor(actor); });
    row->addWidget(card);
  }
  row->addStretch(1);
  // Must follow the filling of the row. The area is not set to resize its widget, so it gives the
  // row the size hint it has at this moment; cards added later would not widen it.
  scroll->setWidget(_row);
  // The extra 14 px give the horizontal scroll bar height to take when it appears. A 140 px card
  // at text scale 1 makes the area 245 + 14 = 259 px high.
  scroll->setFixedHeight(CinemaActorCard::cardHeight(width) + 14);
  column->addWidget(scroll);

  // Colours are read inside the lambda, so the call after a theme change picks up the new ones.
  const auto restyle = [heading] {
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 19px; font-weight: 800;")
                               .arg(MavuColors::text().name()));
  };
  restyle();
  mavuOnThemeChange(this, restyle);
}

// Searches direct children only and returns the cards in the order they were made, which is the
// order of the cast.
QList<CinemaActorCard*> CinemaCast::cards() const {
  return _row ? _row->findChildren<CinemaActorCard*>(Qt::FindDirectChildrenOnly)
              : QList<CinemaActorCard*>();
}

// The returned sheet schedules its own deletion when it closes, so a caller must not keep the
// pointer past that.
MavuBottomSheet* CinemaCast::showAll() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("cinemaCastSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  auto* header = new QHBoxLayout;
  auto* heading = plainLabel(mavuBrowseText("В ролях"), content);
  heading->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 800;")
                             .arg(MavuColors::text().name()));
  header->addWidget(heading, 1);
  auto* close = new MavuIconButton(QStringLiteral("close"), QString::fromUtf8("Закрыть"), content);
  close->setObjectName(QStringLiteral("cinemaCastSheetClose"));
  header->addWidget(close);
  column->addLayout(header);
  auto* scroll = new QScrollArea(content);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* gridHolder = new QWidget(scroll);
  auto* grid = new QGridLayout(gridHolder);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(16);
  // The sheet's and the content's margins (16 each side, twice), and room
  // for the scroll bar once the cast is longer than the sheet.
  const int available = std::min(720, window()->width()) - 64 -
                        scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  const int count = columns(available);
  // The gaps are taken off before dividing. With a 1000 px window and a 16 px scroll bar, 720 - 64
  // - 16 = 640 is available: 4 columns, and (640 - 3 * 14) / 4 gives cards 149 px wide.
  const int width = (available - (count - 1) * 14) / count;

  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setObjectName(QStringLiteral("cinemaCastAllSheet"));
  sheet->setHeightFraction(0.82);
  sheet->setHeightRange(0.45, 0.94);
  sheet->setMaximumPanelWidth(720);
  cinemaSheetAnimation(sheet);
  // Shared by the card handlers, which fill it, and the `closed` handler, which reads it after
  // this function has returned. It stays empty when the sheet is closed without a choice.
  auto chosen = std::make_shared<std::optional<MavuCinemaActor>>();
  // A card is made, and enters, once its place comes into view.
  for (qsizetype i = 0; i < _actors.size(); ++i) {
    // Everything is captured by value because a slot may call this long after the loop and its
    // variables are gone.
    const auto make = [sheet, chosen, width, i, actor = _actors.at(i)](QWidget* parent) {
      auto* card = new CinemaActorCard(actor, width, parent);
      card->setObjectName(QStringLiteral("cinemaCastSheetActor_%1").arg(i));
      QObject::connect(card, &QAbstractButton::clicked, sheet, [sheet, chosen, actor] {
        *chosen = actor;
        sheet->close();
      });
      CinemaEntrance::start(card, int(i));
      return card;
    };
    // The slot takes the card's full size before the card exists, so the grid's height and the
    // scroll range are right from the start and do not jump as cards appear.
    auto* slot =
        new CinemaLazySlot(QSize(width, CinemaActorCard::cardHeight(width)), make, gridHolder);
    slot->setFixedSize(slot->sizeHint());
    // Fills row by row: with 4 columns, actor 5 (counted from 0) goes to row 1, column 1.
    grid->addWidget(slot, int(i / count), int(i % count), Qt::AlignTop | Qt::AlignLeft);
  }
  // The row after the last one takes the spare height, which keeps a short cast at the top. Nine
  // actors in 4 columns fill rows 0 to 2, and (9 + 3) / 4 = 3 is the row that stretches.
  grid->setRowStretch(int((_actors.size() + count - 1) / count), 1);
  scroll->setWidget(gridHolder);
  // The grid lies on the sheet: neither the scroll area nor its holder paints.
  scroll->viewport()->setAutoFillBackground(false);
  gridHolder->setObjectName(QStringLiteral("cinemaCastSheetGrid"));
  // The id selector limits the rule to the holder; a bare rule would cascade to the widgets inside
  // it.
  gridHolder->setStyleSheet(
      QStringLiteral("QWidget#cinemaCastSheetGrid { background: transparent; }"));
  column->addWidget(scroll, 1);
  connect(close, &MavuIconButton::clicked, sheet, &MavuBottomSheet::close);
  QPointer<CinemaCast> self(this);
  // The next sheet opens from here, not from the card's click, so the two are not stacked. The
  // sheet is the sender of this signal, so it is deleted later and not on the spot.
  connect(sheet, &MavuBottomSheet::closed, this, [self, sheet, chosen] {
    sheet->deleteLater();
    if (self && *chosen) self->showActor(**chosen);
  });
  mavuTabInReadingOrder(content);
  sheet->open();
  // Keyboard focus moves into the sheet once it is open, so Tab starts there and not in the page
  // behind.
  close->setFocus(Qt::OtherFocusReason);
  return sheet;
}

// Builds the sheet from whatever is known: a missing birthday, birthplace or biography leaves out
// its caption too. As with `showAll()`, the sheet deletes itself after closing.
MavuBottomSheet* CinemaCast::showActor(const MavuCinemaActor& actor) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("cinemaActorSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 8, 18, 18);
  column->setSpacing(10);
  auto* close = new MavuIconButton(QStringLiteral("close"), QString::fromUtf8("Закрыть"), content);
  close->setObjectName(QStringLiteral("cinemaActorClose"));
  column->addWidget(close, 0, Qt::AlignRight);
  const QString text = MavuColors::text().name();
  const QString muted = CinemaColors::muted().name();

  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  auto* portrait = new CinemaActorPortrait(actor, content);
  portrait->setFixedSize(104, 142);
  portrait->setRadius(16);
  portrait->setVerticalAlignment(-0.5);
  top->addWidget(portrait, 0, Qt::AlignTop);
  auto* facts = new QVBoxLayout;
  facts->setSpacing(4);
  auto* name = plainLabel(actor.name, content);
  name->setObjectName(QStringLiteral("cinemaActorName"));
  name->setWordWrap(true);
  name->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 800;").arg(text));
  facts->addWidget(name);
  // Adds a translated caption and, below it, the value as it stands. It captures locals by
  // reference, so it may be used only while this function runs.
  const auto fact = [&](const char* label, const QString& value, const char* objectName) {
    auto* caption = plainLabel(mavuBrowseText(label), content);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(muted));
    facts->addWidget(caption);
    auto* shown = plainLabel(value, content);
    shown->setObjectName(QString::fromLatin1(objectName));
    shown->setWordWrap(true);
    shown->setStyleSheet(QStringLiteral("color: %1;").arg(text));
    facts->addWidget(shown);
  };
  if (actor.hasBirthday()) {
    // The stored date is expected as year-month-day, such as 1970-03-09, and is shown in the short
    // form of the default locale.
    const QDate date = QDate::fromString(actor.birthday, QStringLiteral("yyyy-MM-dd"));
    fact("Дата рождения", QLocale().toString(date, QLocale::ShortFormat), "cinemaActorBirthday");
  }
  if (!actor.placeOfBirth.isEmpty()) fact("Место рождения", actor.placeOfBirth, "cinemaActorPlace");
  facts->addStretch(1);
  top->addLayout(facts, 1);
  column->addLayout(top);

  auto* search =
      new MavuButton(mavuBrowseText("Фильмы с актёром"), MavuButton::Kind::Filled, content);
  search->setObjectName(QStringLiteral("cinemaActorSearch"));
  search->setIcon(mavuIcon(QStringLiteral("movie_filter"), Qt::white));
  column->addWidget(search);
  if (!actor.biography.isEmpty()) {
    auto* heading = plainLabel(mavuBrowseText("Биография"), content);
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 18px; font-weight: 800;").arg(text));
    column->addWidget(heading);
    auto* biography = plainLabel(actor.biography, content);
    biography->setObjectName(QStringLiteral("cinemaActorBiography"));
    biography->setWordWrap(true);
    biography->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(muted));
    column->addWidget(biography);
  }
  column->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(content);
  auto* sheet = new MavuBottomSheet(scroll, this);
  sheet->setObjectName(QStringLiteral("cinemaActorDetailsSheet"));
  sheet->setMaximumPanelWidth(600);
  cinemaSheetAnimation(sheet);
  // Makes the sheet only as high as its content needs, up to 82 % of the window: a 440 px content
  // in an 800 px window gives 480 / 800 = 0.6, while 1000 px would give 1.3 and is cut to 0.82.
  // The lower bound of 1 avoids dividing by zero.
  sheet->setHeightFraction(
      std::min(0.82, (content->sizeHint().height() + 40.0) / std::max(1, window()->height())));
  auto searching = std::make_shared<bool>(false);
  connect(close, &MavuIconButton::clicked, sheet, &MavuBottomSheet::close);
  // The flag is set before closing because the `closed` handler reads it to tell a search from a
  // plain dismissal.
  connect(search, &QPushButton::clicked, sheet, [sheet, searching] {
    *searching = true;
    sheet->close();
  });
  QPointer<CinemaCast> self(this);
  // The name is copied because `actor` is a reference that may be gone by the time the sheet
  // closes. An empty search callback is skipped.
  connect(sheet, &MavuBottomSheet::closed, this, [self, sheet, searching, name = actor.name] {
    sheet->deleteLater();
    if (self && *searching && self->_onSearch) self->_onSearch(name);
  });
  mavuTabInReadingOrder(content);
  sheet->open();
  close->setFocus(Qt::OtherFocusReason);
  return sheet;
}
