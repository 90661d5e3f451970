// Video export. The main thread renders frame after frame from the frame counter
// and reads each picture back into a slot of a short queue; the encoder thread
// takes the slots in order, converts them (BT.709, limited range for 4:2:0; exact
// RGB for FFV1), encodes them, and writes them with the soundtrack's audio in step
// into path.part. Only a complete file is renamed to its final name; an interrupt
// finishes the file with the frames rendered so far and the audio cut to match.
#include "core/video.h"

#include "core/export_file.h"
#include "core/export_format.h"
#include "core/options.h"
#include "core/progress.h"
#include "core/soundtrack_writer.h"
#include "core/timeline.h"
#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/report.h"
#include "platform/system.h"
#include "render/gl_state.h"
#include "scenes/volume_feed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------- constants
// The bitstream of some encoders depends on their thread count; a fixed count
// keeps every piece of an export alike on any machine. FFV1's slices fix its
// layout while any number of threads encode them.
static constexpr int FIXED_ENCODER_THREADS = 4;
static constexpr int FFV1_SLICES = 4;

// ---------------------------------------------------------------- records
// Owned by the encoder thread while it runs; set up before it starts and
// released after it is joined.
struct VideoEncoder {
    AVFormatContext* out;        // the muxer writing path.part
    AVCodecContext* codec;       // the video encoder
    AVStream* stream;            // its stream
    SwsContext* scale;           // BGRA to yuv420p (4:2:0 codecs only)
    AVFrame* frame;              // the converted picture
    AVPacket* packet;            // encoder output
    SoundtrackWriter sound;      // the audio stream; sound.codec null without one
    int chroma_420;              // 1: through scale; 0: rows copied as bgr0
    int64_t frames_encoded;      // frames handed to the encoder
};

// The one record both threads touch; every field under `lock`.
struct FrameQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> slots[VIDEO_QUEUE_FRAMES];   // BGRA rows, bottom row first
    int64_t slot_frame[VIDEO_QUEUE_FRAMES];           // frame number of each queued slot
    int head;                                         // oldest queued slot
    int count;                                        // slots queued, head included while it is encoded
    int closing;                                      // no more frames will come
    int failed;                                       // the encoder stopped; error holds why
    char error[EXPORT_ERROR_SIZE];
};

// ---------------------------------------------------------------- internal helpers
static AVPixelFormat encoder_pixel_format(const FormatCodec* row)
{
    return row->chroma_420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
}

static std::string settings_text(const VideoSettings* s, const AVCodecContext* codec)
{
    char text[256];
    std::snprintf(text, sizeof text, "codec=%s crf=%d size=%dx%d pix_fmt=%s time_base=%d/%d", s->codec,
                  s->crf, codec->width, codec->height, av_get_pix_fmt_name(codec->pix_fmt), codec->time_base.num,
                  codec->time_base.den);
    return text;
}

static long long file_bytes(const char* path)
{
    return system_file_size(path);
}

// ---------------------------------------------------------------- internal helpers: the encoder
static int open_video_codec(VideoEncoder* e, const VideoSettings* s, const FormatCodec* row, char* error, size_t size)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(row->encoder);
    e->codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!e->codec) {
        export_set_error(error, size, "no %s encoder", row->encoder);
        return 0;
    }
    AVCodecContext* c = e->codec;
    c->width = s->width;
    c->height = s->height;
    c->time_base = AVRational{1, s->fps};
    c->framerate = AVRational{s->fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->pix_fmt = encoder_pixel_format(row);
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = row->chroma_420 ? AVCOL_SPC_BT709 : AVCOL_SPC_RGB;
    c->color_range = row->chroma_420 ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG;
    if (e->out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    char quality[16];
    std::snprintf(quality, sizeof quality, "%d", s->crf);
    if (std::strcmp(row->name, "h264") == 0) {
        av_dict_set(&options, "crf", quality, 0);
        av_dict_set(&options, "preset", "medium", 0);
        c->thread_count = FIXED_ENCODER_THREADS;
    } else if (std::strcmp(row->name, "ffv1") == 0) {
        // Version 3 with slices: threads encode slices in parallel, output stays the same.
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        c->slices = FFV1_SLICES;
        c->thread_count = 0;
    } else if (std::strcmp(row->name, "av1") == 0) {
        av_dict_set(&options, "crf", quality, 0);
        av_dict_set(&options, "preset", "8", 0);
        c->thread_count = FIXED_ENCODER_THREADS;
    } else {
        av_dict_set(&options, "crf", quality, 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "4", 0);
        c->thread_count = FIXED_ENCODER_THREADS;
    }
    int rc = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (rc < 0) {
        export_set_error(error, size, "cannot open the %s encoder at %dx%d: %s", row->encoder, s->width, s->height,
                  export_av_reason(rc).c_str());
        return 0;
    }
    e->stream = avformat_new_stream(e->out, nullptr);
    if (!e->stream || avcodec_parameters_from_context(e->stream->codecpar, c) < 0) {
        export_set_error(error, size, "cannot add the video stream");
        return 0;
    }
    e->stream->time_base = c->time_base;
    e->stream->avg_frame_rate = c->framerate;
    e->stream->sample_aspect_ratio = c->sample_aspect_ratio;
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    if (!e->frame || !e->packet) return 0;
    e->frame->format = c->pix_fmt;
    e->frame->width = c->width;
    e->frame->height = c->height;
    if (av_frame_get_buffer(e->frame, 0) < 0) {
        export_set_error(error, size, "out of memory for a %dx%d frame", c->width, c->height);
        return 0;
    }
    e->chroma_420 = row->chroma_420;
    if (row->chroma_420) {
        // Full-range RGB in, limited-range BT.709 out; no rounding shortcuts, and
        // chroma taken from every input pixel before it is halved.
        e->scale = sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height, c->pix_fmt,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!e->scale) {
            export_set_error(error, size, "cannot convert RGB to %s", av_get_pix_fmt_name(c->pix_fmt));
            return 0;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(e->scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return 1;
}

static void close_encoder(VideoEncoder* e)
{
    soundtrack_close(&e->sound);
    sws_freeContext(e->scale);
    av_frame_free(&e->frame);
    av_packet_free(&e->packet);
    avcodec_free_context(&e->codec);
    export_close(&e->out);
    *e = VideoEncoder{};
}

// Muxer, video encoder, soundtrack, tags, file, header: everything before the first frame.
static int open_encoder(VideoEncoder* e, const VideoSettings* s, const std::string& part, char* error, size_t size)
{
    *e = VideoEncoder{};
    const char* muxer = format_container_for(s->path, s->codec);
    const FormatCodec* row = format_codec(s->codec);
    if (!muxer || !row) {
        export_set_error(error, size, "no container or codec for %s", s->path);
        return 0;
    }
    if (!export_open(&e->out, muxer, part, error, size)) return 0;
    if (!open_video_codec(e, s, row, error, size)) return 0;
    if (!s->no_audio &&
        !soundtrack_add(&e->sound, e->out, SOUNDTRACK_PATH, s->first_frame, s->end_frame, s->fps, error, size))
        return 0;
    ExportRange range = {s->first_frame, s->end_frame, s->fps};
    return export_start(e->out, part, &range, settings_text(s, e->codec).c_str(), error, size);
}

// Encoder thread. Slot rows are bottom first, as GL reads them.
static int encode_picture(VideoEncoder* e, const uint8_t* bgra, int64_t frame_number, char* error, size_t size)
{
    AVCodecContext* c = e->codec;
    if (av_frame_make_writable(e->frame) < 0) {
        export_set_error(error, size, "out of memory for a frame");
        return 0;
    }
    size_t stride = size_t(c->width) * 4;
    const uint8_t* top = bgra + stride * size_t(c->height - 1);
    if (e->chroma_420) {
        const uint8_t* planes[1] = {top};
        int strides[1] = {-int(stride)};
        sws_scale(e->scale, planes, strides, 0, c->height, e->frame->data, e->frame->linesize);
    } else {
        for (int y = 0; y < c->height; y++)
            std::memcpy(e->frame->data[0] + size_t(y) * size_t(e->frame->linesize[0]), top - size_t(y) * stride, stride);
    }
    e->frame->pts = e->frames_encoded++;
    int rc = avcodec_send_frame(c, e->frame);
    if (rc < 0) {
        export_set_error(error, size, "the %s encoder fails: %s", c->codec->name, export_av_reason(rc).c_str());
        return 0;
    }
    if (!export_drain(e->out, c, e->stream, e->packet, error, size)) return 0;
    return !e->sound.codec || soundtrack_write_until(&e->sound, frame_number + 1, error, size);
}

// Encoder thread: the encoder drained, the audio cut after the last frame, the trailer.
static int finish_encoder(VideoEncoder* e, int64_t end_frame, char* error, size_t size)
{
    int rc = avcodec_send_frame(e->codec, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        export_set_error(error, size, "the %s encoder fails: %s", e->codec->codec->name, export_av_reason(rc).c_str());
        return 0;
    }
    if (!export_drain(e->out, e->codec, e->stream, e->packet, error, size)) return 0;
    if (e->sound.codec && !soundtrack_finish(&e->sound, end_frame, error, size)) return 0;
    return export_finish(e->out, error, size);
}

// Encoder thread: takes the queue's slots in order until the main thread closes
// it, then finishes the file. Shares only the queue (under its lock) with the
// main thread; the encoder record is its own until it is joined.
static void encoder_thread(VideoEncoder* e, FrameQueue* q, const VideoSettings* s)
{
    char error[EXPORT_ERROR_SIZE] = "";
    int ok = 1;
    int64_t end_frame = s->first_frame;
    for (;;) {
        std::unique_lock<std::mutex> hold(q->lock);
        q->changed.wait(hold, [q] { return q->count > 0 || q->closing; });
        if (q->count == 0) break;
        int slot = q->head;
        int64_t frame_number = q->slot_frame[slot];
        hold.unlock();
        ok = encode_picture(e, q->slots[slot].data(), frame_number, error, sizeof error);
        end_frame = frame_number + 1;
        hold.lock();
        q->head = (q->head + 1) % VIDEO_QUEUE_FRAMES;
        q->count--;
        if (!ok) {
            q->failed = 1;
            std::snprintf(q->error, sizeof q->error, "%s", error);
        }
        q->changed.notify_all();
        if (!ok) return;
    }
    ok = finish_encoder(e, end_frame, error, sizeof error);
    std::lock_guard<std::mutex> hold(q->lock);
    if (!ok) {
        q->failed = 1;
        std::snprintf(q->error, sizeof q->error, "%s", error);
    }
}

// Main thread: waits for a free slot and reads the picture into it. 0 once the encoder failed.
static int queue_frame(FrameQueue* q, int64_t frame_number, int width, int height)
{
    std::unique_lock<std::mutex> hold(q->lock);
    q->changed.wait(hold, [q] { return q->count < VIDEO_QUEUE_FRAMES || q->failed; });
    if (q->failed) return 0;
    int slot = (q->head + q->count) % VIDEO_QUEUE_FRAMES;
    hold.unlock();
    // The slot is not in the queue yet: the encoder thread does not look at it.
    std::vector<uint8_t>& pixels = q->slots[slot];
    pixels.resize(size_t(width) * size_t(height) * 4);
    read_window_bgra(width, height, pixels.data());
    hold.lock();
    q->slot_frame[slot] = frame_number;
    q->count++;
    q->changed.notify_all();
    return 1;
}

// ---------------------------------------------------------------- public functions
int video_settings(const Options* o, VideoSettings* v, char* error, size_t size)
{
    *v = VideoSettings{o->video_path, o->fps, o->codec, o->crf, o->no_audio, o->width, o->height, o->frame_first, o->frame_end};
    return format_check(v->path, &v->codec, &v->crf, v->width, v->height, error, size);
}

// The unfinished file is claimed before the long loading: it can be written, and
// no other run writes it.
int video_prepare(const VideoSettings* s)
{
    char error[EXPORT_ERROR_SIZE] = "";
    if (!export_check_output(s->path, error, sizeof error)) {
        fatal_errorf("Cannot write the video file %s: %s", s->path, error);
        return 0;
    }
    if (export_claim_part(s->path, error, sizeof error)) return 1;
    fatal_errorf("Cannot write the video file %s: %s", export_part_path(s->path).c_str(), error);
    return 0;
}

int video_run(const VideoSettings* s)
{
    // Our own lines report what went wrong; FFmpeg's come through our reports
    // (core/media_log.h), and SVT-AV1, which prints on its own, adds only its errors.
    system_set_env("SVT_LOG", "1", 0);
    std::string part = export_part_path(s->path);
    char error[EXPORT_ERROR_SIZE] = "";
    VideoEncoder encoder;
    if (!open_encoder(&encoder, s, part, error, sizeof error)) {
        close_encoder(&encoder);
        return export_abandon(part, "the video file", error);
    }
    loading_done = 1;
    FrameQueue queue;
    queue.head = 0;
    queue.count = 0;
    queue.closing = 0;
    queue.failed = 0;
    queue.error[0] = 0;
    for (int64_t& number : queue.slot_frame) number = 0;
    std::thread worker(encoder_thread, &encoder, &queue, s);

    Progress progress = progress_start(s->first_frame, s->end_frame);
    double step = frame_ms_at_rate(s->fps);
    int width = display_settings.width, height = display_settings.height;
    int64_t frame = s->first_frame;
    int queued_all = 1;
    for (; frame < s->end_frame; frame++) {
        if (quit_requests.load() != 0) break;
        float t = position_at_frame(frame, step);
        // A range that starts inside the volume feed first rebuilds what a run from 0 holds.
        if (frame == s->first_frame) volume_prepare_from(t, step);
        timeline_render(t);
        if (!queue_frame(&queue, frame, width, height)) {
            queued_all = 0;
            break;
        }
        progress_show(&progress, frame);
    }
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.closing = 1;
        queue.changed.notify_all();
    }
    worker.join();
    progress_end(&progress);
    int failed = queue.failed || !queued_all;
    close_encoder(&encoder);
    int64_t written = frame - s->first_frame;
    const char* signal_name = export_stopped_by();
    if (!failed && written == 0) {
        // Stopped before the first frame (during loading): a file without a picture helps nobody.
        export_discard(part);
        warning_messagef("%s: stopped by %s before the first frame; nothing written", s->path, signal_name);
        return export_stopped_status();
    }
    if (failed) return export_abandon(part, "the video file", queue.error);
    std::string kept_as;
    int kept = export_keep(part, s->path, &kept_as);
    double seconds = double(written) / double(s->fps);
    if (frame < s->end_frame) {
        warning_messagef("%s: stopped by %s after frame %lld; %s holds frames %lld to %lld (%lld frames, %.2f s)",
                         s->path, signal_name, (long long)(frame - 1), kept_as.c_str(),
                         (long long)s->first_frame, (long long)(frame - 1), (long long)written, seconds);
        return export_stopped_status();
    }
    if (progress.on) {
        double elapsed = progress_elapsed(&progress);
        std::fprintf(stderr, "%s: %lld frames, %s at %d fps, %.1f MB, %.2f fps on average (%.2f x real time)\n",
                     kept_as.c_str(), (long long)written, progress_clock_text(seconds).c_str(), s->fps,
                     double(file_bytes(kept_as.c_str())) / 1e6, elapsed > 0.0 ? double(written) / elapsed : 0.0,
                     elapsed > 0.0 ? seconds / elapsed : 0.0);
    }
    return kept;
}

