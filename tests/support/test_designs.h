// The four designs, with the names the suites save their pictures under.
#pragma once

#include "services/appearance/mavu_appearance.h"

namespace mavu::test {

struct NamedDesign {
  MavuDesign design;
  const char* name;
};

inline constexpr NamedDesign kDesigns[] = {{MavuDesign::Classic, "classic"},
                                           {MavuDesign::SocialLight, "social_light"},
                                           {MavuDesign::SocialDark, "social_dark"},
                                           {MavuDesign::Brisola, "brisola"}};

}  // namespace mavu::test
