// What the cinema routes share: the model's films in their stored and their
// catalogue shapes, and the title and comment routes.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class MavuServiceModel;
class MavuTestGateway;

// A film of the model as stored; empty when there is none with that id.
QJsonObject mavuCinemaMovie(MavuServiceModel& model, qint64 id);
// A film in the catalogue's shape: `content_type` and `genres`.
QJsonObject mavuCinemaCatalogueRecord(MavuServiceModel& model, QJsonObject item);

// mavu/movie and mavu/movie/comments.
void registerCinemaTitleRoutes(MavuTestGateway& gateway);
// The cinema's demo films, their series, cast, stills, posters and comments.
void seedCinemaDemoData(MavuTestGateway& gateway);
// The demo program only: playable films (made with GStreamer) and the pre-roll.
void seedCinemaDemoFilms(MavuTestGateway& gateway);
// A listening room of `hostId`, whose program is not running, playing
// `trackId` from its start now with `queue` after it, and `invited` asked in.
// The service plays it on by its clock; returns the room's id.
QString mavuSeedUnattendedListeningRoom(MavuServiceModel& model, qint64 hostId,
                                        const QString& trackId, const QStringList& queue,
                                        qint64 invited);
