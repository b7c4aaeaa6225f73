// The video studio's preference keys and their defaults, shared by the PC
// host and the local studio.
#pragma once

#include <QtCore/QString>

inline const QString kMavuVideoIntakeKey = QStringLiteral("local_video_nas_enabled");
inline const QString kMavuVideoEngineFolderKey = QStringLiteral("local_video_engine_folder");
inline const QString kMavuVideoOutputFolderKey = QStringLiteral("local_video_output_folder");

// The stored intake switch, on by default.
bool mavuVideoIntakeEnabled();
// The stored engine folder, else the default one.
QString mavuVideoEngineFolder();
// The stored output folder, else the engine folder's "output".
QString mavuVideoOutputFolder(const QString& engineFolder);
