// The keys both event lists share: a click or Enter on a row opens it, F5
// anywhere on the page refreshes.
#pragma once

#include <functional>

class QListView;
class QWidget;

void mavuOpenRowsOnActivation(QListView* list, std::function<void(int)> open);
void mavuRefreshOnF5(QWidget* page, std::function<void()> refresh);
