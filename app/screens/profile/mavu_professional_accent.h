// The accent colour of a profile's professional roles, read from the design
// at the moment it is asked for.
#pragma once

#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

// The critic's or the singer's accent, their even mix for both roles, none
// without either.
std::optional<QColor> professionalProfileAccent(const QStringList& badges);
// The accent of one role ("critic" or "singer") in a light or dark design.
QColor mavuProfessionAccent(const QString& role, bool light);
