// The client's one translation of post and comment texts, kept with its
// services: every page's posts and discussions share its cache and queue.
#pragma once

#include <memory>

class MavuServices;
class MavuTranslation;

std::shared_ptr<MavuTranslation> mavuSharedTranslation(MavuServices& services);
