#pragma once
// Window placement (the splash and main window centred, the title-strip
// drag kept on the work area, the preview travelling beside the main
// window) needs a window system that lets a program place its windows. A
// Wayland session does not, so when X11 is there too the program asks Qt
// for its X11 backend, unless the user chose a backend.

#include <optional>
#include <string>

struct TWindowSystemEnvironment {
    const char* QtPlatform = nullptr;     // QT_QPA_PLATFORM
    const char* WaylandDisplay = nullptr; // WAYLAND_DISPLAY
    const char* SessionType = nullptr;    // XDG_SESSION_TYPE
    const char* X11Display = nullptr;     // DISPLAY
};

// The Qt platform to ask for, or nullopt to leave Qt's choice alone.
std::optional<std::string> PreferredQtPlatform(const TWindowSystemEnvironment& environment);

// Reads the process environment and sets QT_QPA_PLATFORM when needed; call
// before the application object is made.
void PreferX11OnWayland();
