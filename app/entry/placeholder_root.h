// A plain root that shows the arguments the application received; stands in
// until the real application root exists.
#pragma once

#include <QtCore/QStringList>

#include "engine/binary_messenger.h"

class QWidget;

// With MAVU_PLACEHOLDER_SELF_CHECK set to a folder path, the root calls both
// program channels once the window shows, prints each answer on standard
// output and closes the window; MAVU_PLACEHOLDER_SCREENSHOT names a PNG file
// to save the window into first.
QWidget* createPlaceholderRoot(const QStringList& arguments,
                               mavu::engine::BinaryMessenger* messenger);
