// The pet game's fixed palette, the same in every interface design.
#pragma once

#include <QtGui/QColor>

namespace mavu::pet {

inline QColor background() { return QColor(0xFF121022); }
inline QColor text() { return QColor(0xFFF7F1FF); }
inline QColor secondary() { return QColor(0xFFC9BDD9); }
inline QColor track() { return QColor(0xFF4B3E63); }
inline QColor card() { return QColor(0xFF211B35); }
inline QColor mint() { return QColor(0xFF8FFFE2); }
inline QColor pink() { return QColor(0xFFFFA9C9); }
inline QColor lilac() { return QColor(0xFFD2BAFF); }
inline QColor gold() { return QColor(0xFFFFD991); }

}  // namespace mavu::pet
