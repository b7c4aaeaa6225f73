// The karaoke answers of mavu/music/action: timed lyrics and the stems mix,
// each with its status flow, and the demo's stems files.
#pragma once

#include <QJsonObject>
#include <QString>

#include "mavu_test_gateway.h"

// Seedable in gateway.state("karaoke"):
//   "lyrics_polls" (2): answers of "queued", then "processing", before "ready";
//   "lyrics_status:<id>": a status answered instead ("empty", "busy", "error");
//   "lines:<id>": the lines of a track (else the demo's song);
//   "mix_polls" (1): "processing" answers after "queued" before "ready";
//   "mix_status:<id>": a status answered instead.
// The stems address is <base>/media/karaoke/<id>.flac, served by serveMedia.
MavuGatewayReply mavuKaraokeLyricsReply(MavuTestGateway& gateway, const QJsonObject& body);
// The stems address is on `site`, the site the client spoke to.
MavuGatewayReply mavuKaraokeMixReply(MavuTestGateway& gateway, const QJsonObject& body,
                                     const QString& site);

// The demo song's timed lines with word timings, verses and choruses.
QJsonArray mavuKaraokeDemoLines();
// Four-channel stems for `id` (a sung melody on the vocal, chords below),
// written with libsndfile and served at the stems address.
void mavuServeKaraokeDemoStems(MavuTestGateway& gateway, const QString& id, int seconds);
