// The states of the friends tab's pages, each made when its tab is chosen:
// the screen gets these makers, never the client.
#pragma once

#include <memory>

#include "screens/people/mavu_friends_directory.h"
#include "services/people/mavu_people_operations.h"

class MavuAddFriendsState;
class MavuFriendRequestsState;

class MavuPeopleStates {
 public:
  explicit MavuPeopleStates(MavuPeopleOperations people) : _people(people) {}

  std::unique_ptr<MavuFriendsDirectory> directory(bool onlineOnly,
                                                  MavuFriendsTimings timings) const;
  // The caller owns the states below.
  MavuFriendRequestsState* requests() const;
  MavuAddFriendsState* addFriends() const;

 private:
  MavuPeopleOperations _people;
};
