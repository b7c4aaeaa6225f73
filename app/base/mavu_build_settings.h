// Where the program finds the service and the outside hosts it talks to.
#pragma once

#include <QString>

// Fixed when the program is linked. These few values are kept in one unit of
// their own so the demo links another copy of it (mavu_demo_build_settings.cpp,
// the local gateway's addresses) and shares every other object with the
// product build.
struct MavuBuildSettings {
  QString baseUrl;          // the site address (HTTPS)
  QString extraCaFile;      // PEM of a CA trusted besides the system store; empty: none
  QString vidoraDomain;     // the Vidora video host
  int vidoraPort = 443;     // port of every Vidora address
  QString jamendoClientId;  // empty switches the Jamendo catalogue off
  QString jamendoHost;      // the Jamendo API host, with a port when not 443
};

const MavuBuildSettings& mavuBuildSettings();
