// The window layer inside the real libPanoweave.so: the live backend finds
// its plugin beside the library (no search path leads there), and without
// a display it refuses instead of letting the window module end the
// process.
#include "imagecore/window_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "loaded_modules.h"

namespace {

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

TEST(WindowPluginBesideLibrary, LiveBackendLoadsThePluginFromTheLibrarysFolder) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_LIVE), 0);
    const std::string plugin = loadedModule("/libpanoweave_window.so");
    ASSERT_NE(plugin, "");
    const std::string library = loadedModule("/libPanoweave.so");
    ASSERT_NE(library, "");
    EXPECT_EQ(folderOf(plugin), folderOf(library));
    EXPECT_EQ(folderOf(library), folderOf(PANOWEAVE_LIBRARY_FILE));
    EXPECT_TRUE(processHasWindowModule());
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_NONE), 0);
}

TEST(WindowPluginBesideLibrary, WithoutADisplayTheLiveBackendIsRefused) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(variable);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_LIVE), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no display"), std::string::npos) << said;
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_LIVE), -1);
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_NONE), 0);
}

}  // namespace
