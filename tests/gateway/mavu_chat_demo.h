// The demo account's busy conversation: a long history over several days
// with replies, stickers, attachment markers, links, right-to-left text, a
// pinned message and reactions.
#pragma once

#include <QtGlobal>

class MavuServiceModel;

// Adds the conversation of `self` with `peer`; returns its id.
qint64 mavuAddBusyDemoChat(MavuServiceModel& model, qint64 self, qint64 peer);
