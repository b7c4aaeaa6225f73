// The controls the guided tour talks about, one per tab, in step order.
#pragma once

enum class MavuTourControl { publish, message, addFriend, series, catalog, editProfile };
