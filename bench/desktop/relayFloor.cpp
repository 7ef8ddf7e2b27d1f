// The floor of the relay inside WebKitGTK, without the product: the core evaluates a script in
// a blank page and the page answers through a script message handler, as one tool call does.
// Usage: relayFloor TO_PAGE_BYTES TO_CORE_BYTES [AFTER_BYTES [CALLS]] (the script sent and the
// message answered are each that long; with AFTER_BYTES above 0, each answer is followed by one
// more script of that size that nobody waits for, as a call's closing status is; run under Xvfb).
// Prints one line: the median and p95 of the round trip over CALLS calls (1000) after 200 warm-up.
// Beside the product's page: VD_FLOOR_UNIQUE=1 makes every script's text new (as a call's request
// is, so nothing is taken from the script cache); VD_FLOOR_FRAME=1 has each call ask for a frame,
// =2 a frame that changes the page; VD_FLOOR_HEAP=MB gives the page a live script heap of about
// that size (small objects, strings and arrays, as an interface's state is) and VD_FLOOR_CHURN=KB
// has each call leave about that much garbage, so the engine's collector and allocator work as in
// a real page. VD_FLOOR_SPIN=1 keeps the main loop spinning instead of sleeping between messages,
// as the product's does while an agent's calls follow each other.
#include <webkit2/webkit2.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int warmup = 200;

struct Run {
    WebKitWebView* view { nullptr };
    std::string script;
    std::string after;
    long to_page { 0 };
    long to_core { 0 };
    Clock::time_point started;
    std::vector<double> times;
    int done { 0 };
    int calls { 1000 };
    bool unique { false };
    std::size_t number_at { 0 };
    long asked { 0 };
};

void ask(Run& run)
{
    run.started = Clock::now();
    if (run.unique) {
        auto const number = std::to_string(++run.asked);
        run.script.replace(run.number_at, number.size(), number);
    }
    webkit_web_view_evaluate_javascript(run.view, run.script.c_str(), static_cast<gssize>(run.script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& run = *static_cast<Run*>(data);
    webkit_script_message_reply_return_error_message(reply, "");
    if (run.done > warmup)
        run.times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - run.started).count());
    if (!run.after.empty())
        webkit_web_view_evaluate_javascript(run.view, run.after.c_str(), static_cast<gssize>(run.after.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (++run.done <= warmup + run.calls) {
        ask(run);
        return TRUE;
    }
    std::sort(run.times.begin(), run.times.end());
    std::printf("to the page %5ld B, back %5ld B%s: median %.3f ms  p95 %.3f ms\n", run.to_page, run.to_core,
        run.after.empty() ? "" : (", then " + std::to_string(run.after.size()) + " B").c_str(), run.times[run.times.size() / 2], run.times[run.times.size() * 95 / 100]);
    gtk_main_quit();
    return TRUE;
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    Run run;
    run.to_page = argc > 1 ? std::atol(argv[1]) : 0;
    run.to_core = argc > 2 ? std::atol(argv[2]) : 0;
    if (argc > 4 && std::atoi(argv[4]) > 0)
        run.calls = std::atoi(argv[4]);
    // Scripts and answers of exactly the given sizes: the padding makes up the rest.
    char const* frame = std::getenv("VD_FLOOR_FRAME");
    std::string const ask_frame = !frame ? ""
        : std::string(frame) == "2"      ? " requestAnimationFrame(() => { document.body.dataset.n = (Number(document.body.dataset.n) || 0) + 1; });"
                                         : " requestAnimationFrame(() => {});";
    // Each small record below is counted as 130 bytes; the engine holds about 100 (40 MB asked: ~32 MB more anonymous memory).
    long const heap_records = std::getenv("VD_FLOOR_HEAP") ? std::atol(std::getenv("VD_FLOOR_HEAP")) * 1000000 / 130 : 0;
    long const churn_records = std::getenv("VD_FLOOR_CHURN") ? std::atol(std::getenv("VD_FLOOR_CHURN")) * 1000 / 130 : 0;
    std::string const churn = churn_records > 0 ? " window.__churn();" : "";
    // The garbage is made after the answer is sent, as the page's own work between the trips is not the relay's.
    std::string const post = "';" + ask_frame + " window.webkit.messageHandlers.vd.postMessage(window.__back).catch(() => {});" + churn;
    std::string const pad_head = "window.__pad = '";
    auto padding = [](long total, std::size_t fixed) { return std::string(total > static_cast<long>(fixed) ? total - fixed : 0, 'x'); };
    if (argc > 3 && std::atol(argv[3]) > 0)
        run.after = pad_head + padding(std::atol(argv[3]), pad_head.size() + 2) + "';";
    run.script = pad_head + padding(run.to_page, pad_head.size() + post.size()) + post;
    // The call's number goes over the start of the padding (when there is room for it).
    run.unique = std::getenv("VD_FLOOR_UNIQUE") != nullptr && run.script.size() >= pad_head.size() + post.size() + 12;
    run.number_at = pad_head.size();
    auto* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::vd", G_CALLBACK(on_message), &run);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vd", nullptr);
    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    gtk_widget_show_all(window);
    g_signal_connect(run.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED)
            ask(*static_cast<Run*>(data));
    }), &run);
    // The answer is a string of TO_CORE_BYTES characters (two bytes fewer than its JSON form).
    std::string page = "<!doctype html><body><script>window.__back = '" + std::string(run.to_core > 2 ? run.to_core - 2 : 0, 'y') + "';"
        + "window.__keep = []; for (let i = 0; i < " + std::to_string(heap_records) + "; i++) window.__keep.push({ id: i, name: 'node' + i, at: [i, i + 1] });"
        + "window.__churn = () => { const a = []; for (let i = 0; i < " + std::to_string(churn_records) + "; i++) a.push({ id: i, name: 'call' + i, at: [i, i + 1] }); return a.length; };"
        + "</script>";
    webkit_web_view_load_html(run.view, page.c_str(), "about:blank");
    if (std::getenv("VD_FLOOR_SPIN"))
        g_idle_add_full(G_PRIORITY_LOW, +[](gpointer) -> gboolean {
            sched_yield();
            return G_SOURCE_CONTINUE;
        }, nullptr, nullptr);
    gtk_main();
    return 0;
}
