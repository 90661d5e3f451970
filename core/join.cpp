// Joining the pieces of a video export. Each piece is a video-only export of a
// frame range whose timestamps start at 0; the join shifts every piece's packets
// by the frames before it, copies them unchanged into the output, and writes the
// soundtrack of the whole range in step with them, so the result is the file one
// machine would have made of the whole range. Nothing is written until every piece
// has passed its checks; the output is made as OUT.part and renamed when complete.
#include "core/join.h"

#include "core/video.h"
#include "platform/base.h"
#include "platform/report.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int JOIN_ERROR_SIZE = 1024;
static constexpr int STATUS_FAILED = 1;

// ---------------------------------------------------------------- records
// The output while it is written: the muxer, its video stream and the soundtrack.
struct JoinOutput {
    AVFormatContext* out;    // writing OUT.part
    AVStream* video;         // the copied video stream
    VideoSoundtrack sound;   // the audio of the whole range
};

// ---------------------------------------------------------------- internal helpers
// "A:B@N" with 0 <= A < B and N > 0.
static int parse_range(const char* text, JoinPiece* piece)
{
    long long first = 0, end = 0;
    int fps = 0, used = 0;
    if (std::sscanf(text, "%lld:%lld@%d%n", &first, &end, &fps, &used) != 3 || text[used] != 0) return 0;
    if (first < 0 || end <= first || fps <= 0) return 0;
    piece->first_frame = first;
    piece->end_frame = end;
    piece->fps = fps;
    return 1;
}

// The codec's name in a settings tag: "codec=ffv1 crf=..." gives "ffv1".
static std::string settings_codec(const std::string& settings)
{
    size_t at = settings.find("codec=");
    if (at == std::string::npos) return "";
    at += std::strlen("codec=");
    return settings.substr(at, settings.find(' ', at) - at);
}

static int video_stream_of(const AVFormatContext* in)
{
    for (unsigned i = 0; i < in->nb_streams; i++)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return int(i);
    return -1;
}

// The frame a timestamp of the video stream stands for: exports step by 1 / fps.
static int64_t frame_of(int64_t ts, AVRational time_base, int fps)
{
    return av_rescale_q_rnd(ts, time_base, AVRational{1, fps}, AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Frames from the first presentation timestamp to the last. The last is read
// after a seek to the end, so a long piece is not read whole to learn its length.
static int count_frames(AVFormatContext* in, int stream, int fps, int64_t* frames)
{
    AVRational tb = in->streams[stream]->time_base;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return 0;
    int64_t first = INT64_MAX, last = INT64_MIN;
    while (first == INT64_MAX && av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE) first = packet->pts;
        av_packet_unref(packet);
    }
    if (first != INT64_MAX) {
        last = first;
        avformat_seek_file(in, stream, INT64_MIN, INT64_MAX, INT64_MAX, AVSEEK_FLAG_BACKWARD);
        while (av_read_frame(in, packet) >= 0) {
            if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE && packet->pts > last) last = packet->pts;
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    *frames = first == INT64_MAX ? 0 : frame_of(last, tb, fps) - frame_of(first, tb, fps) + 1;
    return 1;
}

static int same_parameters(const AVCodecParameters* a, const AVCodecParameters* b)
{
    if (a->codec_id != b->codec_id || a->width != b->width || a->height != b->height) return 0;
    if (a->extradata_size != b->extradata_size) return 0;
    return a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, size_t(a->extradata_size)) == 0;
}

static AVFormatContext* open_piece(const char* path, char* error, size_t size)
{
    AVFormatContext* in = nullptr;
    int rc = avformat_open_input(&in, path, nullptr, nullptr);
    if (rc < 0) {
        video_set_error(error, size, "%s: %s", path, video_av_reason(rc).c_str());
        return nullptr;
    }
    return in;
}

// Only a regular file is removed: a path that names a device is left alone.
static void remove_part(const std::string& part)
{
    struct stat info;
    if (stat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(part.c_str());
}

static void close_output(JoinOutput* o)
{
    video_soundtrack_close(&o->sound);
    if (o->out && o->out->pb) avio_closep(&o->out->pb);
    avformat_free_context(o->out);
    *o = JoinOutput{};
}

static int open_output(JoinOutput* o, const char* out_path, const std::string& part, const JoinPiece* first,
                       const JoinPiece* last, const AVCodecParameters* video, char* error, size_t size)
{
    std::string codec = settings_codec(first->settings);
    const char* format = video_container_for(out_path, codec.c_str());
    if (!format) {
        video_set_error(error, size, "%s: the extension names no container that holds %s video (.mp4, .mkv or .webm)",
                  out_path, codec.c_str());
        return 0;
    }
    if (avformat_alloc_output_context2(&o->out, nullptr, format, part.c_str()) < 0 || !o->out) {
        video_set_error(error, size, "%s: no %s muxer", out_path, format);
        return 0;
    }
    o->video = avformat_new_stream(o->out, nullptr);
    if (!o->video || avcodec_parameters_copy(o->video->codecpar, video) < 0) {
        video_set_error(error, size, "%s: cannot add the video stream", out_path);
        return 0;
    }
    o->video->codecpar->codec_tag = 0;   // the output container chooses its own
    o->video->time_base = AVRational{1, first->fps};
    o->video->avg_frame_rate = AVRational{first->fps, 1};
    int64_t first_frame = first->first_frame, end_frame = last->end_frame;
    if (!video_add_soundtrack(&o->sound, o->out, SOUNDTRACK_PATH, first_frame, end_frame, first->fps, error, size))
        return 0;
    char range[64];
    std::snprintf(range, sizeof range, "%" PRId64 ":%" PRId64 "@%d", first_frame, end_frame, first->fps);
    av_dict_set(&o->out->metadata, VIDEO_RANGE_TAG, range, 0);
    av_dict_set(&o->out->metadata, VIDEO_SETTINGS_TAG, first->settings.c_str(), 0);
    int rc = avio_open(&o->out->pb, part.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        video_set_error(error, size, "%s: %s", part.c_str(), video_av_reason(rc).c_str());
        return 0;
    }
    AVDictionary* options = video_muxer_options(o->out);
    rc = avformat_write_header(o->out, &options);
    av_dict_free(&options);
    if (rc < 0) {
        video_set_error(error, size, "%s: %s", part.c_str(), video_av_reason(rc).c_str());
        return 0;
    }
    return 1;
}

static int write_packet(AVFormatContext* out, AVPacket* packet, const char* part, char* error, size_t size)
{
    int rc = av_interleaved_write_frame(out, packet);
    if (rc >= 0 && out->pb && out->pb->error < 0) rc = out->pb->error;
    if (rc < 0) video_set_error(error, size, "%s: %s", part, video_av_reason(rc).c_str());
    return rc >= 0;
}

// Every video packet of one piece, moved to where the piece starts in the whole
// range, with the soundtrack written up to each frame as it goes. Matroska keeps
// no decoding timestamps; where they are missing they are counted in decoding
// order, behind the presentation by the codec's reordering delay, as an encoder
// would have stamped them.
static int copy_piece(JoinOutput* o, const JoinPiece* piece, int64_t range_first, const char* part, char* error,
                      size_t size)
{
    AVFormatContext* in = open_piece(piece->path.c_str(), error, size);
    if (!in) return 0;
    int stream = video_stream_of(in);
    if (avformat_find_stream_info(in, nullptr) < 0) {
        video_set_error(error, size, "%s: cannot read its stream parameters", piece->path.c_str());
        avformat_close_input(&in);
        return 0;
    }
    AVRational in_tb = in->streams[stream]->time_base;
    AVRational frame_tb = AVRational{1, piece->fps};
    int64_t delay = in->streams[stream]->codecpar->video_delay;
    int64_t offset = av_rescale_q(piece->first_frame - range_first, frame_tb, in_tb);
    AVPacket* packet = av_packet_alloc();
    int ok = packet != nullptr, rc = 0;
    int64_t copied = 0;
    while (ok && (rc = av_read_frame(in, packet)) >= 0) {
        if (packet->stream_index == stream) {
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
            else packet->dts = av_rescale_q(piece->first_frame - range_first + copied - delay, frame_tb, in_tb);
            av_packet_rescale_ts(packet, in_tb, o->video->time_base);
            packet->stream_index = o->video->index;
            packet->pos = -1;
            ok = write_packet(o->out, packet, part, error, size);
            copied++;
            if (ok) ok = video_soundtrack_write_until(&o->sound, piece->first_frame + copied, error, size);
        }
        av_packet_unref(packet);
    }
    if (ok && rc != AVERROR_EOF) {
        video_set_error(error, size, "%s: %s", piece->path.c_str(), video_av_reason(rc).c_str());
        ok = 0;
    }
    if (ok && copied != piece->frames) {
        video_set_error(error, size, "%s: holds %" PRId64 " frames, not %" PRId64, piece->path.c_str(), copied, piece->frames);
        ok = 0;
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    return ok;
}

// ---------------------------------------------------------------- public functions
int join_probe(const char* path, JoinPiece* piece, char* error, size_t size)
{
    *piece = JoinPiece{};
    piece->path = path;
    AVFormatContext* in = open_piece(path, error, size);
    if (!in) return 0;
    int ok = 0;
    const AVDictionaryEntry* range = av_dict_get(in->metadata, VIDEO_RANGE_TAG, nullptr, 0);
    const AVDictionaryEntry* settings = av_dict_get(in->metadata, VIDEO_SETTINGS_TAG, nullptr, 0);
    int stream = video_stream_of(in);
    for (unsigned i = 0; i < in->nb_streams; i++)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) piece->audio_streams++;
    if (!range || !settings) video_set_error(error, size, "%s: not a video export of this program (no %s tag)", path, range ? VIDEO_SETTINGS_TAG : VIDEO_RANGE_TAG);
    else if (!parse_range(range->value, piece)) video_set_error(error, size, "%s: the range tag '%s' is not A:B@N", path, range->value);
    else if (stream < 0) video_set_error(error, size, "%s: no video stream", path);
    else if (!count_frames(in, stream, piece->fps, &piece->frames)) video_set_error(error, size, "%s: out of memory", path);
    else ok = 1;
    if (settings) piece->settings = settings->value;
    avformat_close_input(&in);
    return ok;
}

int join_print_probes(const char* const* paths, int count)
{
    int status = 0;
    for (int i = 0; i < count; i++) {
        JoinPiece piece;
        char error[JOIN_ERROR_SIZE];
        if (join_probe(paths[i], &piece, error, sizeof error)) {
            std::printf("%" PRId64 ":%" PRId64 "@%d %" PRId64 "\n", piece.first_frame, piece.end_frame, piece.fps, piece.frames);
        } else {
            std::printf("none 0\n");
            std::fprintf(stderr, "driftglow: %s\n", error);
            status = STATUS_FAILED;
        }
    }
    std::fflush(stdout);
    return status;
}

int join_check(const JoinPiece* pieces, int count, char* error, size_t size)
{
    for (int i = 0; i < count; i++) {
        const JoinPiece* p = &pieces[i];
        const char* name = p->path.c_str();
        if (p->audio_streams > 0) {
            video_set_error(error, size, "%s has an audio stream; pieces are made with --no-audio", name);
            return 0;
        }
        int64_t wanted = p->end_frame - p->first_frame;
        if (p->frames != wanted) {
            video_set_error(error, size, "%s holds %" PRId64 " of its %" PRId64 " frames (%" PRId64 ":%" PRId64 "): incomplete",
                      name, p->frames, wanted, p->first_frame, p->end_frame);
            return 0;
        }
        if (i == 0) continue;
        const JoinPiece* b = &pieces[i - 1];
        if (p->fps != b->fps || p->settings != b->settings) {
            video_set_error(error, size, "%s and %s were made with other settings: %s at %d fps against %s at %d fps",
                      b->path.c_str(), name, b->settings.c_str(), b->fps, p->settings.c_str(), p->fps);
            return 0;
        }
        if (p->first_frame > b->end_frame) {
            video_set_error(error, size, "frames %" PRId64 ":%" PRId64 " are missing between %s and %s", b->end_frame,
                      p->first_frame, b->path.c_str(), name);
            return 0;
        }
        if (p->first_frame < b->end_frame) {
            video_set_error(error, size, "%s (frames %" PRId64 ":%" PRId64 ") overlaps %s (frames %" PRId64 ":%" PRId64 ")", name,
                      p->first_frame, p->end_frame, b->path.c_str(), b->first_frame, b->end_frame);
            return 0;
        }
    }
    return 1;
}

int join_run(const char* out_path, const char* const* piece_paths, int count)
{
    char error[JOIN_ERROR_SIZE] = "";
    std::vector<JoinPiece> pieces(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        if (!join_probe(piece_paths[i], &pieces[size_t(i)], error, sizeof error)) {
            fatal_errorf("Cannot join %s: %s", out_path, error);
            return STATUS_FAILED;
        }
    }
    if (!join_check(pieces.data(), count, error, sizeof error)) {
        fatal_errorf("Cannot join %s: %s", out_path, error);
        return STATUS_FAILED;
    }
    // The codec parameters of every piece must match the first's as well as its tag.
    std::vector<AVCodecParameters*> parameters;
    for (int i = 0; i < count && !error[0]; i++) {
        AVFormatContext* in = open_piece(piece_paths[i], error, sizeof error);
        if (!in) break;
        AVCodecParameters* p = avcodec_parameters_alloc();
        if (p) avcodec_parameters_copy(p, in->streams[video_stream_of(in)]->codecpar);
        parameters.push_back(p);
        avformat_close_input(&in);
        if (!p) video_set_error(error, sizeof error, "out of memory");
        else if (!same_parameters(parameters[0], p))
            video_set_error(error, sizeof error, "%s and %s hold differently encoded video (codec, size or stream header)",
                      piece_paths[0], piece_paths[i]);
    }
    std::string part = std::string(out_path) + ".part";
    JoinOutput output = {};
    int ok = !error[0] && open_output(&output, out_path, part, &pieces.front(), &pieces.back(), parameters[0], error,
                                      sizeof error);
    for (AVCodecParameters*& p : parameters) avcodec_parameters_free(&p);
    for (int i = 0; ok && i < count; i++)
        ok = copy_piece(&output, &pieces[size_t(i)], pieces.front().first_frame, part.c_str(), error, sizeof error);
    if (ok) ok = video_soundtrack_finish(&output.sound, pieces.back().end_frame, error, sizeof error);
    if (ok) {
        int rc = av_write_trailer(output.out);
        if (rc >= 0 && output.out->pb->error < 0) rc = output.out->pb->error;
        if (rc < 0) {
            video_set_error(error, sizeof error, "%s: %s", part.c_str(), video_av_reason(rc).c_str());
            ok = 0;
        }
    }
    close_output(&output);
    if (ok && std::rename(part.c_str(), out_path) != 0) {
        video_set_error(error, sizeof error, "%s: %s", out_path, std::strerror(errno));
        ok = 0;
    }
    if (!ok) {
        remove_part(part);
        fatal_errorf("Cannot join %s: %s", out_path, error);
        return STATUS_FAILED;
    }
    return 0;
}
