/*
 * Builds a dialog of read-only lines about one track, with an optional button that opens a web
 * search for it, and runs that dialog as a coroutine. The content is made once, in the
 * constructor, so a later change to the track does not show in an open dialog. The button goes
 * through one opener shared by the whole process, which setOpener() replaces for open dialogs too.
 */
#include "screens/music/mavu_music_track_info.h"

#include <QtGui/QDesktopServices>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"
#include "screens/music/mavu_music_player_rules.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// The static is made on first use and returned by reference, which is what lets setOpener() assign
// to it.
MavuMusicTrackInfo::Opener& opener() {
  static MavuMusicTrackInfo::Opener open = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
  };
  return open;
}

}  // namespace

void MavuMusicTrackInfo::setOpener(Opener open) { opener() = std::move(open); }

MavuMusicTrackInfo::MavuMusicTrackInfo(const MavuTrackRecord& track, QWidget* parent)
    : MavuDialog(track.title(), parent) {
  setObjectName(QStringLiteral("musicTrackInfo"));
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  for (const QString& line : mavuMusicInfoLines(track)) {
    auto* label = mavuMusicPlainLabel(QStringLiteral("infoLine"));
    label->setWordWrap(true);
    label->setText(line);
    column->addWidget(label);
  }
  if (track.isMusicBrainzChecked()) {
    auto* label = mavuMusicPlainLabel(QStringLiteral("infoLine"));
    label->setText(mavuMusicText(QStringLiteral("Метаданные проверены по MusicBrainz")));
    column->addWidget(label);
  }
  if (track.isFingerprintVerified()) {
    column->addSpacing(8);
    auto* label = mavuMusicPlainLabel(QStringLiteral("infoLine"));
    label->setText(mavuMusicText(QStringLiteral("Запись распознана по аудиоотпечатку")));
    column->addWidget(label);
  }
  const QString text = mavuMusicSearchText(track);
  // Without a search text there is no button: _search stays null and _link stays an empty URL.
  if (!text.isEmpty()) {
    _link = mavuMusicSearchLink(text);
    auto* search = new MavuButton(mavuMusicText(QStringLiteral("Найти в Spotify")));
    search->setObjectName(QStringLiteral("infoSearch"));
    search->setIcon(mavuIcon(QStringLiteral("open_in_new"), MavuColors::secondary()));
    connect(search, &QAbstractButton::clicked, this, [this] {
      // The opener is replaceable code and the dialog may be destroyed while it runs, so self is
      // tested before isVisible() touches the object.
      const QPointer<MavuMusicTrackInfo> self(this);
      const bool opened = opener()(_link);
      if (!opened && self && isVisible()) {
        MavuSnackBar::show(this, mavuMusicText(QStringLiteral("Не удалось открыть Spotify")));
      }
    });
    column->addWidget(search, 0, Qt::AlignLeft);
    _search = search;
  }
  column->addStretch(1);
  scroll->setWidget(body);
  setContent(scroll);
  addButton(mavuMusicText(QStringLiteral("Готово")), MavuButton::Kind::Filled, QDialog::Accepted);
}

QStringList MavuMusicTrackInfo::lines() const {
  QStringList out;
  // findChildren() searches recursively and so reaches the labels inside the scroll area. A label
  // without the name infoLine would be left out.
  for (const QLabel* label : findChildren<QLabel*>(QStringLiteral("infoLine"))) {
    out.append(label->text());
  }
  return out;
}

// open() returns at once; the task then stays suspended until the wait on finished ends. The
// dialog deletes itself on close, so the caller has nothing to free.
QCoro::Task<> mavuShowTrackInfo(QWidget* context, MavuTrackRecord track) {
  auto* dialog = new MavuMusicTrackInfo(track, context->window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<MavuMusicTrackInfo> guard(dialog);
  dialog->open();
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  co_await std::move(finishing);
}
