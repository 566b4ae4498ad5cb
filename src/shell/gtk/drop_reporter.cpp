/*
 * Turns GTK's drag signals into the page's enter, over, leave and drop events. Motion and drop
 * only ask for the dragged URIs; the data comes back later in on_data, which learns what it was
 * asked for by taking the oldest entry of requests_, so a request has to go through request_data.
 * Meanwhile entered_ says a drag is over the window and enter_reported_ that its paths went out to
 * the page, and over events wait for the second.
 */
#include "shell/gtk/drop_reporter.hpp"

#include "base/text.hpp"

namespace pixmoor::shell {
namespace {

GtkTargetEntry uri_list_target{const_cast<gchar*>("text/uri-list"), 0, 0};

// Absolute paths of the file URIs, in the order given; other URIs are not files and are left out.
std::vector<std::string> dropped_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) return paths;
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
        gchar* file_name = g_filename_from_uri(*uri, nullptr, nullptr);
        // Nothing was allocated for a URI that names no local file, so there is nothing to free
        // before going on.
        if (file_name == nullptr) continue;
        gchar* utf8 = g_filename_to_utf8(file_name, -1, nullptr, nullptr, nullptr);
        // A name that is not valid in the file-name encoding still reaches the page, marked
        // where it cannot be shown, so the run can report it instead of it vanishing.
        paths.push_back(utf8 != nullptr ? std::string(utf8) : utf8_lossy(file_name));
        g_free(utf8);
        g_free(file_name);
    }
    g_strfreev(uris);
    return paths;
}

}  // namespace

DropReporter::DropReporter(GtkWidget* window, GtkWidget* web_view, PageChannel& channel)
    : window_(window), channel_(channel) {
    // GTK looks for a drop target from the innermost widget outwards, so the view has to stop
    // being one before drags over it can reach the window.
    gtk_drag_dest_unset(web_view);
    // With no default behaviour chosen, the handlers themselves must answer each motion, ask for
    // the data and finish the drop.
    gtk_drag_dest_set(window_, static_cast<GtkDestDefaults>(0), &uri_list_target, 1, GDK_ACTION_COPY);
    handlers_.push_back(g_signal_connect(window_, "drag-motion", G_CALLBACK(on_motion), this));
    handlers_.push_back(g_signal_connect(window_, "drag-leave", G_CALLBACK(on_leave), this));
    handlers_.push_back(g_signal_connect(window_, "drag-drop", G_CALLBACK(on_drop), this));
    handlers_.push_back(g_signal_connect(window_, "drag-data-received", G_CALLBACK(on_data), this));
}

DropReporter::~DropReporter() {
    // The idle source and the signal handlers hold a bare pointer to this object, so they go
    // before it does, while the window still exists.
    cancel_delayed_leave();
    for (gulong handler : handlers_) g_signal_handler_disconnect(window_, handler);
}

void DropReporter::request_data(GdkDragContext* context, guint time, Purpose purpose) {
    // Noted before asking, so that on_data finds its purpose even if the data comes back within
    // the call.
    requests_.push_back(purpose);
    gtk_drag_get_data(window_, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

void DropReporter::cancel_delayed_leave() {
    if (delayed_leave_ == 0) return;
    g_source_remove(delayed_leave_);
    delayed_leave_ = 0;
}

void DropReporter::reset() {
    entered_ = false;
    enter_reported_ = false;
}

gboolean DropReporter::on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, DropReporter* self) {
    self->cancel_delayed_leave();
    self->position_ = {static_cast<double>(x), static_cast<double>(y)};
    // The first motion only asks for the paths. If it is at 10,10 and another at 14,12 comes
    // before the data, enter is reported at 14,12, and a later motion to 20,15 is the first over
    // event.
    if (!self->entered_) {
        self->entered_ = true;
        self->request_data(context, time, Purpose::Enter);
    } else if (self->enter_reported_) {
        self->channel_.emit(kDragOverEvent, position_payload(self->position_));
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// GTK announces a leave just before every drop; only a leave that no drop follows is one.
void DropReporter::on_leave(GtkWidget*, GdkDragContext*, guint, DropReporter* self) {
    self->cancel_delayed_leave();
    // The idle callback cannot run until GTK is done with the current event, which gives on_drop
    // time to cancel it.
    self->delayed_leave_ = g_idle_add(G_SOURCE_FUNC(on_delayed_leave), self);
}

gboolean DropReporter::on_delayed_leave(DropReporter* self) {
    // Returning G_SOURCE_REMOVE ends this source, so its number is forgotten first and
    // cancel_delayed_leave won't remove it again.
    self->delayed_leave_ = 0;
    self->reset();
    self->channel_.emit(kDragLeaveEvent, leave_payload());
    return G_SOURCE_REMOVE;
}

gboolean DropReporter::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, DropReporter* self) {
    self->cancel_delayed_leave();
    self->position_ = {static_cast<double>(x), static_cast<double>(y)};
    // Asked for anew even if the enter request is still open. The queue then holds Enter, Drop,
    // and the page gets its enter before its drop, both at the drop's position.
    self->request_data(context, time, Purpose::Drop);
    return TRUE;
}

// The position GTK gives here is always 0,0; the last motion's or the drop's is the real one.
void DropReporter::on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                           DropReporter* self) {
    if (self->requests_.empty()) return;
    const Purpose purpose = self->requests_.front();
    self->requests_.pop_front();
    const std::vector<std::string> paths = dropped_paths(data);
    if (purpose == Purpose::Drop) {
        // The source waits for this call, so it is made even when no file was found, with success
        // false. The FALSE after it tells the source to keep its data.
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        self->report_drop(paths);
        return;
    }
    // The drag may have left before its data came, or left and returned so that two enter requests
    // were open; the first answer reports the enter and the second stops here.
    if (!self->entered_ || self->enter_reported_) return;
    self->report_enter(paths);
}

void DropReporter::report_enter(const std::vector<std::string>& paths) {
    enter_reported_ = true;
    channel_.emit(kDragEnterEvent, paths_payload(paths, position_));
}

void DropReporter::report_drop(const std::vector<std::string>& paths) {
    reset();
    channel_.emit(kDragDropEvent, paths_payload(paths, position_));
}

void DropReporter::report_injected_drop(const std::vector<std::string>& paths, DropPosition position) {
    // A leave still waiting from a real drag would otherwise reach the page after this drop.
    cancel_delayed_leave();
    entered_ = true;
    position_ = position;
    report_enter(paths);
    report_drop(paths);
}

}  // namespace pixmoor::shell
