/*
 * Shows one song or lyrics job as a card with its progress, versions, words and follow-up actions.
 * When the job data changes, setJob() has rebuild() throw away the content widget and build a new
 * one, since the set of controls depends on the job. Changes in playback, sending or cancelling
 * need only sync(), which updates icons, texts and enabled states on the existing buttons. Clicks
 * go to the screen state or the playback object, except for the details button, which emits a
 * signal.
 */
#include "screens/music_studio/mavu_studio_job_tile.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music_studio/mavu_music_studio_library.h"
#include "screens/music_studio/mavu_music_studio_playback.h"
#include "screens/music_studio/mavu_music_studio_screen_state.h"
#include "screens/music_studio/mavu_studio_track_menu_button.h"
#include "services/music/mavu_song_phases.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/studio/mavu_studio_badge.h"
#include "widgets/studio/studio_stage_strip.h"
#include "widgets/studio/studio_track_icon.h"

namespace {

// Titles, error messages and lyrics come from the job, so plain text is forced to keep Qt from
// reading them as markup.
QLabel* plain(const QString& text, QWidget* parent, bool small = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (small) label->setFont(mavuTheme().text.bodySmall.font());
  return label;
}

}  // namespace

MavuStudioJobTile::MavuStudioJobTile(MavuMusicStudioScreenState& state,
                                     MavuMusicStudioPlayback& playback, MavuSongJob job,
                                     QWidget* parent)
    : QFrame(parent),
      _state(state),
      _playback(playback),
      _job(std::move(job)),
      _column(new QVBoxLayout(this)) {
  _column->setContentsMargins(14, 14, 14, 14);
  // The name is set only here, so setJob() should be given newer data for the same job id.
  setObjectName(QStringLiteral("studio-job-") + _job.id());
  rebuild();
}

void MavuStudioJobTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme scheme = mavuTheme().scheme;
  QPainterPath path;
  // The half-pixel inset puts the one-pixel outline on pixel centres. For a card 200 wide it runs
  // from 0.5 to 199.5, so the stroke is neither cut off at the edge nor blurred over two pixels.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  painter.fillPath(path, scheme.surfaceContainer);
  painter.setPen(QPen(mavuWithOpacity(scheme.outline, 0.5), 1));
  painter.drawPath(path);
}

void MavuStudioJobTile::setJob(const MavuSongJob& job) {
  // An equal job keeps its widgets, which preserves focus and text selection during repeated
  // updates.
  if (job == _job) return sync();
  _job = job;
  rebuild();
}

void MavuStudioJobTile::rebuild() {
  // Keep the focus on the same kind of control when the card is rebuilt.
  const bool hadFocus = _content && _content->isAncestorOf(QApplication::focusWidget());
  if (_content) {
    // Hiding frees the space in the layout at once, while deletion waits for the event loop. A
    // rebuild may be triggered by a click on a button inside this content, and deleting that
    // button during its own signal would crash.
    _content->hide();
    _content->deleteLater();
  }
  // These hold pointers into the old content, so they are emptied before new buttons are added and
  // sync() walks over them.
  _sendingDisabled.clear();
  _playButtons.clear();
  _cancel = nullptr;
  _content = new QWidget(this);
  _column->addWidget(_content);
  auto* column = new QVBoxLayout(_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  const MavuSongJob& job = _job;
  const MavuSongPhase phase = MavuSongPhase::of(job.phase());

  auto* header = new QHBoxLayout;
  header->addWidget(new StudioTrackIcon(
      job.isLyrics() ? QStringLiteral("lyrics") : QStringLiteral("graphic_eq"), _content));
  auto* titles = new QVBoxLayout;
  // A missing title and an empty one both lead to the placeholder.
  const QString title =
      job.titleText().value_or(QString()).isEmpty() ? QStringLiteral("Без названия") : job.title();
  auto* titleLabel = plain(title, _content);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  titles->addWidget(titleLabel);
  auto* badge = new MavuStudioBadge(mavuStudioStateFromJob(job.status()),
                                    mavuStudioJobBadgeText(job), _content);
  titles->addWidget(badge, 0, Qt::AlignLeft);
  header->addLayout(titles, 1);
  auto* details = new QToolButton(_content);
  details->setIcon(mavuIcon(QStringLiteral("info_outline"), mavuTheme().scheme.onSurface));
  details->setToolTip(QStringLiteral("Подробности работы"));
  details->setAccessibleName(QStringLiteral("Подробности работы"));
  details->setAutoRaise(true);
  // Sends _job as it is at the time of the click.
  connect(details, &QToolButton::clicked, this, [this] { Q_EMIT detailsRequested(_job); });
  header->addWidget(details, 0, Qt::AlignTop);
  column->addLayout(header);

  if (!job.sourceTitle().isEmpty())
    column->addWidget(plain(QStringLiteral("На основе «") + job.sourceTitle() + QStringLiteral("»"),
                            _content, true));
  if (job.isPending()) {
    column->addWidget(new StudioStageStrip(job.phase(), _content));
    auto* progress = new QProgressBar(_content);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    progress->setAccessibleName(phase.title);
    // With a known upload fraction the bar shows thousandths, so 0.25 becomes 250 of 1000. Without
    // one, the range 0 to 0 makes Qt show a busy indicator.
    if (const std::optional<double> fraction = job.uploadFraction()) {
      progress->setRange(0, 1000);
      progress->setValue(int(*fraction * 1000));
    } else {
      progress->setRange(0, 0);
    }
    column->addWidget(progress);
    column->addWidget(plain(mavuStudioJobProgressLine(job), _content, true));
  }
  if (job.status() == QLatin1String("failed")) {
    const QString message = job.message().value_or(QString());
    column->addWidget(plain(
        message.isEmpty() ? QStringLiteral("Попробуйте запустить генерацию ещё раз.") : message,
        _content));
  }
  const QString line = mavuStudioJobDetailsLine(job);
  if (!line.isEmpty()) column->addWidget(plain(line, _content, true));

  // The full list goes to every play button, so the player receives the sibling versions along
  // with the chosen one.
  const QList<MavuStudioPreviewVersion> versions = MavuMusicStudioPlayback::versionsOf(job);
  const int count = job.variantCount();
  for (const MavuSongVersion& version : job.versions()) {
    auto* row = new QHBoxLayout;
    auto* play = new QToolButton(_content);
    play->setAutoRaise(true);
    // sync() reads this id back to match the button with the playback state.
    play->setProperty("trackId", version.id);
    const std::optional<QString> sourceId = job.sourceId();
    connect(play, &QToolButton::clicked, this, [this, id = version.id, versions, sourceId] {
      mavuLaunch(&_playback, _playback.play(id, versions, sourceId), "music studio play");
    });
    _playButtons.append(play);
    row->addWidget(play);
    auto* texts = new QVBoxLayout;
    texts->addWidget(plain(count == 1 ? QStringLiteral("Слушать песню")
                                      : QStringLiteral("Вариант %1").arg(version.variant),
                           _content));
    // The length is shown only when there are variants to compare. It is rounded to whole seconds
    // first, so 123.6 is formatted as 124.
    if (count >= 2 && version.duration)
      texts->addWidget(
          plain(mavuSongTimeLabel(int(std::lround(*version.duration))), _content, true));
    row->addLayout(texts, 1);
    const MavuTrackRecord track = job.versionTrack(version);
    row->addWidget(new MavuStudioTrackMenuButton(_state, _playback, track, job, _content));
    column->addLayout(row);
  }

  const QString lyrics = job.workLyrics();
  if (!lyrics.isEmpty()) {
    auto* toggle = new QToolButton(_content);
    toggle->setText(QStringLiteral("Текст песни"));
    toggle->setCheckable(true);
    // _lyricsOpen belongs to the tile and not to the content, so the text stays open across
    // rebuilds. It is applied before toggled is connected, so the handler does not run here.
    toggle->setChecked(_lyricsOpen);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(_lyricsOpen ? Qt::DownArrow : Qt::RightArrow);
    column->addWidget(toggle);
    auto* body = new QWidget(_content);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    auto* copy = new MavuButton(QStringLiteral("Копировать"), MavuButton::Kind::Outlined, body);
    // Captures a copy of the lyrics, as the local variable is gone by the time of a click.
    connect(copy, &QPushButton::clicked, this, [this, lyrics] {
      QGuiApplication::clipboard()->setText(lyrics);
      MavuSnackBar::show(this, QStringLiteral("Текст скопирован"));
    });
    bodyColumn->addWidget(copy, 0, Qt::AlignLeft);
    auto* text = plain(lyrics, body);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    bodyColumn->addWidget(text);
    body->setVisible(_lyricsOpen);
    column->addWidget(body);
    // The captured pointers stay valid because the toggle and the body belong to the same content
    // widget and are deleted together.
    connect(toggle, &QToolButton::toggled, this, [this, toggle, body](bool open) {
      _lyricsOpen = open;
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
      body->setVisible(open);
    });
  }

  if (job.canCancel()) {
    auto* cancel =
        new MavuButton(QStringLiteral("Отменить ожидание"), MavuButton::Kind::Outlined, _content);
    connect(cancel, &QPushButton::clicked, this,
            [this] { mavuLaunch(&_state, _state.cancelJob(_job), "music studio cancel"); });
    column->addWidget(cancel, 0, Qt::AlignLeft);
    _cancel = cancel;
  }
  const bool failed = job.status() == QLatin1String("failed");
  // At most one of the two buttons appears. A failed song with a description gets the retry; any
  // other finished song with a description offers its settings again. A lyrics job offers
  // insertion only when it is ready and has text, so a failed one gets neither.
  if (!job.isLyrics() && failed && job.hasDescription()) {
    auto* retry =
        new MavuButton(QStringLiteral("Подготовить повтор"), MavuButton::Kind::Filled, _content);
    connect(retry, &QPushButton::clicked, this, [this] { _state.reuse(_job, true); });
    column->addWidget(retry, 0, Qt::AlignLeft);
    _sendingDisabled.append(retry);
  } else if (!job.isPending() &&
             ((!job.isLyrics() && job.hasDescription()) ||
              (job.isLyrics() && job.status() == QLatin1String("ready") && !lyrics.isEmpty()))) {
    auto* again = new MavuButton(job.isLyrics() ? QStringLiteral("Вставить в редактор")
                                                : QStringLiteral("Использовать настройки"),
                                 MavuButton::Kind::Outlined, _content);
    // The lyrics captured here match _job, since any change to the job goes through setJob() and
    // rebuilds this button.
    connect(again, &QPushButton::clicked, this, [this, lyrics] {
      if (_job.isLyrics()) {
        _state.insertLyricsDraft(_job, lyrics);
      } else {
        _state.reuse(_job);
      }
    });
    column->addWidget(again, 0, Qt::AlignLeft);
    _sendingDisabled.append(again);
  }
  // The details button takes the focus because it is on every card, whereas the control that had
  // it may not exist any more.
  if (hadFocus) details->setFocus();
  // Needed to finish the build: the play buttons have no icon or tooltip until sync() sets them.
  sync();
}

void MavuStudioJobTile::sync() {
  const QColor ink = mavuTheme().scheme.onSurface;
  for (QToolButton* play : std::as_const(_playButtons)) {
    const QString id = play->property("trackId").toString();
    const bool playing = _playback.isPlaying(id);
    // With no track starting, the optional is empty and compares unequal to any id. If a track is
    // both starting and playing, the hourglass wins.
    const bool starting = _playback.startingTrackId() == id;
    play->setIcon(mavuIcon(starting  ? QStringLiteral("hourglass_empty")
                           : playing ? QStringLiteral("pause")
                                     : QStringLiteral("play_arrow"),
                           ink));
    play->setToolTip(playing ? QStringLiteral("Пауза") : QStringLiteral("Слушать"));
    play->setAccessibleName(play->toolTip());
    // While any track is starting, all play buttons are disabled, not just the one that was
    // pressed.
    play->setEnabled(!_playback.startingTrackId());
  }
  for (QWidget* button : std::as_const(_sendingDisabled)) button->setEnabled(!_state.sending());
  // _cancel is null when the job cannot be cancelled, and the cast then gives null and skips the
  // block.
  if (auto* cancel = qobject_cast<QPushButton*>(_cancel)) {
    // Only the card whose job is being cancelled changes its text, but the button is disabled on
    // every card until that request ends.
    const bool mine = _state.cancellingJobId() == _job.id();
    cancel->setText(mine ? QStringLiteral("Отменяем…") : QStringLiteral("Отменить ожидание"));
    cancel->setEnabled(!_state.cancellingJobId());
  }
  // The menu buttons are looked up in the current content, so those of a replaced card still
  // waiting for deletion are not touched.
  for (auto* menu : _content->findChildren<MavuStudioTrackMenuButton*>()) menu->sync();
}
