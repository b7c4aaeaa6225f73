// The media libraries stay out of the process until a feature asks for them.
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <string>

#include "engine/plugin_registrar.h"
#include "host/plugins/platform_plugins.h"

namespace {

// Looks for the file in the kernel's list of this process's mappings. The leading slash ties the
// match to the start of a file name, while a longer ending such as libmpv.so.2.1 still matches.
bool mapped(const std::string& fileName) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "no /proc/self/maps";
    return false;
  }
  return maps.readAll().contains(QByteArray::fromStdString("/" + fileName));
}

struct LibraryCase {
  const char* name;
  // An accessor function, so building the table does not touch the library object.
  MavuLazyLibrary& (*library)();
  const char* symbol;
};

class MediaLibrary : public ::testing::TestWithParam<LibraryCase> {};

// One process for all cases, in this order: registration first, then each
// library on its first use.
TEST(MediaLibraries, RegisteringThePlugInsOpensNone) {
  mavu::engine::PluginRegistry registry(nullptr, nullptr);
  // The returned list names failures, so empty means that all plug-ins registered.
  EXPECT_TRUE(registerPlatformPlugins(registry, mavuPlatformPlugins()).empty());
  for (const char* file : {"libespeak-ng.so.1", "libgstreamer-1.0.so.0", "libmpv.so.2"}) {
    EXPECT_FALSE(mapped(file)) << file;
  }
}

TEST_P(MediaLibrary, OpensOnFirstUse) {
  MavuLazyLibrary& library = GetParam().library();
  // Holds only before the first use in this process, so nothing run earlier may open the library.
  EXPECT_FALSE(mapped(library.fileName()));
  // Asking for a symbol is what opens the library; no separate load() is needed.
  EXPECT_NE(library.symbol(GetParam().symbol), nullptr) << library.error();
  EXPECT_TRUE(mapped(library.fileName()));
  EXPECT_TRUE(library.error().empty());
  EXPECT_EQ(library.symbol("mavu_no_such_symbol"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Facilities, MediaLibrary,
    ::testing::Values(LibraryCase{"TextToSpeech", mavuTextToSpeechLibrary, "espeak_Info"},
                      LibraryCase{"GStreamer", mavuGStreamerLibrary, "gst_init_check"},
                      LibraryCase{"MediaPlayer", mavuMediaPlayerLibrary, "mpv_create"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaLibraries, AMissingLibrarySaysWhy) {
  MavuLazyLibrary missing("libmavu-not-installed.so.9");
  EXPECT_FALSE(missing.load());
  // A failed load leaves symbol() returning null, and error() still names the library.
  EXPECT_EQ(missing.symbol("x"), nullptr);
  EXPECT_NE(missing.error().find("libmavu-not-installed"), std::string::npos) << missing.error();
}

}  // namespace
