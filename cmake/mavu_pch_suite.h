// Precompiled headers of the suite programs: the shared set, plus what nearly
// every suite unit includes (GoogleTest, the common widgets). Qt's test
// headers stay out: they change with each Qt module a suite links
// (QT_NETWORK_LIB and others), which would make the header fit no one set.
#pragma once

#include "mavu_pch.h"

#ifdef __cplusplus
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
