// Kills a store's writer with SIGKILL at random points of its write loop and
// starts the store again after each kill: every start must read one whole
// generation, no older than the newest the writer reported as landed, and
// nothing only while no generation has ever landed.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

struct Kill9Tally {
  int kills = 0;
  // Starts that read one whole generation.
  int whole = 0;
  // Starts that read nothing while no generation had landed yet.
  int empty = 0;
  // Starts that read a damaged, mixed, lost or silently empty store.
  int damaged = 0;
  // The newest generation a start read.
  int newest = 0;
  // What went wrong, the campaign's own failures included.
  QStringList faults;

  QString summary() const;
};

class Kill9Campaign {
 public:
  struct Options {
    QString store;
    // The writer program.
    QString writer;
    // A fresh folder of the campaign's own.
    QString folder;
    quint32 seed = 1;
    int kills = 4;
    // How long a writer may stay silent before the campaign gives up on it:
    // the detection of a hung writer, never a pace.
    std::chrono::milliseconds patience{60000};
  };

  explicit Kill9Campaign(Options options) : _options(std::move(options)) {}
  // Stops at the first damaged start.
  Kill9Tally run();

 private:
  Options _options;
};
