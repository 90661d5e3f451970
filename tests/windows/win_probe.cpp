// win_probe: what a Windows program shows and carries, read through Windows' own
// calls, for the tests that run the program under Wine and look at it as a
// viewer would. Everything is printed to standard output in UTF-8, one line each.
//
//   win_probe dialog TITLE     the top-level dialog of that caption and its controls, in order
//   win_probe resources FILE   the version, icons, manifest, dialog template and bitmap FILE carries
//   win_probe open FILE [ARG...]
//                              FILE opened as Explorer, the Start menu or a shortcut (with its
//                              arguments) opens it, from a process without a console and without
//                              redirected streams; waits for it and prints its exit status
//   win_probe at X Y | at centre
//                              the top-level window at that point of the screen (or its centre):
//                              its class, title and program
//   win_probe windows          every visible top-level window: its class, title and program
//   win_probe hold FILE SHARE UNTIL
//                              FILE opened for reading as a player opens it, sharing SHARE (none,
//                              read, read-write or all); once it is open the file FILE.held is
//                              made, and FILE stays open until the file UNTIL exists
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---------------------------------------------------------------- internal helpers
static std::string utf8(const wchar_t* text, int length = -1)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? size_t(bytes) : 0, '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back();
    return out;
}

static std::wstring utf16(const char* text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(length > 0 ? size_t(length) : 0, L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), length);
    if (!out.empty()) out.pop_back();
    return out;
}

static std::string window_text(HWND window)
{
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return utf8(text);
}

static std::string class_name(HWND window)
{
    wchar_t name[128] = L"";
    GetClassNameW(window, name, 128);
    return utf8(name);
}

static void print_list(HWND list)
{
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    std::printf("  entries=%ld selected=%ld\n", long(count), long(SendMessageW(list, LB_GETCURSEL, 0, 0)));
    for (LRESULT i = 0; i < count; i++) {
        wchar_t text[512] = L"";
        if (SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0) < 512) SendMessageW(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
        std::printf("  entry %ld \"%s\" data=%ld\n", long(i), utf8(text).c_str(), long(SendMessageW(list, LB_GETITEMDATA, WPARAM(i), 0)));
    }
}

// Places in pixels of the dialog's client area (another process cannot ask the
// dialog manager for its dialog units).
static int print_dialog(const char* title)
{
    HWND dialog = FindWindowW(L"#32770", utf16(title).c_str());
    if (!dialog) {
        std::fprintf(stderr, "win_probe: no dialog titled \"%s\"\n", title);
        return 1;
    }
    RECT client = {};
    GetClientRect(dialog, &client);
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread);
    std::printf("dialog \"%s\" style=0x%08lx exstyle=0x%08lx client=%dx%d focus=%d\n", window_text(dialog).c_str(),
                (unsigned long)GetWindowLongW(dialog, GWL_STYLE), (unsigned long)GetWindowLongW(dialog, GWL_EXSTYLE),
                int(client.right), int(client.bottom), thread.hwndFocus ? GetDlgCtrlID(thread.hwndFocus) : 0);
    for (HWND control = GetWindow(dialog, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        RECT at = {};
        GetWindowRect(control, &at);
        MapWindowPoints(nullptr, dialog, (POINT*)&at, 2);
        LONG style = GetWindowLongW(control, GWL_STYLE);
        std::string kind = class_name(control);
        std::printf("control %d %s \"%s\" tabstop=%d checked=%d at=%d,%d size=%dx%d\n", GetDlgCtrlID(control), kind.c_str(),
                    window_text(control).c_str(), (style & WS_TABSTOP) ? 1 : 0,
                    kind == "Button" ? int(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0, int(at.left), int(at.top),
                    int(at.right - at.left), int(at.bottom - at.top));
        if (_wcsicmp(utf16(kind.c_str()).c_str(), L"ListBox") == 0) print_list(control);
    }
    return 0;
}

static std::string version_value(const std::string& block, const wchar_t* name)
{
    std::wstring key = L"\\StringFileInfo\\040904B0\\" + std::wstring(name);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), (void**)&value, &length) || !value) return "";
    return utf8(value);
}

static int print_resources(const char* file)
{
    std::wstring path = utf16(file);
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::string block(size, '\0');
    if (size && GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName", L"FileDescription", L"OriginalFilename"})
            std::printf("version %s=%s\n", utf8(name).c_str(), version_value(block, name).c_str());
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), L"\\", (void**)&fixed, &length) && fixed)
            std::printf("version fixed=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xffff,
                        fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff);
    }
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::fprintf(stderr, "win_probe: cannot open %s as a module (error %lu)\n", file, GetLastError());
        return 1;
    }
    // An icon group: six bytes of header, then fourteen per image.
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));   // RT_GROUP_ICON
    if (group) {
        const BYTE* bytes = (const BYTE*)LockResource(LoadResource(module, group));
        int count = bytes[4] | (bytes[5] << 8);
        for (int i = 0; i < count; i++) {
            const BYTE* entry = bytes + 6 + 14 * i;
            std::printf("icon %dx%d bits=%d\n", entry[0] ? entry[0] : 256, entry[1] ? entry[1] : 256, entry[6] | (entry[7] << 8));
        }
    }
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));   // RT_MANIFEST
    if (manifest) {
        std::string text((const char*)LockResource(LoadResource(module, manifest)), SizeofResource(module, manifest));
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("manifest %s\n", text.c_str());
    }
    if (FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(5)))   // RT_DIALOG
        std::printf("dialog 101\n");
    HBITMAP bitmap = (HBITMAP)LoadImageW(module, MAKEINTRESOURCEW(2001), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    BITMAP header = {};
    if (bitmap && GetObjectW(bitmap, sizeof header, &header))
        std::printf("bitmap 2001 %ldx%ld bits=%d\n", header.bmWidth, header.bmHeight, header.bmBitsPixel);
    FreeLibrary(module);
    return 0;
}

// Explorer has no console: a console program it opens gets a console window of
// its own, a windows program none.
static int open_as_explorer_does(const char* file, int argc, char** argv)
{
    FreeConsole();
    std::wstring path = utf16(file), parameters;
    for (int i = 0; i < argc; i++) parameters += (i ? L" \"" : L"\"") + utf16(argv[i]) + L"\"";
    // Explorer has no standard streams to hand on: the program it opens gets none.
    static const DWORD STREAMS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE own[3];
    for (int i = 0; i < 3; i++) {
        own[i] = GetStdHandle(STREAMS[i]);
        SetStdHandle(STREAMS[i], nullptr);
    }
    SHELLEXECUTEINFOW shell = {};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    shell.lpVerb = L"open";
    shell.lpFile = path.c_str();
    shell.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    shell.nShow = SW_SHOWNORMAL;
    BOOL opened = ShellExecuteExW(&shell);
    DWORD error = GetLastError();
    for (int i = 0; i < 3; i++) SetStdHandle(STREAMS[i], own[i]);
    if (!opened || !shell.hProcess) {
        std::fprintf(stderr, "win_probe: cannot open %s (error %lu)\n", file, error);
        return 1;
    }
    WaitForSingleObject(shell.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(shell.hProcess, &status);
    CloseHandle(shell.hProcess);
    std::printf("exit %lu\n", status);
    std::fflush(stdout);
    return 0;
}

static std::string program_of(HWND window)
{
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    wchar_t path[MAX_PATH] = L"";
    DWORD length = MAX_PATH;
    if (process) {
        if (!QueryFullProcessImageNameW(process, 0, path, &length)) path[0] = 0;
        CloseHandle(process);
    }
    const wchar_t* slash = wcsrchr(path, L'\\');
    return utf8(slash ? slash + 1 : path);
}

static BOOL CALLBACK print_window(HWND window, LPARAM)
{
    if (IsWindowVisible(window))
        std::printf("window %s \"%s\" program=%s\n", class_name(window).c_str(), window_text(window).c_str(), program_of(window).c_str());
    return TRUE;
}

// A player keeps the file it shows open, with whatever sharing it chose. The
// test learns that the file is held from FILE.held and lets go by making UNTIL.
static int hold_file(const char* file, const char* share, const char* until)
{
    struct Sharing {
        const char* name;
        DWORD mode;
    };
    static const Sharing SHARINGS[] = {{"none", 0},
                                       {"read", FILE_SHARE_READ},
                                       {"read-write", FILE_SHARE_READ | FILE_SHARE_WRITE},
                                       {"all", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}};
    const Sharing* sharing = nullptr;
    for (const Sharing& s : SHARINGS)
        if (std::strcmp(s.name, share) == 0) sharing = &s;
    if (!sharing) {
        std::fprintf(stderr, "win_probe: no sharing called %s\n", share);
        return 2;
    }
    HANDLE held = CreateFileW(utf16(file).c_str(), GENERIC_READ, sharing->mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "win_probe: cannot open %s (error %lu)\n", file, GetLastError());
        return 1;
    }
    std::wstring marker = utf16(file) + L".held";
    HANDLE made = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
    std::wstring release = utf16(until);
    while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(10);
    CloseHandle(held);
    std::printf("released\n");
    return 0;
}

// What a viewer sees at that point: the top-level window Windows finds there.
static int print_window_at(int x, int y)
{
    HWND window = WindowFromPoint(POINT{x, y});
    HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
    if (!top) {
        std::printf("at %d,%d nothing\n", x, y);
        return 1;
    }
    std::printf("at %d,%d window %s \"%s\" program=%s\n", x, y, class_name(top).c_str(), window_text(top).c_str(),
                program_of(top).c_str());
    return 0;
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "dialog") == 0) return print_dialog(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "resources") == 0) return print_resources(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "open") == 0) return open_as_explorer_does(argv[2], argc - 3, argv + 3);
    if (argc == 3 && std::strcmp(argv[1], "at") == 0 && std::strcmp(argv[2], "centre") == 0)
        return print_window_at(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    if (argc == 4 && std::strcmp(argv[1], "at") == 0) return print_window_at(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 2 && std::strcmp(argv[1], "windows") == 0) return !EnumWindows(print_window, 0);
    if (argc == 5 && std::strcmp(argv[1], "hold") == 0) return hold_file(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: win_probe dialog TITLE | resources FILE | open FILE [ARG...] | at X Y | at centre | windows | hold FILE SHARE UNTIL\n");
    return 2;
}
