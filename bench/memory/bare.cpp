// WebKitGTK's own floor for memory at rest: a bare window whose web view shows a trivial page
// served from a custom scheme, with the settings the program gives its own view where they touch
// memory (no GPU compositing, Mesa kept out where no GPU could composite). Stays open until killed.
// Built with BARE_MESSAGE, its page also sends one message to the window and gets the reply, through
// the script-message channel the program's bridge uses: what any page that talks to its program pays.
// Built with BARE_FOLDER as well, it serves the files of a folder (its index.html first) under a
// scheme marked secure and CORS-enabled as the program's is, so module scripts load.
// Usage: bare   (run under Xvfb); built with BARE_FOLDER: bare FOLDER
#include <webkit2/webkit2.h>
#include <gtk/gtk.h>

#include <cstdlib>
#ifdef BARE_FOLDER
#include <fstream>
#include <iterator>
#include <string>
#endif

namespace {

char const page[] = "<!doctype html><html lang=ja><meta charset=utf-8><title>bare</title>"
                    "<body style='font-family:sans-serif'><h1>ホーム</h1><p>bare</p>"
#ifdef BARE_MESSAGE
                    "<script>webkit.messageHandlers.bare.postMessage(JSON.stringify({ hello: 1 }))"
                    ".then((answer) => { document.querySelector('p').textContent = answer; });</script>"
#endif
                    "</body></html>";

#ifdef BARE_FOLDER
std::string folder;

void serve(WebKitURISchemeRequest* request, gpointer)
{
    std::string const path = webkit_uri_scheme_request_get_path(request);
    std::ifstream file(folder + path, std::ios::binary);
    std::string const text { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    auto* bytes = g_bytes_new(text.data(), text.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text.size()), path.ends_with(".js") ? "text/javascript" : "text/html");
    g_object_unref(stream);
    g_bytes_unref(bytes);
}
#else
void serve(WebKitURISchemeRequest* request, gpointer)
{
    auto* bytes = g_bytes_new_static(page, sizeof page - 1);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
    g_bytes_unref(bytes);
}
#endif

}

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
#ifdef BARE_FOLDER
    if (argc != 2)
        return 2;
    folder = argv[1];
#endif
    // As the program does where no GPU can composite: keeps Mesa out of this process too.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
    gtk_init(nullptr, nullptr);
    auto* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
#ifdef BARE_FOLDER
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
#endif
    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* content = webkit_user_content_manager_new();
#ifdef BARE_MESSAGE
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) -> gboolean {
        g_free(jsc_value_to_string(value));
        auto* answer = jsc_value_new_string(jsc_value_get_context(value), "answered");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        return TRUE;
    }),
        nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
#endif
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, "user-content-manager", content, nullptr));
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // The program's window size: the window's own buffers grow with it.
    gtk_window_set_default_size(window, 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bare://app/index.html");
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_main();
    return 0;
}
