/*
 * Keeps the tour card in step with a model that its owner supplies. The constructor builds the
 * widgets once, setModel() writes a MavuTourPanelModel into them, and restyle() puts on theme
 * fonts and colours, both after each model and on a theme change. Presses travel the other way,
 * through the callbacks in _actions; the panel never changes the step itself, so the owner has to
 * send a new model before a press shows any effect. Separately, showMavuTourSteps() is a coroutine
 * that lists the steps in a bottom sheet and returns the one picked.
 */
#include "screens/tour/mavu_tour_panel.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_signal_wait.h"

#include <memory>

#include "screens/tour/mavu_tour_mascot.h"
#include "screens/tour/mavu_tour_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_live_region.h"

namespace {

// Works on its own copy, so the theme colour passed in stays as it was; a runs from 0 (clear) to 1
// (opaque).
QColor alpha(QColor color, qreal a) {
  color.setAlphaF(a);
  return color;
}

// Six bars, one per tab step: practised green, reached in the primary
// colour, later ones faint.
class ProgressStrip : public QWidget {
 public:
  explicit ProgressStrip(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedHeight(4);
    setAccessibleName(QString());
  }
  // Hides QWidget::show() for callers that hold a ProgressStrip, and leaves visibility alone. Bit
  // i of practice stands for the step with index i.
  void show(MavuTourStep step, int practice) {
    _step = step;
    _practice = practice;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int gap = 4;
    // Six bars share what five gaps leave: at a width of 320 each bar is (320 - 20) / 6 = 50 wide,
    // and the last one runs from 270 to 320.
    const qreal bar = (width() - 5 * gap) / 6.0;
    for (int i = 1; i <= 6; ++i) {
      QColor color;
      // The practised bit is tested before the position, so a step tried ahead of time is green
      // too: with step index 2 and practice 0b1000, bars 1 and 2 are primary, 3 is green and 4 to
      // 6 are faint.
      if (_practice & (1 << i)) {
        color = QColor(MavuTourPanel::kPractisedColor);
      } else if (i <= mavuTourIndex(_step)) {
        color = MavuColors::primary();
      } else {
        color = alpha(MavuColors::primary(), 0.16);
      }
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawRoundedRect(QRectF((i - 1) * (bar + gap), 0, bar, height()), 2, 2);
    }
  }

 private:
  MavuTourStep _step = MavuTourStep::welcome;
  int _practice = 0;
};

// The dark violet tile the mascot stands on.
class MascotTile : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the diagonal is at most 0.707 of the longer side and the radius is 0.714 of it, so the
    // gradient still changes right up to the corners.
    QRadialGradient gradient(rect().center(), std::max(width(), height()) / 1.4);
    gradient.setColorAt(0, QColor(0xFF523692));
    gradient.setColorAt(1, QColor(0xFF15152C));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(rect(), 18, 18);
  }
};

}  // namespace

// Texts and icons that depend on the model are left empty here and filled by setModel(), which
// therefore has to run last, when every widget it touches exists.
MavuTourPanel::MavuTourPanel(MavuTourPanelActions actions, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)) {
  setObjectName(QStringLiteral("tourPanel"));
  setMaximumWidth(kMaximumWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 14);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  _heading = new QLabel;
  _heading->setObjectName(QStringLiteral("tourHeading"));
  _heading->setTextFormat(Qt::PlainText);
  // With an ignored width hint a long heading cannot widen the panel; the label simply gets the
  // space the four buttons leave.
  _heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(_heading, 1);
  _voice = new MavuIconButton(QStringLiteral("volume_up"), QString());
  _voice->setObjectName(QStringLiteral("tourVoice"));
  _command = new MavuIconButton(QStringLiteral("mic"), QString());
  _command->setObjectName(QStringLiteral("tourCommand"));
  _steps = new MavuIconButton(QStringLiteral("format_list_numbered"),
                              mavuTourText(QStringLiteral("Все шаги")));
  _steps->setObjectName(QStringLiteral("tourSteps"));
  _skip = new MavuIconButton(QStringLiteral("close"),
                             mavuTourText(QStringLiteral("Пропустить обучение")));
  _skip->setObjectName(QStringLiteral("tourSkip"));
  for (MavuIconButton* button : {_voice, _command, _steps, _skip}) {
    button->setIconSize(20);
    top->addWidget(button);
  }
  column->addLayout(top);

  _strip = new ProgressStrip;
  column->addWidget(_strip);

  auto* middle = new QHBoxLayout;
  middle->setSpacing(14);
  _tile = new MascotTile;
  auto* tileLayout = new QVBoxLayout(_tile);
  tileLayout->setContentsMargins(6, 6, 6, 6);
  middle->addWidget(_tile, 0, Qt::AlignTop);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The second selector reaches the widget inside the viewport, so the tint drawn in paintEvent()
  // shows through behind the text.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* text = new QWidget;
  text->setAutoFillBackground(false);
  _text = text;
  auto* textColumn = new QVBoxLayout(text);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  _stepIcon = new QLabel;
  titleRow->addWidget(_stepIcon);
  _title = new QLabel;
  _title->setObjectName(QStringLiteral("tourTitle"));
  _title->setTextFormat(Qt::PlainText);
  titleRow->addWidget(_title, 1);
  textColumn->addLayout(titleRow);
  _hint = new QLabel;
  _hint->setObjectName(QStringLiteral("tourHint"));
  _hint->setTextFormat(Qt::PlainText);
  _hint->setWordWrap(true);
  textColumn->addWidget(_hint);
  _practised = new QLabel(mavuTourText(QStringLiteral("✓ Ты попробовал кнопку")));
  _practised->setObjectName(QStringLiteral("tourPractised"));
  textColumn->addWidget(_practised);
  _message = new QLabel;
  _message->setObjectName(QStringLiteral("tourMessage"));
  _message->setTextFormat(Qt::PlainText);
  _message->setWordWrap(true);
  textColumn->addWidget(_message);
  textColumn->addStretch(1);
  scroll->setWidget(text);
  middle->addWidget(scroll, 1);
  column->addLayout(middle, 1);

  _locate = new MavuButton(mavuTourText(QStringLiteral("Показать кнопку")));
  _locate->setObjectName(QStringLiteral("tourLocate"));
  column->addWidget(_locate);

  auto* bottom = new QHBoxLayout;
  _back = new MavuIconButton(QStringLiteral("arrow_back"),
                             mavuTourText(QStringLiteral("Предыдущий шаг")));
  _back->setObjectName(QStringLiteral("tourBack"));
  bottom->addWidget(_back);
  _continue = new MavuButton(QString(), MavuButton::Kind::Filled);
  _continue->setObjectName(QStringLiteral("tourContinue"));
  bottom->addWidget(_continue, 1);
  column->addLayout(bottom);

  // The pointer to member lets one lambda serve every button. The callback is looked up in
  // _actions at the moment of the press, and an unset one is skipped, because calling an empty
  // std::function throws.
  const auto forward = [this](QAbstractButton* button,
                              std::function<void()> MavuTourPanelActions::*action) {
    connect(button, &QAbstractButton::clicked, this, [this, action] {
      if (_actions.*action) (_actions.*action)();
    });
  };
  forward(_voice, &MavuTourPanelActions::toggleVoice);
  forward(_command, &MavuTourPanelActions::voiceCommand);
  forward(_steps, &MavuTourPanelActions::allSteps);
  forward(_skip, &MavuTourPanelActions::skip);
  forward(_locate, &MavuTourPanelActions::locate);
  forward(_back, &MavuTourPanelActions::back);
  forward(_continue, &MavuTourPanelActions::next);
  mavuOnThemeChange(this, [this] { restyle(); });
  // Fills the card from the default model, the welcome step, so it is complete before the owner
  // sends anything. The argument is _model itself, which makes the assignment inside setModel() a
  // harmless self-assignment.
  setModel(_model);
}

void MavuTourPanel::setModel(const MavuTourPanelModel& model) {
  _model = model;
  const MavuTourStepInfo& info = mavuTourStepInfo(model.step);
  const int index = mavuTourIndex(model.step);
  // The bound keeps the shift inside a positive int: index 30 gives 1073741824, while 31 would
  // land on the sign bit.
  const bool practised = index <= 30 && (model.practice & (1 << index));
  const bool welcome = model.step == MavuTourStep::welcome;
  // The welcome step has a heading of its own and is not counted, hence the total of one less than
  // the step count.
  _heading->setText(welcome ? mavuTourText(QStringLiteral("Обучение с Mavu"))
                            : mavuTourText(QStringLiteral("Mavu · Шаг %1 из %2"))
                                  .arg(index)
                                  .arg(kMavuTourStepCount - 1));
  const bool speaking = model.activity == MavuTourVoiceActivity::speaking;
  const bool listening = model.activity == MavuTourVoiceActivity::listening;
  _voice->setIconName(model.voiceOn ? QStringLiteral("volume_up") : QStringLiteral("volume_off"));
  _voice->setToolTip(model.voiceOn ? mavuTourText(QStringLiteral("Выключить голос"))
                                   : mavuTourText(QStringLiteral("Включить голос")));
  // The button has only an icon, so a screen reader depends on this name; it has to be renewed
  // whenever the tooltip changes with the state.
  _voice->setAccessibleName(_voice->toolTip());
  // Icon and colour tell two separate things: the icon whether the voice is on, the colour whether
  // it is speaking right now.
  _voice->setColor(speaking ? MavuColors::primary() : MavuColors::muted());
  _command->setIconName(listening ? QStringLiteral("stop") : QStringLiteral("mic"));
  _command->setToolTip(listening ? mavuTourText(QStringLiteral("Остановить микрофон"))
                                 : mavuTourText(QStringLiteral("Голосовая команда")));
  _command->setAccessibleName(_command->toolTip());
  _command->setColor(listening ? MavuColors::primary() : MavuColors::muted());
  // The cast holds because the constructor puts nothing but a ProgressStrip into _strip; the field
  // is a plain QWidget since that class is local to this source.
  static_cast<ProgressStrip*>(_strip)->show(model.step, model.practice);

  const QSizeF size = welcome ? QSizeF(86, 100) : QSizeF(73, 86);
  MavuMascotLook look;
  look.step = model.step;
  look.listening = listening;
  look.speaking = speaking;
  look.completed = practised;
  look.interactive = true;
  // Within one step the mascot widget stays and only its look changes, so a new message or voice
  // activity does not replace it. _mascotStep starts empty, so the first call always builds one;
  // deleting the old mascot also takes it out of the tile's layout.
  if (_mascotStep != model.step || !_mascot) {
    // A new mascot for each step.
    delete _mascot;
    _mascot = new MavuTourMascot(size, look);
    _mascot->setTapAction([this] {
      if (_actions.repeat) _actions.repeat();
    });
    _tile->layout()->addWidget(_mascot);
    _mascot->show();
    _mascotStep = model.step;
  } else {
    _mascot->setLook(look);
  }
  _stepIcon->setPixmap(mavuIcon(info.icon, MavuColors::primary()).pixmap(22, 22));
  _title->setText(info.title);
  _hint->setText(info.hint);
  _practised->setVisible(practised);
  _message->setVisible(model.message.has_value());
  _message->setText(model.message.value_or(QString()));
  // Gathers the same lines the column displays, in the same order: a step with a message but no
  // practice is announced as title, hint and message, one per line.
  QStringList spoken{info.title, info.hint};
  if (practised) spoken << _practised->text();
  if (model.message) spoken << *model.message;
  mavuAnnounce(_text, spoken.join(QLatin1Char('\n')));
  _locate->setVisible(info.control.has_value());
  _back->setVisible(!welcome);
  _continue->setText(model.step == MavuTourStep::profile
                         ? mavuTourText(QStringLiteral("Готово"))
                         : mavuTourText(QStringLiteral("Продолжить")));
  restyle();
  // Done after the mascot may have been replaced, since a newly added widget joins the end of the
  // focus chain.
  mavuTabInReadingOrder(this);
}

// Reads the theme afresh on each call and keeps nothing from the last one, so it can run any
// number of times.
void MavuTourPanel::restyle() {
  QFont heading = _heading->font();
  heading.setWeight(QFont::DemiBold);
  _heading->setFont(heading);
  QFont title = mavuTheme().text.titleMedium.font();
  title.setWeight(QFont::Black);
  _title->setFont(title);
  _heading->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
  _title->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
  _hint->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
  // A fixed colour, the same as the practised bars of the strip, which does not follow the theme.
  _practised->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kPractisedColor).name()));
  _message->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  _locate->setIcon(mavuIcon(QStringLiteral("my_location"), MavuColors::primary()));
  // The background takes its colours from the theme while painting, so a repaint is enough to
  // renew it.
  update();
}

void MavuTourPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(alpha(MavuColors::primary(), 0.32), 1));
  painter.setBrush(alpha(MavuColors::primary(), MavuColors::isLight() ? 0.06 : 0.12));
  // A one-pixel pen is centred on its path. Inset by half a pixel, a 400-wide card has its path
  // from 0.5 to 399.5 and the stroke stays within 0 to 400 instead of being cut off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}

namespace {

// Result slot owned jointly by the sheet's handler and the waiting coroutine, so it stays valid
// after the sheet is gone.
struct StepChoice {
  std::optional<MavuTourStep> step;
};

}  // namespace

// Builds the list, opens the sheet and suspends until it closes. practised must hold a callable:
// it is called twice for each listed step, once for the count and once for the row's mark, all
// before the sheet opens.
QCoro::Task<std::optional<MavuTourStep>> showMavuTourSteps(
    QWidget* anchor, MavuTourStep current, std::function<bool(MavuTourStep)> practised) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("tourStepList"));
  list->setFrameShape(QFrame::NoFrame);
  int tried = 0;
  for (int i = 1; i < kMavuTourStepCount; ++i)
    if (practised(static_cast<MavuTourStep>(i))) ++tried;
  auto* header = new QListWidgetItem(
      mavuTourText(QStringLiteral("Все шаги")) + QLatin1Char('\n') +
      mavuTourText(QStringLiteral("Попробовано %1 из %2")).arg(tried).arg(kMavuTourStepCount - 1));
  // Enabled but not selectable, so the header cannot become a choice. It also carries no UserRole
  // data, which is how the handler below recognises a click on it.
  header->setFlags(Qt::ItemIsEnabled);
  list->addItem(header);
  for (int i = 1; i < kMavuTourStepCount; ++i) {
    const auto step = static_cast<MavuTourStep>(i);
    const MavuTourStepInfo& info = mavuTourStepInfo(step);
    auto* item = new QListWidgetItem(
        mavuIcon(info.icon, MavuColors::primary()),
        info.title + (practised(step) ? QStringLiteral("  ✓") : QStringLiteral("  ›")));
    item->setData(Qt::UserRole, i);
    list->addItem(item);
    // Starts the keyboard at the current step; the welcome step has no row here, so it leaves
    // nothing preselected.
    if (step == current) list->setCurrentItem(item);
  }
  column->addWidget(list);
  auto* sheet = new MavuBottomSheet(content, anchor);
  sheet->setObjectName(QStringLiteral("tourStepsSheet"));
  auto choice = std::make_shared<StepChoice>();
  QObject::connect(list, &QListWidget::itemActivated, sheet,
                   [sheet, choice](QListWidgetItem* item) {
                     const QVariant index = item->data(Qt::UserRole);
                     if (!index.isValid()) return;
                     // Stored before close(), because closing can resume the coroutine, which then
                     // reads this value.
                     choice->step = mavuTourStepAt(index.toInt());
                     sheet->close();
                   });
  // Passes a single click on as an activation, so mouse and Enter end in the same handler.
  QObject::connect(list, &QListWidget::itemClicked, list, &QListWidget::itemActivated);
  QPointer<MavuBottomSheet> guard(sheet);
  sheet->open();
  list->setFocus();
  // If the sheet has already closed or been destroyed, its closed signal will not come again, so
  // waiting is skipped. The pointer is tested first because isOpen() needs a live sheet.
  if (guard && guard->isOpen()) {
    auto closing = mavuSignalOrGone(sheet, &MavuBottomSheet::closed);
    co_await closing;
  }
  // After the wait only the shared slot is touched, not the sheet or the list, which may no longer
  // exist.
  co_return choice->step;
}
