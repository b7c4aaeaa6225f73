// The preferences file: twenty values and the generation they belong to,
// the last one written by the checked write that flushes them all.
#pragma once

#include "kill9_store.h"

class Kill9PreferencesStore : public Kill9Store {
 public:
  static constexpr int kValues = 20;

  // A fresh store on the campaign's file, as at a start.
  explicit Kill9PreferencesStore(Kill9Environment& environment);
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;

 private:
  QString _file;
};
