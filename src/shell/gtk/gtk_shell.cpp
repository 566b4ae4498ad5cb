// The window on Linux: GTK 3 with a WebKitGTK view showing the built-in page. Every GTK and
// WebKit call happens on the main thread; other threads reach it only through the page
// channel, whose wake-up schedules one idle drain.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "shell/app_config.hpp"
#include "shell/automation_drop.hpp"
#include "shell/drop_events.hpp"
#include "shell/gtk/automation_session.hpp"
#include "shell/gtk/drop_reporter.hpp"
#include "shell/gtk/navigation_policy.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/window_control_gtk.hpp"
#include "shell/shell_commands.hpp"
#include "shell/window_shell.hpp"

namespace pixmoor::shell {
namespace {

class Shell {
public:
    Shell(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
          const ShellOptions& options)
        : program_commands_(program_commands),
          stores_(stores),
          channel_(channel),
          options_(options),
          bridge_(channel, [this] { deliver_opened_paths(); }) {}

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
        const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
        g_object_unref(app);
        if (status != 0) return fail(fmt::format("the application ended with status {}", status));
        // Closing the window stops no batch: the process ends once every running call has
        // answered, so no output is left half written.
        while (bridge_.has_pending_calls()) g_main_context_iteration(nullptr, TRUE);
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
        g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

        window_control_ = std::make_unique<GtkWindowControl>(window);
        ShellCommands::DropInjector inject_drop;
        if (options_.automation) inject_drop = [this](const InjectedDrop& drop) { return this->inject_drop(drop); };
        commands_ = std::make_unique<ShellCommands>(program_commands_, stores_, channel_, *window_control_,
                                                    std::move(inject_drop));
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

    static void on_view_close(WebKitWebView*, Shell* self) {
        if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
    }

    // A new document starts with no listeners; those of the one before are gone with it.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Shell* self) {
        if (event == WEBKIT_LOAD_COMMITTED) self->channel_.forget_listeners();
    }

    static void on_window_destroyed(GtkWidget*, Shell* self) {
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

    PageBridge bridge_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<GtkWindowControl> window_control_;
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
