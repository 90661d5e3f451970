// make_manual VERSION OUT_FILE: writes the manual of the Windows download as plain
// text (Windows line ends, for Notepad and `type`), from the program's own option
// table, the one that --help prints and the Linux manual page is made from, so
// that none of them can disagree; the rest speaks of Windows: its console keys,
// its variables, where it looks for the data, its long paths.
#include "tools/docs/option_rows.h"

#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr size_t LINE_WIDTH = 79;
// The exit status texts start in this column too, so it must stay wider than two blanks plus the
// longest code, which is 5 characters for 130.
static constexpr size_t OPTION_INDENT = 6;   // the text below an option's name

// ---------------------------------------------------------------- internal helpers
// Words filled into lines of LINE_WIDTH, each starting with `indent` blanks; a
// word longer than a line stands on a line of its own.
static std::string wrapped(const std::string& text, size_t indent)
{
    // The line under construction starts as bare indent, so line.size() > indent is the test, used
    // three times below, for whether it holds a word yet.
    std::string out, line(indent, ' ');
    size_t at = 0;
    while (at < text.size()) {
        // Only blanks separate words; a newline inside the text would be kept and counted as an
        // ordinary character.
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // After the last word this steps one past the end of the text, which ends the loop.
        at = end + 1;
        // Two blanks in a row give an empty word; skipping it reduces runs of blanks to one.
        if (word.empty()) continue;
        // The 1 is the blank before the word: a line of 70 characters still takes a word of 8 (79
        // in all), while one of 9 starts a new line. The first test keeps an overlong word from
        // pushing out a line of nothing but indent.
        if (line.size() > indent && line.size() + 1 + word.size() > LINE_WIDTH) {
            out += line + "\n";
            line = std::string(indent, ' ');
        }
        line += (line.size() > indent ? " " : "") + word;
    }
    // The last line is still pending here; text without words gives an empty string, not an empty
    // line.
    if (line.size() > indent) out += line + "\n";
    return out;
}

// The leading newline leaves a blank line above the title only because whatever precedes it
// already ends its own line.
static std::string section(const char* title) { return std::string("\n") + title + "\n\n"; }

// Builds the whole text with bare \n line ends; with_crlf converts them in one pass afterwards, so
// no \r belongs in here.
static std::string manual(const std::vector<OptionText>& rows, const std::string& version)
{
    std::string m;
    m += "kro - driftglow " + version + " for Windows: manual\n";
    m += section("NAME");
    m += wrapped("driftglow.exe - kro - driftglow, a real-time audiovisual production", 2);
    m += section("SYNOPSIS");
    m += "  driftglow.exe [options]\n  driftglow.exe dw\n";
    m += section("DESCRIPTION");
    m += wrapped("One program that plays its own soundtrack and, in step with it, renders a fixed sequence of OpenGL scenes "
                 "and full-screen effects from the first note to the last.", 2);
    m += "\n";
    m += wrapped("Opened from Explorer or the Start menu it shows a settings dialog that offers the display mode, the picture "
                 "aspect, full screen, loop and anti-aliasing. Started from a console (Command Prompt, PowerShell) it takes "
                 "the options below; its text, its progress and its errors show in that console, and Ctrl+C there stops it. "
                 "--no-dialog skips the dialog and takes the settings from the options.", 2);
    m += "\n";
    // The %05i reaches the reader as written, since this string is never used as a printf format.
    m += wrapped("driftglow.exe dw writes every 40 ms of song time as kro%05i.bmp into the working folder.", 2);
    m += section("OPTIONS");
    for (const OptionText& row : rows) {
        // A flag has an empty value name and gets no trailing blank; an option with a value reads
        // like "  --size WxH".
        m += "  " + row.name + (row.value_name.empty() ? "" : " " + row.value_name) + "\n";
        m += wrapped(row.help, OPTION_INDENT);
    }
    m += "\n";
    m += wrapped("The option texts are the same on every system. On Windows, SIGINT is Ctrl+C or Ctrl+Break at the console, "
                 "SIGTERM is the console window closed, a log-off or a shutdown, and SIGHUP does not happen; "
                 "$DRIFTGLOW_DATA is the variable %DRIFTGLOW_DATA%; ../share/driftglow beside the program and the install "
                 "prefix are where a Linux install keeps the data, and are not looked at on Windows (see FILES).", 2);
    m += section("KEYS");
    // These rows are aligned by hand and bypass wrapped, which would shrink the gaps between the
    // columns to one blank.
    m += "  Escape               quit\n";
    m += "  Pause                freeze and unfreeze the picture\n";
    m += "  Page Up, Page Down   one pattern back or forward (1/256 of a pattern while frozen)\n";
    m += "  Home                 back to the start\n";
    m += section("ENVIRONMENT");
    m += "  %DRIFTGLOW_DATA%\n";
    m += wrapped("the folder that holds data\\ and glsl\\, when --data is not given; set for one console with "
                 "set DRIFTGLOW_DATA=C:\\path\\to\\folder (Command Prompt) or $env:DRIFTGLOW_DATA = 'C:\\path\\to\\folder' (PowerShell)",
                 OPTION_INDENT);
    m += section("FILES");
    m += wrapped("The data (data\\ and glsl\\) is read from the first of: --data, %DRIFTGLOW_DATA%, the working folder, the "
                 "program's folder, which is where the zip and the installer put it. The working folder never changes: "
                 "every path given on the command line is read from where the program was started. Messages name the "
                 "working folder by its whole path.", 2);
    m += "\n";
    m += wrapped("Paths longer than 260 characters work where Windows allows long paths (Windows 10 and later with the "
                 "LongPathsEnabled setting; the program declares that it takes them), and always when written whole "
                 "with the \\\\?\\ prefix, such as \\\\?\\C:\\Users\\me\\Videos\\driftglow.mp4. Such a path takes only "
                 "backslashes between its names.", 2);
    m += "\n";
    m += wrapped("A file that another program holds open (a player, an editor) is reported as in use by another program: "
                 "close that program, or choose another name.", 2);
    m += section("EXIT STATUS");
    // Codes are strings because they are pasted into the text. 130 and 143 follow the shell
    // convention of 128 plus the signal number, 2 for SIGINT and 15 for SIGTERM.
    const char* const statuses[][2] = {
        {"0", "the run ended normally (live playback and shots also when stopped by Ctrl+C, Ctrl+Break or the console "
              "closed); the settings dialog's Exit"},
        {"1", "an error it reported (standard output that cannot be written included)"},
        {"2", "invalid options"},
        {"3", "the output is complete but kept under another name beside the requested one, because the requested name "
              "was taken by another program while the run worked; a line on standard error names it"},
        {"130", "an export, a join, a probe or a capture stopped by Ctrl+C or Ctrl+Break before it was complete (a capture "
                "stopped by a key or its window too)"},
        {"143", "the same, stopped because the console window was closed, or by a log-off or a shutdown"},
    };
    for (const auto& status : statuses) {
        std::string first = "  " + std::string(status[0]);
        std::string text = wrapped(status[1], OPTION_INDENT);
        // The code overwrites the start of the first line's indent: "  130" replaces 5 of its 6
        // blanks and leaves one before the text, "  0" replaces 3 and leaves three. The text must
        // not be empty, or substr would start past its end and throw.
        m += first + text.substr(first.size()) ;
    }
    m += section("SEE ALSO");
    m += wrapped("README.md beside the program; NOTICES.txt for the licences of the program and its libraries.", 2);
    return m;
}

// Windows' line ends, for the editors and the console that read the file there.
static std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Expects bare \n in the input; a \r\n already there would come out as \r\r\n.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_manual VERSION OUT_FILE\n");
        return 2;
    }
    // The text is complete in memory before the output file is opened and truncated.
    std::string text = with_crlf(manual(option_rows(), argv[1]));
    // Binary mode, because text mode on Windows would add a second \r to each line end.
    FILE* file = std::fopen(argv[2], "wb");
    // A file that did not open and a short write both count as failure.
    int ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here. The
    // file is closed after a failed write as well.
    if (file && std::fclose(file) != 0) ok = 0;
    if (!ok) {
        std::fprintf(stderr, "make_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
