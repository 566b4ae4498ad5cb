/*
 * Answers the page's window queries by asking GTK afresh on each call; the only thing stored is
 * the window pointer. Sizes and positions arrive from GTK in logical units and are multiplied by
 * scale() into device pixels. The GdkWindow behind gdk() is null until the window is realized, and
 * the queries that need it then give zeros or false.
 */
#pragma once
// The window's size, position, state and theme through GTK, for the page's window queries.

#include <gtk/gtk.h>

#include <string>

#include "shell/window_control.hpp"

namespace pixmoor::shell {

// Whether the system shows windows dark now (the GTK theme or its dark preference).
bool system_prefers_dark();

class GtkWindowControl final : public WindowControl {
public:
    // The window is borrowed, with no reference taken, so it must outlive this object.
    explicit GtkWindowControl(GtkWindow* window) : window_(window) {}

    std::string title() const override {
        // GTK gives null when no title is set, and a std::string must not be built from null.
        const gchar* title = gtk_window_get_title(window_);
        return title != nullptr ? title : "";
    }
    WindowSize inner_size() const override {
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        // With a scale of 2, a window GTK reports as 800 by 600 gives 1600 by 1200.
        return {width * scale(), height * scale()};
    }
    WindowSize outer_size() const override {
        GdkRectangle frame = frame_extents();
        return {frame.width * scale(), frame.height * scale()};
    }
    WindowPosition inner_position() const override {
        int x = 0, y = 0;
        if (GdkWindow* window = gdk(); window != nullptr) gdk_window_get_origin(window, &x, &y);
        return {x * scale(), y * scale()};
    }
    WindowPosition outer_position() const override {
        GdkRectangle frame = frame_extents();
        return {frame.x * scale(), frame.y * scale()};
    }
    double scale_factor() const override { return scale(); }
    WindowFlags flags() const override {
        // Before the window is realized there are no state bits, so minimized and fullscreen read
        // as false.
        const GdkWindowState state = gdk() != nullptr ? gdk_window_get_state(gdk()) : GdkWindowState(0);
        WindowFlags flags;
        flags.maximized = gtk_window_is_maximized(window_);
        flags.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        flags.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        flags.focused = gtk_window_is_active(window_);
        flags.decorated = gtk_window_get_decorated(window_);
        flags.resizable = gtk_window_get_resizable(window_);
        flags.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
        return flags;
    }
    std::string theme() const override;
    void toggle_maximize() override {
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
    }
    // The lengths go to GTK as logical units, without the scale that inner_size applies.
    void set_inner_size(int width, int height) override { gtk_window_resize(window_, width, height); }

private:
    int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
    GdkWindow* gdk() const { return gtk_widget_get_window(GTK_WIDGET(window_)); }
    GdkRectangle frame_extents() const {
        GdkRectangle frame{0, 0, 0, 0};
        // Unlike inner_size, the extents include the frame drawn by the window manager, if there
        // is one.
        if (GdkWindow* window = gdk(); window != nullptr) gdk_window_get_frame_extents(window, &frame);
        return frame;
    }

    GtkWindow* window_;
};

}  // namespace pixmoor::shell
