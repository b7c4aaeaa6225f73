// How the music views open: a bottom sheet over the window of `context`,
// awaited until it closes. The content follows its player on its own; the
// sheet closes by itself when the player goes away.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QFont>

#include <QCoro/QCoroTask>

class MavuBottomSheet;
class MavuMusicPlayer;
class QAbstractScrollArea;
class QLabel;
class QPushButton;
class QWidget;

// `fraction` of the window's height (0: as high as the content), at most
// `maximumWidth` wide.
MavuBottomSheet* mavuOpenMusicSheet(QWidget* context, MavuMusicPlayer& player, QWidget* content,
                                    qreal fraction, int maximumWidth);
// Completes when the sheet has closed (at once when it is gone).
QCoro::Task<> mavuMusicSheetClosed(QPointer<MavuBottomSheet> sheet);

// `font` larger or smaller by `scale`, in points or, when the theme sizes text
// in pixels, in pixels.
QFont mavuMusicScaledFont(QFont font, qreal scale);
// A one-line label for texts from the server: never markup.
QLabel* mavuMusicPlainLabel(const QString& objectName, bool bold = false);
// A label for texts from the server that wraps at the width it gets: never
// markup.
QLabel* mavuMusicWrappedLabel(const QString& objectName);
// The style sheet of a secondary text: the muted colour.
QString mavuMusicMutedStyle();
// "text" (Russian) in the interface language on a snack bar over `context`,
// while it lives.
void mavuMusicSay(const QPointer<QWidget>& context, const QString& text);
// Lets a sheet's scrolling part (with its page set) show the sheet's own
// surface: Qt fills a scroll area's page and a list's viewport with the
// window's colour, a box darker than the sheet around it.
void mavuMusicSheetSurface(QAbstractScrollArea* area);
// A page with a spinner in its middle, while something loads.
QWidget* mavuMusicProgressPage();
// The secondary-surface square with a music note that stands in for a cover.
QWidget* mavuMusicNoteTile(bool tinted);
// A tile: the icon in the secondary accent, a bold title over a subtitle that
// wraps, and a chevron; the whole tile is the button.
QPushButton* mavuMusicTile(const QString& objectName, const QString& icon, QLabel** title,
                           QLabel** subtitle);
