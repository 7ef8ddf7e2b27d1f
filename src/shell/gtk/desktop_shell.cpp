#include "shell/gtk/desktop_shell.h"

#include "lib/app.h"
#include "mcp/call_stages.h"
#include "mcp/mcp_state.h"
#include "mcp/relay.h"
#include "runtime/runtime.h"
#include "shell/asset_server.h"
#include "shell/awake_window.h"
#include "shell/file_patterns.h"
#include "shell/gtk/graphics_facts.h"
#include "shell/long_text.h"
#include "shell/xdg_folders.h"

#ifdef VD_TEST_HOOKS
#include "mcp/mcp.h"
#endif

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vd {

using json = Json;

static constexpr char const* SCHEME = "vd";
static constexpr char const* HANDLER = "vd";
// How long a close waits for the page to save pending edits before the window closes anyway.
static constexpr guint CLOSE_WAIT_MS = 5000;
// A page that keeps dying is not loaded again without end: past this many loads within a
// minute the window says so instead.
static constexpr std::size_t PAGE_RELOADS_PER_MINUTE = 3;
static constexpr gint64 MINUTE_US = 60 * G_USEC_PER_SEC;
// How often WebKit measures the page against its memory limit (its default is every 30 s).
static constexpr gdouble MEMORY_CHECK_SECONDS = 600;
static constexpr char const* PAGE_STOPPED_TEXT = "アプリの表示が止まりました。少し待ってからもう一度呼んでください";
static constexpr char const* PAGE_LOST_TEXT = "表示を続けられません。アプリを起動し直してください";

#ifdef VD_TEST_HOOKS
// The start's steps and each asset served, as epoch milliseconds, for the start-up benchmark.
static std::mutex start_steps_lock;
static json start_steps = json::array();

void note_start_step(char const* name)
{
    auto const at = g_get_real_time() / 1000;
    std::lock_guard lock(start_steps_lock);
    start_steps.push_back({ name, at });
}
#else
void note_start_step(char const*) { }
#endif

namespace {

// Turns on a web feature this WebKitGTK has but leaves off by default; nothing when it lacks it.
void enable_web_feature(WebKitSettings* settings, std::string_view identifier)
{
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        if (identifier == webkit_feature_get_identifier(feature))
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

// Runs queued work on the GTK main loop.
gboolean run_posted(gpointer data)
{
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
}

// Tasks run in the order they were posted; the lock keeps that order across threads.
std::mutex post_lock;
// Event calls posted together that have not run yet. Later events join them until any other
// task is posted, so an event never overtakes a task posted before it.
std::shared_ptr<std::string> open_events;

void post_locked(std::function<void()> task)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), nullptr);
}

void post(std::function<void()> task)
{
    std::lock_guard lock(post_lock);
    open_events.reset();
    post_locked(std::move(task));
}

// While an answer or an agent's next call is due, the main loop spins rather than sleeps (times
// in microseconds of GLib's monotonic clock).
AwakeWindow awake;

// An idle source that stays ready keeps the loop polling without a timeout, so a wake from
// another thread or from the web process is taken at once; it yields the processor each turn.
gboolean spin_awake(gpointer)
{
    if (!awake.turn(g_get_monotonic_time()))
        return G_SOURCE_REMOVE;
    sched_yield();
    return G_SOURCE_CONTINUE;
}

void stay_awake_for(std::chrono::microseconds duration)
{
    // Spinning takes a processor from whatever else runs: only where there are some to spare.
    static bool const spare = std::thread::hardware_concurrency() >= 4;
    if (spare && awake.ask(g_get_monotonic_time() + duration.count()))
        g_idle_add_full(G_PRIORITY_LOW, spin_awake, nullptr, nullptr);
}

// Queues one event call; `deliver` runs the calls queued with it as one script.
void post_event(std::string call, std::function<void(std::string const&)> deliver)
{
    std::lock_guard lock(post_lock);
    if (open_events) {
        *open_events += call;
        return;
    }
    auto events = std::make_shared<std::string>(std::move(call));
    open_events = events;
    post_locked([events, deliver = std::move(deliver)] {
        std::string script;
        {
            std::lock_guard lock(post_lock);
            if (open_events == events)
                open_events.reset();
            script = std::move(*events);
        }
        deliver(script);
    });
}

// Test builds timing a run: when the page's answer arrived and what it measured of its own part.
void note_answer_stages(json const& message, std::int64_t arrived)
{
    mark_call_stage(CallStage::AnswerArrived, arrived);
    mark_call_stage(CallStage::AnswerParsed);
    auto const* args = message.contains("args") ? &message["args"] : nullptr;
    if (!args || !args->is_object() || !args->contains("stages") || !(*args)["stages"].is_array())
        return;
    std::vector<double> page;
    for (auto const& value : (*args)["stages"])
        page.push_back(value.is_number() ? value.get<double>() : 0.0);
    note_page_stages(page);
}

std::string text_of(gchar* owned)
{
    std::string text = owned ? owned : "";
    g_free(owned);
    return text;
}

// Keys a browser would reload or navigate with. The page binds none of them, and a reload
// would throw the user back to the home screen.
bool is_navigation_key(GdkEventKey const* event)
{
    auto const modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_F5:
    case GDK_KEY_Reload:
    case GDK_KEY_Refresh:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
        return true;
    case GDK_KEY_r:
        return (modifiers & GDK_CONTROL_MASK) != 0;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right:
        return modifiers == GDK_MOD1_MASK;
    default:
        return false;
    }
}

bool is_quit_key(GdkEventKey const* event)
{
    auto const modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    return modifiers == GDK_CONTROL_MASK && gdk_keyval_to_lower(event->keyval) == GDK_KEY_q;
}

// The mouse's back and forward buttons.
bool is_navigation_button(GdkEventButton const* event) { return event->button == 8 || event->button == 9; }

// The app's own pages; everything else (links, dropped files, other schemes) stays out.
bool is_app_uri(char const* uri)
{
    static constexpr std::string_view own = "vd://app/";
    return uri && std::string_view(uri).substr(0, own.size()) == own;
}

GtkMessageType message_type(std::string const& kind)
{
    if (kind == "warning")
        return GTK_MESSAGE_WARNING;
    if (kind == "error")
        return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_QUESTION;
}

}

class GtkShell final : public Shell, public Dialogs {
public:
    Result<std::filesystem::path> known_folder(KnownFolder folder) const override { return xdg_known_folder(folder); }

    // Events waiting together go out as one script: each evaluation is a round trip to the web
    // process, and a tool call announces its status and its request at once.
    void emit(std::string const& event, json const& payload) override { post_event(event_call(event, payload), deliver()); }

    void emit_together(std::vector<std::pair<std::string, json>> const& events) override
    {
        std::string calls;
        for (auto const& [event, payload] : events)
            calls += event_call(event, payload);
        post_event(std::move(calls), deliver());
    }

    // One event as a statement of the script that delivers it.
    std::string event_call(std::string const& event, json const& payload)
    {
        // With no page to answer, a tool call is told so at once instead of waiting it out.
        if (!m_page_ready.load() && event == "mcp-request" && m_page_stopped)
            m_page_stopped();
        // The payload goes as JSON text in a string: the engine reads a long string and JSON.parse
        // far faster than the same value written as a literal (a batch of 10,000 commands took
        // 0.3-0.6 s as a literal).
        std::string const text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
        return "try { window.__vdBridgeEvent && window.__vdBridgeEvent(" + json(event).dump() + ", JSON.parse(" + json(text).dump() + ")); } catch (e) { console.error(e); }\n";
    }

    std::function<void(std::string const&)> deliver()
    {
        return [this](std::string const& script) {
            if (!m_view)
                return;
            mark_call_stage(CallStage::Evaluating);
            count_call_script();
            webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
            mark_call_stage(CallStage::Evaluated);
        };
    }

    void post_to_main(std::function<void()> task) override { post(std::move(task)); }

    void stay_awake(std::chrono::microseconds duration) override { stay_awake_for(duration); }

    Dialogs& dialogs() override { return *this; }

    // Dialogs are shown without blocking the loop; the waiting task gets the answer by future.
    std::future<bool> ask(AskRequest request) override
    {
        auto promise = std::make_shared<std::promise<bool>>();
        auto future = promise->get_future();
        post([this, request = std::move(request), promise] {
            ask_on_main(request, [promise](bool yes) { promise->set_value(yes); });
        });
        return future;
    }

    std::future<std::optional<std::filesystem::path>> open_file(std::string title, std::vector<FileFilter> filters) override
    {
        return choose(GTK_FILE_CHOOSER_ACTION_OPEN, std::move(title), "", std::move(filters));
    }
    std::future<std::optional<std::filesystem::path>> save_file(std::string title, std::string default_name, std::vector<FileFilter> filters) override
    {
        return choose(GTK_FILE_CHOOSER_ACTION_SAVE, std::move(title), std::move(default_name), std::move(filters));
    }
    std::future<std::optional<std::filesystem::path>> pick_folder(std::string title) override
    {
        return choose(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(title), "", {});
    }

    void ask_on_main(AskRequest const& request, std::function<void(bool)> done)
    {
        auto* dialog = gtk_message_dialog_new(m_window, GTK_DIALOG_MODAL, message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
        if (!request.title.empty())
            gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.no_label.empty() ? "いいえ" : request.no_label.c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.yes_label.empty() ? "はい" : request.yes_label.c_str(), GTK_RESPONSE_YES);
        auto* callback = new std::function<void(bool)>(std::move(done));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* callback = static_cast<std::function<void(bool)>*>(data);
            (*callback)(response == GTK_RESPONSE_YES);
            delete callback;
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
            callback);
        gtk_widget_show(dialog);
    }

    std::future<std::optional<std::filesystem::path>> choose(GtkFileChooserAction action, std::string title, std::string name, std::vector<FileFilter> filters)
    {
        using Answer = std::optional<std::filesystem::path>;
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        post([this, action, title = std::move(title), name = std::move(name), filters = std::move(filters), promise] {
            auto* chooser = gtk_file_chooser_native_new(title.c_str(), m_window, action, nullptr, nullptr);
            // Modal over the window: while it is open the window takes no clicks, so no second
            // chooser can be asked for behind it.
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
            // Each dialog opens where the last one was used, as the system dialogs elsewhere do: a
            // series of exports or placements goes on in one folder.
            std::error_code missing;
            if (!m_last_folder.empty() && std::filesystem::is_directory(m_last_folder, missing))
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), m_last_folder.c_str());
            if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
                gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
                if (!name.empty())
                    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
            }
            for (auto const& filter : filters) {
                auto* f = gtk_file_filter_new();
                gtk_file_filter_set_name(f, filter.name.c_str());
                for (auto const& ext : filter.extensions)
                    gtk_file_filter_add_pattern(f, extension_pattern(ext).c_str());
                gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), f);
            }
            struct Slot {
                std::shared_ptr<std::promise<Answer>> promise;
                GtkShell* shell;
                GtkFileChooserAction action;
            };
            auto* slot = new Slot { promise, this, action };
            g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                auto* slot = static_cast<Slot*>(data);
                Answer answer;
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (auto* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                        answer = std::filesystem::path(file);
                        g_free(file);
                        slot->shell->m_last_folder = slot->action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? *answer : answer->parent_path();
                    }
                }
                slot->promise->set_value(std::move(answer));
                delete slot;
                g_object_unref(dialog);
            }),
                slot);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        });
        return future;
    }

    GtkWindow* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    // The folder of the last file or folder chosen in a dialog (main thread only).
    std::filesystem::path m_last_folder;
    // False from the page process's end until the new page's agent bridge is listening again.
    std::atomic<bool> m_page_ready { true };
    // Answers every tool call waiting on the page; set before the window exists.
    std::function<void()> m_page_stopped;
};

struct DesktopShellBuilder::Impl {
    Runtime runtime;
    GtkShell shell;
    App app { shell, runtime };
    std::vector<std::string> services;
    std::function<Status(App&)> setup;
    std::function<bool(App&, InvokeMessage)> invoke;
    AppContext context;
    std::string smoke_output; // test hook: where the smoke run writes its findings
    json smoke_findings = json::object();

    bool close_allowed { false };
    guint close_timer { 0 };
    bool signalled { false }; // a termination signal has asked the window to close
    bool close_held { false }; // the page asks the user whether to close with edits it could not save
    std::string page_uri;
    std::deque<gint64> page_loads; // monotonic times of the reloads after a page process ended
    bool page_lost { false };
    LongTexts long_texts; // long texts crossing the bridge in parts

    void create_window();
    void close_on_signals();
    void guard_view(WebKitWebView* view);
    void on_page_ended(WebKitWebProcessTerminationReason reason);
    void fail_waiting_calls();
    bool hold_close();
    void close_now();
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    bool on_part_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void run_smoke();
#ifdef VD_TEST_HOOKS
    bool automation { false }; // WebKitWebDriver may drive the window
    bool read_test_arguments();
#endif
};

DesktopShellBuilder::DesktopShellBuilder()
    : m_impl(std::make_unique<Impl>())
{
}

DesktopShellBuilder::~DesktopShellBuilder() = default;

void DesktopShellBuilder::register_service(std::string name) { m_impl->services.push_back(std::move(name)); }
ManagedState& DesktopShellBuilder::managed_state() { return m_impl->app.state(); }
void DesktopShellBuilder::set_setup(std::function<Status(App&)> hook) { m_impl->setup = std::move(hook); }
void DesktopShellBuilder::set_invoke_handler(std::function<bool(App&, InvokeMessage)> handler) { m_impl->invoke = std::move(handler); }

static void serve_scheme(WebKitURISchemeRequest* request, gpointer)
{
#ifdef VD_TEST_HOOKS
    note_start_step(webkit_uri_scheme_request_get_path(request));
#endif
    auto asset = serve_asset_unkept(webkit_uri_scheme_request_get_path(request));
    // A kept body lives as long as the process; any other is freed once WebKit has read it.
    using Owner = std::shared_ptr<std::string const>;
    auto* bytes = asset.owner
        ? g_bytes_new_with_free_func(asset.body.data(), asset.body.size(), +[](gpointer owner) { delete static_cast<Owner*>(owner); }, new Owner(asset.owner))
        : g_bytes_new_static(asset.body.data(), asset.body.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // Setting the header map replaces every header, so the type goes in it and is set again.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string const policy(asset.policy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    std::string const mime(asset.mime);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A string property of a message as UTF-8 bytes; nullopt when it is absent or not a string.
static std::optional<std::string> string_property(JSCValue* message, char const* name)
{
    auto* value = jsc_value_object_get_property(message, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        auto* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        auto const* data = static_cast<char const*>(g_bytes_get_data(bytes, &size));
        text.emplace(data ? data : "", size);
        g_bytes_unref(bytes);
    }
    g_object_unref(value);
    return text;
}

// A long text argument (a document's text) comes as the message's own `text` property, the
// argument's name in `textArg`: taken as a string, it is not escaped into the message's JSON and
// parsed back. Both are removed from the message; nullopt when it carries none.
static std::optional<std::pair<std::string, std::string>> take_lifted_text(JSCValue* message)
{
    if (!jsc_value_is_object(message) || !jsc_value_object_has_property(message, "text"))
        return std::nullopt;
    auto key = string_property(message, "textArg");
    auto text = string_property(message, "text");
    if (!key || !text)
        return std::nullopt;
    jsc_value_object_delete_property(message, "text");
    jsc_value_object_delete_property(message, "textArg");
    return std::pair { std::move(*key), std::move(*text) };
}

// A whole-number property of a message; nullopt when it is absent or not one.
static std::optional<std::int64_t> integer_property(JSCValue* message, char const* name)
{
    auto* value = jsc_value_object_get_property(message, name);
    std::optional<std::int64_t> number;
    if (jsc_value_is_number(value)) {
        double const n = jsc_value_to_double(value);
        if (n >= 0 && n <= 9007199254740991.0 && n == static_cast<double>(static_cast<std::int64_t>(n)))
            number = static_cast<std::int64_t>(n);
    }
    g_object_unref(value);
    return number;
}

// A JS string of valid UTF-8 bytes, made without a JSON round trip.
static JSCValue* js_string(JSCContext* context, std::string const& text)
{
    auto* bytes = g_bytes_new_static(text.data(), text.size());
    auto* js = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return js;
}

// The bridge's own messages that carry long texts in parts: "part" (one part of a text the page
// sends) and "take" (one part of a long answer). True when `value` was one of them.
bool DesktopShellBuilder::Impl::on_part_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    if (!jsc_value_is_object(value))
        return false;
    auto const kind = string_property(value, "kind");
    if (kind == "part") {
        auto upload = integer_property(value, "upload");
        auto index = integer_property(value, "index");
        auto text = string_property(value, "text");
        if (!upload || !index || !text) {
            webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
            return true;
        }
        long_texts.add_part(*upload, *index, std::move(*text));
        auto* js = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, js);
        g_object_unref(js);
        return true;
    }
    if (kind == "take") {
        auto answer = integer_property(value, "answer");
        auto index = integer_property(value, "index");
        auto part = answer && index ? long_texts.take_answer_part(*answer, *index) : std::nullopt;
        if (!part) {
            webkit_script_message_reply_return_error_message(reply, "bridge transport failed: no such part of an answer");
            return true;
        }
        auto* js = js_string(jsc_value_get_context(value), *part);
        webkit_script_message_reply_return_value(reply, js);
        g_object_unref(js);
        return true;
    }
    return false;
}

void DesktopShellBuilder::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto const arrived = call_stage_clock();
    if (on_part_message(value, reply))
        return;
    auto lifted = take_lifted_text(value);
    // The page sends most messages as JSON text; one that carries a lifted text comes as an object.
    json message = parse_json(text_of(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0)));
    if (message.is_discarded()) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return;
    }
    if (call_stages_on() && message.is_object() && message.value("cmd", json()) == "mcp_respond")
        note_answer_stages(message, arrived);
    // A text sent ahead in parts joins the arguments under the name in `textArg`.
    if (!lifted && message.is_object() && message.contains("upload")) {
        auto const& upload = message["upload"];
        auto const& parts = message.contains("parts") ? message["parts"] : json();
        auto const& key = message.contains("textArg") ? message["textArg"] : json();
        std::optional<std::string> text;
        if (upload.is_number_integer() && parts.is_number_integer() && key.is_string())
            text = long_texts.take_upload(upload.get<std::int64_t>(), parts.get<std::int64_t>());
        if (!text) {
            webkit_script_message_reply_return_error_message(reply, "bridge transport failed: a part of the text did not arrive");
            return;
        }
        lifted.emplace(key.get<std::string>(), std::move(*text));
    }
    if (lifted && message.is_object()) {
        if (!message.contains("args"))
            message["args"] = json::object();
        if (message["args"].is_object())
            message["args"][lifted->first] = std::move(lifted->second);
    }
    // A page that takes long answers in parts gets every answer in an envelope: `{v: value}`, or
    // `{v: value, longs: [...]}` when strings of it were kept apart, each then taken part by part.
    bool const enveloped = message.is_object() && message.value("longAnswers", false) == true;
    // Reply values are built in the context of the incoming message.
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto answer = [this, context, reply, enveloped](Result<json> result) {
        if (result) {
            JSCValue* js = nullptr;
            bool in_parts = false;
            bool boxed = false;
            if (enveloped) {
                auto longs = long_texts.lift_long_strings(*result);
                if (!longs.empty()) {
                    json envelope { { "v", std::move(*result) }, { "longs", std::move(longs) } };
                    auto encoded = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
                    js = jsc_value_new_from_json(context, encoded.c_str());
                    in_parts = true;
                }
            }
            if (!in_parts) {
                auto const* text = result->is_string() ? &result->get_ref<std::string const&>() : nullptr;
                if (text && g_utf8_validate_len(text->data(), text->size(), nullptr)) {
                    // A document's text goes back as it is: escaping it to JSON and parsing that here
                    // cost about 2 ms per document on the main loop, which the home list's reads queued up.
                    // Text that is not UTF-8 takes the JSON road, which replaces the bad bytes.
                    js = js_string(context, *text);
                } else if (enveloped) {
                    // The page parses the JSON text itself: building the value as JS objects here
                    // cost more than that parse, and WebKit copies a string across at once.
                    auto* encoded = js_string(context, result->dump(-1, ' ', false, json::error_handler_t::replace));
                    js = jsc_value_new_object(context, nullptr, nullptr);
                    jsc_value_object_set_property(js, "j", encoded);
                    g_object_unref(encoded);
                    boxed = true;
                } else {
                    auto encoded = result->dump(-1, ' ', false, json::error_handler_t::replace);
                    js = jsc_value_new_from_json(context, encoded.c_str());
                }
                if (enveloped && !boxed) {
                    auto* box = jsc_value_new_object(context, nullptr, nullptr);
                    jsc_value_object_set_property(box, "v", js);
                    g_object_unref(js);
                    js = box;
                }
            }
            webkit_script_message_reply_return_value(reply, js);
            g_object_unref(js);
        } else {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };

    auto kind = message.value("kind", std::string());
    if (kind == "close") {
        answer(json(nullptr));
        post([this] { close_now(); });
        return;
    }
    // A save failed on the way to closing: the window waits while the user decides, except
    // for a close a termination signal asked for, which keeps its time limit.
    if (kind == "holdClose") {
        bool const held = !signalled && !close_allowed;
        if (held) {
            close_held = true;
            if (close_timer != 0) {
                g_source_remove(close_timer);
                close_timer = 0;
            }
        }
        answer(json(held));
        return;
    }
    if (kind == "keepOpen") {
        close_held = false;
        answer(json(nullptr));
        return;
    }
    if (kind == "ask") {
        auto const request_json = message.value("request", json::object());
        auto field = [&](char const* key) {
            auto it = request_json.find(key);
            return it != request_json.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        AskRequest request { field("message"), field("title"), field("kind"), field("okLabel"), field("cancelLabel") };
        shell.ask_on_main(request, [answer](bool yes) { answer(json(yes)); });
        return;
    }
    if (kind != "invoke" || !message.contains("cmd") || !message["cmd"].is_string()) {
        answer(make_error("malformed bridge message"));
        return;
    }
    auto name = message["cmd"].get<std::string>();
    // The agent bridge listens, then registers its tools: once they are registered, tool calls
    // go to a new page again.
    bool const registers = name == "mcp_register_tools";
    bool const responds = name == "mcp_respond";
    auto holder = std::make_shared<Reply>([this, answer, registers, responds](Result<json> result) {
        bool const ok = static_cast<bool>(result);
        answer(std::move(result));
        if (responds)
            mark_call_stage(CallStage::PageAnswered);
        if (registers && ok && !page_lost)
            shell.m_page_ready.store(true);
    });
    // Taken, not copied: a long text argument is tens of megabytes.
    auto args = message.contains("args") ? std::move(message["args"]) : json::object();
    if (!invoke(app, InvokeMessage { name, std::move(args), holder }))
        holder->answer(make_error(unknown_command_text(name)));
}

static std::filesystem::path website_data_folder()
{
    auto base = xdg_known_folder(KnownFolder::Data);
    return (base ? *base : std::filesystem::path("/tmp")) / APP_IDENTIFIER;
}

// Start-up leaves freed blocks in the core's heap (the first home list, the page's first calls);
// once the page has loaded and a few quiet seconds have passed, they go back to the system.
static void release_memory_at_rest(WebKitWebView* view)
{
    constexpr guint SETTLE_SECONDS = 5;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        static bool scheduled = false;
        if (event != WEBKIT_LOAD_FINISHED || scheduled)
            return;
        scheduled = true;
        g_timeout_add_seconds(SETTLE_SECONDS, +[](gpointer) -> gboolean {
            // It takes a few milliseconds (more on a busy machine): not on the window's loop.
            std::thread([] { malloc_trim(0); }).detach();
            return G_SOURCE_REMOVE;
        }, nullptr);
    }),
        nullptr);
}

namespace {

// The machine's memory in MB; 0 when unknown.
guint physical_memory_mb()
{
    long const pages = sysconf(_SC_PHYS_PAGES);
    long const size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    auto const mb = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) / (1024ULL * 1024ULL);
    return static_cast<guint>(std::min<unsigned long long>(mb, G_MAXUINT));
}

}

void DesktopShellBuilder::Impl::create_window()
{
    auto data = website_data_folder();
    auto* manager = webkit_website_data_manager_new("base-data-directory", (data / "webview").c_str(),
        "base-cache-directory", (data / "webview-cache").c_str(), nullptr);
    // WebKit caps the page's memory limit at 3 GB and, once the page uses half of it, frees memory
    // at each periodic check in one step on the page's thread, ending in a full collection: 3-4 s
    // without an answer on a document of 200,000 nodes, whose page uses 2-4 GB. The limit is the
    // machine's memory instead, so that step runs when the machine is short of memory.
    auto* memory = webkit_memory_pressure_settings_new();
    if (auto const limit = physical_memory_mb(); limit > webkit_memory_pressure_settings_get_memory_limit(memory))
        webkit_memory_pressure_settings_set_memory_limit(memory, limit);
    // Each periodic check measures the page by reading its whole memory map on the page's thread:
    // 100-150 ms without an answer every 30 s once the page uses 3 GB. Against a limit of the
    // machine's memory the check rarely matters (the machine running short is reported apart from
    // it), so it comes every 10 minutes.
    webkit_memory_pressure_settings_set_poll_interval(memory, MEMORY_CHECK_SECONDS);
    auto* web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
#ifdef VD_TEST_HOOKS
    // Allowed before any view exists; the driver's session gets the one window's view.
    webkit_web_context_set_automation_allowed(web_context, automation ? TRUE : FALSE);
    if (automation) {
        g_signal_connect(web_context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            auto* info = webkit_application_info_new();
            webkit_application_info_set_name(info, APP_IDENTIFIER);
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                return static_cast<Impl*>(data)->shell.m_view;
            }),
                data);
        }),
            this);
    }
#endif
    webkit_web_context_register_uri_scheme(web_context, SCHEME, serve_scheme, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    auto* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::vd", G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
        static_cast<Impl*>(data)->on_message(value, reply);
        return TRUE;
    }),
        this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr);

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The canvas finishes its redraw after a zoom in the idle time between frames.
    enable_web_feature(settings, "RequestIdleCallback");
#ifdef VD_TEST_HOOKS
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#else
    // Compositing through Mesa's software renderer is slower and holds about 100 MB more at
    // rest; where a GPU can do it, WebKit's default stays.
    if (!gpu_compositing_useful(read_graphics_facts()))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#endif
#ifdef VD_TEST_HOOKS
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings", settings,
        "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
#else
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings", settings, nullptr));
#endif

    auto const& config = context.windows.front();
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window), config.label.c_str());
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(config.width), static_cast<int>(config.height));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        return static_cast<Impl*>(data)->hold_close() ? TRUE : FALSE;
    }),
        this);
    shell.m_window = window;
    shell.m_view = view;
    guard_view(view);
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
        if (is_quit_key(event)) {
            // Quitting is closing the window: the page saves first.
            gtk_window_close(static_cast<Impl*>(data)->shell.m_window);
            return TRUE;
        }
        return is_navigation_key(event) ? TRUE : FALSE;
    }),
        this);
#ifdef VD_TEST_HOOKS
    // The driver closes a window through the view; it closes as a user's close does, saving
    // first, so the session can end.
    if (automation)
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
            gtk_window_close(static_cast<Impl*>(data)->shell.m_window);
        }),
            this);
#endif

    std::string uri = std::string(SCHEME) + "://app/" + config.page;
#ifdef VD_TEST_HOOKS
    if (!smoke_output.empty()) {
        uri += "?vd-test";
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED)
                static_cast<Impl*>(data)->run_smoke();
        }),
            this);
    }
#endif
    page_uri = uri;
    release_memory_at_rest(view);
#ifdef VD_TEST_HOOKS
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        note_start_step(event == WEBKIT_LOAD_STARTED ? "load started" : event == WEBKIT_LOAD_COMMITTED ? "load committed" : event == WEBKIT_LOAD_FINISHED ? "load finished" : "load redirected");
    }),
        nullptr);
    note_start_step("load asked");
#endif
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
#ifdef VD_TEST_HOOKS
    note_start_step("window shown");
#endif
    g_object_unref(settings);
    g_object_unref(manager);
}

// The web view is the app's page and nothing else: no menu of its own, no navigation away, no
// reload by key or mouse button, no new windows; and a page process that ends is replaced.
void DesktopShellBuilder::Impl::guard_view(WebKitWebView* view)
{
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
        return TRUE;
    }),
        nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto const kind = webkit_navigation_action_get_navigation_type(action);
        auto const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The shell's own loads are of the "other" kind. A reload, a history step or a form sent
        // would load the page afresh and drop what the user was doing.
        if (!is_app_uri(uri) || kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD
            || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }),
        nullptr);
    auto swallow_button = +[](GtkWidget*, GdkEventButton* event, gpointer) -> gboolean { return is_navigation_button(event) ? TRUE : FALSE; };
    g_signal_connect(view, "button-press-event", G_CALLBACK(swallow_button), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(swallow_button), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        static_cast<Impl*>(data)->on_page_ended(reason);
    }),
        this);
    // Parts of texts the last page sent or had still to take are of no use to a new one.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_STARTED)
            static_cast<Impl*>(data)->long_texts.clear();
    }),
        this);
}

void DesktopShellBuilder::Impl::fail_waiting_calls()
{
    if (auto mcp = app.state().get<McpState>())
        mcp->answer_all_replies(error_result(PAGE_STOPPED_TEXT));
}

// The page process crashed or ran out of memory: tool calls waiting on it are answered now, a
// close waiting for its saves goes ahead, and the page is loaded again while that stays rare.
void DesktopShellBuilder::Impl::on_page_ended(WebKitWebProcessTerminationReason reason)
{
    if (reason != WEBKIT_WEB_PROCESS_CRASHED && reason != WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        return;
    shell.m_page_ready.store(false);
    fail_waiting_calls();
    long_texts.clear();
    if (close_timer != 0 || close_allowed || close_held) {
        // Not from inside the view's own signal: destroying the view there crashes WebKit.
        g_idle_add(+[](gpointer data) -> gboolean {
            static_cast<Impl*>(data)->close_now();
            return G_SOURCE_REMOVE;
        }, this);
        return;
    }
    if (page_lost)
        return;
    auto const now = g_get_monotonic_time();
    while (!page_loads.empty() && now - page_loads.front() >= MINUTE_US)
        page_loads.pop_front();
    if (page_loads.size() >= PAGE_RELOADS_PER_MINUTE) {
        page_lost = true;
        std::fprintf(stderr, "vantrel-draw: the page process ended %zu times within a minute; not loading it again\n", page_loads.size() + 1);
        // The view stays alive (events may still name it) but leaves the window to the message.
        g_object_ref(shell.m_view);
        gtk_container_remove(GTK_CONTAINER(shell.m_window), GTK_WIDGET(shell.m_view));
        auto* label = gtk_label_new(PAGE_LOST_TEXT);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_container_add(GTK_CONTAINER(shell.m_window), label);
        gtk_widget_show(label);
        return;
    }
    page_loads.push_back(now);
    std::fprintf(stderr, "vantrel-draw: the page process ended; loading the page again\n");
    webkit_web_view_load_uri(shell.m_view, page_uri.c_str());
}

// A close first asks the page to save pending edits ("close-requested"); the page answers with
// a "close" message when its saves are done. A page that does not answer in time is closed anyway.
bool DesktopShellBuilder::Impl::hold_close()
{
    if (close_allowed)
        return false;
    // The page is asking the user; its answer closes the window or keeps it.
    if (close_held)
        return true;
    // A page that is gone or still starting has no saves pending: nothing to wait for.
    if (!shell.m_page_ready.load()) {
        close_now();
        return true;
    }
    if (close_timer == 0) {
        shell.emit("close-requested", json::object());
        close_timer = g_timeout_add(CLOSE_WAIT_MS, +[](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            impl->close_timer = 0;
            impl->close_now();
            return G_SOURCE_REMOVE;
        }, this);
    }
    return true;
}

// A termination signal (kill, a process manager, the session ending) or Ctrl+C in a terminal
// closes the window as a user's close does: the page saves first if it is still there (a signal
// sent to every process of the session ends the page with it). A second signal, or one before
// the window exists (nothing to save yet), ends the process at once.
void DesktopShellBuilder::Impl::close_on_signals()
{
    for (int const number : { SIGTERM, SIGHUP, SIGINT }) {
        g_unix_signal_add(number, +[](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            if (impl->signalled || !impl->shell.m_window) {
                std::fflush(nullptr);
                std::_Exit(1);
            }
            impl->signalled = true;
            // A question about unsaved edits does not hold a signal's close.
            impl->close_held = false;
            gtk_window_close(impl->shell.m_window);
            return G_SOURCE_CONTINUE;
        }, this);
    }
}

void DesktopShellBuilder::Impl::close_now()
{
    if (close_allowed)
        return;
    close_allowed = true;
    if (close_timer != 0) {
        g_source_remove(close_timer);
        close_timer = 0;
    }
    if (shell.m_window)
        gtk_widget_destroy(GTK_WIDGET(shell.m_window));
}

// The preparation's thread: the context's generated tables want a large stack.
static constexpr std::size_t PREPARE_STACK_SIZE = 8 * 1024 * 1024;

Preparation::Preparation(std::function<Result<AppContext>()> work)
    : m_work(std::move(work))
{
    // Before the thread starts: setenv is not safe beside a getenv on another thread.
    set_cpu_drawing_environment();
    // The page's collector starts its idle-time collections about ten times less often (the web
    // process takes it from its environment). On a large document each full one ran 110-360 ms
    // beside the page, and an agent's call that came meanwhile waited for all of it; collections
    // that allocation calls for, which bound the page's memory, are as before.
    setenv("JSC_collectionTimerMaxPercentCPU", "0.005", 0);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, PREPARE_STACK_SIZE) == 0)
        m_started = pthread_create(&m_thread, &attributes, +[](void* data) -> void* {
            auto* preparation = static_cast<Preparation*>(data);
            preparation->m_result.emplace(preparation->m_work());
            return nullptr;
        }, this) == 0;
    pthread_attr_destroy(&attributes);
}

Preparation::~Preparation() { wait(); }

void Preparation::wait()
{
    if (m_started)
        pthread_join(m_thread, nullptr);
    m_started = false;
}

// Prints why the start failed; nullopt then.
std::optional<AppContext> Preparation::take()
{
    bool const started = m_started;
    wait();
    if (!started && !m_result) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return std::nullopt;
    }
    if (!m_result || !*m_result) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n", m_result ? m_result->error().c_str() : "no result");
        return std::nullopt;
    }
    return std::move(m_result->value());
}

int DesktopShellBuilder::run(Preparation& preparation)
{
#ifdef VD_TEST_HOOKS
    if (auto const* smoke = std::getenv("VD_TEST_SMOKE_OUTPUT"))
        m_impl->smoke_output = smoke;
    if (!m_impl->read_test_arguments())
        return 2;
#endif
    // The toolkit's start calls nothing of fontconfig's: the preparation registers the bundled
    // fonts beside it, and is done before the first widget exists.
    note_start_step("toolkit starting");
    GError* error = nullptr;
    bool const toolkit = gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error);
    auto context = preparation.take();
    note_start_step("prepared");
    if (!context) {
        std::fflush(stderr);
        return 101;
    }
    if (!toolkit) {
        std::fprintf(stderr, "error while running application: %s\n", error ? error->message : "cannot open the display");
        std::fflush(stderr);
        return 101;
    }
    m_impl->context = std::move(*context);
    auto* impl = m_impl.get();
    impl->shell.m_page_stopped = [impl] { impl->fail_waiting_calls(); };
    impl->close_on_signals();
    // The window is created once the loop is ready, then the set-up hook runs.
    post([impl] {
        note_start_step("window creating");
        impl->create_window();
        if (impl->setup)
            (void)impl->setup(impl->app);
        note_start_step("set up");
    });
    gtk_main();
    // The process ends with its window. Runtime tasks may still wait on a dialog or a socket,
    // and joining their pools could hang the exit; every file write has already finished.
    std::fflush(nullptr);
    std::_Exit(0);
}

#ifdef VD_TEST_HOOKS
// Test hook: `--automation` lets WebKitWebDriver drive the window; `--mcp-port N` and
// `--mcp-timeout-ms N` move the MCP endpoint and its reply wait, as the harness's flags do.
// The entry point passes no arguments on, so they are read from the process's command line.
bool DesktopShellBuilder::Impl::read_test_arguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(file, arg, '\0');)
        args.push_back(arg);
    long port = mcp_port;
    long timeout_ms = mcp_reply_timeout.count();
    bool overridden = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--automation") {
            automation = true;
        } else if ((args[i] == "--mcp-port" || args[i] == "--mcp-timeout-ms") && i + 1 < args.size()) {
            (args[i] == "--mcp-port" ? port : timeout_ms) = std::atol(args[i + 1].c_str());
            overridden = true;
            ++i;
        } else {
            std::fprintf(stderr, "usage: vantrel-draw [--automation] [--mcp-port N] [--mcp-timeout-ms N]\n");
            return false;
        }
    }
    if (port <= 0 || port > 65535 || timeout_ms <= 0) {
        std::fprintf(stderr, "vantrel-draw: --mcp-port must be 1..65535 and --mcp-timeout-ms positive\n");
        return false;
    }
    if (overridden)
        app.state().place(std::make_shared<McpTestOverrides>(McpTestOverrides { static_cast<std::uint16_t>(port), std::chrono::milliseconds(timeout_ms) }));
    return true;
}

static json javascript_result(GObject* view, GAsyncResult* result)
{
    GError* error = nullptr;
    auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        json failure = { { "error", error ? error->message : "unknown" } };
        g_clear_error(&error);
        return failure;
    }
    auto parsed = parse_json(text_of(jsc_value_to_json(value, 0)));
    g_object_unref(value);
    return parsed;
}

// Test hook: drives the real page through the real bridge once, records what it saw, takes a
// snapshot and keeps running until the test ends the process.
void DesktopShellBuilder::Impl::run_smoke()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static char const* const first = R"JS(
        // A loaded machine can finish loading before the bundle has run; give it time.
        for (const end = Date.now() + 15000; !window.__vdTest && Date.now() < end; )
            await new Promise((r) => setTimeout(r, 50));
        const t = window.__vdTest;
        if (!t) return { error: 'the page exposes no test probe' };
        window.__vdSmokeEvents = [];
        await t.listenEvent('vd-smoke', (e) => window.__vdSmokeEvents.push(e.payload));
        const dir = await t.invokeCommand('storage_dir');
        let unknown = null;
        try { await t.invokeCommand('no_such_command'); } catch (e) { unknown = e; }
        let missing = null;
        try { await t.invokeCommand('storage_read', {}); } catch (e) { missing = e; }
        // The home screen: wait for the grid and its thumbnails, then choose the light theme so
        // the next start can show that it was kept.
        const settle = async (ready) => {
            for (const end = Date.now() + 10000; !ready() && Date.now() < end; )
                await new Promise((r) => setTimeout(r, 50));
        };
        await settle(() => document.querySelector('.doc-grid') !== null
            || [...document.querySelectorAll('.home-note')].some((n) => n.textContent.startsWith('ドキュメントがありません')));
        const thumbnails = () => [...document.querySelectorAll('img.doc-thumbnail')];
        await settle(() => thumbnails().every((img) => img.complete && img.naturalWidth > 0));
        // The start-up benchmark: when the page first painted and first showed its list (epoch ms).
        await settle(() => performance.getEntriesByName('vd-home-shown').length > 0);
        const epoch = (entry) => (entry ? Math.round(performance.timeOrigin + entry.startTime) : null);
        const startup = { firstPaintAt: epoch(performance.getEntriesByName('first-contentful-paint')[0]),
                          interfaceStartAt: epoch(performance.getEntriesByName('vd-interface-start')[0]),
                          homeShownAt: epoch(performance.getEntriesByName('vd-home-shown')[0]),
                          navigationAt: Math.round(performance.timeOrigin),
                          // The page's own load and each sub-resource, ms from the navigation.
                          navigation: ((n) => n && { response: Math.round(n.responseEnd), interactive: Math.round(n.domInteractive),
                              contentLoaded: Math.round(n.domContentLoadedEventStart), load: Math.round(n.loadEventStart) })(
                              performance.getEntriesByType('navigation')[0]),
                          resources: performance.getEntriesByType('resource').map((r) => [new URL(r.name).pathname,
                              Math.round(r.startTime), Math.round(r.responseEnd)]),
                          marks: Object.fromEntries(performance.getEntriesByType('mark').filter((m) => m.name.startsWith('vd-'))
                              .reverse().map((m) => [m.name, epoch(m)])) };
        const themeAtStart = document.documentElement.dataset.theme;
        const select = document.querySelector('.vantrel-theme-select');
        if (select) {
            select.value = 'light';
            select.dispatchEvent(new Event('change', { bubbles: true }));
        }
        const home = { cards: document.querySelectorAll('.doc-card').length,
                       thumbnails: thumbnails().filter((img) => img.naturalWidth > 0).length,
                       themeAtStart, themeAfter: document.documentElement.dataset.theme,
                       storedTheme: localStorage.getItem('vantrel-theme') };
        return { dir, unknown, missing, title: document.title, lang: document.documentElement.lang,
                 root: document.getElementById('root') !== null, home, startup };
    )JS";
    webkit_web_view_call_async_javascript_function(shell.m_view, first, -1, nullptr, nullptr, nullptr, nullptr, +[](GObject* object, GAsyncResult* result, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->smoke_findings["page"] = javascript_result(object, result);
        {
            std::lock_guard lock(start_steps_lock);
            impl->smoke_findings["start"] = start_steps;
        }
        impl->shell.emit("vd-smoke", { { "n", 42 } });
        g_timeout_add(500, +[](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            webkit_web_view_call_async_javascript_function(impl->shell.m_view, "return window.__vdSmokeEvents;", -1, nullptr, nullptr, nullptr, nullptr, +[](GObject* object, GAsyncResult* result, gpointer data) {
                auto* impl = static_cast<Impl*>(data);
                impl->smoke_findings["events"] = javascript_result(object, result);
                int width = 0, height = 0;
                gtk_window_get_size(impl->shell.m_window, &width, &height);
                impl->smoke_findings["window"] = { { "title", gtk_window_get_title(impl->shell.m_window) }, { "width", width },
                    { "height", height }, { "label", gtk_widget_get_name(GTK_WIDGET(impl->shell.m_window)) } };
                std::ofstream(impl->smoke_output + ".tmp") << impl->smoke_findings.dump(2) << "\n";
                std::rename((impl->smoke_output + ".tmp").c_str(), impl->smoke_output.c_str());
            }, impl);
            return G_SOURCE_REMOVE;
        }, impl);
    }, this);
}
#else
void DesktopShellBuilder::Impl::run_smoke() { }
#endif

}
