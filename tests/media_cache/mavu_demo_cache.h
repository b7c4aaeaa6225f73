// Fills the demo account's offline cache from the demo site through the
// cache's own download, as the features that save files call it.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

class MavuApi;
class MavuMediaCache;

// Downloads every demo item from `site` (https://host:port) into the signed-in
// account's folder, then puts a copy of the chat video beside them under an
// upper-case name and without an index entry, as older versions saved
// downloads. Answers the saved files' paths, the legacy copy last. Fails as
// the download fails.
QCoro::Task<QStringList> mavuFillDemoCache(MavuApi& api, MavuMediaCache& cache, QString site);
