/*
 * Shows the pet's room, its care meters and the entry to the spark game, and passes clicks and
 * reactions on to MavuPetGameState. Data flows one way: a button or the robot calls care() on the
 * state, its changed signal runs refresh(), and refresh() copies level, speech, meters and record
 * into the widgets. Two animations run beside this: one feeds the hover phase that arrange() turns
 * into the robot's position, the other the burst phase that Stage reads back from the screen when
 * it paints. Until the state has progress, a spinner stands in for the page.
 */
#include "screens/tour/mavu_pet_game_screen.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <numbers>

#include "base/mavu_launch.h"
#include "screens/tour/mavu_care_button.h"
#include "screens/tour/mavu_pet_colors.h"
#include "screens/tour/mavu_spark_game.h"
#include "screens/tour/mavu_tour_mascot.h"
#include "screens/tour/mavu_tour_texts.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_live_region.h"

namespace {

using namespace mavu::pet;

// Plain text keeps markup in a string from being interpreted. The label is returned without a
// parent and gets one from the layout it is added to.
QLabel* label(const QString& text, const QColor& color, int size, int weight) {
  auto* line = new QLabel(text);
  line->setTextFormat(Qt::PlainText);
  QFont font = line->font();
  font.setPixelSize(size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  line->setFont(font);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  return line;
}

// A bar on the track colour, its corners round.
class Bar : public QWidget {
 public:
  Bar(QColor color, int height) : _color(color) { setFixedHeight(height); }
  void setShare(qreal share) {
    _share = std::clamp(share, 0.0, 1.0);
    update();
  }
  qreal share() const { return _share; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track());
    // Half the height gives fully round ends on thin bars, 3.5 for a meter's 7.
    const qreal radius = std::min<qreal>(20, height() / 2.0);
    painter.drawRoundedRect(rect(), radius, radius);
    painter.setBrush(_color);
    painter.drawRoundedRect(QRectF(0, 0, width() * _share, height()), radius, radius);
  }

 private:
  QColor _color;
  qreal _share = 0;
};

// A care meter: icon, label and "V%", the bar moving to its value in 360 ms.
class PetMeter : public QWidget {
 public:
  PetMeter(const QString& name, const QString& icon, QColor color) : _name(name) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* glyph = new QLabel;
    glyph->setPixmap(mavuIcon(icon, color).pixmap(17, 17));
    row->addWidget(glyph);
    row->addWidget(label(name, text(), 14, 600), 1);
    _value = label(QString(), color, 14, 800);
    row->addWidget(_value);
    column->addLayout(row);
    _bar = new Bar(color, 7);
    column->addWidget(_bar);
    _motion.setDuration(360);
    _motion.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&_motion, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { _bar->setShare(value.toReal()); });
  }
  // The text jumps to the new value while the bar travels there from wherever it now stands, so a
  // change during a run continues without a leap. A value of 65 gives a share of 0.65.
  void setValue(int value) {
    _value->setText(QStringLiteral("%1%").arg(value));
    _bar->setAccessibleName(_name);
    _bar->setAccessibleDescription(_value->text());
    const qreal share = value / 100.0;
    _motion.stop();
    // The stop() above has ended a run in progress, which would otherwise overwrite this share on
    // its next tick.
    if (mavuReducedMotion() || !isVisible()) {
      _bar->setShare(share);
      return;
    }
    _motion.setStartValue(_bar->share());
    _motion.setEndValue(share);
    _motion.start();
  }

 private:
  QString _name;
  QLabel* _value;
  Bar* _bar;
  QVariantAnimation _motion;
};

// The room's stage: the glowing oval, the floating robot and the burst.
class Stage : public QWidget {
 public:
  explicit Stage(MavuPetGameScreen* screen) : _screen(screen) {
    setAttribute(Qt::WA_NoSystemBackground);
  }
  int robotSize = 205;
  QString burstIcon;
  QColor burstColor;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = robotSize;
    QRectF oval(0, 0, 0.72 * s, 26);
    // The oval is 26 high and ends 17 above the bottom edge: on a stage 247 high its centre is at
    // 217 and it spans 204 to 230.
    oval.moveCenter(QPointF(width() / 2.0, height() - 17 - 13));
    QColor fill = mint();
    fill.setAlphaF(0.11);
    QColor border = mint();
    border.setAlphaF(0.42);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawEllipse(oval);
    const qreal t = _screen->burst();
    // A phase of 1 means no burst is running. From 0 on, the two icons grow from 28 towards 41,
    // rise by up to 115, drift up to 21 outwards and fade out.
    if (t < 1) {
      const qreal size = 28 + 13 * t;
      QColor color = burstColor;
      color.setAlphaF(std::clamp(1 - t, 0.0, 1.0));
      const QPointF centre(width() / 2.0, height() / 2.0 + 25 - 115 * t);
      for (int side : {-1, 1}) {
        const QPointF at = centre + QPointF(side * (0.36 * s + 21 * t), 0);
        mavuPaintIcon(painter, QRectF(at.x() - size / 2, at.y() - size / 2, size, size), burstIcon,
                      color);
      }
    }
  }

 private:
  MavuPetGameScreen* _screen;
};

// The room behind the robot: the gradient and the fixed lights.
class Room : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0xFF33224C));
    gradient.setColorAt(0.5, QColor(0xFF17142A));
    gradient.setColorAt(1, QColor(0xFF15333A));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(rect(), 26, 26);
    QColor ring = lilac();
    ring.setAlphaF(0.15);
    painter.setPen(QPen(ring, 1));
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(0.5 * width(), 0.52 * height());
    const qreal shorter = std::min(width(), height());
    painter.drawEllipse(centre, 0.36 * shorter, 0.36 * shorter);
    painter.drawEllipse(centre, 0.288 * shorter, 0.288 * shorter);
    QColor dot = mint();
    dot.setAlphaF(0.68);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    // Each row holds x and y as shares of the room's size and a radius in pixels.
    const qreal dots[6][3] = {{0.12, 0.28, 2.0}, {0.78, 0.21, 2.5}, {0.88, 0.57, 1.5},
                              {0.21, 0.68, 2.4}, {0.91, 0.35, 1.4}, {0.29, 0.32, 1.0}};
    for (const auto& d : dots)
      painter.drawEllipse(QPointF(d[0] * width(), d[1] * height()), d[2], d[2]);
  }
};

// The spark game's tile: a button whose row (icon, title and line, play
// mark) sets its height, so a line that wraps in a narrow column is whole.
class SparkTile : public QPushButton {
 public:
  using QPushButton::QPushButton;
  static constexpr int kMinimumHeight = 72;

  // QPushButton measures its own text and icon and knows nothing of a layout inside it, so the
  // hint comes from the row.
  QSize sizeHint() const override {
    if (!layout()) return QPushButton::sizeHint();
    return layout()->totalSizeHint().expandedTo(QSize(0, kMinimumHeight));
  }
  // A minimum width of 0 lets the column narrow the tile, and the record line wraps instead.
  QSize minimumSizeHint() const override { return QSize(0, kMinimumHeight); }
  bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    // Needs the layout to be in place; hasHeightForWidth() answers false until it is. A row
    // needing 50 still gets 72, one needing 95 gets 95.
    return std::max(kMinimumHeight, layout()->totalHeightForWidth(width));
  }
};

class Card : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(track(), 1));
    painter.setBrush(card());
    // A pen one pixel wide straddles its path; the half-pixel inset keeps the border whole inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
  }
};

}  // namespace

MavuPetGameScreen::MavuPetGameScreen(MavuPetGameState* state, QWidget* parent)
    : QWidget(parent), _state(state ? state : new MavuPetGameState) {
  setObjectName(QStringLiteral("petGame"));
  // Given by the caller or newly made for a null argument, the state becomes a child here and is
  // destroyed with the screen, so a caller's pointer is valid no longer than that.
  _state->setParent(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new MavuCircularProgress;
  _loading = spinner;
  outer->addWidget(_loading, 0, Qt::AlignCenter);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The wheel scrolls it; Tab goes from control to control, never to it.
  scroll->setFocusPolicy(Qt::NoFocus);
  // Centred, at most 1000 wide (resizeEvent).
  scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The viewport paints the game's background itself, and the page on it
  // none (a translucent page left what the page below had drawn showing).
  QPalette fill = scroll->viewport()->palette();
  fill.setColor(QPalette::Base, background());
  fill.setColor(QPalette::Window, background());
  scroll->viewport()->setPalette(fill);
  scroll->viewport()->setAutoFillBackground(true);
  _page = new QWidget;
  _halves = new QBoxLayout(QBoxLayout::TopToBottom, _page);
  _halves->setSpacing(18);

  _room = new Room;
  auto* room = new QVBoxLayout(_room);
  room->setContentsMargins(18, 16, 18, 16);
  _level = label(QString(), mint(), 17, 800);
  _level->setObjectName(QStringLiteral("petLevel"));
  room->addWidget(_level);
  auto* levelBar = new Bar(mint(), 5);
  levelBar->setAccessibleName(mavuTourText(QStringLiteral("До следующего уровня")));
  _levelBar = levelBar;
  room->addWidget(_levelBar);
  // A room taller than its content keeps the level at the top and centres
  // the robot and its line in the rest.
  room->addStretch(1);
  auto* stage = new Stage(this);
  _stage = stage;
  room->addWidget(_stage);
  _robot = new MavuTourMascot(
      QSizeF(205, 205),
      [] {
        MavuMascotLook look;
        look.interactive = true;
        return look;
      }(),
      _stage);
  _robot->setReactionListener([this](std::optional<MavuMascotReaction> reaction) {
    if (reaction) _state->care(MavuPetCare::pet, mavuMascotReactionText(*reaction));
  });
  _speech = label(QString(), text(), 16, 700);
  _speech->setObjectName(QStringLiteral("petSpeech"));
  _speech->setAlignment(Qt::AlignCenter);
  _speech->setWordWrap(true);
  room->addWidget(_speech);
  room->addStretch(1);
  // 6 against the controls' 4: side by side, the room gets the larger share of the width.
  _halves->addWidget(_room, 6);

  auto* controls = new QWidget;
  auto* controlColumn = new QVBoxLayout(controls);
  controlColumn->setContentsMargins(0, 0, 0, 0);
  controlColumn->setSpacing(12);
  auto* careCard = new Card;
  auto* care = new QVBoxLayout(careCard);
  care->setContentsMargins(16, 16, 16, 16);
  care->setSpacing(12);
  care->addWidget(label(mavuTourText(QStringLiteral("Как дела у Mavu?")), text(), 19, 800));
  // The order is fixed by refresh(), which fills _meters by index: 0 food, 1 energy, 2 mood.
  const struct {
    const char* name;
    const char* icon;
    QColor color;
  } meters[] = {{"Сытость", "cookie", pink()},
                {"Заряд", "bolt", mint()},
                {"Настроение", "favorite", lilac()}};
  for (const auto& m : meters) {
    auto* meter =
        new PetMeter(mavuTourText(QString::fromUtf8(m.name)), QString::fromUtf8(m.icon), m.color);
    _meters << meter;
    care->addWidget(meter);
  }
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  _feed = new MavuCareButton(mavuTourText(QStringLiteral("Покормить")), QStringLiteral("cookie"),
                             pink());
  _feed->setObjectName(QStringLiteral("petFeed"));
  _charge =
      new MavuCareButton(mavuTourText(QStringLiteral("Зарядить")), QStringLiteral("bolt"), mint());
  _charge->setObjectName(QStringLiteral("petCharge"));
  buttons->addWidget(_feed);
  buttons->addWidget(_charge);
  buttons->addStretch(1);
  care->addLayout(buttons);
  auto* hint = label(mavuTourText(QStringLiteral("Коснись Mavu или удерживай палец для объятия.")),
                     secondary(), 13, 400);
  hint->setWordWrap(true);
  care->addWidget(hint);
  controlColumn->addWidget(careCard);

  _spark = new SparkTile;
  _spark->setObjectName(QStringLiteral("petSpark"));
  _spark->setCursor(Qt::PointingHandCursor);
  _spark->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; "
                                       "border-radius: 20px; } QPushButton:focus { border: 2px "
                                       "solid %3; }")
                            .arg(card().name(), track().name(), gold().name()));
  auto* tile = new QHBoxLayout(_spark);
  tile->setContentsMargins(16, 10, 16, 10);
  auto* sparkIcon = new QLabel;
  sparkIcon->setPixmap(mavuIcon(QStringLiteral("auto_awesome"), gold()).pixmap(30, 30));
  tile->addWidget(sparkIcon);
  auto* tileText = new QVBoxLayout;
  tileText->addWidget(label(mavuTourText(QStringLiteral("Поймай искры")), text(), 15, 800));
  _record = label(QString(), secondary(), 13, 400);
  _record->setWordWrap(true);
  tileText->addWidget(_record);
  tile->addLayout(tileText, 1);
  auto* playIcon = new QLabel;
  playIcon->setPixmap(mavuIcon(QStringLiteral("play_arrow"), gold()).pixmap(24, 24));
  tile->addWidget(playIcon);
  for (QLabel* part : {sparkIcon, _record, playIcon})
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Covers the title too, which no variable holds: adding the nested layout made its labels direct
  // children of the tile. The loop has to run after the last label is added, so that presses
  // anywhere on the row reach the button.
  for (QObject* child : _spark->children())
    if (auto* widget = qobject_cast<QWidget*>(child))
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  controlColumn->addWidget(_spark);
  _saveFailed = label(mavuTourText(QStringLiteral("Не удалось сохранить прогресс на устройстве.")),
                      pink(), 13, 600);
  _saveFailed->setObjectName(QStringLiteral("petSaveFailed"));
  _saveFailed->setWordWrap(true);
  controlColumn->addWidget(_saveFailed);
  controlColumn->addStretch(1);
  _halves->addWidget(controls, 4);

  scroll->setWidget(_page);
  outer->addWidget(scroll, 1);
  scroll->hide();

  connect(_feed, &QPushButton::clicked, this, [this] { _state->care(MavuPetCare::feed); });
  connect(_charge, &QPushButton::clicked, this, [this] { _state->care(MavuPetCare::charge); });
  connect(_spark, &QPushButton::clicked, this, &MavuPetGameScreen::play);
  connect(_state, &MavuPetGameState::changed, this, &MavuPetGameScreen::refresh);
  connect(_state, &MavuPetGameState::burst, this, [this] {
    auto* stage = static_cast<Stage*>(_stage);
    stage->burstIcon = _state->reactionIcon();
    stage->burstColor = QColor::fromRgba(_state->reactionColor());
    if (mavuReducedMotion()) return;
    // start() does nothing on a running animation, so a second burst must stop the first to begin
    // again from 0.
    _burst.stop();
    _burst.start();
  });

  _hover.setDuration(2700);
  _hover.setStartValue(0.0);
  _hover.setEndValue(1.0);
  // Loops without end; arrange() puts the phase through a full sine period, so 1 and 0 give the
  // same position and the wrap is not seen.
  _hover.setLoopCount(-1);
  connect(&_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _hoverPhase = value.toReal();
    arrange();
  });
  _burst.setDuration(1050);
  _burst.setStartValue(0.0);
  _burst.setEndValue(1.0);
  connect(&_burst, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _burstPhase = value.toReal();
    _stage->update();
  });
  // The load may still be under way when refresh() runs; that first call then shows the spinner,
  // and a later changed signal runs refresh() again.
  mavuLaunch(this, _state->load(), "Pet progress");
  refresh();
}

MavuPetGameScreen::~MavuPetGameScreen() {
  // No further tick may reach the handlers, which move the robot and repaint the stage, while the
  // screen is taken down.
  _hover.stop();
  _burst.stop();
}

QPushButton* MavuPetGameScreen::feedButton() const { return _feed; }
QPushButton* MavuPetGameScreen::chargeButton() const { return _charge; }

// Rest means a hover phase of 0 and a burst phase of 1, at which Stage paints no icons.
// showEvent() calls this, so the reduced-motion setting is read afresh at each showing.
void MavuPetGameScreen::followMotion() {
  if (mavuReducedMotion()) {
    _hover.stop();
    _hoverPhase = 0;
    _burst.stop();
    _burstPhase = 1;
  } else if (_hover.state() != QAbstractAnimation::Running) {
    _hover.start();
  }
  arrange();
}

void MavuPetGameScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followMotion();
}

void MavuPetGameScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background());
}

void MavuPetGameScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = width() >= kWideWidth;
  // Sizes and margins change when the width crosses kWideWidth, and once on the first pass, marked
  // by the placed property, since _wide alone cannot tell that nothing has been set yet.
  if (wide != _wide || !_robot->property("placed").toBool()) {
    _wide = wide;
    _halves->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _halves->setContentsMargins(wide ? 28 : 14, 14, wide ? 28 : 14, 24);
    const int s = wide ? 265 : 205;
    _robot->setFixedSize(s, s);
    static_cast<Stage*>(_stage)->robotSize = s;
    // The extra 42 leave space for the float and the oval: 247 for the small robot, 307 for the
    // large.
    _stage->setFixedHeight(s + 42);
    _page->setMaximumWidth(1000);
    _robot->setProperty("placed", true);
  }
  // Runs on every resize, as the stage's width moves the robot's centre even when the layout keeps
  // its form.
  arrange();
}

void MavuPetGameScreen::arrange() {
  const int s = _robot->width();
  // Negative is up: the robot floats between 16 and 4 above centre, 10 at phase 0. On a stage 247
  // high with a robot of 205, the centred top is 21, so it moves between 5 and 17.
  const qreal lift = -10 - 6 * std::sin(2 * std::numbers::pi * _hoverPhase);
  _robot->move((_stage->width() - s) / 2, qRound((_stage->height() - s) / 2.0 + lift));
}

void MavuPetGameScreen::refresh() {
  const std::optional<MavuPetProgress>& progress = _state->progress();
  _loading->setVisible(!progress);
  // The page's parent is the viewport and that one's parent the scroll area, which is what has to
  // be shown or hidden.
  _page->parentWidget()->parentWidget()->setVisible(progress.has_value());
  if (!progress) return;
  _level->setText(mavuTourText(QStringLiteral("Уровень %1")).arg(progress->level()));
  static_cast<Bar*>(_levelBar)->setShare(progress->levelProgress());
  _speech->setText(_state->speech());
  mavuAnnounce(_speech, _state->speech());
  static_cast<PetMeter*>(_meters.at(0))->setValue(progress->food);
  static_cast<PetMeter*>(_meters.at(1))->setValue(progress->energy);
  static_cast<PetMeter*>(_meters.at(2))->setValue(progress->mood);
  // With no record yet the line invites to play instead of showing 0.
  _record->setText(progress->record > 0
                       ? mavuTourText(QStringLiteral("Рекорд %1 из %2"))
                             .arg(progress->record)
                             .arg(MavuPetProgress::kSparkGoal)
                       : mavuTourText(QStringLiteral("Лови светящиеся искры вместе с Mavu")));
  _spark->setAccessibleName(mavuTourText(QStringLiteral("Поймай искры")));
  _saveFailed->setVisible(_state->saveFailed());
  // Changes a copy of the current look and hands it back, so that interactive, set at
  // construction, is kept.
  MavuMascotLook look = _robot->look();
  look.thinking = _state->charging();
  look.expression = _state->expression();
  _robot->setLook(look);
  mavuTabInReadingOrder(this);
}

// Opens the spark game as a coroutine. Nothing happens when beginPlay() refuses; once it agrees,
// endPlay() follows if the screen still exists when the game is over, with an empty result if the
// game threw.
void MavuPetGameScreen::play() {
  if (!_state->beginPlay()) return;
  // The lambda object dies when play() returns, while the coroutine may go on. The screen
  // therefore comes as a parameter, which is copied into the coroutine's frame; a capture would be
  // left dangling.
  auto run = [](QPointer<MavuPetGameScreen> self) -> QCoro::Task<void> {
    std::optional<int> caught;
    try {
      auto showing = showMavuSparkGame(self);
      caught = co_await std::move(showing);
    } catch (...) {
    }
    // The screen can be destroyed during the wait, and its child state with it; the QPointer is
    // then null.
    if (!self) co_return;
    self->_state->endPlay(caught);
  };
  mavuLaunch(this, run(QPointer<MavuPetGameScreen>(this)), "Spark game");
}
