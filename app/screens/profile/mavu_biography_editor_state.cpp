/*
 * Keeps the edited text and the flags of its single running save, telling listeners through
 * `changed`; a failed save frees the editor for another try.
 */
#include "screens/profile/mavu_biography_editor_state.h"

#include <QtCore/QPointer>

MavuBiographyEditorState::MavuBiographyEditorState(MavuProfileOperations operations,
                                                   QString biography, QObject* parent)
    : QObject(parent), _operations(operations), _text(std::move(biography)) {}

MavuBiographyEditorState::~MavuBiographyEditorState() = default;

int MavuBiographyEditorState::codePoints(const QString& text) {
  return int(text.trimmed().toUcs4().size());
}

void MavuBiographyEditorState::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  Q_EMIT changed();
}

QCoro::Task<bool> MavuBiographyEditorState::save() {
  if (!canSave()) co_return false;
  // The editor may be destroyed while the request is awaited, so its members are touched
  // afterwards only when this guard still holds.
  QPointer<MavuBiographyEditorState> self(this);
  _saving = true;
  _failed = false;
  Q_EMIT changed();
  try {
    auto sending = _operations.updateProfileBiography(_text.trimmed());
    co_await std::move(sending);
    co_return bool(self);
  } catch (...) {
    // The server's own message is not shown; the editor has its own line.
  }
  if (self) {
    _saving = false;
    _failed = true;
    Q_EMIT changed();
  }
  co_return false;
}
