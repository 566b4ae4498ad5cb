// The window on Linux: GTK 3 with a WebKitGTK view showing the built-in page. Every GTK and
// WebKit call happens on the main thread; other threads reach it only through the page
// channel, whose wake-up schedules one idle drain.

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "shell/app_config.hpp"
#include "shell/automation_drop.hpp"
#include "shell/drop_events.hpp"
#include "shell/gtk/automation_session.hpp"
#include "shell/gtk/drop_reporter.hpp"
#include "shell/gtk/file_dialog_gtk.hpp"
#include "shell/gtk/navigation_policy.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/window_control_gtk.hpp"
#include "shell/shell_commands.hpp"
#include "shell/start_theme.hpp"
#include "shell/window_shell.hpp"

namespace pixmoor::shell {
namespace {

void add_start_script(WebKitUserContentManager* content, std::string_view source) {
    const std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The window shows this colour from its first frame, before the web view draws anything.
void paint_window_background(GtkWidget* window, PageColour colour) {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule =
        fmt::format("window {{ background-color: rgb({}, {}, {}); }}", colour.red, colour.green, colour.blue);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

class Shell {
public:
    Shell(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
          const ShellOptions& options)
        : program_commands_(program_commands),
          stores_(stores),
          channel_(channel),
          options_(options),
          bridge_(
              channel, [this] { deliver_opened_paths(); }, [this] { close_when_answered(); }) {}

    ~Shell() { drop_reporter_.reset(); }

    Result<void> run() {
        // The window's X11 class comes from it ("pixmoor", "Pixmoor"); the desktop entry's
        // StartupWMClass names that class, so docks group the window under the entry.
        g_set_prgname("pixmoor");
        if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
        g_set_application_name(std::string(kAppIdentity.product).c_str());
        GtkApplication* app =
            gtk_application_new(std::string(kAppIdentity.identifier).c_str(), G_APPLICATION_NON_UNIQUE);
        g_signal_connect(app, "activate", G_CALLBACK(on_activate), this);
        app_ = app;
        // A signal asks to close as the window's close button does.
        const guint on_interrupt = g_unix_signal_add(SIGINT, G_SOURCE_FUNC(on_stop_signal), this);
        const guint on_terminate = g_unix_signal_add(SIGTERM, G_SOURCE_FUNC(on_stop_signal), this);
        const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
        // Calls still running are waited for, unless a second close request said not to.
        while (!calls_abandoned_ && bridge_.has_pending_calls()) g_main_context_iteration(nullptr, TRUE);
        g_source_remove(on_interrupt);
        g_source_remove(on_terminate);
        app_ = nullptr;
        g_object_unref(app);
        // Jobs still running use the worker pool and the page channel: leave without destroying
        // anything. Outputs stay whole, as each is renamed into place only once written.
        if (calls_abandoned_ && bridge_.has_pending_calls()) std::_Exit(0);
        if (status != 0) return fail(fmt::format("the application ended with status {}", status));
        return {};
    }

private:
    static void on_activate(GtkApplication* app, Shell* self) {
        if (self->window_ != nullptr) {
            gtk_window_present(GTK_WINDOW(self->window_));
            return;
        }
        self->open_window(app);
    }

    void open_window(GtkApplication* app) {
        WebKitWebContext* context = webkit_web_context_new_ephemeral();
        register_page_scheme(context);
        if (options_.automation) allow_automation(context, &view_);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        bridge_.install(content);
        const bool dark = starts_dark(stores_, system_prefers_dark());
        if (dark) add_start_script(content, dark_marker_script());

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

        GtkWidget* view =
            GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                    "settings", settings, "is-controlled-by-automation", options_.automation, nullptr));
        g_object_unref(settings);
        g_object_unref(content);
        g_object_unref(context);
        view_ = WEBKIT_WEB_VIEW(view);
        keep_to_page(view_);
        const PageColour colour = page_background(dark);
        const GdkRGBA background{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
        webkit_web_view_set_background_color(view_, &background);
        g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);

        window_ = gtk_application_window_new(app);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, std::string(kMainWindow.title).c_str());
        gtk_window_set_default_size(window, kMainWindow.width, kMainWindow.height);
        gtk_window_set_resizable(window, kMainWindow.resizable);
        gtk_window_set_decorated(window, kMainWindow.decorated);
        gtk_window_set_icon_name(window, std::string(kAppIdentity.identifier).c_str());
        gtk_widget_set_size_request(view, kMainWindow.min_width, kMainWindow.min_height);
        gtk_container_add(GTK_CONTAINER(window), view);
        paint_window_background(window_, colour);
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

        window_control_ = std::make_unique<GtkWindowControl>(window);
        ShellCommands::DropInjector inject_drop;
        if (options_.automation) inject_drop = [this](const InjectedDrop& drop) { return this->inject_drop(drop); };
        dialogs_ = std::make_unique<GtkFileDialogs>(window);
        commands_ = std::make_unique<ShellCommands>(program_commands_, stores_, channel_, *window_control_,
                                                    std::move(inject_drop), dialogs_.get());
        drop_reporter_ = std::make_unique<DropReporter>(window_, view, channel_);
        bridge_.attach(view_, *commands_);

        webkit_web_view_load_uri(view_, std::string(kPageEntry).c_str());
        gtk_widget_show_all(window_);
        gtk_window_present(window);
    }

    // The files the program was started with reach the page as a drop does, once the page
    // listens for drops; before that the event would find no one to take it.
    void deliver_opened_paths() {
        if (opened_paths_delivered_ || options_.opened_paths.empty() || drop_reporter_ == nullptr) return;
        if (!channel_.listens(kDragDropEvent)) return;
        opened_paths_delivered_ = true;
        drop_reporter_->report_injected_drop(options_.opened_paths,
                                             {kMainWindow.width / 2.0, kMainWindow.height / 2.0});
    }

    Result<void> inject_drop(const InjectedDrop& drop) {
        if (drop_reporter_ == nullptr) return fail("the window is closed");
        drop_reporter_->report_injected_drop(drop.paths, drop.position);
        return {};
    }

    // Every way to close comes here: the window's close button (Alt+F4), the page closing
    // itself, SIGINT and SIGTERM. With no call running the window goes at once. Otherwise the
    // first request stops the batches and keeps the window, taking no input and no new calls,
    // until their running jobs have written their files (a few seconds at most), so the work
    // never goes on unseen; a second request closes it without waiting.
    void request_close() {
        if (window_ == nullptr) {
            // Before the window opened, or while the process waits for calls left running.
            calls_abandoned_ = true;
            if (app_ != nullptr) g_application_quit(G_APPLICATION(app_));
            return;
        }
        if (closing_) {
            calls_abandoned_ = true;
            gtk_widget_destroy(window_);
            return;
        }
        if (!bridge_.has_pending_calls()) {
            gtk_widget_destroy(window_);
            return;
        }
        closing_ = true;
        bridge_.refuse_calls();
        // An open file dialog is a call too: it is closed as cancelled rather than waited for.
        dialogs_->cancel_all();
        program_commands_.invoke("cancel_resize", Json::object(), [](const Result<std::string>&) {});
        // Thumbnails being made end too: a call with none supersedes them.
        program_commands_.invoke("make_thumbnails", Json{{"files", Json::array()}, {"size", 1}},
                                 [](const Result<std::string>&) {});
        gtk_widget_set_sensitive(GTK_WIDGET(view_), FALSE);
    }

    // Runs after every answer. Closes from an idle callback: the answer's own handler is still
    // on the stack.
    void close_when_answered() {
        if (!closing_ || bridge_.has_pending_calls() || window_ == nullptr) return;
        g_idle_add(G_SOURCE_FUNC(on_all_answered), this);
    }

    static gboolean on_all_answered(Shell* self) {
        if (self->window_ != nullptr && !self->bridge_.has_pending_calls()) gtk_widget_destroy(self->window_);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, Shell* self) {
        self->request_close();
        // The window is destroyed by request_close or kept; never by GTK's default.
        return TRUE;
    }

    static void on_view_close(WebKitWebView*, Shell* self) { self->request_close(); }

    static gboolean on_stop_signal(Shell* self) {
        self->request_close();
        return G_SOURCE_CONTINUE;
    }

    // A new document starts with no listeners; those of the one before are gone with it.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Shell* self) {
        if (event == WEBKIT_LOAD_COMMITTED) self->channel_.forget_listeners();
    }

    static void on_window_destroyed(GtkWidget*, Shell* self) {
        self->dialogs_->cancel_all();
        self->drop_reporter_.reset();
        self->bridge_.detach_view();
        self->window_ = nullptr;
        self->view_ = nullptr;
    }

    const CommandTable& program_commands_;
    SettingsStores& stores_;
    PageChannel& channel_;
    ShellOptions options_;
    bool opened_paths_delivered_ = false;
    GtkApplication* app_ = nullptr;
    // A close was asked for while calls ran; they are being stopped.
    bool closing_ = false;
    // A second close request came: the process ends without waiting for the calls.
    bool calls_abandoned_ = false;

    PageBridge bridge_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<GtkWindowControl> window_control_;
    std::unique_ptr<GtkFileDialogs> dialogs_;
    std::unique_ptr<ShellCommands> commands_;
    std::unique_ptr<DropReporter> drop_reporter_;
};

}  // namespace

Result<void> run_window_shell(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
                              const ShellOptions& options) {
    Shell shell(program_commands, stores, channel, options);
    return shell.run();
}

}  // namespace pixmoor::shell
