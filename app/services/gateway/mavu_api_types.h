#pragma once

// The typed results and arguments of the named operations of MavuApi.
#include <QSet>
#include <QStringList>

#include "services/gateway/mavu_activity_status.h"
#include "services/gateway/mavu_chat_types.h"
#include "services/gateway/mavu_media_types.h"
#include "services/gateway/mavu_people_types.h"
#include "services/gateway/mavu_translation.h"
