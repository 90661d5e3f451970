// The settings dialog on Windows: dialog template 101 and bitmap 2001 from the
// program's own resources (platform/windows/driftglow.rc), run modally before any
// window. Windows' dialog manager gives the keyboard its usual meaning: Tab and
// Shift+Tab move between the tab stops, the arrows move within a list or between
// the two quality buttons, Return presses the default button Run, and Escape or
// Alt+F4 answer like Exit. platform/settings_dialog.cpp fills and reads the
// controls through the steps below.
#include "platform/settings_dialog.h"

#include "platform/base.h"
#include "platform/report.h"
#include "platform/window.h"
#include "platform/windows/utf16.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// ---------------------------------------------------------------- constants
static constexpr UINT_PTR QUIT_WATCH_TIMER = 1;
static constexpr UINT QUIT_WATCH_MS = 50;       // how soon the dialog notices a quit request
static constexpr LPARAM FILL_ON_OPEN = 1;       // the dialog fills its own lists when it opens (a modal run)

// ---------------------------------------------------------------- internal helpers
// The shared code sees window handles and bitmaps only as opaque pointers.
static HWND hwnd_of(DialogItem* item) { return reinterpret_cast<HWND>(item); }
static DialogItem* item_of(HWND window) { return reinterpret_cast<DialogItem*>(window); }
static HBITMAP bitmap_of(DialogPicture* picture) { return reinterpret_cast<HBITMAP>(picture); }

static DialogItem* platform_find_control(DialogItem* dialog, int id)
{
    return dialog ? item_of(GetDlgItem(hwnd_of(dialog), id)) : nullptr;
}

static int platform_list_add(DialogItem* list, const char* text)
{
    if (!list) return -1;
    LRESULT index = SendMessageW(hwnd_of(list), LB_ADDSTRING, 0, (LPARAM)utf16_from_utf8(text).c_str());
    return index < 0 ? -1 : int(index);   // LB_ERR or LB_ERRSPACE
}

static int platform_list_set_data(DialogItem* list, int index, int data)
{
    if (!list || index < 0) return 0;
    return SendMessageW(hwnd_of(list), LB_SETITEMDATA, WPARAM(index), LPARAM(data)) != LB_ERR;
}

static int platform_list_select(DialogItem* list, int index)
{
    if (!list || index < 0) return 0;
    return SendMessageW(hwnd_of(list), LB_SETCURSEL, WPARAM(index), 0) != LB_ERR;
}

static int platform_list_selection(DialogItem* list)
{
    if (!list) return -1;
    LRESULT index = SendMessageW(hwnd_of(list), LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : int(index);
}

static int platform_list_data(DialogItem* list, int index)
{
    if (!list || index < 0) return -1;
    LRESULT data = SendMessageW(hwnd_of(list), LB_GETITEMDATA, WPARAM(index), 0);
    return data == LB_ERR ? -1 : int(data);
}

// Ticking one of the two quality buttons clears the other, as a click would.
static void platform_check_set(DialogItem* dialog, int id, int checked)
{
    if (!dialog) return;
    if (checked && (id == ID_ADAPTIVE || id == ID_FULL_DETAIL))
        CheckRadioButton(hwnd_of(dialog), ID_ADAPTIVE, ID_FULL_DETAIL, id);
    else
        CheckDlgButton(hwnd_of(dialog), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

static int platform_check_get(DialogItem* dialog, int id)
{
    return dialog && IsDlgButtonChecked(hwnd_of(dialog), id) == BST_CHECKED;
}

// The picture is the program's own bitmap: the source names it for messages only.
static DialogPicture* platform_picture_load(const char* source, char* reason, int reason_size)
{
    (void)source;
    HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DIALOG_PICTURE_RESOURCE));
    if (!bitmap) std::snprintf(reason, size_t(reason_size), "%s", windows_error_text(GetLastError()).c_str());
    return reinterpret_cast<DialogPicture*>(bitmap);
}

static int platform_picture_size(DialogPicture* picture, int* width, int* height)
{
    BITMAP header = {};
    if (!picture || GetObjectW(bitmap_of(picture), sizeof header, &header) != sizeof header) return 0;
    *width = header.bmWidth;
    *height = header.bmHeight;
    return *width > 0 && *height > 0;
}

// The band a dialog's picture fills: the client area's width less the margin on
// either side, from the margin down to the margin above the mode list. The dialog
// lays its controls out in units of its font, so the band's size in pixels follows
// the font and the screen's scaling, which the picture's fixed size does not. 0
// for a canvas that is no dialog's (a memory picture).
static int picture_band(HDC target, int x, int y, RECT* band)
{
    HWND dialog = WindowFromDC(target);
    HWND list = dialog ? GetDlgItem(dialog, ID_MODE_LIST) : nullptr;
    RECT client = {}, below = {};
    if (!list || !GetClientRect(dialog, &client) || !GetWindowRect(list, &below)) return 0;
    MapWindowPoints(nullptr, dialog, (POINT*)&below, 2);
    *band = {x, y, client.right - x, below.top - y};
    return band->right > band->left && band->bottom > band->top;
}

// A plain copy: the picture's pixels replace what is below them. In a dialog it
// fills its band, enlarged or reduced evenly to cover it and cut at the edges it
// overhangs, so that no strip of the dialog's grey shows beside it; elsewhere it
// is copied unscaled.
static int platform_picture_copy(DialogPicture* picture, DialogCanvas* canvas, int x, int y)
{
    int width = 0, height = 0;
    HDC target = reinterpret_cast<HDC>(canvas);
    if (!platform_picture_size(picture, &width, &height) || !target) return 0;
    HDC memory = CreateCompatibleDC(target);
    if (!memory) return 0;
    HGDIOBJ before = SelectObject(memory, bitmap_of(picture));
    RECT band;
    BOOL copied = FALSE;
    if (picture_band(target, x, y, &band)) {
        int band_width = band.right - band.left, band_height = band.bottom - band.top;
        // The larger of the two scales covers the band; the source is cut evenly.
        int cut_width = width, cut_height = height;
        if ((long long)band_width * height >= (long long)band_height * width)
            cut_height = int((long long)band_height * width / band_width);
        else
            cut_width = int((long long)band_width * height / band_height);
        SetStretchBltMode(target, HALFTONE);
        SetBrushOrgEx(target, 0, 0, nullptr);
        copied = StretchBlt(target, band.left, band.top, band_width, band_height, memory, (width - cut_width) / 2,
                            (height - cut_height) / 2, cut_width, cut_height, SRCCOPY);
    } else {
        copied = BitBlt(target, x, y, width, height, memory, 0, 0, SRCCOPY);
    }
    SelectObject(memory, before);
    DeleteDC(memory);
    return copied ? 1 : 0;
}

static void platform_picture_free(DialogPicture* picture)
{
    if (picture) DeleteObject(bitmap_of(picture));
}

static std::string program_path()
{
    wchar_t path[MAX_PATH * 4] = L"";
    DWORD length = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    return utf8_from_utf16(path, int(length));
}

static constexpr DialogOps PLATFORM_OPS = {
    platform_find_control, platform_list_add,   platform_list_set_data, platform_list_select,
    platform_list_selection, platform_list_data, platform_check_set,    platform_check_get,
    enumerate_display_mode, platform_picture_load, platform_picture_size, platform_picture_copy,
    platform_picture_free,
};

static INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_INITDIALOG:
        if (l == FILL_ON_OPEN) {
            settings_dialog_init(item_of(dialog));
            SetTimer(dialog, QUIT_WATCH_TIMER, QUIT_WATCH_MS, nullptr);
        }
        return TRUE;   // the focus goes to the first tab stop, the mode list
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC canvas = BeginPaint(dialog, &paint);
        settings_dialog_paint(item_of(dialog), reinterpret_cast<DialogCanvas*>(canvas));
        EndPaint(dialog, &paint);
        return FALSE;
    }
    case WM_TIMER:
        // A quit request while the dialog is open answers like Exit.
        if (w == QUIT_WATCH_TIMER && quit_requests.load() != 0) EndDialog(dialog, DIALOG_RESULT_EXIT);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case ID_RUN:
            settings_dialog_run(item_of(dialog));
            EndDialog(dialog, DIALOG_RESULT_RUN);
            break;
        case ID_EXIT:
        case IDCANCEL:   // Escape, and Alt+F4 through the dialog manager
            EndDialog(dialog, DIALOG_RESULT_EXIT);
            break;
        default: break;   // other commands are accepted and ignored
        }
        return TRUE;
    case WM_DESTROY:
        KillTimer(dialog, QUIT_WATCH_TIMER);
        return TRUE;
    default: return FALSE;
    }
}

// ---------------------------------------------------------------- public functions
const DialogOps* dialog_ops_platform() { return &PLATFORM_OPS; }

std::string dialog_picture_source()
{
    return "bitmap " + std::to_string(DIALOG_PICTURE_RESOURCE) + " of " + program_path();
}

// The common controls draw the buttons and lists in the system's current style.
int settings_dialog_toolkit_start()
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return 1;
}

DialogItem* settings_dialog_create()
{
    return item_of(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DIALOG_RESOURCE), nullptr, dialog_procedure, 0));
}

void settings_dialog_destroy(DialogItem* dialog)
{
    if (dialog) DestroyWindow(hwnd_of(dialog));
}

int run_settings_dialog()
{
    settings_dialog_toolkit_start();
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DIALOG_RESOURCE), nullptr, dialog_procedure,
                                     FILL_ON_OPEN);
    if (result == -1) {
        std::string reason = windows_error_text(GetLastError());
        fatal_errorf("The settings dialog (resource %d of %s) could not be shown: %s", DIALOG_RESOURCE, program_path().c_str(),
                     reason.c_str());
        std::exit(1);   // even under the override there is no dialog to go on with
    }
    return result == DIALOG_RESULT_RUN ? 1 : 0;
}
