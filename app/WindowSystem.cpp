/*
 * Reads four environment variables and, on a Wayland session that also offers X11, writes Qt's X11
 * backend into the process environment.
 */
#include "WindowSystem.h"

#include <cstdlib>
#include <cstring>

namespace {

bool Given(const char* value)
{
    // An empty variable counts the same as an unset one.
    return value != nullptr && value[0] != '\0';
}

} // namespace

std::optional<std::string> PreferredQtPlatform(const TWindowSystemEnvironment& environment)
{
    // A backend the user chose is kept, and without DISPLAY there is no X11 to switch to.
    if (Given(environment.QtPlatform) || !Given(environment.X11Display))
        return std::nullopt;
    const bool wayland = Given(environment.WaylandDisplay) ||
                         (Given(environment.SessionType) && std::strcmp(environment.SessionType, "wayland") == 0);
    if (!wayland)
        return std::nullopt;
    return "xcb";
}

void PreferX11OnWayland()
{
    const TWindowSystemEnvironment environment{std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"),
                                               std::getenv("XDG_SESSION_TYPE"), std::getenv("DISPLAY")};
    if (const auto platform = PreferredQtPlatform(environment))
        ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
}
