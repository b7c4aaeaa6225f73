// Disk-space queries off the UI thread. A stale network mount can hang
// statvfs for minutes, so each folder's query gets a thread of its own (never
// the global pool, whose other users it would stall), detached so that exit
// never waits for it; each caller gets null once the time limit passes.
#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/encodable_value.h"

class MavuDiskSpaceQueries {
 public:
  // The blocking query of one folder's volume; may hang.
  using Query = std::function<mavu::engine::EncodableValue(const mavu::engine::EncodableValue&)>;
  using Done = std::function<void(mavu::engine::EncodableValue answer)>;

  // Long enough for a disk that has to spin up; past it the caller goes on
  // without a figure, as it does for any failed query.
  static constexpr std::chrono::milliseconds kTimeLimit{5000};

  explicit MavuDiskSpaceQueries(Query query, std::chrono::milliseconds limit = kTimeLimit);
  // Answers every waiting caller with null; a query still running finishes
  // on its own and reports to nobody.
  ~MavuDiskSpaceQueries();
  MavuDiskSpaceQueries(const MavuDiskSpaceQueries&) = delete;
  MavuDiskSpaceQueries& operator=(const MavuDiskSpaceQueries&) = delete;

  // `done` runs once, later, on this object's thread: with the answer, or
  // with null after the time limit. Only one query per folder runs at a
  // time; a second ask for a folder whose query is running waits for it.
  void ask(const mavu::engine::EncodableValue& argument, Done done);

  // Folders whose query has not come back (for the suites).
  size_t running() const { return _running.size(); }

 private:
  struct Worker;
  struct Waiter {
    uint64_t id;
    Done done;
  };

  void finished(const std::string& folder, const mavu::engine::EncodableValue& answer);
  void expired(const std::string& folder, uint64_t id);

  std::chrono::milliseconds _limit;
  std::unique_ptr<QObject> _context;
  std::shared_ptr<Worker> _worker;
  uint64_t _lastId = 0;
  // Callers by folder; a folder stays in _running until its query returns,
  // also when every caller has given up on it.
  std::map<std::string, std::vector<Waiter>> _waiting;
  std::set<std::string> _running;
};
