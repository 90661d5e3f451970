// make_docs VERSION MAN_PAGE COMPLETION FARM_USAGE FARM_MAN_PAGE: writes the
// section-6 manual page and the bash completion from the program's own option
// table, the one that --help prints, so that the three can never disagree; and the
// farm script's manual page from its own usage text (what `farm.sh --help` prints).
#include "tools/docs/option_rows.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// ---------------------------------------------------------------- internal helpers
// Text for roff: a backslash printed as such, every hyphen that starts a word a
// minus sign (options are typed with them), and no line that reads as a request.
static std::string roff(const std::string& text)
{
    // The hyphen test looks at the input, not at out, so backslashes already added do not disturb
    // it. For "--no-dialog" the first hyphen is at the start and the second follows a hyphen, so
    // both become \-, while the third follows "o" and stays plain.
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\') out += "\\e";
        else if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' || text[i - 1] == '(' || text[i - 1] == '/'))
            out += "\\-";
        else out += c;
    }
    // A leading dot or apostrophe would make the line a request; \& has no width and stops that.
    // It goes in after the loop, which would otherwise turn its backslash into \e. Only the start
    // of the string is checked, so text of several lines has to be passed line by line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// The fixed text here is already roff and must be escaped by hand; only the fields of the option
// rows pass through roff().
static std::string man_page(const std::vector<OptionText>& rows, const std::string& version)
{
    std::string m;
    m += ".TH DRIFTGLOW 6 \"\" \"driftglow " + version + "\" \"Games\"\n";
    m += ".SH NAME\ndriftglow \\- kro \\- driftglow, a real-time audiovisual production\n";
    m += ".SH SYNOPSIS\n.B driftglow\n[\\fIoptions\\fR]\n.br\n.B driftglow dw\n";
    m += ".SH DESCRIPTION\n";
    m += "One program that plays its own soundtrack and, in step with it, renders a fixed sequence of OpenGL scenes "
         "and full-screen effects from the first note to the last.\n";
    m += ".PP\nWithout options a settings dialog offers the display mode, the picture aspect, full screen, loop and "
         "anti-aliasing; \\fB\\-\\-no\\-dialog\\fR skips it and takes the settings from the options below.\n";
    m += ".PP\n\\fBdriftglow dw\\fR writes every 40 ms of song time as kro%05i.bmp into the working folder.\n";
    m += ".SH OPTIONS\n";
    for (const OptionText& row : rows) {
        // .TP takes the next line as the tag and what follows as its indented body, so name and
        // value must share one line. A name "--x" with the value "DIR" gives \fB\-\-x\fR
        // \fIDIR\fR.
        m += ".TP\n\\fB" + roff(row.name) + "\\fR";
        if (!row.value_name.empty()) m += " \\fI" + roff(row.value_name) + "\\fR";
        m += "\n";
        m += roff(row.help);
        m += "\n";
    }
    m += ".SH KEYS\n.TP\n.B Escape\nquit\n.TP\n.B Pause\nfreeze and unfreeze the picture\n";
    // .BR alternates bold and roman between its arguments; the quotes keep each key name, and the
    // comma with its space, a single argument.
    m += ".TP\n.BR \"Page Up\" \", \" \"Page Down\"\none pattern back or forward (1/256 of a pattern while frozen)\n";
    m += ".TP\n.B Home\nback to the start\n";
    m += ".SH ENVIRONMENT\n.TP\n.B DRIFTGLOW_DATA\nthe folder that holds data/ and glsl/, when \\fB\\-\\-data\\fR is not given\n";
    m += ".TP\n.B SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy\nwith \\fB\\-\\-headless\\fR: no display and no sound card needed\n";
    m += ".SH FILES\nThe data (data/ and glsl/) is read from the first of: \\fB\\-\\-data\\fR, \\fBDRIFTGLOW_DATA\\fR, the working "
         "folder, the program's folder, ../share/driftglow beside the program, the install prefix. The working folder "
         "never changes: every path given on the command line is read from where the program was started.\n";
    m += ".SH EXIT STATUS\n0 when the run ends normally (live playback and shots also when stopped by SIGINT, SIGTERM or "
         "SIGHUP), 1 after an error it reports (standard output that cannot be written included), 2 for invalid options, "
         "130, 143 or 129 for an export, a join, a probe or a capture stopped by SIGINT, SIGTERM or SIGHUP before it was "
         "complete (a capture stopped by a key or its window: 130).\n";
    m += ".SH SEE ALSO\n\\fBdriftglow\\-farm\\fR(6) splits a video export across a Slurm cluster.\n";
    return m;
}

// The usage text's first lines (up to the last that names the script) are the
// synopsis, the rest the description.
static std::string farm_man_page(const std::string& usage, const std::string& version)
{
    std::vector<std::string> lines;
    std::istringstream in(usage);
    for (std::string line; std::getline(in, line);) {
        // The search restarts at the beginning after each replacement and ends because the new
        // name does not contain the old one.
        for (size_t at; (at = line.find("farm.sh")) != std::string::npos;) line.replace(at, 7, "driftglow-farm");
        lines.push_back(line);
    }
    size_t synopsis = 0;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].find("driftglow-farm ") != std::string::npos) synopsis = i + 1;
    std::string m;
    m += ".TH DRIFTGLOW-FARM 6 \"\" \"driftglow " + version + "\" \"Games\"\n";
    m += ".SH NAME\ndriftglow\\-farm \\- split a video export of driftglow across a Slurm cluster\n";
    // .nf keeps each usage line on a line of its own; the .fi after the loop restores filling for
    // the description.
    m += ".SH SYNOPSIS\n.nf\n";
    for (size_t i = 0; i < synopsis; i++) {
        std::string line = lines[i];
        if (line.rfind("usage: ", 0) == 0) line = line.substr(7);
        // A blank line has no first non-space character, and substr would throw on npos, so it is
        // passed on as an empty string.
        size_t start = line.find_first_not_of(' ');
        m += roff(start == std::string::npos ? "" : line.substr(start)) + "\n";
    }
    m += ".fi\n.SH DESCRIPTION\n";
    m += "An array job renders even frame ranges of the export as video-only pieces into the work folder DIR, which "
         "every node sees; a join job, which Slurm starts once every piece has succeeded, copies the pieces into one "
         "file and adds the soundtrack. \\fBstatus\\fR shows each piece and the join, \\fBcancel\\fR cancels both jobs. "
         "It runs the \\fBdriftglow\\fR beside it, or the one that \\fBDRIFTGLOW\\fR names.\n.PP\n";
    for (size_t i = synopsis; i < lines.size(); i++) m += roff(lines[i]) + "\n";
    m += ".SH SEE ALSO\n\\fBdriftglow\\fR(6)\n";
    return m;
}

// Values are completed by their kind: folders for DIR, files for FILE, nothing
// for numbers and words the user types.
static std::string completion(const std::vector<OptionText>& rows)
{
    // The first string is a word list for compgen, separated by spaces; the other three are case
    // patterns, separated by "|". An option without a value goes into the first only.
    std::string all, folders, files, values;
    for (const OptionText& row : rows) {
        all += (all.empty() ? "" : " ") + row.name;
        // --join and --probe take lists of files: plain words, completed as files below.
        if (row.value_name.empty() || row.name == "--join" || row.name == "--probe") continue;
        // The value name must match exactly: anything but DIR or FILE lands in values and gets no
        // suggestions.
        std::string* list = row.value_name == "DIR" ? &folders : row.value_name == "FILE" ? &files : &values;
        *list += (list->empty() ? "" : "|") + row.name;
    }
    std::string c;
    c += "# bash completion for driftglow; generated from its option table\n";
    c += "_driftglow()\n{\n";
    c += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    c += "    COMPREPLY=()\n";
    c += "    case $prev in\n";
    // An empty list must not be written, since a case branch without a pattern is a syntax error
    // in bash.
    if (!folders.empty()) c += "        " + folders + ")\n            compopt -o filenames\n            COMPREPLY=($(compgen -d -- \"$cur\"))\n            return ;;\n";
    if (!files.empty()) c += "        " + files + ")\n            compopt -o filenames\n            COMPREPLY=($(compgen -f -- \"$cur\"))\n            return ;;\n";
    // Returning with COMPREPLY empty keeps the file completion below from answering for these
    // options.
    if (!values.empty()) c += "        " + values + ")\n            return ;;\n";
    c += "    esac\n";
    c += "    if [[ $cur == -* ]]; then\n";
    c += "        COMPREPLY=($(compgen -W \"" + all + "\" -- \"$cur\"))\n";
    c += "    else\n";
    c += "        compopt -o filenames\n";
    c += "        COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    c += "    fi\n";
    c += "}\n";
    c += "complete -F _driftglow driftglow\n";
    return c;
}

// Returns 1 on success and 0 on failure, the reverse of an exit status, so main negates it.
static int write_text(const char* path, const std::string& text)
{
    // Binary mode keeps line ends as plain \n on Windows too.
    FILE* file = std::fopen(path, "wb");
    int ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only on closing, so a full disk can first show up here.
    if (file && std::fclose(file) != 0) ok = 0;
    if (!ok) std::fprintf(stderr, "make_docs: cannot write %s\n", path);
    return ok;
}

// ---------------------------------------------------------------- entry
int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_docs VERSION MAN_PAGE COMPLETION FARM_USAGE FARM_MAN_PAGE\n");
        return 2;
    }
    std::ifstream usage_file(argv[4]);
    std::stringstream usage;
    usage << usage_file.rdbuf();
    // A file that cannot be opened fails the stream, while an empty one does not and needs the
    // second test. Both are caught before anything is written.
    if (!usage_file || usage.str().empty()) {
        std::fprintf(stderr, "make_docs: cannot read the farm's usage from %s\n", argv[4]);
        return 1;
    }
    std::vector<OptionText> rows = option_rows();
    // The first failure skips the remaining files, but those already written stay.
    if (!write_text(argv[2], man_page(rows, argv[1])) || !write_text(argv[3], completion(rows)) ||
        !write_text(argv[5], farm_man_page(usage.str(), argv[1])))
        return 1;
    return 0;
}
