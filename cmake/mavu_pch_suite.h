// Precompiled headers of the suite programs: the drawing targets' set, plus
// what nearly every suite unit includes (GoogleTest, files). Qt's test
// headers stay out: they change with each Qt module a suite links
// (QT_NETWORK_LIB and others), which would make the header fit no one set.
#pragma once

#include "mavu_pch_widgets.h"

#ifdef __cplusplus
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#endif
