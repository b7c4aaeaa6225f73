#pragma once

#include <optional>

class MavuServiceModel;
class MavuTestGateway;
class QJsonObject;
class QString;
struct MavuGatewayCall;
struct MavuGatewayReply;

// Each area's routes of the test gateway live in routes_<area>.cpp and
// register themselves here; routes.cpp calls them all.
void registerCoreRoutes(MavuTestGateway& gateway);     // ping, gateway/health
void registerStorageRoutes(MavuTestGateway& gateway);  // mavu/storage/start|chunk|finish
void registerSessionRoutes(
    MavuTestGateway& gateway);  // auth/*, app/user_groups|genders|custom_fields
void registerProfileRoutes(
    MavuTestGateway& gateway);  // mavu/profile/*, app/settings, gifts, storage lists
void registerChatRoutes(MavuTestGateway& gateway);  // chat/*, mavu/chat/*, mavu/stickers
void registerPeopleRoutes(
    MavuTestGateway& gateway);  // friends, presence, activity, notifications, calls
void registerNotificationRoutes(
    MavuTestGateway& gateway);  // mavu/notifications, its held poll and read marks
void registerCinemaRoutes(MavuTestGateway& gateway);  // mavu/movie*, mavu/watch/*
void registerMusicRoutes(MavuTestGateway& gateway);   // mavu/music/*
void registerFeedRoutes(MavuTestGateway& gateway);    // mavu/feed*, mavu/activity/post
void registerStoryRoutes(MavuTestGateway& gateway);   // mavu/stories*
// The record of mavu/app/ai_activity: the gateway's "ai_activity" state when
// set (days, simulated parts), else today's figures of the model.
QJsonObject mavuActivityStatistics(MavuTestGateway& gateway, MavuServiceModel& model);
// Fourteen days of statistics with one day missing, and the demo's pictures.
void seedFeedDemoData(MavuTestGateway& gateway);
void registerAssistantRoutes(MavuTestGateway& gateway);  // mavu/assistant (translation jobs)
void registerVideoRoutes(MavuTestGateway& gateway);      // mavu/video (studio jobs, PC hosts)
// The demo run only: a finished clip (a test pattern) in the account's video history.
void seedVideoDemoData(MavuTestGateway& gateway, qint64 owner);
void registerCatalogueRoutes(
    MavuTestGateway& gateway);  // GET /mavu_catalog_api.php, /mavu_page_content_api.php
void seedCatalogueDemoData(MavuTestGateway& gateway);  // pages, communities, their posts
// The Jamendo catalogue on jamendo.localhost (routes_jamendo.cpp): the
// track search over the "jamendo" state's `tracks`, and downloads and bytes
// for the client's limits.
void registerJamendoRoutes(MavuTestGateway& gateway);
// mavu/share (routes_share.cpp; its hooks in routes_share.h).
void registerShareRoutes(MavuTestGateway& gateway);
// jamendo.localhost and the gateway's port, as the client names the host.
QString mavuJamendoHost(const MavuTestGateway& gateway);
// The demo program only: five tracks with tones and covers.
void seedJamendoDemoData(MavuTestGateway& gateway);
void registerSettingsRoutes(
    MavuTestGateway& gateway);  // mavu/app/version, mavu/profile/verification
// Accounts, friends, chats, films, music, posts and gifts of the demo run.
void seedOperationsDemoData(MavuTestGateway& gateway);
// The demo run's assistant people and music: two Ирины (a friend of demo and
// one demo has only in contacts) and a title that two artists sing.
void seedAssistantDemoData(MavuTestGateway& gateway);
// A stored post as the service sends it to `viewer` (author keys, counts,
// the viewer's marks, the time as text), as the feed and the pages read it.
QJsonObject mavuFeedPostView(MavuServiceModel& model, const QJsonObject& post, qint64 viewer);
// The demo run only: a file the demo account keeps in its storage.
void seedProfileDemoFiles(MavuTestGateway& gateway);
// The demo run only: the demo account a singer with clips to manage, and
// generated videos for every seeded clip.
void seedProfileDemoClips(MavuTestGateway& gateway);
// The demo run only: a request from the user whose page is closed to
// visitors, and a notice of the service's own page that opens it.
void seedProfileDemoPages(MavuTestGateway& gateway);
// Google link, template, verification statuses and a release of the demo account.
void seedSettingsDemoData(MavuTestGateway& gateway);

// The demo program only: one event of every kind in the demo account's
// inbox, and a ticker that adds another each minute.
void seedNotificationsDemoData(MavuTestGateway& gateway);
// The demo run's fuller friends list (routes_people_demo.cpp).
void seedPeopleDemoData(MavuTestGateway& gateway);
// The demo run's fuller chat list (after the people): unread, voice, attachment
// and sticker previews over days and years, and a group.
void seedHomeDemoChats(MavuTestGateway& gateway);
void startNotificationsDemoTicker(MavuTestGateway& gateway);
// The demo program only: a tone per demo track at its stream address, and
// the demo account's favourites, recent plays and playlists (one of them
// naming a track the catalogue no longer has).
void seedMusicDemoLibrary(MavuTestGateway& gateway);
// The demo account's studio works, before the library (whose tones cover
// their tracks): two variants, a remix of "Набережная", lyrics, a failed and
// a cancelled job. `userId` is the demo account's.
void seedMusicStudioDemoData(MavuTestGateway& gateway, qint64 userId);

// mavu/chat/direct: device introductions, SDP relay and direct texts.
void registerChatDirectRoutes(MavuTestGateway& gateway);

// The next `times` publications (mavu/feed/create) fail with 503 and
// `message` before anything is made.
void mavuRefuseFeedPublications(MavuTestGateway& gateway, int times, const QString& message);
// The link the service gives for a stored private file.
QString mavuStoredFileLink(MavuTestGateway& gateway, const QString& id);

// Every area's routes.
void registerAllRoutes(MavuTestGateway& gateway);
// Demo data for `mavu_test_gateway --demo`: each area seeds its state here.
void seedAllDemoData(MavuTestGateway& gateway);

// A finished private upload of an MP3: a refusal when the same audio is
// already a track (MAVU_MUSIC_DUPLICATE), else the file becomes an own track.
std::optional<MavuGatewayReply> mavuMusicUploadFinished(MavuTestGateway& gateway,
                                                        const QJsonObject& file);
