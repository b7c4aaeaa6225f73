/*
 * Shows a music status as a card with cover, heading, title and artist, and runs either a tap
 * action or an asynchronous listen action. The constructor builds the layout and asks for the
 * cover, which is drawn once it arrives. Clicks and keys on the card go through activate(), while
 * the play button launches listen() directly. listen() keeps _busy set while the action runs,
 * showBusy() mirrors it on the button, and the shared _alive flag tells a resumed coroutine
 * whether the card still exists.
 */
#include "widgets/activity/mavu_music_status_card.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_music_equalizer.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

// Stands outside the anonymous namespace because Q_INIT_RESOURCE must not be used within one.
static void initMusicStatusTexts() { Q_INIT_RESOURCE(mavu_music_status_texts); }

const MavuTextTable& musicStatusTable() {
  // The table gets the registration function along with the path, since the path resolves only
  // once the resource is registered.
  static const MavuTextTable table(QStringLiteral(":/mavu/music_status/texts.json"),
                                   initMusicStatusTexts);
  return table;
}

QString musicStatusText(const QString& russian) { return mavuText(russian, musicStatusTable()); }

namespace {

constexpr int kArtwork = 62;

// Takes the colour by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor colour, qreal alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

// The cover, or the primary-tinted placeholder with an album icon.
class Artwork : public QWidget {
 public:
  // The image belongs to the card and is read afresh at each paint, so a new cover needs only an
  // update(). The pointer must stay valid as long as this widget can paint.
  explicit Artwork(const QImage* cover) : _cover(cover) {
    setFixedSize(kArtwork, kArtwork);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    // Both the cover and the placeholder are cut to the rounded corners by this clip.
    painter.setClipPath(clip);
    if (!_cover->isNull()) {
      painter.drawImage(mavuCoverRect(_cover->size(), QRectF(rect())), *_cover);
      return;
    }
    const QColor primary = MavuColors::primary();
    // The tint fades from the top left corner (26 % opaque) to the bottom right (9 %).
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, withAlpha(primary, 0.26));
    gradient.setColorAt(1, withAlpha(primary, 0.09));
    painter.fillRect(rect(), gradient);
    const QPointF centre = QRectF(rect()).center();
    mavuPaintIcon(painter, QRectF(centre.x() - 16, centre.y() - 16, 32, 32),
                  QStringLiteral("album"), primary);
  }

 private:
  const QImage* _cover;
};

// The filled round play button; a spinner stands in while the track opens.
class ListenButton : public QAbstractButton {
 public:
  ListenButton() : _spinner(new MavuCircularProgress(20, this)) {
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // setFixedSize() has to come first, as width() and height() are 44 only after it. A 20-pixel
    // spinner would then sit at 12, 12.
    _spinner->move((width() - _spinner->sizeHint().width()) / 2,
                   (height() - _spinner->sizeHint().height()) / 2);
    _spinner->resize(_spinner->sizeHint());
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sets the first tooltip, accessible name and spinner state through the same path as later
    // changes.
    setBusy(false);
  }

  // Disabling the button blocks further clicks while the track opens. The spinner colour is read
  // from the theme on each call.
  void setBusy(bool busy) {
    _spinner->setColour(mavuTheme().scheme.onPrimary);
    _spinner->setVisible(busy);
    setEnabled(!busy);
    const QString tip =
        musicStatusText(busy ? QStringLiteral("Открываем трек") : QStringLiteral("Слушать"));
    setToolTip(tip);
    setAccessibleName(tip);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MavuColorScheme& scheme = mavuTheme().scheme;
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavuColors::primary());
    // The 2-pixel inset leaves a margin for the focus ring, whose 2-pixel pen centred 1 pixel in
    // fills exactly that margin.
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    if (hasFocus()) {
      painter.setPen(QPen(scheme.onSurface, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // The spinner takes the place of the play icon, so the two are not drawn over each other.
    if (!_spinner->isVisible()) {
      const QPointF centre = QRectF(rect()).center();
      mavuPaintIcon(painter, QRectF(centre.x() - 13, centre.y() - 13, 26, 26),
                    QStringLiteral("play_arrow_rounded"), scheme.onPrimary);
    }
  }

 private:
  MavuCircularProgress* _spinner;
};

// Track titles and artists are shown literally, without being read as rich text. Mouse events pass
// through, so a click on the text counts as a click on the card.
QLabel* passivePlainLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

MavuMusicStatusCard::MavuMusicStatusCard(MavuActivityStatus status, Listen listen,
                                         std::function<void()> tap, bool playing,
                                         std::optional<QString> label, QWidget* parent)
    : QWidget(parent),
      _status(std::move(status)),
      _listen(std::move(listen)),
      _tap(std::move(tap)) {
  setObjectName(QStringLiteral("musicStatusCard"));
  if (_tap || canListen()) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  // Artwork keeps the address of _cover, which starts out null and so shows the placeholder.
  _artwork = new Artwork(&_cover);
  row->addWidget(_artwork, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(6);
  _equalizer = new MavuMusicEqualizer(12, MavuColors::primary(), playing);
  heading->addWidget(_equalizer, 0, Qt::AlignVCenter);
  auto* header =
      passivePlainLabel(musicStatusText(label.value_or(QStringLiteral("Слушает сейчас"))));
  header->setObjectName(QStringLiteral("musicStatusLabel"));
  QFont small = mavuTheme().text.labelSmall.font();
  small.setWeight(QFont::Bold);
  header->setFont(small);
  heading->addWidget(header, 1);
  column->addLayout(heading);

  _title = passivePlainLabel(titleText());
  _title->setWordWrap(true);
  // The bold font is settled first because the height limit is worked out from its metrics: a line
  // spacing of 17 allows 17 * 2 + 2 = 36 pixels.
  QFont bold = _title->font();
  bold.setWeight(QFont::Bold);
  _title->setFont(bold);
  // Two lines at most.
  _title->setMaximumHeight(QFontMetrics(bold).lineSpacing() * 2 + 2);
  column->addWidget(_title);
  // Without an artist no label is added, so the column has no empty line.
  if (!_status.trackArtist().isEmpty()) {
    auto* artist = passivePlainLabel(_status.trackArtist());
    artist->setObjectName(QStringLiteral("musicStatusArtist"));
    column->addWidget(artist);
  }
  row->addLayout(column, 1);

  // The play button takes precedence over the settings mark. With both actions given, the button
  // listens and the rest of the card runs the tap.
  if (canListen()) {
    auto* button = new ListenButton;
    _button = button;
    // Inside the constructor the plain name listen is the parameter, which has already been moved
    // from; this-> reaches the method.
    connect(button, &QAbstractButton::clicked, this,
            [this] { mavuLaunch(this, this->listen(), "Music status listen"); });
    row->addWidget(button, 0, Qt::AlignVCenter);
  } else if (_tap) {
    _settingsMark = true;
    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("musicStatusTune"));
    mark->setFixedSize(20, 20);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rendered at the screen's pixel ratio, so the 20-pixel icon stays sharp on high-density
    // displays.
    mark->setPixmap(mavuIcon(QStringLiteral("tune_rounded"), MavuColors::primary())
                        .pixmap(QSize(20, 20), devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignVCenter);
  }
  setAccessibleName(musicStatusText(label.value_or(QStringLiteral("Слушает сейчас"))) +
                    QStringLiteral(": ") + titleText());

  const QUrl cover(_status.trackCover());
  if (!_status.trackCover().isEmpty() && cover.isValid()) {
    mavuPreviewImage(this, cover, 64, devicePixelRatioF(), [this](const QImage& image) {
      if (image.isNull()) return;  // the placeholder stays
      _cover = image;
      // Only the artwork is repainted; the cover has a fixed size, so the layout does not change.
      _artwork->update();
    });
  }
  // Run once now for the first colours and again on each theme change. The header is a child of
  // this card, so the captured pointer lasts as long as the card does.
  const auto restyle = [this, header] {
    header->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::primary().name()));
    update();
  };
  restyle();
  mavuOnThemeChange(this, restyle);
}

// The flag is shared with any listen() still waiting, which then returns without touching the
// members of the destroyed card.
MavuMusicStatusCard::~MavuMusicStatusCard() { *_alive = false; }

// Falls back to the status title when the track has no title of its own.
QString MavuMusicStatusCard::titleText() const {
  return _status.trackTitle().isEmpty() ? _status.title() : _status.trackTitle();
}

// The tap action comes first; a click on the card body starts the track only when no tap was
// given.
void MavuMusicStatusCard::activate() {
  if (_tap)
    _tap();
  else if (canListen() && !_busy)
    mavuLaunch(this, listen(), "Music status listen");
}

QCoro::Task<void> MavuMusicStatusCard::listen() {
  // _busy is set before the first wait, so a second call made meanwhile returns here and the
  // action does not run twice.
  if (_busy || !_listen) co_return;
  _busy = true;
  showBusy();
  // Only locals after the wait: the card may be gone by then.
  const std::shared_ptr<bool> alive = _alive;
  // The window may close during the wait; QPointer then turns null and no message is shown.
  const QPointer<QWidget> anchor = window();
  // A copy in the coroutine's own frame keeps the callable and its captures alive even if the
  // card, and _listen with it, is destroyed during the wait.
  Listen action = _listen;
  bool failed = false;
  // Catches what action() throws at once as well as what the awaited task throws, so a failure
  // ends in a message and _busy is still cleared.
  try {
    QCoro::Task<void> running = action();
    co_await std::move(running);
  } catch (...) {
    failed = true;
  }
  // Comes before the _alive check on purpose of order: it uses only locals, so the user learns of
  // a failure even when the card is gone but its window remains.
  if (failed && anchor)
    MavuSnackBar::show(
        anchor, musicStatusText(QStringLiteral("Трек сейчас недоступен. Попробуйте ещё раз.")));
  // Members may be touched only past this point, and only if the destructor has not run.
  if (!*alive) co_return;
  _busy = false;
  showBusy();
}

void MavuMusicStatusCard::showBusy() {
  // A null _button gives a null cast, so a card without a play button is left alone.
  if (auto* button = dynamic_cast<ListenButton*>(_button)) button->setBusy(_busy);
}

void MavuMusicStatusCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme& scheme = mavuTheme().scheme;
  const QColor primary = MavuColors::primary();
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, withAlpha(primary, 0.10));
  gradient.setColorAt(1, withAlpha(primary, 0.02));
  painter.setPen(QPen(withAlpha(scheme.outline, 0.5), 1));
  // The opaque surface goes down first, as the gradient is at most 10 % opaque and would let the
  // parent show through. The same pen is used for both shapes, so the half-transparent outline
  // adds up to about 75 %.
  painter.setBrush(scheme.surfaceContainer);
  painter.drawRoundedRect(box, 16, 16);
  painter.setBrush(gradient);
  painter.drawRoundedRect(box, 16, 16);
  if (hasFocus()) {
    painter.setPen(QPen(primary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 14, 14);
  }
}

void MavuMusicStatusCard::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A release outside the card does nothing, so a press can be cancelled by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

void MavuMusicStatusCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Space) {
    activate();
    // Returning without the base handler keeps the key from travelling on to a parent widget.
    return;
  }
  QWidget::keyPressEvent(event);
}
