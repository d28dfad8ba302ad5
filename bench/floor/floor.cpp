// The floor of the start-up and memory benchmark: the least a GTK 3 +
// WebKitGTK 4.1 program does to show one static page in the app's kind of
// window (undecorated, above others, a transparent visual, the page drawn on
// the CPU over a clear background, 800 x 600). Nothing else: no custom
// scheme, no bridge script, no settings beyond those.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Text in a few colours on a translucent panel, so the first drawn frame
// shows many colours as the app's own pages do.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: transparent; }
main { margin: 12px; height: calc(100% - 24px); border-radius: 12px; background: rgba(13, 17, 23, 0.92);
       color: #e6edf3; font: 15px sans-serif; padding: 24px; box-sizing: border-box; }
h1 { color: #58a6ff; font-size: 22px; } p.muted { color: #8b949e; }
</style></head><body><main>
<h1>Floor</h1>
<p>A static page in a transparent, frameless window.</p>
<p class="muted">Nothing on it changes once drawn.</p>
</main></body></html>)html";

gboolean paint_clear(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(paint_clear), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
