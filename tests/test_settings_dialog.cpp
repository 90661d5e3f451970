// The settings dialog in process, on a private X server: its controls and
// defaults, the mode list's filter and texts, what Run writes, the picture, and
// every numbered error reached by making one step of the dialog's table fail.
#include "platform/display_settings.h"
#include "platform/report.h"
#include "platform/settings_dialog.h"
#include "platform/window.h"
#include "support/fixtures.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- fake display modes
static std::vector<DisplayMode> fake_modes;

// Returns 1 and copies the mode for a number inside fake_modes, otherwise 0 with *mode left
// untouched. The negative test comes before the cast to size_t, which would turn -1 into a huge
// index. With the four modes of SetUp, number 3 gives 1280 x 1024 and number 4 gives 0.
static int fake_enumerate(int number, DisplayMode* mode)
{
    if (number < 0 || number >= int(fake_modes.size())) return 0;
    *mode = fake_modes[size_t(number)];
    return 1;
}

// The defaults, 32 bpp and 60 Hz, pass the list's filter, so a case spells out only the property
// it is about. The device name reappears as the prefix of the expected list texts.
static DisplayMode mode_of(int width, int height, int bpp = 32, int hz = 60)
{
    return DisplayMode{width, height, bpp, hz, "Fake-0"};
}

// The dialog's items are GTK widgets on this system.
static GtkWidget* gtk(DialogItem* item) { return reinterpret_cast<GtkWidget*>(item); }

// The widget name holds the control id in decimal, so a replaced table function that receives only
// a list can tell which list it was given. A null item answers 0, and so does a widget of any
// other name.
static int is_control(DialogItem* item, int id)
{
    return item && std::atoi(gtk_widget_get_name(gtk(item))) == id;
}

// ---------------------------------------------------------------- fixture
class XServerEnvironment : public ::testing::Environment {
public:
    XvfbServer server{0, ""};
    void SetUp() override
    {
        // The server has to be up and DISPLAY set before the toolkit starts, because GTK connects
        // to the display named there when it initialises.
        ASSERT_EQ(xvfb_start(&server, 1024, 768), 1);
        setenv("DISPLAY", server.display.c_str(), 1);
        // GTK would otherwise be free to pick a Wayland session of the machine running the tests
        // instead of the private X server.
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_EQ(settings_dialog_toolkit_start(), 1);
        // The tests read the reports back from stderr, and nobody is present on the private
        // display to close a box.
        report_enable_boxes(0);
    }
    void TearDown() override { xvfb_stop(&server); }
};
// The initialiser runs during static initialisation, which registers the environment before the
// tests start. GoogleTest owns the object from then on and deletes it itself, so this pointer must
// not be deleted.
static ::testing::Environment* const x_server = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

// Each test gets a private copy of the platform's function table with the mode enumeration
// replaced, and a dialog that is created but not yet initialised. The tests call
// settings_dialog_init themselves, so they can still change fake_modes or ops first. The dialog
// works through the pointer to ops, so a function replaced after SetUp takes effect too.
class SettingsDialog : public ::testing::Test {
protected:
    DialogOps ops = *dialog_ops_platform();
    DialogItem* dialog = nullptr;

    void SetUp() override
    {
        // Cleared before and after each test, so that a value inherited from the shell or left set
        // by a test does not carry over.
        unsetenv("FUCK_MORX");
        display_settings_reset();
        // Modes 0 (16 bpp) and 1 (639 wide) fail the filter, so row 0 of the mode list stands for
        // mode 2 and row 1 for mode 3. The gap lets the tests notice a row number written where a
        // mode number belongs.
        fake_modes = {mode_of(800, 600, 16), mode_of(639, 480), mode_of(1024, 768), mode_of(1280, 1024, 32, 75)};
        ops.enumerate_mode = fake_enumerate;
        dialog_set_ops(&ops);
        dialog = settings_dialog_create();
    }
    void TearDown() override
    {
        // The dialog goes first, while its function table is still installed. The table pointer is
        // then dropped because ops is a member and dies with the fixture.
        settings_dialog_destroy(dialog);
        dialog_set_ops(nullptr);
        unsetenv("FUCK_MORX");
    }

    // Looks the control up through the platform's own table, not through ops, so the test can
    // still find a control when a case has made ops.find_control fail.
    DialogItem* item(int id) { return dialog_ops_platform()->find_control(dialog, id); }
    GtkWidget* control(int id) { return gtk(item(id)); }

    // Reads column 0 of the list's model from top to bottom, which gives the rows in the order
    // shown. An empty model yields an empty vector.
    std::vector<std::string> entries(int id)
    {
        std::vector<std::string> texts;
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(control(id)));
        GtkTreeIter iter;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar* text = nullptr;
            // For a string column this hands back a newly allocated copy, hence the g_free after
            // it has been stored.
            gtk_tree_model_get(model, &iter, 0, &text, -1);
            texts.push_back(text ? text : "");
            g_free(text);
        }
        return texts;
    }

    // Runs the initialisation and returns what it wrote to stderr; an empty string means nothing
    // was reported. The return value is dropped, so use this where the text matters. Without the
    // override a report can end the whole test process, so cases that expect one hold an
    // OverrideScope.
    std::string init_reporting()
    {
        testing::internal::CaptureStderr();
        settings_dialog_init(dialog);
        return testing::internal::GetCapturedStderr();
    }
};

// ---------------------------------------------------------------- controls and defaults
TEST_F(SettingsDialog, ControlsCarryTheirIdsTextsAndDefaults)
{
    ASSERT_EQ(settings_dialog_init(dialog), 1);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtk(dialog))), "MORX");
    struct Check {
        int id;
        const char* text;
        int active;
    };
    for (Check c : {Check{ID_FULLSCREEN, "Fullscreen", 1}, Check{ID_LOOP, "Loop", 0}, Check{ID_ANTIALIAS, "Anti-alias", 0}}) {
        GtkWidget* box = control(c.id);
        ASSERT_TRUE(box && GTK_IS_CHECK_BUTTON(box)) << c.id;
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(box)), c.text);
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)) ? 1 : 0, c.active) << c.text;
    }
    ASSERT_TRUE(GTK_IS_BUTTON(control(ID_RUN)));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(control(ID_RUN))), "Run");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(control(ID_EXIT))), "Exit");
    // The default widget is the one that Enter activates in a GTK window, so this checks that
    // Enter means Run.
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(gtk(dialog))), control(ID_RUN));
    EXPECT_TRUE(GTK_IS_FRAME(control(ID_GROUP)));
    EXPECT_EQ(entries(ID_ASPECT_LIST), (std::vector<std::string>{"4:3", "16:10", "16:9"}));
    // Numbers stay in the C locale although GTK is up.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// The dialog is initialised once and then run three times, with the settings reset before each run
// so that a value from the previous case cannot pass for a fresh one. For example, row 1 (16:10)
// gives the ratio 1.6, and 1.6 / 1.7777778 is the factor 0.9.
TEST_F(SettingsDialog, RunWritesTheSettingsForEachAspect)
{
    ASSERT_EQ(settings_dialog_init(dialog), 1);
    const DialogOps* real = dialog_ops_platform();
    struct Case {
        int aspect_row;
        int loop, antialias, fullscreen;
        float ratio, factor;
    };
    const Case cases[] = {
        {-1, 0, 0, 1, 1.3333334f, 0.75f},   // untouched
        {1, 1, 0, 0, 1.6f, 0.9f},
        {2, 0, 1, 1, 1.7777778f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect_row);
        display_settings_reset();
        // A row of -1 selects nothing, so the first case runs with the row that initialisation
        // chose, 4:3.
        if (c.aspect_row >= 0) real->list_select(item(ID_ASPECT_LIST), c.aspect_row);
        real->check_set(dialog, ID_LOOP, c.loop);
        real->check_set(dialog, ID_ANTIALIAS, c.antialias);
        real->check_set(dialog, ID_FULLSCREEN, c.fullscreen);
        settings_dialog_run(dialog);
        EXPECT_EQ(display_settings.fullscreen, c.fullscreen);
        EXPECT_EQ(display_settings.loop, c.loop);
        EXPECT_EQ(display_settings.antialias, c.antialias);
        EXPECT_EQ(display_settings.mode_number, 2);   // the first qualifying mode
        EXPECT_EQ(display_settings.aspect_ratio, c.ratio);
        // Divided in double and stored as float: 0.75 and 1.0 exactly, 0.9 to float precision.
        EXPECT_EQ(display_settings.aspect_factor, float(double(c.ratio) / 1.7777777777777777));
        EXPECT_NEAR(display_settings.aspect_factor, c.factor, 1e-7);
    }
    // Another mode chosen by the viewer is the one written.
    real->list_select(item(ID_MODE_LIST), 1);
    settings_dialog_run(dialog);
    // Row 1 holds mode 3, because modes 0 and 1 were filtered out. The number comes from the data
    // stored with the row, not from its position.
    EXPECT_EQ(display_settings.mode_number, 3);
}

// The live quality: a pair of radio buttons that starts from the viewer's
// choices record (Adaptive unless the command line fixed a scale) and that Run
// writes back.
TEST_F(SettingsDialog, QualityChoiceStartsAdaptiveAndRunWritesIt)
{
    const DialogOps* real = dialog_ops_platform();
    struct Case {
        const char* what;
        int preselected;   // display_settings.adaptive_scale before the dialog
        int pick;          // control ticked by the viewer, 0 for none
        int written;
    };
    const Case cases[] = {
        {"default, untouched", 1, 0, 1},
        {"default, Full detail picked", 1, ID_FULL_DETAIL, 0},
        {"--scale 1, untouched", 0, 0, 0},
        {"--scale 1, Adaptive picked", 0, ID_ADAPTIVE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each case, so the buttons take their state from this case's settings
        // and not from the pick made in the previous one.
        settings_dialog_destroy(dialog);
        dialog = settings_dialog_create();
        display_settings_reset();
        // Set after the reset, which would overwrite it, and before the initialisation, which
        // reads it to decide which radio button starts ticked.
        display_settings.adaptive_scale = c.preselected;
        ASSERT_EQ(settings_dialog_init(dialog), 1);
        GtkWidget* adaptive = control(ID_ADAPTIVE);
        GtkWidget* full = control(ID_FULL_DETAIL);
        ASSERT_TRUE(adaptive && GTK_IS_RADIO_BUTTON(adaptive));
        ASSERT_TRUE(full && GTK_IS_RADIO_BUTTON(full));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(adaptive)), "Adaptive");
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(full)), "Full detail");
        EXPECT_EQ(gtk_radio_button_get_group(GTK_RADIO_BUTTON(adaptive)), gtk_radio_button_get_group(GTK_RADIO_BUTTON(full)));
        EXPECT_EQ(real->check_get(dialog, ID_ADAPTIVE), c.preselected);
        EXPECT_EQ(real->check_get(dialog, ID_FULL_DETAIL), 1 - c.preselected);
        // Only the picked button is set. The other must clear itself through the shared radio
        // group, which the sum of 1 below confirms.
        if (c.pick) real->check_set(dialog, c.pick, 1);
        EXPECT_EQ(real->check_get(dialog, ID_ADAPTIVE) + real->check_get(dialog, ID_FULL_DETAIL), 1) << "one of the two";
        // A value that is neither 0 nor 1, so the check after Run passes only if Run wrote the
        // setting, even where the viewer changed nothing.
        display_settings.adaptive_scale = -1;
        settings_dialog_run(dialog);
        EXPECT_EQ(display_settings.adaptive_scale, c.written);
    }
    EXPECT_TRUE(GTK_IS_FRAME(control(ID_QUALITY_GROUP)));
}

// ---------------------------------------------------------------- the mode list
TEST_F(SettingsDialog, ModeListFiltersInEnumerationOrder)
{
    struct Case {
        const char* what;
        int override_on;
        std::vector<DisplayMode> modes;
        std::vector<std::string> expected;
    };
    // The first case sits on the edges: 640 x 400 and 8000 x 8000 are kept, while 639 wide, 399
    // high and 8001 wide are dropped. A depth of 24 is dropped whatever the size, and a rate of 0
    // Hz is no reason to drop a mode. In the second case 320 x 200 is listed at 32 bpp but still
    // dropped at 16 bpp.
    const Case cases[] = {
        {"size bounds", 0,
         {mode_of(640, 400), mode_of(639, 480), mode_of(800, 399), mode_of(8000, 8000), mode_of(8001, 600),
          mode_of(1024, 768, 24), mode_of(1024, 768, 32, 0)},
         {"Fake-0: 640 x 400, 32 bpp 60 Hz", "Fake-0: 8000 x 8000, 32 bpp 60 Hz", "Fake-0: 1024 x 768, 32 bpp 0 Hz"}},
        {"override lifts the size test only", 1,
         {mode_of(320, 200), mode_of(320, 200, 16), mode_of(1600, 900, 32, 144)},
         {"Fake-0: 320 x 200, 32 bpp 60 Hz", "Fake-0: 1600 x 900, 32 bpp 144 Hz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The optional keeps the scope alive to the end of this iteration when the case wants it,
        // and ends it before the next case starts.
        std::optional<OverrideScope> override_on;
        if (c.override_on) override_on.emplace();
        settings_dialog_destroy(dialog);
        dialog = settings_dialog_create();
        // The modes must be in place before the initialisation, which is when the dialog
        // enumerates them. Creating the dialog does not fill the list.
        fake_modes = c.modes;
        std::string err = init_reporting();
        EXPECT_EQ(err, "");
        EXPECT_EQ(entries(ID_MODE_LIST), c.expected);
        EXPECT_EQ(dialog_ops_platform()->list_selection(item(ID_MODE_LIST)), 0);
    }
}

TEST_F(SettingsDialog, NoQualifyingModeIsReportedAndRunFallsBackToTheCurrentMode)
{
    OverrideScope override_on;   // the report returns, so what follows can be seen
    // Both modes fail on depth, the test that the override does not lift, so the list stays empty
    // even though the override is on.
    fake_modes = {mode_of(1024, 768, 16), mode_of(640, 480, 24)};
    std::string err = init_reporting();
    EXPECT_NE(err.find("Could not find any suitable display modes"), std::string::npos) << err;
    EXPECT_TRUE(entries(ID_MODE_LIST).empty());
    // A value that Run has to replace, so that the -1 checked below is known to come from Run and
    // not from the defaults.
    display_settings.mode_number = 5;
    testing::internal::CaptureStderr();
    settings_dialog_run(dialog);
    err = testing::internal::GetCapturedStderr();
    // An empty list has no selection (7678), and without a row there is no mode number to read
    // (3256). Run reports both, writes -1 and still goes on to the aspect, where the untouched 4:3
    // gives 0.75.
    EXPECT_NE(err.find("Error 7678"), std::string::npos) << err;
    EXPECT_NE(err.find("Error 3256"), std::string::npos) << err;
    EXPECT_EQ(display_settings.mode_number, -1);
    EXPECT_EQ(display_settings.aspect_factor, 0.75f);
}

TEST_F(SettingsDialog, WithoutTheOverrideNoQualifyingModeEndsTheProcess)
{
    fake_modes = {mode_of(1024, 768, 16)};
    // EXPECT_EXIT runs the statement in a child process and matches the text against the child's
    // stderr, so the exit does not take the other tests or this fixture's dialog with it.
    EXPECT_EXIT(settings_dialog_init(dialog), ::testing::ExitedWithCode(1), "Could not find any suitable display modes");
}

// ---------------------------------------------------------------- the picture
TEST_F(SettingsDialog, PictureIsCopiedUnscaledAtTwoTwo)
{
    // Loaded here independently of the dialog, to serve as the reference for the painted pixels.
    // The path is relative, so it depends on the working directory.
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(DIALOG_PICTURE_PATH, nullptr);
    ASSERT_NE(picture, nullptr) << "run from the build folder";
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), 100);
    // The picture ends at 322 x 102 when placed at (2, 2), so a surface of 330 x 110 holds all of
    // it without clipping.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 330, 110);
    cairo_t* cr = cairo_create(surface);
    testing::internal::CaptureStderr();
    // Painting is tried on a dialog that was created but not initialised, so it must not depend on
    // the lists being filled. The canvas is the cairo context behind a cast.
    settings_dialog_paint(dialog, reinterpret_cast<DialogCanvas*>(cr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Cairo may still hold pending drawing, so the surface has to be flushed before its memory is
    // read directly.
    cairo_surface_flush(surface);
    const uint8_t* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* source = gdk_pixbuf_get_pixels(picture);
    int source_stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
    // Two opposite corners and two inner points. A wrong offset or any scaling would move the far
    // corner: picture pixel (319, 99) has to appear at (321, 101) on the surface.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{319, 99}, std::pair{160, 50}, std::pair{7, 93}}) {
        const uint8_t* out = pixels + (y + 2) * stride + (x + 2) * 4;   // little-endian xRGB: B G R x
        const uint8_t* in = source + y * source_stride + x * channels;
        EXPECT_EQ(out[2], in[0]) << x << "," << y;
        EXPECT_EQ(out[1], in[1]) << x << "," << y;
        EXPECT_EQ(out[0], in[2]) << x << "," << y;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(picture);
}

// ---------------------------------------------------------------- numbered errors
enum Phase { AT_INIT, AT_RUN, AT_PAINT };

// One row of the error table: the number expected in the report, the phase in which the step runs,
// and a function that breaks that step, usually by replacing one entry of the table it is given.
struct NumberedError {
    int number;
    Phase phase;
    void (*fail)(DialogOps* ops);
};

// Each entry makes exactly one step fail; the captureless lambdas below become
// plain function pointers in the table.
static DialogItem* (*real_find)(DialogItem*, int) = nullptr;
// A captureless lambda cannot carry the platform's functions with it, so they are kept in these
// statics. The test must fill them before it uses the table below, because the replacements call
// through them.
static int (*real_add)(DialogItem*, const char*) = nullptr;
static int (*real_set_data)(DialogItem*, int, int) = nullptr;
static int (*real_select)(DialogItem*, int) = nullptr;
static int (*real_selection)(DialogItem*) = nullptr;
static int (*real_data)(DialogItem*, int) = nullptr;

static void fail_find(DialogOps* o, DialogItem* (*f)(DialogItem*, int)) { o->find_control = f; }

// A replacement fails only for its own target and passes other calls on to the real function, so
// the steps before it succeed. List calls are told apart by control id, the aspect rows by their
// text when added and by their data 0, 1 or 2 when numbered. Error 9218 needs a read that succeeds
// with a value outside those three, hence the 5.
static const NumberedError NUMBERED_ERRORS[] = {
    {7251, AT_INIT, [](DialogOps* o) { fail_find(o, [](DialogItem* d, int id) { return id == ID_MODE_LIST ? nullptr : real_find(d, id); }); }},
    {5127, AT_INIT, [](DialogOps* o) { o->list_add = [](DialogItem* l, const char* t) { return is_control(l, ID_MODE_LIST) ? -1 : real_add(l, t); }; }},
    {1189, AT_INIT, [](DialogOps* o) { o->list_set_data = [](DialogItem* l, int i, int d) { return is_control(l, ID_MODE_LIST) ? 0 : real_set_data(l, i, d); }; }},
    {8812, AT_INIT, [](DialogOps* o) { o->list_select = [](DialogItem* l, int i) { return is_control(l, ID_MODE_LIST) ? 0 : real_select(l, i); }; }},
    {6109, AT_INIT, [](DialogOps* o) { fail_find(o, [](DialogItem* d, int id) { return id == ID_ASPECT_LIST ? nullptr : real_find(d, id); }); }},
    {7989, AT_INIT, [](DialogOps* o) { o->list_add = [](DialogItem* l, const char* t) { return std::strcmp(t, "4:3") == 0 ? -1 : real_add(l, t); }; }},
    {8661, AT_INIT, [](DialogOps* o) { o->list_add = [](DialogItem* l, const char* t) { return std::strcmp(t, "16:10") == 0 ? -1 : real_add(l, t); }; }},
    {8491, AT_INIT, [](DialogOps* o) { o->list_add = [](DialogItem* l, const char* t) { return std::strcmp(t, "16:9") == 0 ? -1 : real_add(l, t); }; }},
    {7619, AT_INIT, [](DialogOps* o) { o->list_set_data = [](DialogItem* l, int i, int d) { return is_control(l, ID_ASPECT_LIST) && d == 0 ? 0 : real_set_data(l, i, d); }; }},
    {6561, AT_INIT, [](DialogOps* o) { o->list_set_data = [](DialogItem* l, int i, int d) { return is_control(l, ID_ASPECT_LIST) && d == 1 ? 0 : real_set_data(l, i, d); }; }},
    {9914, AT_INIT, [](DialogOps* o) { o->list_set_data = [](DialogItem* l, int i, int d) { return is_control(l, ID_ASPECT_LIST) && d == 2 ? 0 : real_set_data(l, i, d); }; }},
    {1231, AT_INIT, [](DialogOps* o) { o->list_select = [](DialogItem* l, int i) { return is_control(l, ID_ASPECT_LIST) ? 0 : real_select(l, i); }; }},
    {7661, AT_INIT, [](DialogOps* o) {
         // Mode 1024 is the only qualifying one: listed, and reported as unsupported.
         fake_modes.assign(1025, mode_of(800, 600, 16));
         // This entry changes the mode list and not the function table. It works because the test
         // refills fake_modes before it calls the entry's function.
         fake_modes[1024] = mode_of(800, 600);
         (void)o;
     }},
    {9456, AT_RUN, [](DialogOps* o) { fail_find(o, [](DialogItem* d, int id) { return id == ID_MODE_LIST ? nullptr : real_find(d, id); }); }},
    {7678, AT_RUN, [](DialogOps* o) { o->list_selection = [](DialogItem* l) { return is_control(l, ID_MODE_LIST) ? -1 : real_selection(l); }; }},
    {3256, AT_RUN, [](DialogOps* o) { o->list_data = [](DialogItem* l, int i) { return is_control(l, ID_MODE_LIST) ? -1 : real_data(l, i); }; }},
    {4589, AT_RUN, [](DialogOps* o) { fail_find(o, [](DialogItem* d, int id) { return id == ID_ASPECT_LIST ? nullptr : real_find(d, id); }); }},
    {9822, AT_RUN, [](DialogOps* o) { o->list_selection = [](DialogItem* l) { return is_control(l, ID_ASPECT_LIST) ? -1 : real_selection(l); }; }},
    {6123, AT_RUN, [](DialogOps* o) { o->list_data = [](DialogItem* l, int i) { return is_control(l, ID_ASPECT_LIST) ? -1 : real_data(l, i); }; }},
    {9218, AT_RUN, [](DialogOps* o) { o->list_data = [](DialogItem* l, int i) { return is_control(l, ID_ASPECT_LIST) ? 5 : real_data(l, i); }; }},
    {1299, AT_PAINT, [](DialogOps* o) { o->picture_load = [](const char*, char*, int) -> DialogPicture* { return nullptr; }; }},
    {8162, AT_PAINT, [](DialogOps* o) { o->picture_size = [](DialogPicture*, int*, int*) { return 0; }; }},
    {1712, AT_PAINT, [](DialogOps* o) { o->picture_copy = [](DialogPicture*, DialogCanvas*, int, int) { return 0; }; }},
};

// The failing step is the first one reported.
static void expect_first_error(const std::string& err, int number)
{
    char expected[32];
    // "Error " and four digits make ten characters, which is why ten are compared below. For 1189
    // the expected text is "Error 1189".
    std::snprintf(expected, sizeof expected, "Error %04d", number);
    size_t first = err.find("Error ");
    // Must stop here when nothing was reported, since substr throws on npos. A fatal assertion
    // only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.substr(first, 10), expected) << err;
}

// Every table row gets a new dialog, reset settings and a restored function table. An
// initialisation fault is put in before settings_dialog_init; a run or paint fault goes in only
// after an initialisation that reported nothing, so the first error seen belongs to the broken
// step.
TEST_F(SettingsDialog, EveryNumberedErrorIsReachedAtItsStep)
{
    const DialogOps* real = dialog_ops_platform();
    real_find = real->find_control;
    real_add = real->list_add;
    real_set_data = real->list_set_data;
    real_select = real->list_select;
    real_selection = real->list_selection;
    real_data = real->list_data;
    OverrideScope override_on;   // the report returns and the dialog goes on
    for (const NumberedError& e : NUMBERED_ERRORS) {
        SCOPED_TRACE(e.number);
        settings_dialog_destroy(dialog);
        dialog = settings_dialog_create();
        display_settings_reset();
        // Both modes qualify, so without a fault the initialisation reports nothing.
        fake_modes = {mode_of(1024, 768), mode_of(800, 600)};
        // Copying the whole platform table removes the previous row's fault. It also brings back
        // the real enumeration, so the fake one has to be installed again.
        ops = *real;
        ops.enumerate_mode = fake_enumerate;
        if (e.phase == AT_INIT) e.fail(&ops);
        std::string err = init_reporting();
        if (e.phase == AT_INIT) {
            ASSERT_NO_FATAL_FAILURE(expect_first_error(err, e.number));
            // The rest of the loop belongs to the run and paint rows, which need an initialisation
            // without errors.
            continue;
        }
        ASSERT_EQ(err, "");
        e.fail(&ops);
        testing::internal::CaptureStderr();
        if (e.phase == AT_RUN) {
            settings_dialog_run(dialog);
        } else {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 330, 110);
            cairo_t* cr = cairo_create(surface);
            settings_dialog_paint(dialog, reinterpret_cast<DialogCanvas*>(cr));
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
        err = testing::internal::GetCapturedStderr();
        ASSERT_NO_FATAL_FAILURE(expect_first_error(err, e.number));
        if (e.number == 3256) {
            EXPECT_EQ(display_settings.mode_number, -1);
        }
        if (e.number == 6123 || e.number == 9218) {
            // The ratio stays at its value at load and the factor follows it.
            EXPECT_EQ(display_settings.aspect_ratio, 1.2f);
            // With the ratio left at 1.2 the factor is 1.2 / 1.7777778, about 0.675. It is
            // computed in double and narrowed as the dialog does it, so exact equality holds.
            EXPECT_EQ(display_settings.aspect_factor, float(double(1.2f) / 1.7777777777777777));
        }
    }
}

TEST_F(SettingsDialog, WithoutTheOverrideANumberedErrorEndsWithStatusOne)
{
    // Every list_add fails, including those for the aspect list. The mode list is filled first, so
    // 5127 is the number that ends the process.
    ops.list_add = [](DialogItem*, const char*) { return -1; };
    EXPECT_EXIT(settings_dialog_init(dialog), ::testing::ExitedWithCode(1), "Error 5127");
}

// ---------------------------------------------------------------- the picture's reasons
static uint32_t png_crc(const std::vector<uint8_t>& bytes, size_t from)
{
    // The CRC-32 that PNG chunks use, taken bit by bit over the bytes from index from to the end.
    // It starts from all ones and is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); i++) {
        crc ^= bytes[i];
        // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise,
        // so the polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static void put_be32(std::vector<uint8_t>* bytes, uint32_t value)
{
    // PNG stores its integers with the highest byte first: 13 becomes 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(uint8_t(value >> shift));
}

// A PNG whose header claims a size; the pixel data that follows is not a picture.
static std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length field counts only the chunk's data: 4 bytes of width, 4 of height and the 5 bytes
    // that follow them.
    put_be32(&png, 13);
    // Remembers where the chunk type starts, because the checksum covers the type and the data but
    // not the length before them.
    size_t chunk = png.size();
    for (char c : std::string("IHDR")) png.push_back(uint8_t(c));
    put_be32(&png, width);
    put_be32(&png, height);
    // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing. The header is valid in itself, so the claimed size is what a loader gets
    // to judge.
    for (uint8_t b : {8, 2, 0, 0, 0}) png.push_back(b);
    put_be32(&png, png_crc(std::vector<uint8_t>(png.begin() + long(chunk), png.end()), 0));
    put_be32(&png, 4096);
    for (char c : std::string("IDAT")) png.push_back(uint8_t(c));
    // Adds the 4096 data bytes announced above and 4 more in the place of the checksum, all 0x5A.
    // The file is only 4141 bytes long, whatever size it claims.
    png.resize(png.size() + 4096 + 4, 0x5A);
    return png;
}

TEST(DialogPicture, RefusalsGiveTheReasonAndAbsurdSizesAreRefusedFromTheHeader)
{
    // A writable array and not a string literal, because mkdtemp replaces the X characters in
    // place.
    char folder_template[] = "/tmp/driftglow_dialog_picture_XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    std::string folder = folder_template;
    // Returns the path it wrote, so the files can be created while the case table below is being
    // initialised.
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::string path = folder + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    };
    const std::string text = "not a picture at all";
    const struct { std::string path; const char* reason; } cases[] = {
        {folder + "/missing.png", "No such file"},
        {write("text.png", std::vector<uint8_t>(text.begin(), text.end())), ""},
        {write("huge.png", png_claiming(30000, 30000)), "its header claims 30000 x 30000 pixels, more than 4096 x 4096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char reason[512] = "";
        DialogPicture* picture = dialog_ops_platform()->picture_load(c.path.c_str(), reason, int(sizeof reason));
        EXPECT_EQ(picture, nullptr);
        if (picture) dialog_ops_platform()->picture_free(picture);
        // A refusal has to say why: the buffer started empty, so the loader must have filled it.
        EXPECT_NE(reason[0], '\0');
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
    }
    char reason[512] = "";
    // The counter-check: the same loader accepts the real picture, so the refusals above do not
    // come from one that refuses everything. The path starts at the build folder, so this part
    // does not depend on the working directory.
    std::string real = std::string(DRIFTGLOW_BUILD_DIR) + "/" + DIALOG_PICTURE_PATH;
    DialogPicture* picture = dialog_ops_platform()->picture_load(real.c_str(), reason, int(sizeof reason));
    ASSERT_NE(picture, nullptr) << reason;
    dialog_ops_platform()->picture_free(picture);
    std::string command = "rm -rf " + folder;
    ASSERT_EQ(std::system(command.c_str()), 0);
}
