// Joining the pieces of a video export. Each piece is a video-only export of a
// frame range whose timestamps start at 0; the join shifts every piece's packets
// by the frames before it, copies them unchanged into the output, and writes the
// soundtrack of the whole range in step with them, so the result is the file one
// machine would have made of the whole range. Nothing is written until every piece
// has passed its checks; the output is made as OUT.part and renamed when complete.
#include "core/join.h"

#include "core/export_file.h"
#include "core/export_format.h"
#include "core/soundtrack_writer.h"
#include "music/mp3_stream.h"
#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/report.h"
#include "platform/system.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
}

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int STATUS_FAILED = 1;
static constexpr int STATUS_REFUSED = 2;   // a range the song cannot hold, as --video refuses it
static constexpr int DECODE_ERRORS_PER_PACKET = 16;   // errors in a row without a frame before a packet's decoding is given up
static constexpr size_t SHOWN_NAME_END = 200;          // bytes shown of each end of a name too long to be a path
static constexpr int FFV1_SLICE_TRAILER = 8;           // after each FFV1 slice: its size (3 bytes), an error byte, its CRC (4 bytes)

// ---------------------------------------------------------------- records
// The output while it is written: the muxer, its video stream and the soundtrack.
struct JoinOutput {
    AVFormatContext* out;    // writing OUT.part
    AVStream* video;         // the copied video stream
    SoundtrackWriter sound;  // the audio of the whole range
};

// What reading a file whole found.
struct WholeRead {
    std::vector<int64_t> frames;       // the frame of each video packet, from its timestamp (INT64_MIN without one)
    std::vector<int64_t> clean;        // frames whose pictures came out of the decoder with nothing flagged
    int rc = 0;                        // the last av_read_frame status: AVERROR_EOF once read to the end
    int allocated = 0;                 // the packet and the frame could be had
    int video_errors = 0, audio_errors = 0;
    std::string video_reason, audio_reason;   // the first error's words
    double audio_first_bad = -1;       // seconds, -1 when the audio's first error came at its end
    int64_t claimed = 0;               // frames the container's duration claims
};

// ---------------------------------------------------------------- internal helpers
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

// A name as a message shows it: whole when it can be a path here, else its start and
// its end around the number of bytes left out. Messages name at most a few paths
// that fit SYSTEM_PATH_MAX, so none outgrows its buffer and loses its reason at the end.
static std::string shown_name(const char* path)
{
    std::string name = path;
    if (name.size() < SYSTEM_PATH_MAX) return name;
    return name.substr(0, SHOWN_NAME_END) + "[... " + std::to_string(name.size() - 2 * SHOWN_NAME_END) + " more bytes ...]" +
           name.substr(name.size() - SHOWN_NAME_END);
}

// A failed join, reported whole: the report's own formatting would cut a text that
// names long paths before its reason.
static int join_failed(const char* what, const std::string& path, const char* reason)
{
    std::string text = std::string(what) + " " + shown_name(path.c_str()) + ": " + reason;
    fatal_error(text.c_str());
    return STATUS_FAILED;
}

// A piece opened for reading. Only a regular file is opened: a FIFO or a device
// could block the open itself, where no quit signal reaches. Reading stops at a
// quit request (libavformat's interrupt callback).
static AVFormatContext* open_piece(const char* path, char* error, size_t size)
{
    if (std::strlen(path) >= SYSTEM_PATH_MAX) {
        export_set_error(error, size, "%s: %s (a name of %zu bytes)", shown_name(path).c_str(), std::strerror(ENAMETOOLONG), std::strlen(path));
        return nullptr;
    }
    FileKind kind = system_file_kind(path);
    if (kind != FILE_KIND_NONE && kind != FILE_KIND_REGULAR) {
        export_set_error(error, size, "%s: not a regular file (%s)", path, kind == FILE_KIND_FOLDER ? "a folder" : kind == FILE_KIND_FIFO ? "a FIFO" : "a device or socket");
        return nullptr;
    }
    AVFormatContext* in = avformat_alloc_context();
    if (!in) {
        export_set_error(error, size, "%s: out of memory", path);
        return nullptr;
    }
    in->interrupt_callback = AVIOInterruptCB{export_quit_requested, nullptr};
    int rc = avformat_open_input(&in, path, nullptr, nullptr);
    if (rc < 0) {
        export_set_error(error, size, "%s: %s", path, export_av_reason(rc).c_str());
        return nullptr;
    }
    return in;
}

static void close_output(JoinOutput* o)
{
    soundtrack_close(&o->sound);
    export_close(&o->out);
    *o = JoinOutput{};
}

// The muxer (named by the caller's check), the copied video stream, the soundtrack
// of the whole range, the tags of the first piece's settings, the header.
static int open_output(JoinOutput* o, const char* muxer, const std::string& part, const JoinPiece* first,
                       const JoinPiece* last, const AVCodecParameters* video, char* error, size_t size)
{
    if (!export_open(&o->out, muxer, part, error, size)) return 0;
    o->video = avformat_new_stream(o->out, nullptr);
    if (!o->video || avcodec_parameters_copy(o->video->codecpar, video) < 0) {
        export_set_error(error, size, "cannot add the video stream");
        return 0;
    }
    o->video->codecpar->codec_tag = 0;   // the output container chooses its own
    o->video->time_base = AVRational{1, first->range.fps};
    o->video->avg_frame_rate = AVRational{first->range.fps, 1};
    ExportRange whole = {first->range.first_frame, last->range.end_frame, first->range.fps};
    if (!soundtrack_add(&o->sound, o->out, SOUNDTRACK_PATH, whole.first_frame, whole.end_frame, whole.fps, error, size))
        return 0;
    return export_start(o->out, part, &whole, first->settings.c_str(), error, size);
}

// Every video packet of one piece, moved to where the piece starts in the whole
// range, with the soundtrack written up to each frame as it goes. Matroska keeps
// no decoding timestamps; where they are missing they are counted in decoding
// order, behind the presentation by the codec's reordering delay, as an encoder
// would have stamped them.
static int copy_piece(JoinOutput* o, const JoinPiece* piece, int64_t range_first, char* error, size_t size)
{
    AVFormatContext* in = open_piece(piece->path.c_str(), error, size);
    if (!in) return 0;
    int stream = video_stream_of(in);
    if (avformat_find_stream_info(in, nullptr) < 0) {
        export_set_error(error, size, "%s: cannot read its stream parameters", piece->path.c_str());
        avformat_close_input(&in);
        return 0;
    }
    AVRational in_tb = in->streams[stream]->time_base;
    AVRational frame_tb = AVRational{1, piece->range.fps};
    int64_t delay = in->streams[stream]->codecpar->video_delay;
    int64_t offset = av_rescale_q(piece->range.first_frame - range_first, frame_tb, in_tb);
    AVPacket* packet = av_packet_alloc();
    int ok = packet != nullptr, rc = 0;
    int64_t copied = 0;
    while (ok && !quit_requests.load() && (rc = av_read_frame(in, packet)) >= 0) {
        if (packet->stream_index == stream) {
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
            else packet->dts = av_rescale_q(piece->range.first_frame - range_first + copied - delay, frame_tb, in_tb);
            av_packet_rescale_ts(packet, in_tb, o->video->time_base);
            packet->stream_index = o->video->index;
            packet->pos = -1;
            ok = export_write_packet(o->out, packet, error, size);
            copied++;
            if (ok) ok = soundtrack_write_until(&o->sound, piece->range.first_frame + copied, error, size);
        }
        av_packet_unref(packet);
    }
    if (ok && rc != AVERROR_EOF) {
        export_set_error(error, size, "%s: %s", piece->path.c_str(), export_av_reason(rc).c_str());
        ok = 0;
    }
    if (ok && copied != piece->frames) {
        export_set_error(error, size, "%s: holds %" PRId64 " frames, not %" PRId64, piece->path.c_str(), copied, piece->frames);
        ok = 0;
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    return ok;
}

// FFmpeg's own lines about the damage it meets (from the demuxer, the parser, the
// decoder) stay out of the terminal while a piece is read: the verdict names the
// file and the frame. Returns the level to put back.
static int quiet_ffmpeg()
{
    int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    return level;
}

// A decoder for one stream that reports damage instead of hiding it: H.264
// conceals a broken slice by default, and FFV1 checks its slices' CRCs only when
// asked. Null when the stream's codec cannot be decoded here.
static AVCodecContext* open_strict_decoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c) return nullptr;
    if (avcodec_parameters_to_context(c, stream->codecpar) >= 0) {
        c->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
        c->pkt_timebase = stream->time_base;
        // Slice threads only: frame threads would make the count of bad frames differ from run to run.
        c->thread_count = 0;
        c->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(c, codec, nullptr) >= 0) return c;
    }
    avcodec_free_context(&c);
    return nullptr;
}

// Whether an FFV1 packet's slices are whole. Exports write FFV1 version 3 with a
// CRC after every slice, and the decoder finds the slices from the packet's end
// backwards: there a run of zeros passes for empty slices whose CRC holds, and the
// frame decodes to a damaged picture without an error. So the chain is walked
// here: every slice holds bytes, its CRC holds, and the first starts the packet.
static int ffv1_slices_whole(const AVPacket* packet)
{
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE);
    int64_t end = packet->size;
    while (end > 0) {
        if (end < FFV1_SLICE_TRAILER) return 0;
        int64_t bytes = AV_RB24(packet->data + end - FFV1_SLICE_TRAILER);
        if (bytes == 0 || bytes + FFV1_SLICE_TRAILER > end) return 0;
        int64_t start = end - bytes - FFV1_SLICE_TRAILER;
        if (av_crc(table, 0, packet->data + start, size_t(bytes + FFV1_SLICE_TRAILER)) != 0) return 0;
        end = start;
    }
    return 1;
}

// One packet into a stream's decoder (null: the end, every frame left taken out),
// and whatever it gives back. A video frame counts as clean only when the decoder
// flagged nothing in it; its frame number goes into clean. Errors are counted,
// with the first one's words.
static void decode_packet(AVCodecContext* c, const AVPacket* packet, AVFrame* frame, const ExportRange* range,
                          std::vector<int64_t>* clean, int* errors, std::string* reason)
{
    int rc = avcodec_send_packet(c, packet);
    if (rc < 0 && rc != AVERROR_EOF) {
        if ((*errors)++ == 0) *reason = export_av_reason(rc);
    }
    // A run of errors without a frame ends the packet's turn; a flush takes
    // everything left.
    for (int failures = 0; failures < DECODE_ERRORS_PER_PACKET;) {
        rc = avcodec_receive_frame(c, frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) {
            if ((*errors)++ == 0) *reason = export_av_reason(rc);
            failures++;
            continue;
        }
        failures = 0;
        int flagged = frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT);
        if (flagged && (*errors)++ == 0) *reason = "the decoder flags it as damaged";
        if (!flagged && clean && frame->best_effort_timestamp != AV_NOPTS_VALUE)
            clean->push_back(frame_of(frame->best_effort_timestamp, c->pkt_timebase, range->fps));
        av_frame_unref(frame);
    }
}

// Every packet of an opened file read, and with decoders (one per stream, null
// where none) decoded: what read_whole judges.
static void read_packets(AVFormatContext* in, int stream, const std::vector<AVCodecContext*>& decoders, const ExportRange* range,
                         WholeRead* r)
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    r->allocated = packet && frame;
    int ffv1 = in->streams[stream]->codecpar->codec_id == AV_CODEC_ID_FFV1;
    while (r->allocated && !quit_requests.load() && (r->rc = av_read_frame(in, packet)) >= 0) {
        int index = packet->stream_index;
        AVCodecContext* decoder = decoders[size_t(index)];
        AVRational tb = in->streams[index]->time_base;
        if (index == stream) r->frames.push_back(packet->pts == AV_NOPTS_VALUE ? INT64_MIN : frame_of(packet->pts, tb, range->fps));
        if (decoder && index == stream && ffv1 && !ffv1_slices_whole(packet)) {
            // Not decoded: the frame does not come out, and counts as bad.
            if (r->video_errors++ == 0) r->video_reason = "its slices are damaged";
        } else if (decoder && index == stream) {
            decode_packet(decoder, packet, frame, range, &r->clean, &r->video_errors, &r->video_reason);
        } else if (decoder) {
            int before = r->audio_errors;
            decode_packet(decoder, packet, frame, range, nullptr, &r->audio_errors, &r->audio_reason);
            if (before == 0 && r->audio_errors > 0 && packet->pts != AV_NOPTS_VALUE) r->audio_first_bad = double(packet->pts) * av_q2d(tb);
        }
        av_packet_unref(packet);
    }
    for (size_t i = 0; r->allocated && i < decoders.size(); i++) {
        if (!decoders[i]) continue;
        int video = int(i) == stream;
        decode_packet(decoders[i], nullptr, frame, range, video ? &r->clean : nullptr, video ? &r->video_errors : &r->audio_errors,
                      video ? &r->video_reason : &r->audio_reason);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

// Whether a decoded file holds every frame of range clean: 1, or 0 naming the
// first frame that is missing or does not decode (or the audio's first fault).
static int decoded_whole(const char* path, const ExportRange* range, WholeRead* r, char* error, size_t size)
{
    int64_t wanted = range->end_frame - range->first_frame;
    std::sort(r->clean.begin(), r->clean.end());
    r->clean.erase(std::unique(r->clean.begin(), r->clean.end()), r->clean.end());
    int64_t first_bad = -1, bad = 0;
    int missing = 0;
    for (int64_t k = 0; k < wanted; k++) {
        int read = std::binary_search(r->frames.begin(), r->frames.end(), k);
        if (read && std::binary_search(r->clean.begin(), r->clean.end(), k)) continue;
        if (first_bad < 0) {
            first_bad = k;
            missing = !read;
            if (!read) r->video_reason = r->rc != AVERROR_EOF ? "the file cannot be read from there: " + export_av_reason(r->rc) : "no packet holds it";
            else if (r->video_reason.empty()) r->video_reason = "no picture came out for it";
        }
        bad++;
    }
    // Every frame read decoding clean up to where the file ends, and the container
    // claims no more: an export stopped early.
    if (first_bad >= 0 && r->video_errors == 0 && r->rc == AVERROR_EOF && int64_t(r->frames.size()) == first_bad && r->claimed <= first_bad) {
        export_set_error(error, size, "%s holds %" PRId64 " of its %" PRId64 " frames (%" PRId64 ":%" PRId64 "): incomplete from frame %" PRId64 " on",
                         path, first_bad, wanted, range->first_frame, range->end_frame, range->first_frame + first_bad);
        return 0;
    }
    if (first_bad >= 0) {
        export_set_error(error, size, "%s: damaged: frame %" PRId64 " %s (%s); %" PRId64 " of its %" PRId64 " frames (%s) are missing or do not decode",
                         path, range->first_frame + first_bad, missing ? "is missing" : "does not decode", r->video_reason.c_str(), bad, wanted,
                         export_range_text(range).c_str());
        return 0;
    }
    if (r->audio_errors > 0) {
        char when[64] = "at its end";
        if (r->audio_first_bad >= 0) std::snprintf(when, sizeof when, "at %.3f s", r->audio_first_bad);
        export_set_error(error, size, "%s: damaged: its audio does not decode %s (%s)", path, when, r->audio_reason.c_str());
        return 0;
    }
    return 1;
}

// Reads path whole and says whether its video stream holds every frame of range
// exactly once, timestamps starting at 0 as an export writes them: each packet's
// timestamp is read, not only the first and the last, so a damaged timestamp table
// cannot pass for a complete file. With decode, every video frame must also come
// out of a strict decoder clean, and every audio packet decode: a file can keep
// its timestamps and its size and still hold blocks of zeros. 1, or 0 with the
// reason, naming the first frame that is missing or does not decode.
static int read_whole(const char* path, const ExportRange* range, int decode, char* error, size_t size)
{
    int log_level = quiet_ffmpeg();
    AVFormatContext* in = open_piece(path, error, size);
    if (!in) {
        av_log_set_level(log_level);
        return 0;
    }
    int stream = video_stream_of(in);
    std::vector<AVCodecContext*> decoders(in->nb_streams, nullptr);
    int unreadable = 0;
    for (unsigned i = 0; decode && stream >= 0 && i < in->nb_streams; i++) {
        AVMediaType type = in->streams[i]->codecpar->codec_type;
        if ((int(i) == stream || type == AVMEDIA_TYPE_AUDIO) && !(decoders[i] = open_strict_decoder(in->streams[i]))) unreadable = 1;
    }
    WholeRead r;
    // The length the container claims, in frames: a file cut short by a stop claims
    // what it holds, one whose last frames were lost to damage claims them all.
    r.claimed = in->duration == AV_NOPTS_VALUE ? 0 : av_rescale_rnd(in->duration, range->fps, AV_TIME_BASE, AV_ROUND_NEAR_INF);
    if (stream >= 0 && !unreadable) read_packets(in, stream, decoders, range, &r);
    for (AVCodecContext*& c : decoders) avcodec_free_context(&c);
    avformat_close_input(&in);
    av_log_set_level(log_level);

    int64_t wanted = range->end_frame - range->first_frame;
    if (stream < 0 || unreadable) {
        export_set_error(error, size, "%s: %s", path, stream < 0 ? "no video stream" : "a stream this program cannot decode");
        return 0;
    }
    if (!r.allocated) {
        export_set_error(error, size, "%s: out of memory", path);
        return 0;
    }
    if (quit_requests.load()) {
        export_set_error(error, size, "%s: stopped by %s", path, export_stopped_by());
        return 0;
    }
    // Timestamps: each frame of the range once at most, none outside it.
    std::sort(r.frames.begin(), r.frames.end());
    int exact = r.frames.empty() || (r.frames.front() >= 0 && r.frames.back() < wanted);
    for (size_t i = 1; exact && i < r.frames.size(); i++) exact = r.frames[i] != r.frames[i - 1];
    if (!exact || (!decode && r.rc == AVERROR_EOF && int64_t(r.frames.size()) != wanted)) {
        export_set_error(error, size, "%s: its %zu frames are not the %" PRId64 " frames of %s, each once (damaged timestamps)", path,
                         r.frames.size(), wanted, export_range_text(range).c_str());
        return 0;
    }
    if (!decode && r.rc != AVERROR_EOF) {
        export_set_error(error, size, "%s: %s", path, export_av_reason(r.rc).c_str());
        return 0;
    }
    return !decode || decoded_whole(path, range, &r, error, size);
}

// Whether a probed file was made for exactly the expected range: 1, or 0 with the reason.
static int same_range(const JoinPiece* p, const ExportRange* expected, char* error, size_t size)
{
    const ExportRange* r = &p->range;
    if (r->first_frame == expected->first_frame && r->end_frame == expected->end_frame && r->fps == expected->fps) return 1;
    export_set_error(error, size, "%s holds frames %s, not %s", p->path.c_str(), export_range_text(r).c_str(),
                     export_range_text(expected).c_str());
    return 0;
}

// Whether a probed file's first and last timestamps span every frame of its range:
// 1, or 0 with the reason.
static int probe_complete(const JoinPiece* p, char* error, size_t size)
{
    const ExportRange* r = &p->range;
    int64_t wanted = r->end_frame - r->first_frame;
    if (p->frames == wanted) return 1;
    export_set_error(error, size, "%s holds %" PRId64 " of its %" PRId64 " frames (%" PRId64 ":%" PRId64 "): incomplete",
                     p->path.c_str(), p->frames, wanted, r->first_frame, r->end_frame);
    return 0;
}

// A probed piece that looks short is read whole for the reason: its frames cut off
// at its end (an export stopped early) or the first frame that damage took, which
// can also fool the count from its first and last timestamps. 1 when it is not short.
static int short_piece_reason(const JoinPiece* p, char* error, size_t size)
{
    if (probe_complete(p, error, size)) return 1;
    return read_whole(p->path.c_str(), &p->range, 1, error, size) && probe_complete(p, error, size);
}

// Whether every piece's range lies within the song at its rate: 1, or 0 naming
// the first that does not (a soundtrack that cannot be read is the writer's to report).
static int within_song(const JoinPiece* pieces, int count, char* error, size_t size)
{
    char reason[512] = "";
    int64_t length = soundtrack_length_frames(SOUNDTRACK_PATH, reason, sizeof reason);
    for (int i = 0; length > 0 && i < count; i++) {
        const JoinPiece* p = &pieces[i];
        int64_t song_frames = frames_in_song(length, p->range.fps, MUSIC_RATE);
        if (p->range.end_frame <= song_frames) continue;
        export_set_error(error, size, "%s holds frames %s, past the song's end (the song is %lld frames at %d fps)", p->path.c_str(),
                         export_range_text(&p->range).c_str(), (long long)song_frames, p->range.fps);
        return 0;
    }
    return 1;
}

// Whether out (or its unfinished file) is one of the pieces, compared as files
// (device and inode, or volume and file index), so no other spelling of a piece's name can overwrite it:
// 1 with the reason, else 0.
static int writes_over_a_piece(const char* out_path, const char* const* piece_paths, int count, char* error, size_t size)
{
    std::string part = export_part_path(out_path);
    for (const char* target : {out_path, part.c_str()}) {
        if (system_file_kind(target) == FILE_KIND_NONE) continue;
        for (int i = 0; i < count; i++) {
            if (!system_same_file(piece_paths[i], target)) continue;
            export_set_error(error, size, "%s is the same file as the piece %s; name another output", target, piece_paths[i]);
            return 1;
        }
    }
    return 0;
}

// A join stopped by a quit signal leaves nothing behind and says so.
static int stopped(const char* out_path)
{
    std::fprintf(stderr, "driftglow: %s: stopped by %s; nothing written\n", out_path, export_stopped_by());
    return export_stopped_status();
}

// ---------------------------------------------------------------- public functions
int join_probe(const char* path, JoinPiece* piece, char* error, size_t size)
{
    *piece = JoinPiece{};
    piece->path = path;
    int log_level = quiet_ffmpeg();
    AVFormatContext* in = open_piece(path, error, size);
    if (!in) {
        av_log_set_level(log_level);
        return 0;
    }
    int ok = 0;
    int stream = video_stream_of(in);
    for (unsigned i = 0; i < in->nb_streams; i++)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) piece->audio_streams++;
    int tags = export_read_tags(in, path, &piece->range, &piece->settings, error, size);
    piece->refused = tags < 0;
    if (tags != 1) ok = 0;
    else if (stream < 0) export_set_error(error, size, "%s: no video stream", path);
    else if (!count_frames(in, stream, piece->range.fps, &piece->frames)) export_set_error(error, size, "%s: out of memory", path);
    else ok = 1;
    avformat_close_input(&in);
    av_log_set_level(log_level);
    return ok;
}

int join_print_probes(const char* const* paths, int count, const ExportRange* expected)
{
    int status = 0;
    for (int i = 0; i < count; i++) {
        JoinPiece piece;
        char error[EXPORT_ERROR_SIZE];
        int probed = join_probe(paths[i], &piece, error, sizeof error);
        if (quit_requests.load()) {
            // The answers so far stand; the rest are not given.
            std::fflush(stdout);
            std::fprintf(stderr, "driftglow: stopped by %s before %s\n", export_stopped_by(), paths[i]);
            return export_stopped_status();
        }
        if (probed) {
            std::printf("%s %" PRId64 "\n", export_range_text(&piece.range).c_str(), piece.frames);
            // The farm's question: the file is taken as done only once every frame decodes.
            int whole = !expected || (same_range(&piece, expected, error, sizeof error) &&
                                      read_whole(paths[i], &piece.range, 1, error, sizeof error));
            // Only a check that read the file was cut short by the quit; one that
            // came while the answer was written stops the loop before the next file.
            if (expected && quit_requests.load()) {
                std::fflush(stdout);
                std::fprintf(stderr, "driftglow: stopped by %s while reading %s\n", export_stopped_by(), paths[i]);
                return export_stopped_status();
            }
            if (!whole) {
                std::fprintf(stderr, "driftglow: %s\n", error);
                status = STATUS_FAILED;
            }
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
            export_set_error(error, size, "%s has an audio stream; pieces are made with --no-audio", name);
            return 0;
        }
        if (!probe_complete(p, error, size)) return 0;
        if (i == 0) continue;
        const ExportRange* a = &pieces[i - 1].range;
        const ExportRange* r = &p->range;
        const char* before = pieces[i - 1].path.c_str();
        if (r->fps != a->fps || p->settings != pieces[i - 1].settings) {
            export_set_error(error, size, "%s and %s were made with other settings: %s at %d fps against %s at %d fps",
                             before, name, pieces[i - 1].settings.c_str(), a->fps, p->settings.c_str(), r->fps);
            return 0;
        }
        if (r->first_frame < a->first_frame) {
            export_set_error(error, size, "%s (frames %" PRId64 ":%" PRId64 ") comes before %s (frames %" PRId64 ":%" PRId64 "): the pieces are out of order; give them by their frames",
                             name, r->first_frame, r->end_frame, before, a->first_frame, a->end_frame);
            return 0;
        }
        if (r->first_frame > a->end_frame) {
            export_set_error(error, size, "frames %" PRId64 ":%" PRId64 " are missing between %s and %s", a->end_frame,
                             r->first_frame, before, name);
            return 0;
        }
        if (r->first_frame < a->end_frame) {
            export_set_error(error, size, "%s (frames %" PRId64 ":%" PRId64 ") overlaps %s (frames %" PRId64 ":%" PRId64 ")", name,
                             r->first_frame, r->end_frame, before, a->first_frame, a->end_frame);
            return 0;
        }
    }
    return 1;
}

int join_run(const char* out_path, const char* const* piece_paths, int count)
{
    // Everything is checked before anything is written: the pieces' tags and
    // frames, their encoded parameters against the first's, the output's container.
    char error[EXPORT_ERROR_SIZE] = "";
    if (std::strlen(out_path) >= SYSTEM_PATH_MAX) {
        export_set_error(error, sizeof error, "%s (a name of %zu bytes)", std::strerror(ENAMETOOLONG), std::strlen(out_path));
        return join_failed("Cannot join", out_path, error);
    }
    // The output's name is checked before the pieces are read through.
    if (!export_check_output(out_path, error, sizeof error)) return join_failed("Cannot write the joined file", out_path, error);
    std::vector<JoinPiece> pieces(static_cast<size_t>(count));
    int ok = 1;
    for (int i = 0; ok && i < count; i++) ok = join_probe(piece_paths[i], &pieces[size_t(i)], error, sizeof error);
    // A forged or foreign range tag is refused as --video refuses its range,
    // before any number in it reaches the song clock's arithmetic.
    int refused = !ok && std::any_of(pieces.begin(), pieces.end(), [](const JoinPiece& p) { return p.refused; });
    if (ok) refused = !within_song(pieces.data(), count, error, sizeof error);
    if (refused) {
        refusal_message(("Cannot join " + std::string(out_path) + ": " + error).c_str());
        return STATUS_REFUSED;
    }
    for (int i = 0; ok && i < count; i++) ok = short_piece_reason(&pieces[size_t(i)], error, sizeof error);
    if (ok) ok = join_check(pieces.data(), count, error, sizeof error);
    if (ok) ok = !writes_over_a_piece(out_path, piece_paths, count, error, sizeof error);
    std::vector<AVCodecParameters*> parameters;
    for (int i = 0; ok && i < count; i++) {
        AVFormatContext* in = read_whole(piece_paths[i], &pieces[size_t(i)].range, 1, error, sizeof error)
                                  ? open_piece(piece_paths[i], error, sizeof error) : nullptr;
        if (!in) {
            ok = 0;
            break;
        }
        AVCodecParameters* p = avcodec_parameters_alloc();
        if (p) avcodec_parameters_copy(p, in->streams[video_stream_of(in)]->codecpar);
        parameters.push_back(p);
        avformat_close_input(&in);
        if (!p) export_set_error(error, sizeof error, "out of memory");
        else if (!same_parameters(parameters[0], p))
            export_set_error(error, sizeof error, "%s and %s hold differently encoded video (codec, size or stream header)",
                             piece_paths[0], piece_paths[i]);
        ok = p && same_parameters(parameters[0], p);
    }
    if (quit_requests.load()) {
        for (AVCodecParameters*& p : parameters) avcodec_parameters_free(&p);
        return stopped(out_path);
    }
    std::string codec = ok ? settings_codec(pieces.front().settings) : "";
    const char* muxer = ok ? format_container_for(out_path, codec.c_str()) : nullptr;
    if (ok && !muxer)
        export_set_error(error, sizeof error, "%s: the extension names no container that holds %s video (.mp4, .mkv or .webm)",
                         out_path, codec.c_str());
    if (!muxer) {
        for (AVCodecParameters*& p : parameters) avcodec_parameters_free(&p);
        return join_failed("Cannot join", out_path, error);
    }

    std::string part = export_part_path(out_path);
    if (!export_claim_part(out_path, error, sizeof error)) {
        for (AVCodecParameters*& p : parameters) avcodec_parameters_free(&p);
        return join_failed("Cannot write the joined file", part, error);
    }
    JoinOutput output = {};
    ok = open_output(&output, muxer, part, &pieces.front(), &pieces.back(), parameters[0], error, sizeof error);
    for (AVCodecParameters*& p : parameters) avcodec_parameters_free(&p);
    for (int i = 0; ok && i < count; i++)
        ok = copy_piece(&output, &pieces[size_t(i)], pieces.front().range.first_frame, error, sizeof error);
    if (ok) ok = soundtrack_finish(&output.sound, pieces.back().range.end_frame, error, sizeof error);
    if (ok) ok = export_finish(output.out, error, sizeof error);
    close_output(&output);
    ExportRange whole = {pieces.front().range.first_frame, pieces.back().range.end_frame, pieces.front().range.fps};
    if (ok) ok = read_whole(part.c_str(), &whole, 0, error, sizeof error);
    if (quit_requests.load()) {
        export_discard(part);
        return stopped(out_path);
    }
    std::string kept_as;
    if (ok) return export_keep(part, out_path, &kept_as);
    export_discard(part);
    return join_failed("Cannot write the joined file", part, error);
}
