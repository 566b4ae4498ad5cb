/*
 * Stands in for a platform window in tests: the two setters change the public fields and append
 * their own name to a list, while the queries compute from those fields or return constants. A
 * test can thus check both that a request arrived and what it changed.
 */
#pragma once
// A window that only records what the page asked of it.

#include <string>
#include <vector>

#include "shell/window_control.hpp"

namespace pixmoor::shell {

class FakeWindow final : public WindowControl {
public:
    std::string title() const override { return "Pixmoor - 画像リサイズ"; }
    // The fields hold logical pixels, so the scale factor of 2 doubles them: 760 by 820 answers
    // 1520 by 1640.
    WindowSize inner_size() const override { return {width * 2, height * 2}; }
    WindowSize outer_size() const override { return {width * 2, height * 2 + 60}; }
    WindowPosition inner_position() const override { return {10, 40}; }
    WindowPosition outer_position() const override { return {10, 10}; }
    double scale_factor() const override { return 2.0; }
    WindowFlags flags() const override {
        WindowFlags flags;
        flags.maximized = maximized;
        flags.visible = true;
        flags.resizable = true;
        return flags;
    }
    std::string theme() const override { return "light"; }
    void toggle_maximize() override {
        maximized = !maximized;
        changes.push_back("toggle_maximize");
    }
    void set_inner_size(int new_width, int new_height) override {
        width = new_width;
        height = new_height;
        changes.push_back("set_inner_size");
    }

    int width = 760;
    int height = 820;
    bool maximized = false;
    std::vector<std::string> changes;
};

}  // namespace pixmoor::shell
