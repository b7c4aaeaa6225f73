// The limit editor of one cache category: whole gigabytes 0 to 1024, digits
// only; "Сохранить" only while the text holds such a value.
#pragma once

#include <optional>

#include "services/media_cache/mavu_cache_category.h"
#include "widgets/common/mavu_dialog.h"

class MavuTextField;

class MavuCacheLimitDialog : public MavuDialog {
  Q_OBJECT

 public:
  MavuCacheLimitDialog(MavuCacheCategory category, int currentGb, QWidget* parent = nullptr);

  // The parsed value, none when the text is empty or not a number.
  std::optional<int> value() const { return _value; }
  MavuTextField* field() const { return _field; }
  MavuButton* saveButton() const { return _save; }

  // Digits to a value; none for empty, non-digit or overlong text.
  static std::optional<int> parse(const QString& text);

 private:
  MavuTextField* _field;
  MavuButton* _save;
  std::optional<int> _value;
};
