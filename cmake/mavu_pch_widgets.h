// Precompiled headers of the targets that draw: the screens' and the shared
// widgets' areas (and, through cmake/mavu_pch_suite.h, the suite programs).
// The shared set, plus the widget and painting headers nearly every unit of
// theirs includes; a third of a screen unit's time was parsing them.
#pragma once

#include "mavu_pch.h"

#ifdef __cplusplus
#include <QtCore/QVariantAnimation>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#endif
