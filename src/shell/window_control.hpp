#pragma once
// What the page may ask of its window, apart from the platform that draws it.

#include <string>

namespace pixmoor::shell {

// Sizes and positions in physical pixels (logical × scale factor).
struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowPosition {
    int x = 0;
    int y = 0;
};

struct WindowFlags {
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool focused = false;
    bool decorated = false;
    bool resizable = false;
    bool visible = false;
};

class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual std::string title() const = 0;
    virtual WindowSize inner_size() const = 0;
    virtual WindowSize outer_size() const = 0;
    virtual WindowPosition inner_position() const = 0;
    virtual WindowPosition outer_position() const = 0;
    virtual double scale_factor() const = 0;
    virtual WindowFlags flags() const = 0;
    // "light" or "dark", as the system shows windows now.
    virtual std::string theme() const = 0;

    virtual void toggle_maximize() = 0;
    // The inner size in logical pixels; the window's minimum still holds.
    virtual void set_inner_size(int width, int height) = 0;
};

}  // namespace pixmoor::shell
