/*
 * Shows the state of an app update as a frameless dark dialog and passes the user's clicks back to
 * that state. The main button calls the state's act(), the state emits changed(), and sync() then
 * rewrites the variable widgets from the state's getters, so the dialog keeps no progress or error
 * of its own. Closing goes through reject(), which shuts the state down before the dialog
 * finishes. The dialog owns the state, and showSocialUpdate() deletes both after closing.
 */
#include "screens/settings/mavu_social_update_dialog.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_signal_wait.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The dialog's own dark palette.
const QColor kBackground(0xFF101812);
const QColor kBorder(0xFF5D873C);
const QColor kAccent(0xFFC7FF4A);
const QColor kBody(0xFFBDCDBE);
const QColor kError(0xFFFFB4AB);
const QColor kTrack(0xFF26362B);
const QColor kFillFrom(0xFF2BE285);

// The 14 px bar: the filled fraction glides to each new percentage.
class UpdateBar : public QWidget {
 public:
  explicit UpdateBar(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedHeight(14);
    _glide.setDuration(180);
    // Each animation step stores the value to paint, so paintEvent draws `_shown` and never the
    // target itself.
    connect(&_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      _shown = value.toReal();
      update();
    });
  }
  void setFraction(qreal fraction) {
    // Compares with the target, not the painted value: sync() runs on every change, and a repeated
    // percentage must not restart a glide under way.
    if (fraction == _target) return;
    _target = fraction;
    _glide.stop();
    // A hidden bar, or one under reduced motion, jumps straight to the value instead of animating.
    if (mavuReducedMotion() || !isVisible()) {
      _shown = fraction;
      update();
      return;
    }
    // Starts from what is painted now. If 0.41 arrives while a glide to 0.40 has reached 0.32, the
    // bar goes on from 0.32 without a jump.
    _glide.setStartValue(_shown);
    _glide.setEndValue(fraction);
    _glide.start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTrack);
    painter.drawRoundedRect(track, 7, 7);
    // At zero the glow, 1 px larger on each side, would still paint a thin sliver, so nothing is
    // drawn.
    if (_shown <= 0) return;
    QRectF filled = track;
    filled.setWidth(track.width() * qBound<qreal>(0, _shown, 1));
    // The gradient spans the filled part and not the track, so the accent colour is at the leading
    // edge at any percentage.
    QLinearGradient gradient(filled.topLeft(), filled.topRight());
    gradient.setColorAt(0, kFillFrom);
    gradient.setColorAt(1, kAccent);
    // A soft glow under the fill.
    QColor glow = kAccent;
    glow.setAlphaF(0.25f);
    painter.setBrush(glow);
    // The glow goes first so that the gradient covers its middle and only the rim shows.
    painter.drawRoundedRect(filled.adjusted(-1, -1, 1, 1), 8, 8);
    painter.setBrush(gradient);
    painter.drawRoundedRect(filled, 7, 7);
  }

 private:
  QVariantAnimation _glide;
  qreal _shown = 0;
  qreal _target = 0;
};

QLabel* text(const QString& value, const QColor& colour, int pixels = 14, bool bold = false) {
  auto* label = new QLabel(value);
  // Plain text keeps markup characters in release notes or error messages from being read as HTML.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; %3")
                           .arg(colour.name())
                           .arg(pixels)
                           .arg(bold ? QStringLiteral("font-weight: 700;") : QString()));
  return label;
}

}  // namespace

MavuSocialUpdateDialog::MavuSocialUpdateDialog(MavuSocialUpdateState* state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), _state(state) {
  // As a child of the dialog the state lives as long as the dialog does, which keeps the plain
  // `_state` pointer valid.
  _state->setParent(this);
  setObjectName(QStringLiteral("socialUpdateDialog"));
  // Leaves the corners outside the rounded shape from paintEvent see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setModal(true);
  setFixedWidth(460);
  const QString title = QStringLiteral("Доступно обновление");
  setWindowTitle(title);
  setAccessibleName(title);
  const SocialRelease& release = _state->release();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 20);
  outer->setSpacing(14);
  auto* heading = new QHBoxLayout;
  auto* bolt = new QLabel;
  bolt->setPixmap(mavuIcon(QStringLiteral("bolt"), kAccent).pixmap(28, 28));
  heading->addWidget(bolt);
  heading->addWidget(text(title, Qt::white, 22, true), 1);
  outer->addLayout(heading);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(text(QStringLiteral("MAVU Social ") + release.latestVersion +
                             QStringLiteral(" · сборка ") + QString::number(release.build),
                         kBody));
  column->addWidget(text(release.sizeLabel(), kBody));
  // Without change notes the heading is left out too.
  if (!release.changes.isEmpty()) {
    column->addWidget(text(QStringLiteral("Что нового"), kAccent, 15, true));
    for (const QString& change : release.changes)
      column->addWidget(text(QStringLiteral("• ") + change, kBody));
  }
  // Progress line, percentage and bar share one container, so sync() shows or hides them together
  // and can describe them as one element.
  _progress = new QWidget;
  _progress->setObjectName(QStringLiteral("updateProgress"));
  _progress->setAccessibleName(QStringLiteral("Загрузка обновления"));
  auto* progressColumn = new QVBoxLayout(_progress);
  progressColumn->setContentsMargins(0, 6, 0, 0);
  auto* progressRow = new QHBoxLayout;
  _progressLine = text(QString(), kBody);
  _percent = text(QString(), kAccent, 24, true);
  progressRow->addWidget(_progressLine, 1);
  progressRow->addWidget(_percent);
  progressColumn->addLayout(progressRow);
  _bar = new UpdateBar;
  progressColumn->addWidget(_bar);
  column->addWidget(_progress);
  _permission = text(QStringLiteral("Разрешите Android устанавливать приложения из MAVU, "
                                    "вернитесь сюда и нажмите «Установить»."),
                     kBody);
  _permission->setObjectName(QStringLiteral("updatePermission"));
  column->addWidget(_permission);
  _errorLabel = text(QString(), kError);
  _errorLabel->setObjectName(QStringLiteral("updateError"));
  column->addWidget(_errorLabel);
  column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scroll area, viewport and content are made transparent so that the background painted by the
  // dialog shows through.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                     "{ background: transparent; }"));
  scroll->setWidget(content);
  // Only this part stretches and scrolls; the heading and the buttons stay in view however long
  // the change notes are.
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _close = new QPushButton;
  _close->setObjectName(QStringLiteral("updateClose"));
  _close->setFlat(true);
  _close->setStyleSheet(
      QStringLiteral("color: %1; font-weight: 700; padding: 8px 14px;").arg(kAccent.name()));
  _main = new QPushButton;
  _main->setObjectName(QStringLiteral("updateMain"));
  _main->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 18px;"
                     " padding: 8px 18px; font-weight: 700; }"
                     " QPushButton:disabled { background: %3; color: %4; }")
          .arg(kAccent.name(), kBackground.name(), kTrack.name(), kBody.name()));
  buttons->addWidget(_close);
  buttons->addWidget(_main);
  outer->addLayout(buttons);
  connect(_close, &QPushButton::clicked, this, &MavuSocialUpdateDialog::reject);
  connect(_main, &QPushButton::clicked, _state, &MavuSocialUpdateState::act);
  connect(_state, &MavuSocialUpdateState::changed, this, &MavuSocialUpdateDialog::sync);
  // The state has not emitted anything yet, so the first texts and visibilities are set by hand.
  sync();
}

MavuSocialUpdateDialog::~MavuSocialUpdateDialog() = default;

// Recomputes everything on each call rather than tracking what changed, so it may be called at any
// time and any number of times.
void MavuSocialUpdateDialog::sync() {
  const MavuSocialUpdateState& state = *_state;
  const bool downloading = state.downloading();
  const bool downloaded = state.downloaded();
  _progress->setVisible(downloading || downloaded);
  // Downloaded is tested before downloading here and on the main button, so a finished package
  // wins.
  _progressLine->setText(downloaded ? QStringLiteral("APK готов к установке")
                                    : QStringLiteral("Скачиваем APK"));
  const QString percent = QString::number(state.percent()) + QLatin1Char('%');
  _percent->setText(percent);
  _progress->setAccessibleDescription(percent);
  // The header knows the bar only as a QWidget, because its class is local to this file. The cast
  // holds as long as the constructor creates an UpdateBar. 42 percent becomes 0.42.
  static_cast<UpdateBar*>(_bar)->setFraction(state.percent() / 100.0);
  _permission->setVisible(state.needsPermission());
  _errorLabel->setVisible(state.error().has_value());
  // With no error the label is both hidden and emptied.
  _errorLabel->setText(state.error().value_or(QString()));
  _close->setText(downloading  ? QStringLiteral("Отменить")
                  : downloaded ? QStringLiteral("Закрыть")
                               : QStringLiteral("Позже"));
  _main->setText(downloaded    ? QStringLiteral("Установить")
                 : downloading ? QStringLiteral("Скачиваем…")
                               : QStringLiteral("Скачать"));
  // During a download the button keeps the icon it had before.
  if (!downloading) {
    _main->setIcon(mavuIcon(
        downloaded ? QStringLiteral("system_update") : QStringLiteral("download"), kBackground));
  }
  // Disabled while either operation runs, then enabled again for a retry or for installing.
  _main->setEnabled(!downloading && !state.installing());
}

// The close button and Esc both arrive here. The state is closed first, so a running download is
// already ending when finished() is emitted.
void MavuSocialUpdateDialog::reject() {
  _state->close();
  QDialog::reject();
}

void MavuSocialUpdateDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset puts the 1 px border on whole pixels and inside the widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 26, 26);
  painter.fillPath(path, kBackground);
  painter.setPen(QPen(kBorder, 1));
  painter.drawPath(path);
}

QCoro::Task<void> showSocialUpdate(QWidget* context, MavuSocialUpdateState* state) {
  auto* dialog = new MavuSocialUpdateDialog(state, context ? context->window() : nullptr);
  // The parent window may destroy the dialog during the wait; the guard then turns null and the
  // deletion below is skipped.
  QPointer<MavuSocialUpdateDialog> guard(dialog);
  dialog->open();
  // open() returns at once, so the coroutine waits for finished() or for the dialog's destruction,
  // whichever comes first.
  auto closing = mavuSignalOrGone(dialog, &QDialog::finished);
  co_await std::move(closing);
  if (guard) guard->deleteLater();
}
