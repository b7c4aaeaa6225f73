/*
 * Shared building blocks for the music views: opening a bottom sheet and waiting for it to close,
 * plus the labels, tiles and small styles that go into one. A caller builds its content widget,
 * hands it to mavuOpenMusicSheet(), and passes the sheet it gets back to mavuMusicSheetClosed() to
 * wait in a coroutine. The label helpers fix the text format to plain text, and the tile is put
 * together from them inside a button that takes its size from its layout. The functions keep no
 * state between calls.
 */
#include "screens/music/mavu_music_sheet.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

// A `fraction` of 0 skips setHeightFraction(), so the sheet keeps the height its content asks for.
// The connection to the player's destroyed signal has the sheet as its receiver, so Qt drops it if
// the sheet goes first. When destroyed arrives the player is already being torn down, so nothing
// on the closing path may call it.
MavuBottomSheet* mavuOpenMusicSheet(QWidget* context, MavuMusicPlayer& player, QWidget* content,
                                    qreal fraction, int maximumWidth) {
  auto* sheet = new MavuBottomSheet(content, context);
  sheet->setMaximumPanelWidth(maximumWidth);
  if (fraction > 0) sheet->setHeightFraction(fraction);
  QObject::connect(&player, &QObject::destroyed, sheet, &MavuBottomSheet::close);
  sheet->open();
  return sheet;
}

// The sheet comes as a QPointer by value, so the coroutine holds its own guard and a sheet deleted
// earlier reads as null here. Both a null sheet and one that is not open complete without
// suspending, because no closed signal would follow for them.
QCoro::Task<> mavuMusicSheetClosed(QPointer<MavuBottomSheet> sheet) {
  if (!sheet || !sheet->isOpen()) co_return;
  auto closing = mavuSignalOrGone(sheet.data(), &MavuBottomSheet::closed);
  co_await std::move(closing);
}

// QFont reports -1 for the unit it was not set in, so the positive one tells how the font is
// sized. A 20 pixel font at 0.85 becomes 17 pixels. The pixel size is kept at 1 or more, since Qt
// refuses a size of zero.
QFont mavuMusicScaledFont(QFont font, qreal scale) {
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * scale);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
  }
  return font;
}

QLabel* mavuMusicPlainLabel(const QString& objectName, bool bold) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  // Ignored drops the text's own width from the layout, so a long title takes the room it is given
  // and does not push the sheet wider.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

QLabel* mavuMusicWrappedLabel(const QString& objectName) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QString mavuMusicMutedStyle() {
  // HexArgb writes the colour as #AARRGGBB, which keeps the alpha of a translucent muted colour;
  // the plain form would lose it.
  return QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb));
}

void mavuMusicSay(const QPointer<QWidget>& context, const QString& text) {
  if (context) MavuSnackBar::show(context, mavuMusicText(text));
}

namespace {

// Draws the note with or without a rounded card behind it; without one, the parent's surface shows
// through and the note takes the muted colour.
class NoteTile : public QWidget {
 public:
  explicit NoteTile(bool tinted) : _tinted(tinted) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_tinted) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(MavuColors::card2());
      painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // The icon follows the shorter side, so it stays square in an oblong tile: 40 by 60 gives a 22
    // pixel note.
    const qreal side = qMin(width(), height()) * 0.55;
    mavuPaintIcon(painter,
                  QRectF(QPointF(), QSizeF(side, side))
                      .translated(rect().center() - QPointF(side / 2, side / 2)),
                  QStringLiteral("music_note"),
                  _tinted ? MavuColors::secondary() : MavuColors::muted());
  }

 private:
  bool _tinted;
};

// A button sized by its layout, whose subtitle may take a second line.
class MusicTile : public QPushButton {
 public:
  // QPushButton works out its hints from its own text and icon, which are unset here, so these
  // overrides ask the layout. They dereference layout(), so one must be installed before anything
  // asks for a size.
  QSize sizeHint() const override { return layout()->totalSizeHint(); }
  QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }
  bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }
};

}  // namespace

QWidget* mavuMusicNoteTile(bool tinted) { return new NoteTile(tinted); }

// Both out-parameters must be non-null: the new labels are written through them, and the caller
// fills in the texts later. The labels' object names derive from the button's, so "x" gives
// "xTitle" and "xSubtitle".
QPushButton* mavuMusicTile(const QString& objectName, const QString& icon, QLabel** title,
                           QLabel** subtitle) {
  auto* button = new MusicTile;
  button->setObjectName(objectName);
  auto* tile = new QHBoxLayout(button);
  tile->setContentsMargins(12, 10, 12, 10);
  auto* leading = new QLabel;
  leading->setPixmap(mavuIcon(icon, MavuColors::secondary()).pixmap(24));
  tile->addWidget(leading);
  auto* texts = new QVBoxLayout;
  *title = mavuMusicPlainLabel(objectName + QStringLiteral("Title"), true);
  *subtitle = mavuMusicPlainLabel(objectName + QStringLiteral("Subtitle"));
  (*subtitle)->setWordWrap(true);
  texts->addWidget(*title);
  texts->addWidget(*subtitle);
  tile->addLayout(texts, 1);
  auto* chevron = new QLabel;
  chevron->setPixmap(mavuIcon(QStringLiteral("chevron_right"), MavuColors::muted()).pixmap(24));
  tile->addWidget(chevron);
  // The labels cover most of the button. Letting mouse events pass through them makes a press
  // anywhere on the tile reach the button itself.
  for (QWidget* inner : {static_cast<QWidget*>(leading), static_cast<QWidget*>(*title),
                         static_cast<QWidget*>(*subtitle), static_cast<QWidget*>(chevron)}) {
    inner->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  return button;
}

// Call this after QScrollArea::setWidget(), which turns the page's background filling on again. A
// list has no such page, so only its viewport is changed.
void mavuMusicSheetSurface(QAbstractScrollArea* area) {
  area->viewport()->setAutoFillBackground(false);
  if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget())
    scroll->widget()->setAutoFillBackground(false);
}

QWidget* mavuMusicProgressPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  column->addWidget(new MavuCircularProgress, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return page;
}
