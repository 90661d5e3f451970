// Export formats: the codec and container table and the checks made against it
// before anything loads, so that a request the libraries cannot meet is refused
// with the choices this libavcodec does offer.
#include "core/export_format.h"

#include "core/export_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cctype>
#include <cstring>
#include <string>

// ---------------------------------------------------------------- constants
static constexpr int H264_DEFAULT_CRF = 18;
static constexpr int H264_CRF_MAX = 51;
static constexpr int AV1_VP9_DEFAULT_CRF = 24;
static constexpr int AV1_VP9_CRF_MAX = 63;
// The same value join_run returns for a refused range; format_check returns it for each request it
// turns down.
static constexpr int STATUS_REFUSED = 2;

// ---------------------------------------------------------------- records
struct ContainerRow {
    // Kept in lower case, because find_container lowers the path's extension before comparing.
    const char* extension;      // with the dot
    const char* format;         // libavformat muxer
    // The .mkv row fills all four slots and has no null, so loops run over the whole array and
    // skip null entries.
    const char* codecs[4];      // accepted --codec names, the default first; null-terminated
    const char* audio_encoder;  // the soundtrack's libavcodec encoder
};

// ---------------------------------------------------------------- globals (made once)
static const FormatCodec codec_table[] = {
    {"h264", "libx264", 1},
    {"ffv1", "ffv1", 0},
    {"av1", "libsvtav1", 1},
    {"vp9", "libvpx-vp9", 1},
};

// Each codec name here needs a row in codec_table, since codec_available reads the row it is given
// without a null check.
static const ContainerRow container_table[] = {
    {".mp4", "mp4", {"h264", "av1", nullptr}, "aac"},
    {".mkv", "matroska", {"h264", "ffv1", "av1", "vp9"}, "flac"},
    {".webm", "webm", {"av1", "vp9", nullptr}, "libopus"},
};

// ---------------------------------------------------------------- internal helpers
static const ContainerRow* find_container(const char* path)
{
    std::string file = path;
    size_t dot = file.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "out.d/clip" has no extension,
    // while "out.d/clip.mkv" gives ".mkv".
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return nullptr;
    std::string extension = file.substr(dot);
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined;
    // "CLIP.MP4" matches ".mp4".
    for (char& c : extension) c = char(std::tolower((unsigned char)c));
    for (const ContainerRow& row : container_table)
        if (extension == row.extension) return &row;
    return nullptr;
}

static int codec_available(const FormatCodec* row)
{
    // Asks the libavcodec in use by encoder name, so the answer depends on how that library was
    // built.
    return avcodec_find_encoder_by_name(row->encoder) != nullptr;
}

static int container_takes(const ContainerRow* container, const char* name)
{
    for (const char* accepted : container->codecs)
        if (accepted && std::strcmp(accepted, name) == 0) return 1;
    return 0;
}

// "h264, ffv1" for the codecs of a container that this libavcodec can encode.
static std::string available_codecs(const ContainerRow* container)
{
    std::string list;
    for (const char* name : container->codecs) {
        if (!name || !codec_available(format_codec(name))) continue;
        list += list.empty() ? "" : ", ";
        list += name;
    }
    return list.empty() ? "none" : list;
}

static int crf_limit(const FormatCodec* row)
{
    // Every codec but h264 gets 63, ffv1 too; format_check has refused any ffv1 quality before
    // this limit could matter.
    return std::strcmp(row->name, "h264") == 0 ? H264_CRF_MAX : AV1_VP9_CRF_MAX;
}

static int crf_default(const FormatCodec* row)
{
    return std::strcmp(row->name, "h264") == 0 ? H264_DEFAULT_CRF : AV1_VP9_DEFAULT_CRF;
}


// ---------------------------------------------------------------- public functions
int format_check(const char* path, const char** codec, int* crf, int width, int height, char* error, size_t size)
{
    // The order matters: the default codec needs the container, the quality limits need the
    // codec's row, and the first failure is the one reported.
    const ContainerRow* container = find_container(path);
    if (!container) {
        export_set_error(error, size, "--video %s: unknown container; the extension must be .mp4, .mkv or .webm", path);
        return STATUS_REFUSED;
    }
    if (!*codec) {
        // The first codec with an encoder wins: for .mkv without libx264, ffv1 is chosen if
        // present. The name points into the static table, so the caller may keep it.
        for (const char* name : container->codecs)
            if (name && codec_available(format_codec(name))) {
                *codec = name;
                break;
            }
        // With no encoder at all, the first name is still filled in, so the availability check
        // below refuses it and names the encoder.
        if (!*codec) *codec = container->codecs[0];
    }
    const FormatCodec* row = format_codec(*codec);
    if (!row) {
        export_set_error(error, size, "--codec %s: not h264, ffv1, av1 or vp9", *codec);
        return STATUS_REFUSED;
    }
    if (!container_takes(container, row->name)) {
        export_set_error(error, size, "--codec %s: does not go into %s; available there: %s", row->name,
                         container->extension, available_codecs(container).c_str());
        return STATUS_REFUSED;
    }
    if (!codec_available(row)) {
        export_set_error(error, size, "--codec %s: this libavcodec has no %s encoder; available for %s: %s", row->name,
                         row->encoder, container->extension, available_codecs(container).c_str());
        return STATUS_REFUSED;
    }
    // Exact RGB stands for lossless here; a lossy codec with full-resolution colour would need a
    // field of its own.
    int lossless = !row->chroma_420;
    if (lossless && *crf >= 0) {
        export_set_error(error, size, "--crf %d: %s is lossless and takes no quality setting", *crf, row->name);
        return STATUS_REFUSED;
    }
    // A negative crf means none was given and passes; for h264, 51 passes and 52 is refused.
    if (*crf > crf_limit(row)) {
        export_set_error(error, size, "--crf %d: %s takes 0..%d", *crf, row->name, crf_limit(row));
        return STATUS_REFUSED;
    }
    // For ffv1 the crf stays negative, so callers still see that no quality applies.
    if (*crf < 0 && !lossless) *crf = crf_default(row);
    if (row->chroma_420 && (width % 2 || height % 2)) {
        // Clearing the lowest bit rounds an odd side down: 321x181 suggests 320x180.
        export_set_error(error, size,
                         "--size %dx%d: %s keeps colour at half resolution (4:2:0) and needs an even width and height; "
                         "the nearest is %dx%d (or use --codec ffv1 in .mkv)",
                         width, height, row->name, width & ~1, height & ~1);
        return STATUS_REFUSED;
    }
    return 0;
}

const FormatCodec* format_codec(const char* name)
{
    for (const FormatCodec& row : codec_table)
        if (name && std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

const char* format_container_for(const char* path, const char* codec)
{
    // Encoder availability is not asked, because the join copies packets without encoding them.
    const ContainerRow* container = find_container(path);
    return container && codec && container_takes(container, codec) ? container->format : nullptr;
}

const char* format_audio_encoder_for(const char* muxer)
{
    for (const ContainerRow& row : container_table)
        if (muxer && std::strcmp(row.format, muxer) == 0) return row.audio_encoder;
    // A null or unlisted muxer also gets aac, the encoder of the .mp4 row.
    return "aac";
}
