// The actions of one post in a bottom sheet, built from the tile's state of
// the moment it opens: repost, save, edit, pin, hide, the comments switch,
// copy link, open on the site and delete. Every row closes the sheet first.
#pragma once

#include <QtWidgets/QWidget>

class MavuBottomSheet;
class MavuPostTileState;

// Opens the sheet over the window of `anchor`; it deletes itself once closed.
MavuBottomSheet* mavuOpenPostActions(MavuPostTileState& state, QWidget* anchor);
