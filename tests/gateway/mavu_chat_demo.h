// The demo account's busy conversation: a long history over several days
// with replies, stickers, attachment markers, links, right-to-left text, a
// pinned message and reactions; and peers who read and answer.
#pragma once

#include <QtGlobal>

class MavuServiceModel;
class MavuTestGateway;

// Adds the conversation of `self` with `peer`; returns its id.
qint64 mavuAddBusyDemoChat(MavuServiceModel& model, qint64 self, qint64 peer);

// The demo's sticker pictures at the sticker list's addresses.
void mavuServeDemoStickers(MavuTestGateway& gateway);

// From now on, the peer of each direct conversation of `self` reads what
// `self` sends there and answers it, quoting it, a tick later.
void mavuStartDemoChatPeers(MavuTestGateway& gateway, qint64 self);
