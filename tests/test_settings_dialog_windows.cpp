// The settings dialog as Windows builds it from the program's resources, in
// process under Wine: the template's controls with their ids, texts, order,
// places and tab stops, group boxes clear of what they frame, the defaults and
// what Run writes, the failure values of the real steps, and the picture, whose
// pixels are data/dialog.png's and which fills the dialog's width.
#include "platform/display_settings.h"
#include "platform/report.h"
#include "platform/settings_dialog.h"
#include "platform/window.h"
#include "support/env.h"

#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- fake display modes
std::vector<DisplayMode> fake_modes;

// Takes the place of the platform's mode enumeration through ops.enumerate_mode. Numbers count
// from 0, and a number outside the list answers 0 without touching *mode. With the fixture's four
// modes, 3 is the last number answered with 1.
int fake_enumerate(int number, DisplayMode* mode)
{
    // A negative number has to be turned away before the index below: cast to size_t it would
    // become a huge one.
    if (number < 0 || number >= int(fake_modes.size())) return 0;
    *mode = fake_modes[size_t(number)];
    return 1;
}

// The defaults let a test name only what differs. The device name is the same in every mode made
// here, so expected list rows begin with it.
DisplayMode mode_of(int width, int height, int bpp = 32, int hz = 60) { return DisplayMode{width, height, bpp, hz, "\\\\.\\DISPLAY1"}; }

// On Windows the shared code's DialogItem pointer is the window handle itself, so a plain cast is
// enough and no ownership moves.
HWND hwnd(DialogItem* item) { return reinterpret_cast<HWND>(item); }

// Reads the text as UTF-16 and hands it back as UTF-8, so comparisons do not depend on the
// system's code page. Text beyond 255 characters is cut.
std::string text_of(HWND window)
{
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    char out[512] = "";
    // The length -1 converts up to and including the terminating zero, so out is a complete C
    // string.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// Callers compare this without regard to case, since Windows treats window class names that way.
std::string class_of(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Asks the list box itself rather than the DialogOps under test, so an error in those cannot hide
// here. Rows come back in list order.
std::vector<std::string> entries(HWND list)
{
    std::vector<std::string> texts;
    // A failed count is LB_ERR, which is -1: the loop then does not run and the result is empty.
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        wchar_t text[256] = L"";
        // LB_GETTEXT is told no buffer size, so a row must fit in 256 wide characters with its
        // terminator. The longest row expected here has about 40.
        SendMessageW(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
        char out[512] = "";
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
        texts.push_back(out);
    }
    return texts;
}

// The RGB pixels of a PNG file, 8 bits a channel; empty when it cannot be read.
std::vector<uint8_t> png_pixels(const char* path, int* width, int* height)
{
    png_image image = {};
    // libpng's simplified reader refuses an image whose version was not filled in beforehand.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return {};
    // The format has to be chosen between the two read calls: libpng converts to it, and
    // PNG_IMAGE_SIZE depends on it. A 320 x 100 picture takes 320 * 100 * 3 = 96000 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, which the pixel comparison
    // counts on. *width and *height are written only after this succeeds.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = int(image.width);
    *height = int(image.height);
    return pixels;
}

// ---------------------------------------------------------------- fixture
class WindowsDialog : public ::testing::Test {
protected:
    // A copy of the platform's table: replacing one entry here leaves the real table as it is for
    // tests that ask for it again.
    DialogOps ops = *dialog_ops_platform();
    // Stays null when SetUp stops at an earlier assertion; TearDown runs in that case too.
    DialogItem* dialog = nullptr;

    // The order matters: settings and fake modes are in place, and the changed table is installed,
    // before the toolkit starts and the dialog is made. The lists are still empty afterwards; only
    // settings_dialog_init fills them.
    void SetUp() override
    {
        // A message box would wait for somebody to answer it and hold up the test run.
        report_enable_boxes(0);
        test_unset_env("FUCK_MORX");
        display_settings_reset();
        // The first two modes are expected to stay out of the list: one has 16 bits per pixel, the
        // other is 639 pixels wide. Rows 0 and 1 thus stand for modes 2 and 3, so a row number
        // mistaken for a mode number shows up.
        fake_modes = {mode_of(800, 600, 16), mode_of(639, 480), mode_of(1024, 768), mode_of(1280, 1024, 32, 75)};
        ops.enumerate_mode = fake_enumerate;
        dialog_set_ops(&ops);
        ASSERT_EQ(settings_dialog_toolkit_start(), 1);
        dialog = settings_dialog_create();
        ASSERT_NE(dialog, nullptr) << "dialog template " << DIALOG_RESOURCE << " is not in the test program";
    }
    // The dialog goes first, while the table it was made with is still installed. The installed
    // pointer leads into this fixture object, so it must be replaced before the object dies.
    void TearDown() override
    {
        settings_dialog_destroy(dialog);
        dialog_set_ops(nullptr);
    }

    HWND control(int id) { return GetDlgItem(hwnd(dialog), id); }
};

// ---------------------------------------------------------------- the template
TEST_F(WindowsDialog, TemplateHoldsTheControlsInOrderWithTheirTextsPlacesAndTabStops)
{
    // One control of the template. The rows stand in creation order, which is also the order Tab
    // follows, so a control moved within the template fails here even if its place on the dialog
    // is unchanged.
    struct Expected {
        int id;
        const char* kind;
        const char* text;
        int x, y, width, height;   // dialog units
        int tab_stop;
    };
    // Run has no tab stop but is the dialog's default button, so Return reaches it without the
    // focus.
    const Expected expected[] = {
        {ID_GROUP, "Button", "", 2, 99, 136, 19, 0},
        {ID_MODE_LIST, "ListBox", "", 2, 64, 182, 37, 1},
        {ID_ASPECT_LIST, "ListBox", "", 186, 64, 28, 37, 1},
        {ID_FULLSCREEN, "Button", "Fullscreen", 6, 105, 46, 11, 1},
        {ID_LOOP, "Button", "Loop", 56, 105, 32, 11, 1},
        {ID_EXIT, "Button", "Exit", 142, 103, 34, 15, 1},
        {ID_RUN, "Button", "Run", 180, 103, 34, 15, 0},
        {ID_ANTIALIAS, "Button", "Anti-alias", 92, 105, 42, 11, 1},
        {ID_QUALITY_GROUP, "Button", "", 2, 119, 136, 19, 0},
        {ID_ADAPTIVE, "Button", "Adaptive", 6, 125, 42, 11, 1},
        {ID_FULL_DETAIL, "Button", "Full detail", 56, 125, 50, 11, 0},
    };
    HWND window = hwnd(dialog);
    EXPECT_EQ(text_of(window), "MORX");
    LONG style = GetWindowLongW(window, GWL_STYLE), extended = GetWindowLongW(window, GWL_EXSTYLE);
    // WS_CAPTION is made of two bits, so the whole mask is compared; a window with just a border
    // would pass a test for non-zero.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(style & WS_SYSMENU, 0) << "the dialog has no system menu and no close box";
    EXPECT_EQ(extended & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    // The answer packs the default button's id into the low word and a marker that there is one
    // into the high word.
    LRESULT default_id = SendMessageW(window, DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(default_id), DC_HASDEFID);
    EXPECT_EQ(LOWORD(default_id), ID_RUN);
    RECT units = {0, 0, 4, 8};
    MapDialogRect(window, &units);
    size_t i = 0;
    // GW_CHILD starts at the top of the window order and GW_HWNDNEXT goes down from there, which
    // for a dialog made from a template is the order of its controls.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), i++) {
        // An assertion rather than an expectation, because the next line indexes the table with i.
        ASSERT_LT(i, std::size(expected)) << "a control too many: " << GetDlgCtrlID(child);
        const Expected& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(GetDlgCtrlID(child), e.id);
        EXPECT_STRCASEEQ(class_of(child).c_str(), e.kind);
        EXPECT_EQ(text_of(child), e.text);
        RECT at = {};
        GetWindowRect(child, &at);
        // GetWindowRect answers in screen coordinates. The rectangle is converted as two points,
        // its corners, to the dialog's client area.
        MapWindowPoints(nullptr, window, (POINT*)&at, 2);
        // The dialog manager maps a control's place and its size each on their own.
        RECT place = {e.x, e.y, e.width, e.height};
        // The rectangle carries a size in right and bottom, not a corner, so each number is
        // rounded alone. With a base unit 13 pixels high, y 103 gives 167 and height 15 gives 24,
        // a bottom of 191; mapping the bottom edge, 118, would give 192.
        MapDialogRect(window, &place);
        EXPECT_EQ(at.left, place.left);
        EXPECT_EQ(at.top, place.top);
        EXPECT_EQ(at.right - at.left, place.right);
        EXPECT_EQ(at.bottom - at.top, place.bottom);
        EXPECT_EQ((GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) ? 1 : 0, e.tab_stop);
    }
    // Catches a control too few: the loop would simply end early.
    EXPECT_EQ(i, std::size(expected));
    // The mode list always shows its scroll bar; the aspect list shows its three entries without one.
    EXPECT_NE(GetWindowLongW(control(ID_MODE_LIST), GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(GetWindowLongW(control(ID_ASPECT_LIST), GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(GetWindowLongW(control(ID_MODE_LIST), GWL_STYLE) & LBS_SORT, 0) << "modes stay in enumeration order";
}

// A group box draws its frame's top edge through the middle of its font's line:
// a control that begins above that line paints its own background across it, and
// the frame shows a gap. Each framed control begins below the edge and ends inside
// the frame.
TEST_F(WindowsDialog, GroupBoxesFrameTheirControlsClearOfTheirEdges)
{
    const struct {
        int group;
        std::vector<int> framed;
    } groups[] = {{ID_GROUP, {ID_FULLSCREEN, ID_LOOP, ID_ANTIALIAS}}, {ID_QUALITY_GROUP, {ID_ADAPTIVE, ID_FULL_DETAIL}}};
    HWND window = hwnd(dialog);
    HDC canvas = GetDC(window);
    // A fresh device context holds the system font, so the dialog's own font must be selected
    // before its metrics are read. The previous object goes back before the context is released.
    HGDIOBJ before = SelectObject(canvas, (HGDIOBJ)SendMessageW(window, WM_GETFONT, 0, 0));
    TEXTMETRICW font = {};
    ASSERT_TRUE(GetTextMetricsW(canvas, &font));
    SelectObject(canvas, before);
    ReleaseDC(window, canvas);
    auto place = [window](HWND child) {
        RECT at = {};
        GetWindowRect(child, &at);
        MapWindowPoints(nullptr, window, (POINT*)&at, 2);
        return at;
    };
    for (const auto& g : groups) {
        RECT frame = place(control(g.group));
        // With a font 13 pixels high the group at y 99 starts at pixel 161 and its edge is at 167;
        // a control at y 105 starts at 171 and is clear of it.
        const int top_edge = frame.top + font.tmHeight / 2;   // the lower of the edge's two lines
        for (int id : g.framed) {
            SCOPED_TRACE(id);
            RECT at = place(control(id));
            EXPECT_GT(at.top, top_edge) << "the control crosses the top edge of group " << g.group;
            // A RECT's bottom lies one past the last row, and the frame's lower edge takes two
            // rows, so ending at bottom - 2 still touches neither. The right side is checked
            // alike; on the left the control must start beyond the second line.
            EXPECT_LE(at.bottom, frame.bottom - 2) << "the control crosses the bottom edge of group " << g.group;
            EXPECT_GT(at.left, frame.left + 1);
            EXPECT_LE(at.right, frame.right - 2);
        }
    }
}

// ---------------------------------------------------------------- defaults and Run
TEST_F(WindowsDialog, DefaultsAndWhatRunWritesForEachChoice)
{
    // Fills both lists and sets the defaults. Of the four fake modes two become rows, in the order
    // they were enumerated.
    ASSERT_EQ(settings_dialog_init(dialog), 1);
    EXPECT_EQ(entries(control(ID_MODE_LIST)), (std::vector<std::string>{"\\\\.\\DISPLAY1: 1024 x 768, 32 bpp 60 Hz",
                                                                         "\\\\.\\DISPLAY1: 1280 x 1024, 32 bpp 75 Hz"}));
    EXPECT_EQ(entries(control(ID_ASPECT_LIST)), (std::vector<std::string>{"4:3", "16:10", "16:9"}));
    // The buttons are read with Win32 calls here, so the defaults are checked independently of the
    // real table's check_get.
    EXPECT_EQ(IsDlgButtonChecked(hwnd(dialog), ID_FULLSCREEN), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(hwnd(dialog), ID_LOOP), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(hwnd(dialog), ID_ANTIALIAS), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(hwnd(dialog), ID_ADAPTIVE), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(hwnd(dialog), ID_FULL_DETAIL), BST_UNCHECKED);
    const DialogOps* real = dialog_ops_platform();
    struct Case {
        const char* what;
        // A row counts within the list, while mode_number below counts within the enumeration: row
        // 0 is mode 2 and row 1 is mode 3.
        int mode_row, aspect_row;   // -1: untouched
        int loop, antialias, fullscreen, full_detail;
        int mode_number;
        float ratio;
    };
    const Case cases[] = {
        {"untouched", -1, -1, 0, 0, 1, 0, 2, 1.3333334f},
        {"16:10, loop, windowed", -1, 1, 1, 0, 0, 0, 2, 1.6f},
        {"16:9, anti-alias, full detail", -1, 2, 0, 1, 1, 1, 2, 1.7777778f},
        {"the second mode", 1, -1, 0, 0, 1, 0, 3, 1.3333334f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, values written by the case before could satisfy the checks although Run
        // wrote nothing.
        display_settings_reset();
        if (c.mode_row >= 0) {
            ASSERT_EQ(real->list_select(real->find_control(dialog, ID_MODE_LIST), c.mode_row), 1);
        }
        if (c.aspect_row >= 0) {
            ASSERT_EQ(real->list_select(real->find_control(dialog, ID_ASPECT_LIST), c.aspect_row), 1);
        }
        // The same dialog serves all the cases, so each check box is set in both directions; a
        // tick from the case before would otherwise stay.
        real->check_set(dialog, ID_LOOP, c.loop);
        real->check_set(dialog, ID_ANTIALIAS, c.antialias);
        real->check_set(dialog, ID_FULLSCREEN, c.fullscreen);
        // Only the chosen one of the two is set, and the other has to give way by itself, which
        // the sum on the next line confirms.
        real->check_set(dialog, c.full_detail ? ID_FULL_DETAIL : ID_ADAPTIVE, 1);
        EXPECT_EQ(real->check_get(dialog, ID_ADAPTIVE) + real->check_get(dialog, ID_FULL_DETAIL), 1) << "one of the two";
        testing::internal::CaptureStderr();
        settings_dialog_run(dialog);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(display_settings.fullscreen, c.fullscreen);
        EXPECT_EQ(display_settings.loop, c.loop);
        EXPECT_EQ(display_settings.antialias, c.antialias);
        EXPECT_EQ(display_settings.adaptive_scale, 1 - c.full_detail);
        EXPECT_EQ(display_settings.mode_number, c.mode_number);
        EXPECT_EQ(display_settings.aspect_ratio, c.ratio);
        // The factor is the ratio relative to 16:9, so 4:3 gives 0.75 and 16:9 gives 1. The
        // division is done in double and rounded to float once; the exact comparison depends on
        // that.
        EXPECT_EQ(display_settings.aspect_factor, float(double(c.ratio) / 1.7777777777777777));
        // A row of -1 leaves a list alone, so both lists must be back on their first row. The
        // third case picks 16:9, and the fourth expects 4:3 without touching the aspect list.
        real->list_select(real->find_control(dialog, ID_MODE_LIST), 0);
        real->list_select(real->find_control(dialog, ID_ASPECT_LIST), 0);
    }
}

// The shared code turns these values into the numbered errors.
TEST_F(WindowsDialog, RealStepsAnswerFailuresWithTheirFailureValues)
{
    const DialogOps* real = dialog_ops_platform();
    // SetUp only creates the dialog, so this list has no rows and row 0 is out of range for the
    // calls below.
    DialogItem* list = real->find_control(dialog, ID_ASPECT_LIST);   // empty before init
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(real->find_control(dialog, 4242), nullptr);
    EXPECT_EQ(real->find_control(nullptr, ID_MODE_LIST), nullptr);
    EXPECT_EQ(real->list_selection(list), -1);
    EXPECT_EQ(real->list_select(list, 0), 0);
    EXPECT_EQ(real->list_set_data(list, 0, 7), 0);
    EXPECT_EQ(real->list_data(list, 0), -1);
    EXPECT_EQ(real->list_add(nullptr, "4:3"), -1);
    // Success is the new row's index, 0 for the first one, so only -1 means failure. The remaining
    // checks need this row.
    ASSERT_EQ(real->list_add(list, "4:3"), 0);
    EXPECT_EQ(real->list_set_data(list, 0, 7), 1);
    EXPECT_EQ(real->list_data(list, 0), 7);
    // The list has one row now, so row 3 must be refused even though the list is no longer empty.
    EXPECT_EQ(real->list_select(list, 3), 0);
    EXPECT_EQ(real->list_select(list, 0), 1);
    EXPECT_EQ(real->list_selection(list), 0);
}

// ---------------------------------------------------------------- the picture
TEST_F(WindowsDialog, PictureIsTheGeneratedImageCopiedUnscaledAtTwoTwo)
{
    int width = 0, height = 0;
    std::vector<uint8_t> expected = png_pixels(DIALOG_PICTURE_PATH, &width, &height);
    ASSERT_FALSE(expected.empty()) << DIALOG_PICTURE_PATH << " (run from the build folder)";
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 100);
    const DialogOps* real = dialog_ops_platform();
    char reason[256] = "";
    DialogPicture* picture = real->picture_load(dialog_picture_source().c_str(), reason, int(sizeof reason));
    ASSERT_NE(picture, nullptr) << reason;
    int w = 0, h = 0;
    EXPECT_EQ(real->picture_size(picture, &w, &h), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 100);
    real->picture_free(picture);
    // The source's description must name a bitmap resource, which shows that the picture is taken
    // from the program and not from the file compared with.
    EXPECT_NE(dialog_picture_source().find("bitmap 2001 of "), std::string::npos) << dialog_picture_source();

    // Painted into a 32-bit memory picture: top row first, B G R x.
    constexpr int SIDE_X = 330, SIDE_Y = 110;
    BITMAPINFO info = {};
    // A negative height asks for the top row first, matching the PNG's order. At 32 bits a row
    // needs no padding, so pixel x, y starts at byte (y * 330 + x) * 4.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), SIDE_X, -SIDE_Y, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC canvas = CreateCompatibleDC(screen);
    // The pixels at bits belong to the bitmap and end with it. They start at zero, which the check
    // beside the picture relies on.
    HBITMAP target = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(target, nullptr);
    HGDIOBJ before = SelectObject(canvas, target);
    testing::internal::CaptureStderr();
    settings_dialog_paint(dialog, reinterpret_cast<DialogCanvas*>(canvas));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // GDI may hold drawing back in a batch, so it must be flushed before the memory is read
    // directly.
    GdiFlush();
    const uint8_t* out = static_cast<const uint8_t*>(bits);
    // Differences are counted, so a wrong picture gives one message instead of up to 32000.
    int differing = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 320; x++) {
            const uint8_t* painted = out + ((y + DIALOG_PICTURE_Y) * SIDE_X + x + DIALOG_PICTURE_X) * 4;
            const uint8_t* source = &expected[(size_t(y) * 320 + size_t(x)) * 3];
            // The canvas stores blue first and the PNG red first, so index 2 is compared with 0
            // and 0 with 2.
            differing += painted[2] != source[0] || painted[1] != source[1] || painted[0] != source[2];
        }
    EXPECT_EQ(differing, 0) << "pixels of the painted picture that differ from " << DIALOG_PICTURE_PATH;
    // Nothing is drawn left of or above the picture's place.
    EXPECT_EQ(out[(1 * SIDE_X + 1) * 4 + 0] | out[(1 * SIDE_X + 1) * 4 + 1] | out[(1 * SIDE_X + 1) * 4 + 2], 0);
    // A bitmap cannot be deleted while a device context holds it, so the former one goes back
    // first.
    SelectObject(canvas, before);
    DeleteObject(target);
    DeleteDC(canvas);
}

// Painted into the dialog itself, the picture fills the band above the lists:
// the client area's width less the margin on either side, whatever the dialog's
// font makes of its units, with no column of the dialog's grey inside it; the
// margins stay the dialog's own.
TEST_F(WindowsDialog, PictureFillsTheDialogsWidthAboveTheLists)
{
    HWND window = hwnd(dialog);
    RECT client = {}, list = {};
    GetClientRect(window, &client);
    GetWindowRect(control(ID_MODE_LIST), &list);
    MapWindowPoints(nullptr, window, (POINT*)&list, 2);
    // The margin beside the picture is repeated on the right and between picture and list. Both
    // values are one past the band's last pixel.
    const int band_right = client.right - DIALOG_PICTURE_X, band_bottom = list.top - DIALOG_PICTURE_Y;
    // In a dialog no wider than this, an unscaled picture would fill the band as well and the test
    // would prove nothing.
    ASSERT_GT(band_right - DIALOG_PICTURE_X, 320) << "the dialog is no wider than the picture here: nothing to show";
    HDC canvas = GetDC(window);
    ASSERT_NE(canvas, nullptr);
    FillRect(canvas, &client, GetSysColorBrush(COLOR_BTNFACE));
    // The colour is read back from the canvas, so any rounding by the display's colour depth
    // applies to both sides of the later comparisons.
    const COLORREF grey = GetPixel(canvas, 0, 0);
    testing::internal::CaptureStderr();
    settings_dialog_paint(dialog, reinterpret_cast<DialogCanvas*>(canvas));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    GdiFlush();
    std::vector<int> grey_columns;
    for (int x = DIALOG_PICTURE_X; x < band_right; x++) {
        int grey_rows = 0;
        for (int y = DIALOG_PICTURE_Y; y < band_bottom; y++) grey_rows += GetPixel(canvas, x, y) == grey;
        // A column counts only when every row of it is grey, so single grey pixels within the
        // picture are not taken for a gap.
        if (grey_rows == band_bottom - DIALOG_PICTURE_Y) grey_columns.push_back(x);
    }
    // The message is built only on failure, when the list holds at least one column, so its first
    // entry exists.
    EXPECT_TRUE(grey_columns.empty()) << grey_columns.size() << " columns of grey beside the picture, the first at x=" << grey_columns[0]
                                      << " of " << client.right;
    // Looks at the two outermost columns on either side over the band's whole height, then at two
    // rows above and two just below the band over the whole width.
    int painted_margin = 0;
    for (int y = 0; y < band_bottom + DIALOG_PICTURE_Y; y++)
        for (int x : {0, 1, int(client.right) - 2, int(client.right) - 1}) painted_margin += GetPixel(canvas, x, y) != grey;
    for (int x = 0; x < client.right; x++)
        for (int y : {0, 1, band_bottom, band_bottom + 1}) painted_margin += GetPixel(canvas, x, y) != grey;
    EXPECT_EQ(painted_margin, 0) << "pixels painted outside the band";
    ReleaseDC(window, canvas);
}

}  // namespace
