#pragma once
// Reports file drags over the whole window to the page. The web view's own drop handling is
// switched off, so a drop anywhere on the window is one drop with absolute paths and the page
// never navigates to a dropped file.

#include <deque>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/drop_events.hpp"
#include "shell/page_channel.hpp"

namespace pixmoor::shell {

class DropReporter {
public:
    // Takes the drop target from `web_view` and puts it on `window`; both outlive the reporter.
    DropReporter(GtkWidget* window, GtkWidget* web_view, PageChannel& channel);
    ~DropReporter();
    DropReporter(const DropReporter&) = delete;
    DropReporter& operator=(const DropReporter&) = delete;

    // A whole drag of `paths` released at `position`, reported as a real one is: enter, then
    // drop. The automation entry and the files the program was started with come this way;
    // real drags come through GTK's signals.
    void report_injected_drop(const std::vector<std::string>& paths, DropPosition position);

private:
    enum class Purpose { Enter, Drop };

    static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, DropReporter* self);
    static void on_leave(GtkWidget*, GdkDragContext*, guint time, DropReporter* self);
    static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, DropReporter* self);
    static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint info, guint time,
                        DropReporter* self);
    static gboolean on_delayed_leave(DropReporter* self);

    void request_data(GdkDragContext* context, guint time, Purpose purpose);
    void report_enter(const std::vector<std::string>& paths);
    void report_drop(const std::vector<std::string>& paths);
    void cancel_delayed_leave();
    void reset();

    GtkWidget* window_;
    PageChannel& channel_;
    std::vector<gulong> handlers_;
    // What each outstanding data request was made for, oldest first.
    std::deque<Purpose> requests_;
    bool entered_ = false;
    bool enter_reported_ = false;
    DropPosition position_;
    guint delayed_leave_ = 0;
};

}  // namespace pixmoor::shell
