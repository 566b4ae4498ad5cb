#pragma once
// The system's file and folder dialog through GTK's file chooser, over the window.

#include <gtk/gtk.h>

#include <map>

#include "shell/file_dialog.hpp"

namespace pixmoor::shell {

class GtkFileDialogs final : public FileDialogs {
public:
    explicit GtkFileDialogs(GtkWindow* parent) : parent_(parent) {}
    ~GtkFileDialogs() override { cancel_all(); }
    GtkFileDialogs(const GtkFileDialogs&) = delete;
    GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;

    void open(const FileDialogRequest& request, FileDialogAnswer answer) override;

    // Closes every open dialog as cancelled, so that no call waits on a dialog left open when the
    // window closes.
    void cancel_all();

private:
    static void on_response(GtkDialog* dialog, gint response, GtkFileDialogs* self);
    void answer(GtkWidget* dialog, bool accepted);

    GtkWindow* parent_;
    std::map<GtkWidget*, FileDialogAnswer> open_;
};

}  // namespace pixmoor::shell
