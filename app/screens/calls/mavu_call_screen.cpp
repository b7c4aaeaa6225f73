/*
 * Draws a running or finished call and offers its buttons, while the call itself lives in
 * MavuCallScreenState. Every changed signal and every resize goes through rebuild, which refreshes
 * the texts, chooses what is visible, places the own preview and lets rebuildControls replace the
 * buttons if they would differ. The remote picture is painted by the screen itself behind its
 * child widgets; the local one has its own small panel. Buttons only call the state, and closing
 * comes back as a signal. openMavuCallScreen puts the page on a stack and repeats with a new page
 * and state for each retry.
 */
#include "screens/calls/mavu_call_screen.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "screens/calls/mavu_call_texts.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_assistant_room.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"

// The page's own dark palette, whatever design the application uses.
namespace {

const QColor kBackTop(0x10, 0x16, 0x2a);
const QColor kBackBottom(0x2a, 0x12, 0x3a);
const QColor kBand(0, 0, 0, 120);
const QColor kPanel(0x16, 0x18, 0x22, 235);
const QColor kInk(0xf4, 0xf5, 0xf8);
const QColor kMuted(0xb8, 0xbc, 0xc8);
const QColor kNeutral(0x3a, 0x3e, 0x4c);
const QColor kAccent(0x4f, 0x8c, 0xff);
const QColor kDanger(0xe5, 0x39, 0x35);
const QColor kFocus(0xff, 0xff, 0xff);

// Draws `image` to cover `rect`, mirrored for the own preview.
void paintCover(QPainter& painter, const QRectF& rect, const QImage& image, bool mirrored) {
  // Before the first frame there is no image, and the caller's background is left as it is.
  if (image.isNull()) return;
  const QRectF target = mavuCoverRect(image.size(), rect);
  painter.save();
  // A covering picture can reach past rect, so it is cut there. Intersecting, rather than
  // replacing, keeps the rounded clip the preview panel has already set.
  painter.setClipRect(rect, Qt::IntersectClip);
  if (mirrored) {
    // Together the two calls map x to twice the centre minus x, which leaves rect in place. In a
    // preview 96 wide the centre is 48, so a point at x 10 lands at 86.
    painter.translate(rect.center().x() * 2, 0);
    painter.scale(-1, 1);
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  painter.restore();
}

// One round call control with its label under it outside the compact layout.
class CallControl : public QAbstractButton {
 public:
  CallControl(const QString& icon, const QString& label, QColor fill, bool compact)
      : _icon(icon), _fill(fill), _compact(compact) {
    setToolTip(label);
    setAccessibleName(label);
    // The text is what paintEvent draws under the circle. In the compact layout nothing is drawn
    // there, and the label remains as the tool tip and accessible name.
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

  QSize sizeHint() const override {
    // The circle takes 48 plus 2 on each side, which gives 52. The full layout is wider and adds
    // 36 below for the label, so the hint is 63 by 88.
    const int width = _compact ? 52 : 63;
    return {width, _compact ? 52 : 52 + 36};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = 48;
    const QRectF circle((width() - side) / 2, 2, side, side);
    QColor fill = _fill;
    if (!isEnabled()) fill.setAlphaF(0.38);
    if (isDown()) fill = fill.lighter(120);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (hasFocus()) {
      painter.setPen(QPen(kFocus, 2));
      // The brush is cleared so that the ring doesn't cover the fill. It is 2 larger than the
      // circle on each side, which uses up the margin left above it.
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(circle.adjusted(-2, -2, 2, 2));
    }
    const qreal icon = 23;
    QColor ink = kInk;
    if (!isEnabled()) ink.setAlphaF(0.38);
    mavuPaintIcon(
        painter, QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon),
        _icon, ink);
    if (_compact) return;
    // Alpha 97 is 0.38 of 255, so a disabled label fades as much as its circle and icon.
    painter.setPen(isEnabled() ? kMuted : QColor(kMuted.red(), kMuted.green(), kMuted.blue(), 97));
    QFont font = painter.font();
    font.setPointSizeF(9);
    painter.setFont(font);
    const QRectF label(0, circle.bottom() + 4, width(), height() - circle.bottom() - 4);
    // The label may wrap, so it is shortened to twice the width, about two lines: 126 pixels in a
    // control 63 wide.
    const QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideRight, width() * 2);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);
  }

 private:
  QString _icon;
  QColor _fill;
  bool _compact;
};

// The filled look is used for the retry and the outlined one for closing. In the outlined style %2
// serves twice, for the border and for the disabled text.
QPushButton* closingButton(const QString& text, bool filled) {
  auto* button = new QPushButton(text);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(44);
  button->setStyleSheet(
      filled ? QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:22px;"
                              "padding:0 22px;font-weight:600}"
                              "QPushButton:focus{border:2px solid %3}"
                              "QPushButton:disabled{background:%4;color:%5}")
                   .arg(kAccent.name(), kInk.name(), kFocus.name(), kNeutral.name(), kMuted.name())
             : QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                              "border-radius:22px;padding:0 22px;font-weight:600}"
                              "QPushButton:focus{border:2px solid %3}"
                              "QPushButton:disabled{color:%2}")
                   .arg(kInk.name(), kMuted.name(), kFocus.name()));
  return button;
}

}  // namespace

// The own preview: the local picture, mirrored, in a box with curved corners.
class MavuVideoPanel : public QWidget {
 public:
  // The renderer is held by reference and not owned, so it has to stay valid for as long as the
  // panel paints.
  explicit MavuVideoPanel(MavuVideoRenderer& renderer, QWidget* parent = nullptr)
      : QWidget(parent), _renderer(renderer) {
    connect(&renderer, &MavuVideoRenderer::frameChanged, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    // The clip is set before the black fill, so the corners outside the curve keep showing what
    // lies behind the panel. The black stays visible until a first frame exists.
    painter.setClipPath(path);
    painter.fillRect(rect(), QColor(0, 0, 0));
    paintCover(painter, QRectF(rect()), _renderer.frame(), true);
  }

 private:
  MavuVideoRenderer& _renderer;
};

MavuCallScreen::MavuCallScreen(MavuCallScreenState* state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("callScreen"));
  setAutoFillBackground(false);
  // No floating assistant button over a call.
  mavuSetAssistantRouteSettings<MavuAssistantFullscreenRouteSettings>(this);
  const MavuCallScreenArgs& args = _state->args();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* top = new QWidget;
  top->setObjectName(QStringLiteral("callTopBand"));
  top->setAttribute(Qt::WA_StyledBackground);
  // The id selector limits the background to the band itself; a bare rule would pass down to the
  // labels and buttons inside it.
  top->setStyleSheet(QStringLiteral("#callTopBand{background:rgba(0,0,0,120)}"));
  auto* topColumn = new QVBoxLayout(top);
  topColumn->setContentsMargins(16, 10, 8, 10);
  auto* titleRow = new QHBoxLayout;
  // Offsets the diagnostics button at the other end, so the centred title sits near the middle of
  // the band.
  titleRow->addSpacing(40);
  _title = new QLabel(callText(args.video ? QStringLiteral("Видеозвонок Mavu")
                                          : QStringLiteral("Аудиозвонок Mavu")));
  _title->setObjectName(QStringLiteral("callTitle"));
  _title->setAlignment(Qt::AlignCenter);
  _title->setStyleSheet(QStringLiteral("color:%1;font-size:17px;font-weight:600").arg(kInk.name()));
  titleRow->addWidget(_title, 1);
  auto* info = new MavuIconButton(QStringLiteral("info_outline"),
                                  callText(QStringLiteral("Диагностика звонка")));
  info->setObjectName(QStringLiteral("callDiagnostics"));
  info->setColor(kInk);
  _info = info;
  connect(_info, &QAbstractButton::clicked, this, &MavuCallScreen::openDiagnostics);
  titleRow->addWidget(_info);
  topColumn->addLayout(titleRow);
  _statusLine = new QLabel;
  _statusLine->setObjectName(QStringLiteral("callStatus"));
  _statusLine->setAlignment(Qt::AlignCenter);
  _statusLine->setTextFormat(Qt::PlainText);
  _statusLine->setStyleSheet(QStringLiteral("color:%1;font-size:14px").arg(kMuted.name()));
  _statusLine->setAccessibleDescription(QStringLiteral("live"));
  topColumn->addWidget(_statusLine);
  _progress = new MavuCircularProgress(18);
  _progress->setColour(kInk);
  topColumn->addWidget(_progress, 0, Qt::AlignHCenter);
  column->addWidget(top);

  _middle = new QWidget;
  auto* middleColumn = new QVBoxLayout(_middle);
  middleColumn->addStretch(1);
  const QString picture = args.peer && args.peer->picture ? *args.peer->picture : QString();
  _avatar = new MavuAvatar(args.peerName, picture, 54);
  middleColumn->addWidget(_avatar, 0, Qt::AlignHCenter);
  MavuTextStyle nameStyle = mavuTheme().text.titleLarge;
  nameStyle.color = kInk;
  nameStyle.weight = 700;
  nameStyle.size = 24;
  _name = new MavuAccountName(args.peerName, args.peer ? args.peer->badges : QStringList(),
                              nameStyle, 17);
  _name->setObjectName(QStringLiteral("callPeerName"));
  middleColumn->addWidget(_name, 0, Qt::AlignHCenter);
  middleColumn->addStretch(1);
  // A child of the middle area but in no layout: rebuild sets its geometry, and it floats over the
  // avatar and name without moving them.
  _preview = new MavuVideoPanel(_state->localRenderer(), _middle);
  _preview->setObjectName(QStringLiteral("callPreview"));
  _preview->hide();
  // The only part with a stretch factor, so it takes the height that the band and the panel leave.
  column->addWidget(_middle, 1);

  _panel = new QWidget;
  _panel->setObjectName(QStringLiteral("callPanel"));
  _panel->setAttribute(Qt::WA_StyledBackground);
  _panel->setStyleSheet(
      QStringLiteral("#callPanel{background:rgba(22,24,34,235);"
                     "border-top-left-radius:24px;border-top-right-radius:24px}"));
  _controls = new QVBoxLayout(_panel);
  _controls->setContentsMargins(16, 16, 16, 20);
  column->addWidget(_panel);

  connect(_state, &MavuCallScreenState::changed, this, &MavuCallScreen::rebuild);
  connect(_state, &MavuCallScreenState::closeRequested, this, &MavuCallScreen::closeRequested);
  connect(_state, &MavuCallScreenState::retryRequested, this, &MavuCallScreen::retryRequested);
  // The remote frame is part of this widget's own painting, so a new one needs only a repaint, not
  // a rebuild.
  connect(&_state->remoteRenderer(), &MavuVideoRenderer::frameChanged, this, [this] { update(); });
  // Needs every widget above to exist. start() comes last, so that signals it emits find their
  // connections made and a screen already filled in.
  rebuild();
  _state->start();
}

// Ties the end of the state's work to the page, however the page came to be deleted.
MavuCallScreen::~MavuCallScreen() { _state->dispose(); }

// A height of 469 is compact and 470 is not. The result affects the avatar radius, the control
// sizes and the number of button rows.
bool MavuCallScreen::compact() const { return height() < 470; }

void MavuCallScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Asks for an actual frame as well as a source, so the gradient goes on being painted until the
  // first remote picture has arrived.
  const bool remoteShown = _state->args().video && _state->renderersReady() &&
                           _state->remoteRenderer().hasSource() &&
                           !_state->remoteRenderer().frame().isNull();
  if (remoteShown) {
    painter.fillRect(rect(), Qt::black);
    paintCover(painter, QRectF(rect()), _state->remoteRenderer().frame(), false);
    return;
  }
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, kBackTop);
  gradient.setColorAt(1, kBackBottom);
  painter.fillRect(rect(), gradient);
}

void MavuCallScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The compact layout and the place of the preview both depend on the size.
  rebuild();
}

void MavuCallScreen::rebuild() {
  const MavuCallScreenState& s = *_state;
  QString status = callText(s.status());
  // The duration is worked out from the current time on each rebuild, so the line moves on only
  // when the state emits changed or the window is resized.
  if (s.connected())
    status += QStringLiteral(" · ") + s.elapsed(QDateTime::currentMSecsSinceEpoch());
  _statusLine->setText(status);
  _progress->setVisible(s.busy());
  const bool remoteShown = s.args().video && s.renderersReady() && s.remoteRenderer().hasSource();
  const bool small = compact();
  _avatar->setRadius(small ? 34 : 54);
  _avatar->setVisible(!remoteShown);
  _name->setVisible(!remoteShown);
  // The own picture needs a video call, ready renderers, a source, a camera that is on and a
  // middle area at least 185 high. The larger preview with its top margin takes 129 + 12 = 141 of
  // that.
  const bool localShown = s.args().video && s.renderersReady() && s.localRenderer().hasSource() &&
                          !s.cameraOff() && _middle->height() >= 185;
  if (localShown) {
    const bool wide = _middle->width() >= 340;
    const QSize size = wide ? QSize(96, 129) : QSize(79, 106);
    // Kept 12 from the top and right edges. In a middle area 400 wide the preview is 96 wide and
    // starts at 400 - 96 - 12 = 292.
    _preview->setGeometry(_middle->width() - size.width() - 12, 12, size.width(), size.height());
    _preview->raise();
  }
  _preview->setVisible(localShown);
  rebuildControls();
  // The background depends on the remote source too, and changes to that don't repaint the screen
  // by themselves.
  update();
}

QAbstractButton* MavuCallScreen::control(const QString& icon, const QString& label,
                                         std::function<void()> action, bool danger, bool selected) {
  // Danger wins over selected. A muted microphone or a camera switched off counts as selected and
  // gets the accent colour.
  const QColor fill = danger ? kDanger : selected ? kAccent : kNeutral;
  // The layout is fixed when the button is made, which is why compact() is part of the key in
  // rebuildControls.
  auto* button = new CallControl(icon, callText(label), fill, compact());
  connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  return button;
}

void MavuCallScreen::rebuildControls() {
  const MavuCallScreenState& s = *_state;
  const bool closing = s.closed() || s.failed();
  // Gathers the changing values the buttons are built from, as 0 or 1. An open, roomy call with
  // local sound and picture gives 0|0|0|0|0|0|0|1|1, and muting turns the fifth into 1. Any
  // further changing state that affects a button has to be added here, or the old buttons stay.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                          .arg(closing)
                          .arg(s.failed())
                          .arg(s.retrying())
                          .arg(s.hangingUp())
                          .arg(s.micMuted())
                          .arg(s.cameraOff())
                          .arg(compact())
                          .arg(s.hasLocalAudio())
                          .arg(s.hasLocalVideo());
  // changed can arrive with nothing new for the buttons; leaving them in place then keeps their
  // focus and a press in progress.
  if (key == _controlsKey) return;
  _controlsKey = key;
  // Has to be read before the old buttons go, since the focused one may be among them.
  const bool hadFocus = _panel->isAncestorOf(focusWidget());
  while (QLayoutItem* item = _controls->takeAt(0)) {
    // The panel holds rows of buttons and stretches, so one nested level is enough; a layout
    // inside a row would need its own pass. Deleting a layout item doesn't delete its widget, so
    // widgets are released separately, and later, because a click on one of them may still be
    // running.
    if (QLayout* row = item->layout()) {
      while (QLayoutItem* inner = row->takeAt(0)) {
        if (QWidget* widget = inner->widget()) widget->deleteLater();
        delete inner;
      }
    }
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  QWidget* first = nullptr;
  if (closing) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // A retry calls the same person again, so it is offered only for a failed outgoing call whose
    // peer id is known. Other ended calls get the close button alone.
    if (s.failed() && s.outgoing() && s.args().peerUserId && !s.args().peerUserId->isEmpty()) {
      QPushButton* retry =
          closingButton(callText(s.retrying() ? QStringLiteral("Подготовка…")
                                              : QStringLiteral("Повторить звонок")),
                        true);
      retry->setObjectName(QStringLiteral("callRetry"));
      retry->setIcon(mavuIcon(QStringLiteral("replay"), kInk));
      retry->setEnabled(!s.retrying() && !s.hangingUp());
      connect(retry, &QPushButton::clicked, this, [this] {
        // The task is dropped, not awaited: a QCoro task starts at once and keeps running without
        // its task object.
        auto retrying = _state->retry();
        Q_UNUSED(retrying);
      });
      row->addWidget(retry);
      first = retry;
    }
    QPushButton* close = closingButton(callText(QStringLiteral("Закрыть")), false);
    close->setObjectName(QStringLiteral("callClose"));
    close->setEnabled(!s.hangingUp());
    // Closing goes through the state as well. The page doesn't remove itself; openMavuCallScreen
    // does that on closeRequested.
    connect(close, &QPushButton::clicked, this, [this] { _state->hangup(); });
    row->addWidget(close);
    if (!first) first = close;
    row->addStretch(1);
    _controls->addLayout(row);
  } else {
    QAbstractButton* mic = control(
        s.micMuted() ? QStringLiteral("mic_off") : QStringLiteral("mic"),
        QStringLiteral("Микрофон"), [this] { _state->toggleMic(); }, false, s.micMuted());
    mic->setObjectName(QStringLiteral("callMic"));
    // Without a local audio track there is nothing to mute, so the button stays visible but
    // disabled; the camera button follows the same rule.
    mic->setEnabled(s.hasLocalAudio());
    QAbstractButton* camera = nullptr;
    if (s.args().video) {
      camera = control(
          s.cameraOff() ? QStringLiteral("videocam_off") : QStringLiteral("videocam"),
          QStringLiteral("Камера"), [this] { _state->toggleVideo(); }, false, s.cameraOff());
      camera->setObjectName(QStringLiteral("callCamera"));
      camera->setEnabled(s.hasLocalVideo());
    }
    QAbstractButton* end = control(
        QStringLiteral("call_end"), QStringLiteral("Завершить"), [this] { _state->hangup(); },
        true);
    end->setObjectName(QStringLiteral("callEnd"));
    end->setEnabled(!s.hangingUp());
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    row->addStretch(1);
    row->addWidget(mic);
    if (camera) row->addWidget(camera);
    // With little height the end button joins the others in one row; otherwise it gets a centred
    // row of its own below them.
    if (compact()) {
      row->addWidget(end);
      row->addStretch(1);
      _controls->addLayout(row);
    } else {
      row->addStretch(1);
      _controls->addLayout(row);
      auto* endRow = new QHBoxLayout;
      endRow->addStretch(1);
      endRow->addWidget(end);
      endRow->addStretch(1);
      _controls->addLayout(endRow);
    }
    // A disabled button can't take the focus, so it goes to the end button while there is no local
    // audio.
    first = mic->isEnabled() ? mic : end;
  }
  mavuTabInReadingOrder(this);
  // Focus is given back only if the panel had it before, so a rebuild doesn't pull it away from
  // the diagnostics button.
  if (hadFocus && first) first->setFocus(Qt::TabFocusReason);
}

QString MavuCallScreen::diagnosticsText() const {
  return _state->diagnostics().join(QLatin1Char('\n'));
}

void MavuCallScreen::openDiagnostics() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("callDiagnosticsSheet"));
  content->setAttribute(Qt::WA_StyledBackground);
  // QColor::name() leaves out the alpha, so kPanel gives #161822 and the sheet is opaque.
  content->setStyleSheet(QStringLiteral("#callDiagnosticsSheet{background:%1}").arg(kPanel.name()));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 8, 20, 20);
  auto* title = new QLabel(callText(QStringLiteral("Диагностика звонка")));
  title->setStyleSheet(QStringLiteral("color:%1;font-size:17px;font-weight:600").arg(kInk.name()));
  column->addWidget(title);
  // The lines are read once on opening; an open sheet doesn't follow later changes of the call.
  auto* text = new QLabel(diagnosticsText());
  text->setObjectName(QStringLiteral("callDiagnosticsText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setFocusPolicy(Qt::StrongFocus);
  text->setStyleSheet(QStringLiteral("color:%1;font-size:13px").arg(kMuted.name()));
  column->addWidget(text);
  column->addStretch(1);
  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setHeightFraction(0);
  sheet->open();
}

QCoro::Task<void> openMavuCallScreen(QWidget* from, MavuCallStates states,
                                     MavuCallScreenArgs args) {
  MavuPageStack* stack = qobject_cast<MavuPageStack*>(from);
  // The caller may pass the stack itself or a widget from which the stack can be found. With
  // neither, the coroutine ends before a state is created.
  if (!stack && from) stack = MavuPageStack::of(from);
  if (!stack) co_return;
  QPointer<MavuPageStack> guard(stack);
  bool again = true;
  while (again && guard) {
    // Cleared for each page, so only a retry asked for on this very page leads to another turn; an
    // ordinary close ends the loop.
    again = false;
    // Each turn asks the factory for a new state, because the previous one is disposed along with
    // its page.
    auto* page = new MavuCallScreen(states(args));
    QPointer<MavuCallScreen> shown(page);
    QObject::connect(page, &MavuCallScreen::closeRequested, stack, [guard, shown] {
      if (guard && shown) guard->close(shown);
    });
    QObject::connect(page, &MavuCallScreen::retryRequested, stack, [guard, shown, &again] {
      // Set before close(), because closing ends the wait below and the loop then reads the flag.
      // It lives in this coroutine, which stays suspended while the page is shown.
      again = true;
      if (guard && shown) guard->close(shown);
    });
    auto waiting = stack->pushAndWait(page);
    co_await std::move(waiting);
    // A retry is a fresh outgoing call with the same person.
    args.callId.reset();
  }
}
