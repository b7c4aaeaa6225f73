// The demo conversation's media: photos, a voice message, a video, a circle,
// a document and a plain file, made when the demo program starts and served as chat
// attachments of that conversation.
#pragma once

#include <QtGlobal>

class MavuTestGateway;

void mavuAddDemoChatMedia(MavuTestGateway& gateway, qint64 conversationId, qint64 self,
                          qint64 peer);
