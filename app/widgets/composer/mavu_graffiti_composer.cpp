/*
 * Lets the user draw in a square with a chosen colour and line width, and turns the drawing into a
 * PNG. _state holds the strokes, colour and width: the canvas, swatches, slider and the undo and
 * clear buttons write to it, and its changed signal repaints the canvas and runs sync, which
 * brings the controls into line. send exports the strokes and emits sent. composeMavuGraffiti
 * shows the page on the stack, takes the first PNG sent, closes the page and returns the bytes, or
 * none if the user left without sending.
 */
#include "widgets/composer/mavu_graffiti_composer.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/composer/mavu_composer_texts.h"

// The square drawing surface, centred in the height it is given.
class GraffitiCanvas : public QWidget {
 public:
  explicit GraffitiCanvas(MavuGraffitiComposerState& state) : _state(state) {
    setObjectName(QStringLiteral("graffitiCanvas"));
    setAccessibleName(composerText(QStringLiteral("Холст")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 120);
    QObject::connect(&state, &MavuGraffitiComposerState::changed, this,
                     qOverload<>(&QWidget::update));
  }

  // The square in widget coordinates.
  QRectF square() const {
    // The shorter side decides: a 360 × 500 widget gives a 360 px square at (0, 70).
    const qreal side = std::min(width(), height());
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF area = square();
    // Strokes are relative to the square's corner, so the painter moves there first; the mouse
    // handlers subtract the same corner. On a 360 × 500 canvas a press at (100, 170) reaches the
    // state as (100, 100).
    painter.translate(area.topLeft());
    MavuGraffitiComposerState::paint(painter, area.size(), _state.strokes());
  }
  void mousePressEvent(QMouseEvent* event) override {
    const QRectF area = square();
    // A drag that starts outside the square or with another button leaves _drawing false, so its
    // moves add nothing.
    if (event->button() != Qt::LeftButton || !area.contains(event->position())) return;
    _drawing = true;
    _state.beginStroke(event->position() - area.topLeft());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Not limited to the square: a drag that leaves it still extends the stroke, with coordinates
    // below 0 or past the side.
    if (_drawing) _state.extendStroke(event->position() - square().topLeft());
  }
  void mouseReleaseEvent(QMouseEvent*) override { _drawing = false; }

 private:
  MavuGraffitiComposerState& _state;
  bool _drawing = false;
};

GraffitiSwatch::GraffitiSwatch(QColor colour) : _colour(colour) {
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(44, 44);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(composerText(QStringLiteral("Цвет")) + QLatin1Char(' ') + colour.name());
}

void GraffitiSwatch::setCurrent(bool current) {
  // sync calls this on each swatch at every state change; only a real switch repaints.
  if (_current == current) return;
  _current = current;
  update();
}

void GraffitiSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The real-number rectangle has its centre at 22; the whole-number one would give 21 and draw
  // off centre.
  const QPointF centre = QRectF(rect()).center();
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::secondary(), 2));
    painter.setBrush(Qt::NoBrush);
    // Radius 21 plus half of the 2 px pen makes 22, half the widget, so the ring just fits.
    painter.drawEllipse(centre, 21, 21);
  }
  // The current swatch is 36 wide with a white 3 px ring, the others 30.
  const qreal radius = _current ? 16.5 : 15;
  // Half of the pen lies outside the outline: 16.5 + 1.5 = 18, which gives the 36 px; without a
  // pen, 15 gives 30.
  painter.setPen(_current ? QPen(Qt::white, 3) : QPen(Qt::NoPen));
  painter.setBrush(_colour);
  painter.drawEllipse(centre, radius, radius);
}

MavuGraffitiComposer::MavuGraffitiComposer(QWidget* parent)
    : QWidget(parent),
      _bar(new MavuAppBar(composerText(QStringLiteral("Граффити Mavu")))),
      _canvas(new GraffitiCanvas(_state)),
      _slider(new MavuSlider(composerText(QStringLiteral("Толщина линии")))),
      _widthLabel(new QLabel),
      _send(new QPushButton) {
  setObjectName(QStringLiteral("graffitiComposer"));
  // The page keeps its own dark colours whatever the design.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor::fromRgba(kPage));
  colours.setColor(QPalette::WindowText, Qt::white);
  colours.setColor(QPalette::Text, Qt::white);
  colours.setColor(QPalette::ButtonText, Qt::white);
  setPalette(colours);
  // A child widget does not fill itself with its Window colour unless told to; without this the
  // parent's background would show through.
  setAutoFillBackground(true);

  _bar->setBackVisible(true);
  _undo = _bar->addAction(QStringLiteral("undo"),
                          composerText(QStringLiteral("Отменить последнюю линию")));
  _undo->setObjectName(QStringLiteral("graffitiUndo"));
  _clear = _bar->addAction(QStringLiteral("delete"), composerText(QStringLiteral("Очистить")));
  _clear->setObjectName(QStringLiteral("graffitiClear"));
  for (MavuIconButton* action : {_bar->backButton(), _undo, _clear}) action->setColor(Qt::white);
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  connect(_undo, &QAbstractButton::clicked, &_state, &MavuGraffitiComposerState::undo);
  connect(_clear, &QAbstractButton::clicked, &_state, &MavuGraffitiComposerState::clear);

  auto* hint =
      new QLabel(composerText(QStringLiteral("Рисуйте пальцем. Рисунок отправится изображением.")));
  hint->setObjectName(QStringLiteral("graffitiHint"));
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignCenter);

  auto* swatchRow = new QHBoxLayout;
  for (const QColor& colour : MavuGraffitiComposerState::palette()) {
    auto* swatch = new GraffitiSwatch(colour);
    // Only the state changes here; the white ring moves when sync compares the colours.
    connect(swatch, &QAbstractButton::clicked, this, [this, colour] { _state.setColour(colour); });
    swatchRow->addStretch(1);
    swatchRow->addWidget(swatch);
    _swatches.append(swatch);
  }
  swatchRow->addStretch(1);

  _slider->setObjectName(QStringLiteral("graffitiWidth"));
  _slider->setRange(MavuGraffitiComposerState::kMinWidth, MavuGraffitiComposerState::kMaxWidth);
  _slider->setSingleStep(1);
  _slider->setPageStep(1);
  // Set after setRange, which bounds the value, and before the connection below, so the rounded
  // starting width is not written back into the state.
  _slider->setValue(int(std::lround(_state.width())));
  connect(_slider, &QAbstractSlider::valueChanged, this,
          [this](int value) { _state.setWidth(value); });
  // Room for the widest value, so "15 px" is never clipped.
  _widthLabel->setMinimumWidth(
      _widthLabel->fontMetrics().horizontalAdvance(QStringLiteral("15 px")) + 8);
  _widthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* widthRow = new QHBoxLayout;
  widthRow->addWidget(_slider, 1);
  widthRow->addWidget(_widthLabel);

  _send->setObjectName(QStringLiteral("graffitiSend"));
  _send->setIcon(mavuIcon(QStringLiteral("send"), Qt::white));
  _send->setMinimumHeight(49);
  _send->setStyleSheet(
      QStringLiteral("QPushButton { background: #69BCFF; color: #101722; border: "
                     "2px solid transparent; border-radius: 12px; font-weight: "
                     "600; } QPushButton:disabled { background: #34465C; color: "
                     "#8A99AD; } QPushButton:focus { border-color: white; }"));
  connect(_send, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, send(), "Graffiti send"); });

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 8, 16, 16);
  body->setSpacing(12);
  body->addWidget(hint);
  body->addWidget(_canvas, 1);
  body->addLayout(swatchRow);
  body->addLayout(widthRow);
  body->addWidget(_send);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_bar);
  column->addLayout(body, 1);

  connect(&_state, &MavuGraffitiComposerState::changed, this, &MavuGraffitiComposer::sync);
  // No change has been signalled yet, so the first state is shown by hand; sync needs the buttons,
  // swatches and label to exist.
  sync();
}

QWidget* MavuGraffitiComposer::canvas() const { return _canvas; }

void MavuGraffitiComposer::sync() {
  const bool drawn = _state.hasStrokes();
  _undo->setEnabled(drawn);
  _clear->setEnabled(drawn);
  _send->setEnabled(_state.canSend());
  _send->setText(composerText(_state.preparing() ? QStringLiteral("Подготовка...")
                                                 : QStringLiteral("Отправить граффити")));
  const int width = int(std::lround(_state.width()));
  _widthLabel->setText(QString::number(width) + QStringLiteral(" px"));
  // Moving the slider writes its value back through setWidth, so it moves only when it differs,
  // which ends the loop. A width of 4.6 puts the slider at 5, 5 goes back to the state, and the
  // next sync finds them equal.
  if (_slider->value() != width) _slider->setValue(width);
  for (GraffitiSwatch* swatch : _swatches) swatch->setCurrent(swatch->colour() == _state.colour());
}

QCoro::Task<void> MavuGraffitiComposer::send() {
  if (!_state.canSend()) co_return;
  // The page may be deleted while the export runs, so after the co_await its members are reached
  // only behind self.
  QPointer<MavuGraffitiComposer> self(this);
  const QSizeF size = _canvas->square().size();
  try {
    auto exporting = _state.exportPng(size);
    const QByteArray png = co_await std::move(exporting);
    // A handler may close the page here, so nothing after this touches it.
    if (self) Q_EMIT sent(png);
  } catch (...) {
    // self is tested first, since isVisible must not run on a deleted page; a page gone or hidden
    // gets no message.
    if (self && isVisible()) {
      MavuSnackBar::show(this, composerText(QStringLiteral("Граффити: ")) +
                                   mavuFailureText(std::current_exception(), QString()));
    }
  }
}

QCoro::Task<std::optional<QByteArray>> composeMavuGraffiti(QWidget* context) {
  MavuPageStack* stack = context ? MavuPageStack::of(context) : nullptr;
  if (!stack) co_return std::nullopt;
  auto* page = new MavuGraffitiComposer;
  // Owned by the coroutine and the slot together, so the bytes remain after the page and its
  // connection are gone.
  auto drawn = std::make_shared<std::optional<QByteArray>>();
  const QPointer<MavuPageStack> guard(stack);
  QObject::connect(page, &MavuGraffitiComposer::sent, page,
                   [drawn, guard, page](const QByteArray& png) {
                     if (drawn->has_value()) return;
                     *drawn = png;
                     // The stack may be gone by the time an export ends, hence the QPointer; the
                     // drawing is kept either way.
                     if (guard) guard->close(page);
                   });
  auto waiting = stack->pushAndWait(page);
  // Resumes when the page is left; after a plain back drawn is still empty and the caller gets
  // none.
  co_await std::move(waiting);
  const std::optional<QByteArray> result = *drawn;
  co_return result;
}
