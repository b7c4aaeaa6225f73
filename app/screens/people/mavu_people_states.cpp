/*
 * Makes the state objects behind the friends pages from one stored operations value, a new one per
 * call: directories in a unique_ptr, the other two as raw pointers.
 */
#include "screens/people/mavu_people_states.h"

#include "screens/people/mavu_add_friends_state.h"
#include "screens/people/mavu_friend_requests_state.h"

std::unique_ptr<MavuFriendsDirectory> MavuPeopleStates::directory(
    bool onlineOnly, MavuFriendsTimings timings) const {
  return std::make_unique<MavuFriendsDirectory>(_people, onlineOnly, timings);
}

MavuFriendRequestsState* MavuPeopleStates::requests() const {
  return new MavuFriendRequestsState(_people, std::nullopt);
}

MavuAddFriendsState* MavuPeopleStates::addFriends() const {
  return new MavuAddFriendsState(_people);
}
