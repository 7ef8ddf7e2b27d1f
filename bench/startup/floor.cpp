// The floor of start-up inside WebKitGTK, without the product: a bare window whose web view loads
// a trivial page from a custom scheme, as the program's page is served.
// Usage: floor OUTPUT_FILE [PAGE_FILE] (run under Xvfb). PAGE_FILE, when given, is served as the page
// in place of the trivial one, and every other request gets an empty answer: the program's own page
// weighed without the program. Once the page has painted, writes its first
// contentful paint and its navigation's start as epoch milliseconds, then the page's response end
// in ms from the navigation, to OUTPUT_FILE and quits.
#include <webkit2/webkit2.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

char const* output = nullptr;

std::string page = "<!doctype html><html lang=ja><meta charset=utf-8><title>floor</title>"
                   "<body style='font-family:sans-serif'><h1>ホーム</h1><p>floor</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer)
{
    bool const is_page = std::string(webkit_uri_scheme_request_get_path(request)) == "/index.html";
    auto const size = is_page ? page.size() : 0;
    auto* bytes = g_bytes_new_static(page.data(), size);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), is_page ? "text/html" : "text/javascript");
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

char const probe[] = R"JS(
    for (const end = Date.now() + 15000; !performance.getEntriesByName('first-contentful-paint').length && Date.now() < end; )
        await new Promise((r) => setTimeout(r, 20));
    const entry = performance.getEntriesByName('first-contentful-paint')[0];
    const navigation = performance.getEntriesByType('navigation')[0];
    return [entry ? Math.round(performance.timeOrigin + entry.startTime) : -1, Math.round(performance.timeOrigin),
            navigation ? Math.round(navigation.responseEnd) : -1];
)JS";

void on_probe(GObject* view, GAsyncResult* result, gpointer)
{
    auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (auto* file = std::fopen(output, "w")) {
        auto at = [&](unsigned i) {
            if (!value || !jsc_value_is_array(value))
                return -1.0;
            auto* item = jsc_value_object_get_property_at_index(value, i);
            double const number = jsc_value_to_double(item);
            g_object_unref(item);
            return number;
        };
        std::fprintf(file, "%.0f %.0f %.0f\n", at(0), at(1), at(2));
        std::fclose(file);
    }
    if (value)
        g_object_unref(value);
    gtk_main_quit();
}

}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: floor OUTPUT_FILE [PAGE_FILE]\n");
        return 2;
    }
    output = argv[1];
    if (argc == 3) {
        std::ifstream file(argv[2], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "floor: cannot read %s\n", argv[2]);
            return 2;
        }
        page.assign(std::istreambuf_iterator<char>(file), {});
    }
    // As the program does where no GPU can composite: keeps Mesa out of this process too.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
    gtk_init(nullptr, nullptr);
    auto* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window, 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_FINISHED)
            webkit_web_view_call_async_javascript_function(view, probe, -1, nullptr, nullptr, nullptr, nullptr, on_probe, nullptr);
    }),
        nullptr);
    webkit_web_view_load_uri(view, "floor://app/index.html");
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_main();
    return 0;
}
