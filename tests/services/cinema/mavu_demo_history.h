// The demo account's "Продолжить просмотр": a film part-watched, an episode
// of the demo series and one more film, written the way the player records
// progress, with the titles and posters the demo site gives and the length of
// its films. The history lives on the computer, so the site cannot seed it
// itself.
#pragma once

#include <QCoro/QCoroTask>

class MavuCinemaHistory;
class MavuCinemaOperations;

// Writes the demo records into an empty history, the newest last; a history
// that already holds records is left as it is. Answers how many were written.
// Fails as a title read or a write fails.
QCoro::Task<int> mavuSeedDemoHistory(MavuCinemaOperations& operations, MavuCinemaHistory& history);
