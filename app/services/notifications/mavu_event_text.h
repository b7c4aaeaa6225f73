// How an activity event reads in a list: its headline, the name line, the
// detail under it, its kind icon and whether it counts as unread.
#pragma once

#include <QtCore/QString>

class MavuNotificationEvent;

// By kind; the title ("Mavu" when absent) for kinds without a headline.
QString mavuEventHeadline(const MavuNotificationEvent& event);
// The actor's display name, else the title.
QString mavuEventWho(const MavuNotificationEvent& event, const QString& siteHost);
// The body alone when the headline is the name; else the headline, with
// " · " and the body when it adds anything.
QString mavuEventDetail(const QString& headline, const QString& who,
                        const MavuNotificationEvent& event);
// Material icon name of the event's kind.
QString mavuEventIcon(const MavuNotificationEvent& event);
// Anything but a `read` of true.
bool mavuEventUnread(const MavuNotificationEvent& event);

// A message of the service dialog: the trimmed title ("Уведомление" when
// empty), the trimmed body only when it adds to the title, and "Новое" only
// for a `read` of exactly false.
struct MavuSystemMessageText {
  QString title;
  QString body;
  bool isNew = false;
};
MavuSystemMessageText mavuSystemMessageText(const MavuNotificationEvent& event);
// "Новое" and the time joined by " · ", each only when present.
QString mavuSystemMessageMeta(bool isNew, const QString& time);
