// A plain root that shows the arguments the application received; stands in
// until the real application root exists.
#pragma once

#include <QtCore/QStringList>

#include "engine/binary_messenger.h"

class QWidget;

QWidget* createPlaceholderRoot(const QStringList& arguments,
                               mavu::engine::BinaryMessenger* messenger);
