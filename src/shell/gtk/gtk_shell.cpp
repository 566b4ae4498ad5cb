// The window on Linux: GTK 3 with a WebKitGTK view showing the built-in page. Every GTK and
// WebKit call happens on the main thread; other threads reach it only through the page
// channel, whose wake-up schedules one idle drain.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "shell/app_config.hpp"
#include "shell/automation_drop.hpp"
#include "shell/bridge_script.hpp"
#include "shell/drop_events.hpp"
#include "shell/gtk/drop_reporter.hpp"
#include "shell/page_files.hpp"
#include "shell/shell_commands.hpp"
#include "shell/window_control.hpp"
#include "shell/window_shell.hpp"

namespace pixmoor::shell {
namespace {

std::string owned_text(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

bool is_page_address(std::string_view uri) {
    const std::string prefix = std::string(kPageOrigin) + "/";
    return uri.starts_with(prefix) || uri == kPageOrigin;
}

class GtkWindowControl final : public WindowControl {
public:
    explicit GtkWindowControl(GtkWindow* window) : window_(window) {}

    std::string title() const override {
        const gchar* title = gtk_window_get_title(window_);
        return title != nullptr ? title : "";
    }
    WindowSize inner_size() const override {
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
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
    std::string theme() const override {
        GtkSettings* settings = gtk_settings_get_default();
        gboolean prefer_dark = FALSE;
        gchar* theme_name = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name,
                     nullptr);
        const std::string name = owned_text(theme_name);
        const bool dark = prefer_dark || name.find("dark") != std::string::npos ||
                          name.find("Dark") != std::string::npos;
        return dark ? "dark" : "light";
    }
    void toggle_maximize() override {
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
    }
    void set_inner_size(int width, int height) override { gtk_window_resize(window_, width, height); }

private:
    int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
    GdkWindow* gdk() const { return gtk_widget_get_window(GTK_WIDGET(window_)); }
    GdkRectangle frame_extents() const {
        GdkRectangle frame{0, 0, 0, 0};
        if (GdkWindow* window = gdk(); window != nullptr) gdk_window_get_frame_extents(window, &frame);
        return frame;
    }

    GtkWindow* window_;
};

class Shell {
public:
    Shell(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
          const ShellOptions& options)
        : program_commands_(program_commands), stores_(stores), channel_(channel), options_(options) {}

    ~Shell() {
        drop_reporter_.reset();
        for (auto& [id, reply] : pending_replies_) webkit_script_message_reply_unref(reply);
        if (js_context_ != nullptr) g_object_unref(js_context_);
    }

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
        while (!pending_replies_.empty()) g_main_context_iteration(nullptr, TRUE);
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
        webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_page_request, this,
                                               nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
        if (options_.automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
        }

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string script(bridge_script());
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
        const std::string handler_name(kMessageHandlerName);
        g_signal_connect(content, ("script-message-with-reply-received::" + handler_name).c_str(),
                         G_CALLBACK(on_call), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name.c_str(),
                                                                                nullptr);

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

        GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, "settings", settings,
                                                  "is-controlled-by-automation", options_.automation, nullptr));
        g_object_unref(settings);
        g_object_unref(content);
        g_object_unref(context);
        view_ = WEBKIT_WEB_VIEW(view);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "create", G_CALLBACK(on_create), this);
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
        commands_ = std::make_unique<ShellCommands>(program_commands_, stores_, channel_, *window_control_);
        drop_reporter_ = std::make_unique<DropReporter>(window_, view, channel_);
        channel_.set_wakeup([this] { g_idle_add(G_SOURCE_FUNC(on_drain), this); });

        webkit_web_view_load_uri(view_, std::string(kPageEntry).c_str());
        gtk_widget_show_all(window_);
        gtk_window_present(window);
    }

    static void on_page_request(WebKitURISchemeRequest* request, gpointer) {
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        const EmbeddedFile* file = is_page_address(uri) ? find_page_file(webkit_uri_scheme_request_get_path(request))
                                                         : nullptr;
        std::string body;
        std::string content_type = "text/plain; charset=utf-8";
        bool found = false;
        if (file != nullptr) {
            if (auto text = decompress_page_file(*file); text.ok()) {
                body = std::move(text).value();
                content_type = file->content_type;
                found = true;
            }
        }
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
        webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        // Content-Type must be a header too, or fetch() does not see it.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            Shell* self) {
        auto call = parse_bridge_call(owned_text(jsc_value_to_json(message, 0)));
        if (!call) {
            webkit_script_message_reply_return_error_message(reply, call.error().c_str());
            return TRUE;
        }
        const AnswerId id = self->next_answer_++;
        self->pending_replies_.emplace(id, webkit_script_message_reply_ref(reply));
        PageChannel* channel = &self->channel_;
        if (takes_injected_drop(call->command, self->options_.automation)) {
            channel->post_answer(id, self->inject_drop(call->args));
            return TRUE;
        }
        self->commands_->call(call->command, call->args,
                              [channel, id](Result<std::string> result) { channel->post_answer(id, std::move(result)); });
        self->deliver_opened_paths();
        return TRUE;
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

    Result<std::string> inject_drop(const Json& args) {
        auto drop = read_injected_drop(args);
        if (!drop) return drop.failure();
        if (drop_reporter_ == nullptr) return fail("the window is closed");
        drop_reporter_->report_injected_drop(drop->paths, drop->position);
        return std::string("null");
    }

    static gboolean on_drain(Shell* self) {
        self->channel_.drain(
            [self](std::span<const PageEvent> events) {
                if (self->view_ == nullptr) return;
                const std::string script = event_delivery_script(events);
                webkit_web_view_evaluate_javascript(self->view_, script.data(), static_cast<gssize>(script.size()),
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
            },
            [self](PageAnswer& answer) { self->answer(answer); });
        return G_SOURCE_REMOVE;
    }

    void answer(PageAnswer& answer) {
        const auto found = pending_replies_.find(answer.id);
        if (found == pending_replies_.end()) return;
        WebKitScriptMessageReply* reply = found->second;
        pending_replies_.erase(found);
        // Made on first use: made before the web context, it keeps WebDriver sessions from
        // ever starting.
        if (js_context_ == nullptr) js_context_ = jsc_context_new();
        if (!answer.result) {
            webkit_script_message_reply_return_error_message(reply, answer.result.error().c_str());
        } else if (JSCValue* value = jsc_value_new_from_json(js_context_, answer.result->c_str()); value != nullptr) {
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, "the answer is not valid JSON");
        }
        webkit_script_message_reply_unref(reply);
    }

    // Only the built-in page: any other address and every new window are refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     Shell*) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri == nullptr || !is_page_address(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, Shell*) { return nullptr; }

    static void on_view_close(WebKitWebView*, Shell* self) {
        if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
    }

    // A new document starts with no listeners; those of the one before are gone with it.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Shell* self) {
        if (event == WEBKIT_LOAD_COMMITTED) self->channel_.forget_listeners();
    }

    static void on_window_destroyed(GtkWidget*, Shell* self) {
        self->drop_reporter_.reset();
        self->window_ = nullptr;
        self->view_ = nullptr;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Shell* self) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(kAppIdentity.product).c_str());
        unsigned major = 0, minor = 0, micro = 0;
        std::sscanf(std::string(kAppIdentity.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
        webkit_application_info_set_version(info, major, minor, micro);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
    }

    static WebKitWebView* on_automation_view(WebKitAutomationSession*, Shell* self) { return self->view_; }

    const CommandTable& program_commands_;
    SettingsStores& stores_;
    PageChannel& channel_;
    ShellOptions options_;
    bool opened_paths_delivered_ = false;

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    JSCContext* js_context_ = nullptr;
    std::unique_ptr<GtkWindowControl> window_control_;
    std::unique_ptr<ShellCommands> commands_;
    std::unique_ptr<DropReporter> drop_reporter_;
    std::map<AnswerId, WebKitScriptMessageReply*> pending_replies_;
    AnswerId next_answer_ = 1;
};

}  // namespace

Result<void> run_window_shell(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
                              const ShellOptions& options) {
    Shell shell(program_commands, stores, channel, options);
    return shell.run();
}

}  // namespace pixmoor::shell
