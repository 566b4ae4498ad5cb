#pragma once
// The program's identity and its one window, fixed at build time.

#include <string_view>

namespace pixmoor::shell {

struct AppIdentity {
    std::string_view product;
    std::string_view version;
    // Reverse-DNS name the desktop knows the program by (application id, .desktop file).
    std::string_view identifier;
};

inline constexpr AppIdentity kAppIdentity{"Pixmoor", "1.0.2", "com.quorvel.app"};

// Sizes are logical pixels. The position is left to the system; the window is resizable,
// decorated, visible and focused at start, never fullscreen, maximized or kept on top.
struct WindowSettings {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable;
    bool decorated;
};

inline constexpr WindowSettings kMainWindow{"main", "Pixmoor - 画像リサイズ", 760, 820, 680, 620, true, true};

// The page's own origin: every page file is served from here and nothing else may load.
inline constexpr std::string_view kPageScheme = "pixmoor";
inline constexpr std::string_view kPageOrigin = "pixmoor://app";
inline constexpr std::string_view kPageEntry = "pixmoor://app/index.html";

}  // namespace pixmoor::shell
