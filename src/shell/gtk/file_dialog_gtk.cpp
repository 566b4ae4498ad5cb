/*
 * Shows a file chooser for each request without blocking and passes the chosen paths to the
 * request's callback. The callback waits in open_ under its dialog until a response or cancel_all
 * leads to answer, which takes the entry out before calling it, so it can't be called twice. A
 * cancelled dialog gives an empty list.
 */
#include "shell/gtk/file_dialog_gtk.hpp"

#include <string>
#include <utility>
#include <vector>

namespace pixmoor::shell {
namespace {

gboolean offers_file(const GtkFileFilterInfo* info, gpointer) {
    return info->display_name != nullptr && dialog_offers_file(info->display_name);
}

}  // namespace

void GtkFileDialogs::open(const FileDialogRequest& request, FileDialogAnswer answer) {
    const std::string title = !request.title.empty() ? request.title
                              : request.directory    ? "フォルダーを選択"
                                                     : "ファイルを選択";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent_,
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "キャンセル",
        GTK_RESPONSE_CANCEL, "選択", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // A folder to start in, not the list of recent files: there a typed path (Ctrl+L) chooses
    // nothing, and a folder cannot be chosen at all.
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    // The pictures folder may be unset or name a folder that no longer exists; the home folder
    // then takes its place.
    const bool has_pictures = pictures != nullptr && g_file_test(pictures, G_FILE_TEST_IS_DIR);
    gtk_file_chooser_set_current_folder(chooser, has_pictures ? pictures : g_get_home_dir());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (!request.directory) {
        // Decided by the input-format table, as for the files of a dropped folder.
        GtkFileFilter* images = gtk_file_filter_new();
        gtk_file_filter_set_name(images, "画像");
        gtk_file_filter_add_custom(images, GTK_FILE_FILTER_DISPLAY_NAME, offers_file, nullptr, nullptr);
        // The chooser takes over the new filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(chooser, images);
    }
    // Stored before the dialog can respond, since answer ignores a dialog it doesn't find in the
    // map.
    open_.emplace(dialog, std::move(answer));
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
    gtk_widget_show(dialog);
}

void GtkFileDialogs::on_response(GtkDialog* dialog, gint response, GtkFileDialogs* self) {
    // Any response but accept counts as cancelled, including Escape and the dialog's close button.
    self->answer(GTK_WIDGET(dialog), response == GTK_RESPONSE_ACCEPT);
}

void GtkFileDialogs::answer(GtkWidget* dialog, bool accepted) {
    const auto found = open_.find(dialog);
    if (found == open_.end()) return;
    std::vector<std::string> paths;
    if (accepted) {
        // Read while the dialog still exists. Both the list and each name in it belong to the
        // caller.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* file = files; file != nullptr; file = file->next) {
            paths.emplace_back(static_cast<const char*>(file->data));
            g_free(file->data);
        }
        g_slist_free(files);
    }
    // The callback is moved out and its entry erased before it runs, because it may open another
    // dialog or cancel the rest, and either changes the map.
    FileDialogAnswer reply = std::move(found->second);
    open_.erase(found);
    gtk_widget_destroy(dialog);
    reply(std::move(paths));
}

// Starts from the first entry each round, as answer erases the one it handles and the callback may
// change the others.
void GtkFileDialogs::cancel_all() {
    while (!open_.empty()) answer(open_.begin()->first, false);
}

}  // namespace pixmoor::shell
