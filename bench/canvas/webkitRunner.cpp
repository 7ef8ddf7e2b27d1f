// Runs the canvas benchmark's page side in a bare WebKitGTK window, set up as the program's is
// (no hardware acceleration): loads a blank page, evaluates the built benchmark script in it,
// awaits one call of it and prints the answer.
// Usage: webkitRunner SCRIPT_FILE WIDTH HEIGHT BODY (run under Xvfb). BODY is the body of an async
// function whose returned string is printed on one line; exits 1 when the page fails.
#include <webkit2/webkit2.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Run {
    WebKitWebView* view { nullptr };
    std::string script;
    std::string body;
    int status { 1 };
};

void fail(Run& run, char const* what, GError* error)
{
    std::fprintf(stderr, "webkitRunner: %s: %s\n", what, error ? error->message : "no answer");
    if (error)
        g_error_free(error);
    run.status = 1;
    gtk_main_quit();
}

void on_answer(GObject* view, GAsyncResult* result, gpointer data)
{
    auto& run = *static_cast<Run*>(data);
    GError* error = nullptr;
    auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value || !jsc_value_is_string(value)) {
        fail(run, "the call failed", error);
        return;
    }
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    g_free(text);
    g_object_unref(value);
    run.status = 0;
    gtk_main_quit();
}

void on_script(GObject* view, GAsyncResult* result, gpointer data)
{
    auto& run = *static_cast<Run*>(data);
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) {
        fail(run, "the script failed", error);
        return;
    }
    if (value)
        g_object_unref(value);
    webkit_web_view_call_async_javascript_function(run.view, run.body.c_str(), static_cast<gssize>(run.body.size()), nullptr, nullptr, nullptr, nullptr, on_answer, &run);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& run = *static_cast<Run*>(data);
    if (event == WEBKIT_LOAD_FINISHED)
        webkit_web_view_evaluate_javascript(view, run.script.c_str(), static_cast<gssize>(run.script.size()), nullptr, nullptr, nullptr, on_script, &run);
}

}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: webkitRunner SCRIPT_FILE WIDTH HEIGHT BODY\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    Run run;
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "webkitRunner: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // The script's own last value may be one the view cannot hand back (a function, say).
    run.script = text.str() + "\n;undefined;";
    run.body = argv[4];
    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // As the program does: the renderer draws in the idle time between frames.
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        if (g_str_equal(webkit_feature_get_identifier(feature), "RequestIdleCallback"))
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
    run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    gtk_widget_show_all(window);
    g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load), &run);
    // A page that never answers ends the run instead of hanging it.
    g_timeout_add_seconds(900, +[](gpointer data) -> gboolean {
        fail(*static_cast<Run*>(data), "timed out", nullptr);
        return G_SOURCE_REMOVE;
    }, &run);
    webkit_web_view_load_html(run.view, "<!doctype html><html><body style=\"margin:0\"></body></html>", "about:blank");
    gtk_main();
    return run.status;
}
