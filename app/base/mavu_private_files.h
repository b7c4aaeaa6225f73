// Folders and files of the user's data on this computer, readable by that
// user alone: folders 0700, files 0600, whatever the umask. Drafts, histories
// and libraries are personal even where they are not encrypted.
#pragma once

#include <QtCore/QFileDevice>
#include <QtCore/QString>

inline constexpr QFileDevice::Permissions kMavuPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kMavuPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes the folder with its missing parents and leaves the folder itself
// 0700, also when it was there before; false when it cannot.
bool mavuMakePrivateFolder(const QString& path);

// An existing file made 0600; true when done or when there is no file.
bool mavuMakePrivateFile(const QString& path);

// The folder, every folder below it 0700 and every file 0600, for data
// written before the modes were set. Links are left as they are and never
// followed. Blocks: for workers.
void mavuTightenPrivateTree(const QString& folder);

// The same, once per folder in this process; later calls return at once, a
// call during the first waits for it. For a store's first disk work.
void mavuTightenPrivateTreeOnce(const QString& folder);
