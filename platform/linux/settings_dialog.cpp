// The settings dialog on Linux: a small modal GTK3 window shown before any SDL
// window, laid out by hand in the dialog units of the Windows template. The
// controls carry their ids as widget names; platform/settings_dialog.cpp fills
// and reads them through the steps below. Exit or closing ends the production
// before it starts.
#include "platform/settings_dialog.h"

#include "platform/base.h"
#include "platform/data_path.h"
#include "platform/report.h"
#include "platform/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- constants
static constexpr int DIALOG_WIDTH_DU = 216, DIALOG_HEIGHT_DU = 134;
static constexpr int COLUMN_TEXT = 0, COLUMN_DATA = 1;
static constexpr int QUIT_WATCH_MS = 50;    // how soon the dialog notices a quit signal

// The layout is measured for a small 8-point face; GTK's larger default font and
// padding would cut the labels and hide the third aspect entry.
static constexpr const char* DIALOG_CSS =
    "* { font-family: Sans; font-size: 8pt; }\n"
    "button { padding: 0px 4px; min-height: 0px; }\n"
    "checkbutton { padding: 0px; }\n"
    "check { min-width: 11px; min-height: 11px; margin: 0px 3px 0px 0px; }\n"
    "radiobutton { padding: 0px; }\n"
    "radio { min-width: 11px; min-height: 11px; margin: 0px 3px 0px 0px; }\n"
    "treeview { padding: 0px; }\n";

// Where each control sits, in dialog units of the original layout; a dialog unit
// is 1.5 pixels across and 1.625 pixels down at the dialog's 8-point font.
struct ControlPlace {
    int id;
    int x, y, width, height;
    const char* text;
};
static constexpr ControlPlace PLACES[] = {
    {ID_GROUP, 2, 99, 136, 19, nullptr},
    {ID_MODE_LIST, 2, 64, 182, 37, nullptr},
    {ID_ASPECT_LIST, 186, 64, 28, 37, nullptr},
    {ID_FULLSCREEN, 6, 105, 46, 11, "Fullscreen"},
    {ID_LOOP, 56, 105, 32, 11, "Loop"},
    {ID_EXIT, 142, 103, 34, 15, "Exit"},
    {ID_RUN, 180, 103, 34, 15, "Run"},
    {ID_ANTIALIAS, 92, 105, 42, 11, "Anti-alias"},
    {ID_QUALITY_GROUP, 2, 119, 136, 14, nullptr},
    {ID_ADAPTIVE, 6, 121, 42, 11, "Adaptive"},
    {ID_FULL_DETAIL, 56, 121, 50, 11, "Full detail"},
};
static constexpr const char* ADAPTIVE_TIP =
    "Holds 30 frames a second by drawing the inner pictures smaller while the renderer is too slow";
static constexpr const char* FULL_DETAIL_TIP = "Every frame at full size, however long it takes";

// Tab moves through the controls in the order they were laid out, not in GTK's
// order by position (which would put Exit before the check boxes).
static constexpr int TAB_ORDER[] = {ID_MODE_LIST, ID_ASPECT_LIST, ID_FULLSCREEN, ID_LOOP, ID_EXIT, ID_ANTIALIAS, ID_ADAPTIVE, ID_FULL_DETAIL};
static constexpr int TAB_STOPS = int(sizeof TAB_ORDER / sizeof TAB_ORDER[0]);

// ---------------------------------------------------------------- globals (per run)
static int css_installed = 0;            // the dialog's style, added to the screen once

static char dialog_display_name[256];      // the X display the dialog is on, for the lost-display message

// ---------------------------------------------------------------- internal helpers
static int du_x(int units) { return units * 3 / 2; }
static int du_y(int units) { return units * 13 / 8; }

// The shared code sees the toolkit's objects only as opaque pointers.
static GtkWidget* widget_of(DialogItem* item) { return reinterpret_cast<GtkWidget*>(item); }
static DialogItem* item_of(GtkWidget* widget) { return reinterpret_cast<DialogItem*>(widget); }
static GdkPixbuf* pixbuf_of(DialogPicture* picture) { return reinterpret_cast<GdkPixbuf*>(picture); }

struct FindByName {
    const char* name;
    GtkWidget* found;
};

static void find_in_children(GtkWidget* widget, gpointer data);

// Xlib ends the process once the display goes away, and GDK's handler would end
// it with status 1 and no word a viewer can find: say what happened first. Xlib
// must not get control back.
static int on_display_lost(Display*)
{
    report_enable_boxes(0);
    fatal_errorf("The settings dialog lost its display %s: the X server closed the connection", dialog_display_name);
    std::_Exit(1);
}

static void find_by_name(GtkWidget* widget, FindByName* search)
{
    if (search->found) return;
    if (std::strcmp(gtk_widget_get_name(widget), search->name) == 0) {
        search->found = widget;
        return;
    }
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_in_children, search);
}

static void find_in_children(GtkWidget* widget, gpointer data)
{
    find_by_name(widget, static_cast<FindByName*>(data));
}

static GtkWidget* find_widget(GtkWidget* dialog, int id)
{
    if (!dialog) return nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "%d", id);
    FindByName search = {name, nullptr};
    gtk_container_forall(GTK_CONTAINER(dialog), find_in_children, &search);
    return search.found;
}

static GtkListStore* list_store(GtkWidget* list)
{
    if (!list || !GTK_IS_TREE_VIEW(list)) return nullptr;
    return GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
}

static int list_iter(GtkWidget* list, int index, GtkTreeIter* iter)
{
    GtkListStore* store = list_store(list);
    if (!store || index < 0) return 0;
    return gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), iter, nullptr, index);
}

static DialogItem* platform_find_control(DialogItem* dialog, int id) { return item_of(find_widget(widget_of(dialog), id)); }

static int platform_list_add(DialogItem* item, const char* text)
{
    GtkListStore* store = list_store(widget_of(item));
    if (!store) return -1;
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COLUMN_TEXT, text, COLUMN_DATA, 0, -1);
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr) - 1;
}

static int platform_list_set_data(DialogItem* item, int index, int data)
{
    GtkWidget* list = widget_of(item);
    GtkTreeIter iter;
    if (!list_iter(list, index, &iter)) return 0;
    gtk_list_store_set(list_store(list), &iter, COLUMN_DATA, data, -1);
    return 1;
}

static int platform_list_select(DialogItem* item, int index)
{
    GtkWidget* list = widget_of(item);
    GtkTreeIter iter;
    if (!list_iter(list, index, &iter)) return 0;
    GtkTreePath* path = gtk_tree_model_get_path(gtk_tree_view_get_model(GTK_TREE_VIEW(list)), &iter);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(list), path, nullptr, FALSE);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), path);
    gtk_tree_path_free(path);
    return 1;
}

static int platform_list_selection(DialogItem* item)
{
    GtkWidget* list = widget_of(item);
    if (!list_store(list)) return -1;
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &model, &iter)) return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
}

static int platform_list_data(DialogItem* item, int index)
{
    GtkWidget* list = widget_of(item);
    GtkTreeIter iter;
    if (!list_iter(list, index, &iter)) return -1;
    gint data = -1;
    gtk_tree_model_get(GTK_TREE_MODEL(list_store(list)), &iter, COLUMN_DATA, &data, -1);
    return data;
}

static void platform_check_set(DialogItem* dialog, int id, int checked)
{
    GtkWidget* box = find_widget(widget_of(dialog), id);
    if (box && GTK_IS_TOGGLE_BUTTON(box)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), checked != 0);
}

static int platform_check_get(DialogItem* dialog, int id)
{
    GtkWidget* box = find_widget(widget_of(dialog), id);
    return box && GTK_IS_TOGGLE_BUTTON(box) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box));
}

// The header is read first: a picture that claims an absurd size is refused
// before any pixel is decoded.
static DialogPicture* platform_picture_load(const char* path, char* reason, int reason_size)
{
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path, &width, &height)) {
        GError* error = nullptr;
        GdkPixbuf* none = gdk_pixbuf_new_from_file(path, &error);   // for the loader's own reason
        if (none) g_object_unref(none);
        std::snprintf(reason, size_t(reason_size), "%s", error ? error->message : "not a picture");
        if (error) g_error_free(error);
        return nullptr;
    }
    if (width <= 0 || height <= 0 || width > DIALOG_PICTURE_MAX_SIDE || height > DIALOG_PICTURE_MAX_SIDE) {
        std::snprintf(reason, size_t(reason_size), "its header claims %d x %d pixels, more than %d x %d", width, height,
                      DIALOG_PICTURE_MAX_SIDE, DIALOG_PICTURE_MAX_SIDE);
        return nullptr;
    }
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path, &error);
    if (!picture) std::snprintf(reason, size_t(reason_size), "%s", error ? error->message : "cannot be decoded");
    if (error) g_error_free(error);
    return reinterpret_cast<DialogPicture*>(picture);
}

static int platform_picture_size(DialogPicture* loaded, int* width, int* height)
{
    GdkPixbuf* picture = pixbuf_of(loaded);
    *width = gdk_pixbuf_get_width(picture);
    *height = gdk_pixbuf_get_height(picture);
    return *width > 0 && *height > 0;
}

// Unscaled, a plain copy: the picture's pixels replace what is below them.
static int platform_picture_copy(DialogPicture* loaded, DialogCanvas* canvas, int x, int y)
{
    GdkPixbuf* picture = pixbuf_of(loaded);
    cairo_t* target = reinterpret_cast<cairo_t*>(canvas);
    cairo_save(target);
    gdk_cairo_set_source_pixbuf(target, picture, x, y);
    cairo_set_operator(target, CAIRO_OPERATOR_SOURCE);
    cairo_paint(target);
    cairo_restore(target);
    return cairo_status(target) == CAIRO_STATUS_SUCCESS;
}

static void platform_picture_free(DialogPicture* picture)
{
    if (picture) g_object_unref(pixbuf_of(picture));
}

static constexpr DialogOps PLATFORM_OPS = {
    platform_find_control, platform_list_add,   platform_list_set_data, platform_list_select,
    platform_list_selection, platform_list_data, platform_check_set,    platform_check_get,
    enumerate_display_mode, platform_picture_load, platform_picture_size, platform_picture_copy,
    platform_picture_free,
};

static GtkWidget* new_list(int id)
{
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
    GtkWidget* list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list), -1, "", gtk_cell_renderer_text_new(), "text",
                                                COLUMN_TEXT, nullptr);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), GTK_SELECTION_SINGLE);
    gtk_widget_set_name(list, id == ID_MODE_LIST ? "1005" : "1006");
    return list;
}

// Lists sit in a sunken scrolled frame; only the mode list gets a vertical bar.
static GtkWidget* framed_list(int id)
{
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   id == ID_MODE_LIST ? GTK_POLICY_ALWAYS : GTK_POLICY_EXTERNAL);
    gtk_container_add(GTK_CONTAINER(scroller), new_list(id));
    return scroller;
}

static void respond(GtkWidget* dialog, int result)
{
    gtk_dialog_response(GTK_DIALOG(dialog), result);
}

static void on_run_clicked(GtkButton*, gpointer dialog)
{
    settings_dialog_run(item_of(GTK_WIDGET(dialog)));
    respond(GTK_WIDGET(dialog), DIALOG_RESULT_RUN);
}

// A quit signal while the dialog is open answers like Exit.
static gboolean on_quit_watch(gpointer dialog)
{
    if (quit_requests.load() != 0) respond(GTK_WIDGET(dialog), DIALOG_RESULT_EXIT);
    return G_SOURCE_CONTINUE;
}

static void on_exit_clicked(GtkButton*, gpointer dialog)
{
    respond(GTK_WIDGET(dialog), DIALOG_RESULT_EXIT);
}

static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer dialog)
{
    settings_dialog_paint(item_of(GTK_WIDGET(dialog)), reinterpret_cast<DialogCanvas*>(cr));
    return FALSE;
}

static int tab_position(GtkWidget* dialog)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    int id = focus ? std::atoi(gtk_widget_get_name(focus)) : 0;
    for (int i = 0; i < TAB_STOPS; i++)
        if (TAB_ORDER[i] == id) return i;
    return -1;
}

static void move_focus(GtkWidget* dialog, int step)
{
    int at = tab_position(dialog);
    int next = at < 0 ? (step > 0 ? 0 : TAB_STOPS - 1) : (at + step + TAB_STOPS) % TAB_STOPS;
    GtkWidget* control = find_widget(dialog, TAB_ORDER[next]);
    if (control) gtk_widget_grab_focus(control);
}

// Return presses the default button Run unless a button has the focus (then that
// button is pressed); Escape is a command the dialog ignores, as it has no close box.
static gboolean on_key(GtkWidget* dialog, GdkEventKey* event, gpointer)
{
    if (event->keyval == GDK_KEY_Escape) return TRUE;
    if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab) {
        int backwards = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
        move_focus(dialog, backwards ? -1 : 1);
        return TRUE;
    }
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
    GtkWidget* run = find_widget(dialog, ID_RUN);
    if (run) gtk_button_clicked(GTK_BUTTON(run));
    return TRUE;
}

static GtkWidget* new_control(const ControlPlace& place, GtkWidget* dialog)
{
    GtkWidget* widget = nullptr;
    switch (place.id) {
    case ID_GROUP:
    case ID_QUALITY_GROUP: widget = gtk_frame_new(nullptr); break;
    case ID_ADAPTIVE:
        widget = gtk_radio_button_new_with_label(nullptr, place.text);
        gtk_widget_set_tooltip_text(widget, ADAPTIVE_TIP);
        break;
    case ID_FULL_DETAIL:   // laid out after Adaptive, whose group it joins
        widget = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(find_widget(dialog, ID_ADAPTIVE)), place.text);
        gtk_widget_set_tooltip_text(widget, FULL_DETAIL_TIP);
        break;
    case ID_MODE_LIST:
    case ID_ASPECT_LIST: return framed_list(place.id);
    case ID_RUN:
        widget = gtk_button_new_with_label(place.text);
        g_signal_connect(widget, "clicked", G_CALLBACK(on_run_clicked), dialog);
        break;
    case ID_EXIT:
        widget = gtk_button_new_with_label(place.text);
        g_signal_connect(widget, "clicked", G_CALLBACK(on_exit_clicked), dialog);
        break;
    default: widget = gtk_check_button_new_with_label(place.text); break;
    }
    if (GTK_IS_BUTTON(widget) && !GTK_IS_TOGGLE_BUTTON(widget)) gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
    char name[16];
    std::snprintf(name, sizeof name, "%d", place.id);
    gtk_widget_set_name(widget, name);
    return widget;
}

static void add_controls(GtkWidget* dialog, GtkWidget* layout)
{
    for (const ControlPlace& place : PLACES) {
        GtkWidget* widget = new_control(place, dialog);
        gtk_widget_set_size_request(widget, du_x(place.width), du_y(place.height));
        gtk_fixed_put(GTK_FIXED(layout), widget, du_x(place.x), du_y(place.y));
    }
    GtkWidget* run = find_widget(dialog, ID_RUN);
    gtk_widget_set_can_default(run, TRUE);
    gtk_window_set_default(GTK_WINDOW(dialog), run);
    gtk_widget_set_can_focus(run, FALSE);   // the default button carries no tab stop
}

// ---------------------------------------------------------------- public functions
const DialogOps* dialog_ops_platform() { return &PLATFORM_OPS; }

std::string dialog_picture_source() { return data_file(DIALOG_PICTURE_PATH); }

// GTK would switch the process to the user's locale; numbers everywhere else are
// read and written in the C locale, so it must not.
int settings_dialog_toolkit_start()
{
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) ? 1 : 0;
}

DialogItem* settings_dialog_create()
{
    if (!css_installed) {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, DIALOG_CSS, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        css_installed = 1;
    }
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), DIALOG_CAPTION);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    GtkWidget* layout = gtk_fixed_new();
    gtk_widget_set_size_request(layout, du_x(DIALOG_WIDTH_DU), du_y(DIALOG_HEIGHT_DU));
    GtkWidget* picture = gtk_drawing_area_new();
    gtk_widget_set_size_request(picture, du_x(DIALOG_WIDTH_DU), du_y(64));
    g_signal_connect(picture, "draw", G_CALLBACK(on_draw), dialog);
    gtk_fixed_put(GTK_FIXED(layout), picture, 0, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), layout, TRUE, TRUE, 0);
    add_controls(dialog, layout);
    gtk_widget_grab_focus(find_widget(dialog, TAB_ORDER[0]));   // the first tab stop starts with the focus
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_key), nullptr);
    return item_of(dialog);
}

void settings_dialog_destroy(DialogItem* dialog)
{
    if (dialog) gtk_widget_destroy(widget_of(dialog));
    while (gtk_events_pending()) gtk_main_iteration();
}

int run_settings_dialog()
{
    if (!settings_dialog_toolkit_start()) {
        fatal_error("The settings dialog needs a display: none could be opened (--no-dialog or --headless run without it)");
        std::exit(1);   // even under the override there is no dialog to go on with
    }
    GdkDisplay* display = gdk_display_get_default();
    XIOErrorHandler before = nullptr;
    if (GDK_IS_X11_DISPLAY(display)) {
        std::snprintf(dialog_display_name, sizeof dialog_display_name, "%s", gdk_display_get_name(display));
        before = XSetIOErrorHandler(on_display_lost);
    }
    DialogItem* item = settings_dialog_create();
    settings_dialog_init(item);
    GtkWidget* dialog = widget_of(item);
    gtk_widget_show_all(dialog);
    guint quit_watch = g_timeout_add(QUIT_WATCH_MS, on_quit_watch, dialog);
    int result = gtk_dialog_run(GTK_DIALOG(dialog));
    g_source_remove(quit_watch);
    settings_dialog_destroy(item);
    // Past the dialog the production's own window is what a lost display ends.
    if (before) XSetIOErrorHandler(before);
    return result == DIALOG_RESULT_RUN ? 1 : 0;
}
