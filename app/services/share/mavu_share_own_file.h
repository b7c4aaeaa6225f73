// Saving a downloaded own file into a folder under a free name: the name
// itself, else "stem (n).ext". An existing file is never overwritten, and a
// name appears only once the whole file is on the disk: a kill mid-write
// leaves no truncated file that looks saved.
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

// The name used. Fails with MavuStateError "Не удалось подобрать свободное
// имя файла" after 100 taken names, and with MavuStateError naming the
// system's error when the folder cannot be written.
QCoro::Task<QString> mavuShareWriteOwnFile(QString folder, QString name, QByteArray bytes);

// The same on the calling thread.
QString mavuShareWriteOwnFileNow(const QString& folder, const QString& name,
                                 const QByteArray& bytes);
