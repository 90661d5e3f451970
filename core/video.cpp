// Video export. The main thread renders frame after frame from the frame counter
// and reads each picture back into a slot of a short queue; the encoder thread
// takes the slots in order, converts them (BT.709, limited range for 4:2:0; exact
// RGB for FFV1), encodes them, and writes them with the soundtrack's audio in step
// into path.part. Only a complete file is renamed to its final name; an interrupt
// finishes the file with the frames rendered so far and the audio cut to match.
#include "core/video.h"

#include "core/timeline.h"
#include "music/song_clock.h"
#include "platform/base.h"
#include "platform/display_settings.h"
#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/report.h"
#include "render/gl_state.h"
#include "scenes/segments.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int VIDEO_ERROR_SIZE = 512;
static constexpr int AAC_BIT_RATE = 192000;
static constexpr int OPUS_BIT_RATE = 192000;
static constexpr int OPUS_RATE = 48000;
static constexpr int AUDIO_CHUNK_FRAMES = 4096;     // decoder samples converted at a time
static constexpr int H264_DEFAULT_CRF = 18;
static constexpr int H264_CRF_MAX = 51;
static constexpr int AV1_VP9_DEFAULT_CRF = 24;
static constexpr int AV1_VP9_CRF_MAX = 63;
static constexpr double PROGRESS_INTERVAL_S = 0.25;
static constexpr int STATUS_FAILED = 1;
// The bitstream of some encoders depends on their thread count; a fixed count
// keeps every piece of an export alike on any machine. FFV1's slices fix its
// layout while any number of threads encode them.
static constexpr int FIXED_ENCODER_THREADS = 4;
static constexpr int FFV1_SLICES = 4;

// ---------------------------------------------------------------- records
struct VideoCodecRow {
    const char* name;       // --codec
    const char* encoder;    // libavcodec encoder
    int chroma_420;         // 1: yuv420p, limited range; 0: exact RGB
};

struct ContainerRow {
    const char* extension;  // with the dot
    const char* format;     // libavformat muxer
    const char* codecs[4];  // accepted --codec names, the default first; null-terminated
};

// Owned by the encoder thread while it runs; set up before it starts and
// released after it is joined.
struct VideoEncoder {
    AVFormatContext* out;        // the muxer writing path.part
    AVCodecContext* codec;       // the video encoder
    AVStream* stream;            // its stream
    SwsContext* scale;           // BGRA to yuv420p (4:2:0 codecs only)
    AVFrame* frame;              // the converted picture
    AVPacket* packet;            // encoder output
    VideoSoundtrack sound;       // the audio stream; sound.codec null without one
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
    char error[VIDEO_ERROR_SIZE];
};

struct VideoProgress {
    int on;                                              // standard error is a terminal
    int line_open;                                       // a progress line waits for its newline
    std::chrono::steady_clock::time_point start;         // before the first frame
    std::chrono::steady_clock::time_point last_shown;    // the last line's time
};

// ---------------------------------------------------------------- globals (made once)
static const VideoCodecRow codec_table[] = {
    {"h264", "libx264", 1},
    {"ffv1", "ffv1", 0},
    {"av1", "libsvtav1", 1},
    {"vp9", "libvpx-vp9", 1},
};

static const ContainerRow container_table[] = {
    {".mp4", "mp4", {"h264", "av1", nullptr}},
    {".mkv", "matroska", {"h264", "ffv1", "av1", "vp9"}},
    {".webm", "webm", {"av1", "vp9", nullptr}},
};

// ---------------------------------------------------------------- internal helpers

static const VideoCodecRow* find_codec(const char* name)
{
    for (const VideoCodecRow& row : codec_table)
        if (name && std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

static const ContainerRow* find_container(const char* path)
{
    std::string file = path;
    size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return nullptr;
    std::string extension = file.substr(dot);
    for (char& c : extension) c = char(std::tolower((unsigned char)c));
    for (const ContainerRow& row : container_table)
        if (extension == row.extension) return &row;
    return nullptr;
}

static int codec_available(const VideoCodecRow* row)
{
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
        if (!name || !codec_available(find_codec(name))) continue;
        list += list.empty() ? "" : ", ";
        list += name;
    }
    return list.empty() ? "none" : list;
}

static int crf_limit(const VideoCodecRow* row)
{
    return std::strcmp(row->name, "h264") == 0 ? H264_CRF_MAX : AV1_VP9_CRF_MAX;
}

static int crf_default(const VideoCodecRow* row)
{
    return std::strcmp(row->name, "h264") == 0 ? H264_DEFAULT_CRF : AV1_VP9_DEFAULT_CRF;
}

static AVPixelFormat encoder_pixel_format(const VideoCodecRow* row)
{
    return row->chroma_420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
}

static std::string part_path(const char* path)
{
    return std::string(path) + ".part";
}

// Only a regular file is removed: a path that names a device is left alone.
static void remove_part(const std::string& part)
{
    struct stat info;
    if (stat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(part.c_str());
}

static std::string settings_text(const VideoSettings* s, const AVCodecContext* codec)
{
    char text[256];
    std::snprintf(text, sizeof text, "codec=%s crf=%d size=%dx%d pix_fmt=%s time_base=%d/%d", s->codec,
                  s->crf, codec->width, codec->height, av_get_pix_fmt_name(codec->pix_fmt), codec->time_base.num,
                  codec->time_base.den);
    return text;
}

// ---------------------------------------------------------------- internal helpers: soundtrack
static int write_packets(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVPacket* packet,
                         char* error, size_t size)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 1;
        if (rc < 0) {
            video_set_error(error, size, "the %s encoder fails: %s", codec->codec->name, video_av_reason(rc).c_str());
            return 0;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(out, packet);
        if (rc >= 0 && out->pb && out->pb->error < 0) rc = out->pb->error;
        if (rc < 0) {
            video_set_error(error, size, "%s", video_av_reason(rc).c_str());
            return 0;
        }
    }
}

// Decoder samples continue where the last read ended; past the song's end they are silence.
static int read_soundtrack(VideoSoundtrack* t, int16_t* out, int64_t frames)
{
    int64_t at = t->first_sample + t->read_samples;
    if (t->read_samples == 0) {
        if (!mp3_stream_read_range(&t->decoder, at, frames, out)) return 0;
    } else {
        int64_t left = t->decoder.length_frames - at;
        int64_t wanted = left < frames ? (left > 0 ? left : 0) : frames;
        int64_t got = wanted > 0 ? mp3_stream_read(&t->decoder, out, wanted) : 0;
        if (got < 0) return 0;
        std::memset(out + got * MUSIC_CHANNELS, 0, size_t(frames - got) * MUSIC_CHANNELS * sizeof(int16_t));
    }
    t->read_samples += frames;
    return 1;
}

// Whole encoder frames from the fifo; with `all`, the short last one too.
static int send_audio_frames(VideoSoundtrack* t, int all, char* error, size_t size)
{
    int frame_size = t->codec->frame_size > 0 ? t->codec->frame_size : AUDIO_CHUNK_FRAMES;
    while (av_audio_fifo_size(t->fifo) >= frame_size || (all && av_audio_fifo_size(t->fifo) > 0)) {
        int n = av_audio_fifo_size(t->fifo) < frame_size ? av_audio_fifo_size(t->fifo) : frame_size;
        av_frame_unref(t->frame);
        t->frame->nb_samples = n;
        t->frame->format = t->codec->sample_fmt;
        t->frame->sample_rate = t->codec->sample_rate;
        av_channel_layout_copy(&t->frame->ch_layout, &t->codec->ch_layout);
        if (av_frame_get_buffer(t->frame, 0) < 0 || av_audio_fifo_read(t->fifo, (void**)t->frame->data, n) != n) {
            video_set_error(error, size, "out of memory for audio");
            return 0;
        }
        t->frame->pts = t->sent_samples + t->pts_offset;
        t->sent_samples += n;
        int rc = avcodec_send_frame(t->codec, t->frame);
        if (rc < 0) {
            video_set_error(error, size, "the %s encoder fails: %s", t->codec->codec->name, video_av_reason(rc).c_str());
            return 0;
        }
        if (!write_packets(t->out, t->codec, t->stream, t->packet, error, size)) return 0;
    }
    return 1;
}

// Encoder samples that decoder samples [0, n) of the range make.
static int64_t encoder_samples_for(const VideoSoundtrack* t, int64_t decoder_samples)
{
    return av_rescale(decoder_samples, t->codec->sample_rate, MUSIC_RATE);
}

// Converted samples into the fifo; `limit` caps what the fifo may have taken in total.
static int queue_converted(VideoSoundtrack* t, const int16_t* pcm, int frames, int64_t limit, char* error, size_t size)
{
    int room = swr_get_out_samples(t->convert, frames);
    if (room <= 0) room = frames + 64;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, MUSIC_CHANNELS, room, t->codec->sample_fmt, 0) < 0) {
        video_set_error(error, size, "out of memory for audio");
        return 0;
    }
    const uint8_t* in[1] = {(const uint8_t*)pcm};
    int made = swr_convert(t->convert, converted, room, pcm ? in : nullptr, frames);
    int64_t taken = t->sent_samples + av_audio_fifo_size(t->fifo);
    if (made > limit - taken) made = int(limit - taken > 0 ? limit - taken : 0);
    int ok = made < 0 || av_audio_fifo_write(t->fifo, (void**)converted, made) == made;
    av_freep(&converted[0]);
    av_freep(&converted);
    if (!ok) video_set_error(error, size, "cannot convert the audio");
    return ok;
}

// ---------------------------------------------------------------- internal helpers: video
static int open_video_codec(VideoEncoder* e, const VideoSettings* s, const VideoCodecRow* row, char* error, size_t size)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(row->encoder);
    e->codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!e->codec) {
        video_set_error(error, size, "no %s encoder", row->encoder);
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
        video_set_error(error, size, "cannot open the %s encoder at %dx%d: %s", row->encoder, s->width, s->height,
                  video_av_reason(rc).c_str());
        return 0;
    }
    e->stream = avformat_new_stream(e->out, nullptr);
    if (!e->stream || avcodec_parameters_from_context(e->stream->codecpar, c) < 0) {
        video_set_error(error, size, "cannot add the video stream");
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
        video_set_error(error, size, "out of memory for a %dx%d frame", c->width, c->height);
        return 0;
    }
    e->chroma_420 = row->chroma_420;
    if (row->chroma_420) {
        // Full-range RGB in, limited-range BT.709 out; no rounding shortcuts, and
        // chroma taken from every input pixel before it is halved.
        e->scale = sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height, c->pix_fmt,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!e->scale) {
            video_set_error(error, size, "cannot convert RGB to %s", av_get_pix_fmt_name(c->pix_fmt));
            return 0;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(e->scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return 1;
}

static void close_encoder(VideoEncoder* e)
{
    video_soundtrack_close(&e->sound);
    sws_freeContext(e->scale);
    av_frame_free(&e->frame);
    av_packet_free(&e->packet);
    avcodec_free_context(&e->codec);
    if (e->out) {
        if (e->out->pb) avio_closep(&e->out->pb);
        avformat_free_context(e->out);
    }
    *e = VideoEncoder{};
}

// Muxer, video encoder, soundtrack, tags, file, header: everything before the first frame.
static int open_encoder(VideoEncoder* e, const VideoSettings* s, const std::string& part, char* error, size_t size)
{
    *e = VideoEncoder{};
    const ContainerRow* container = find_container(s->path);
    const VideoCodecRow* row = find_codec(s->codec);
    if (!container || !row) {
        video_set_error(error, size, "no container or codec for %s", s->path);
        return 0;
    }
    if (avformat_alloc_output_context2(&e->out, nullptr, container->format, part.c_str()) < 0 || !e->out) {
        video_set_error(error, size, "no %s muxer", container->format);
        return 0;
    }
    if (!open_video_codec(e, s, row, error, size)) return 0;
    if (!s->no_audio &&
        !video_add_soundtrack(&e->sound, e->out, SOUNDTRACK_PATH, s->first_frame, s->end_frame, s->fps, error, size))
        return 0;
    char range[64];
    std::snprintf(range, sizeof range, "%lld:%lld@%d", (long long)s->first_frame, (long long)s->end_frame, s->fps);
    av_dict_set(&e->out->metadata, VIDEO_RANGE_TAG, range, 0);
    av_dict_set(&e->out->metadata, VIDEO_SETTINGS_TAG, settings_text(s, e->codec).c_str(), 0);
    int rc = avio_open(&e->out->pb, part.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        video_set_error(error, size, "%s", video_av_reason(rc).c_str());
        return 0;
    }
    AVDictionary* options = video_muxer_options(e->out);
    rc = avformat_write_header(e->out, &options);
    av_dict_free(&options);
    if (rc < 0) {
        video_set_error(error, size, "%s", video_av_reason(rc).c_str());
        return 0;
    }
    return 1;
}

// Encoder thread. Slot rows are bottom first, as GL reads them.
static int encode_picture(VideoEncoder* e, const uint8_t* bgra, int64_t frame_number, char* error, size_t size)
{
    AVCodecContext* c = e->codec;
    if (av_frame_make_writable(e->frame) < 0) {
        video_set_error(error, size, "out of memory for a frame");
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
        video_set_error(error, size, "the %s encoder fails: %s", c->codec->name, video_av_reason(rc).c_str());
        return 0;
    }
    if (!write_packets(e->out, c, e->stream, e->packet, error, size)) return 0;
    return !e->sound.codec || video_soundtrack_write_until(&e->sound, frame_number + 1, error, size);
}

// Encoder thread: the encoder drained, the audio cut after the last frame, the trailer.
static int finish_encoder(VideoEncoder* e, int64_t end_frame, char* error, size_t size)
{
    int rc = avcodec_send_frame(e->codec, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        video_set_error(error, size, "the %s encoder fails: %s", e->codec->codec->name, video_av_reason(rc).c_str());
        return 0;
    }
    if (!write_packets(e->out, e->codec, e->stream, e->packet, error, size)) return 0;
    if (e->sound.codec && !video_soundtrack_finish(&e->sound, end_frame, error, size)) return 0;
    rc = av_write_trailer(e->out);
    if (rc >= 0 && e->out->pb->error < 0) rc = e->out->pb->error;
    if (rc >= 0) rc = avio_closep(&e->out->pb);
    if (rc < 0) {
        video_set_error(error, size, "%s", video_av_reason(rc).c_str());
        return 0;
    }
    return 1;
}

// Encoder thread: takes the queue's slots in order until the main thread closes
// it, then finishes the file. Shares only the queue (under its lock) with the
// main thread; the encoder record is its own until it is joined.
static void encoder_thread(VideoEncoder* e, FrameQueue* q, const VideoSettings* s)
{
    char error[VIDEO_ERROR_SIZE] = "";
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

static std::string clock_text(double seconds)
{
    int whole = int(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

static void show_progress(VideoProgress* p, const VideoSettings* s, int64_t frame, int last)
{
    if (!p->on) return;
    auto now = std::chrono::steady_clock::now();
    if (!last && std::chrono::duration<double>(now - p->last_shown).count() < PROGRESS_INTERVAL_S) return;
    p->last_shown = now;
    int64_t done = frame + 1 - s->first_frame, total = s->end_frame - s->first_frame;
    double elapsed = std::chrono::duration<double>(now - p->start).count();
    double fps = elapsed > 0.0 ? double(done) / elapsed : 0.0;
    std::string left = fps > 0.0 ? clock_text(double(total - done) / fps) : "?";
    std::fprintf(stderr, "\rframe %lld  %5.1f %%  %6.2f fps  elapsed %s  left %s   ", (long long)frame,
                 100.0 * double(done) / double(total), fps, clock_text(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
    p->line_open = 1;
}

static void end_progress_line(VideoProgress* p)
{
    if (!p->line_open) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    p->line_open = 0;
}

static long long file_bytes(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 ? (long long)info.st_size : -1;
}

// ---------------------------------------------------------------- public functions: messages
void video_set_error(char* error, size_t size, const char* format, ...)
{
    if (!error || !size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
}

std::string video_av_reason(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}

// ---------------------------------------------------------------- public functions: export
int video_check(VideoSettings* s, char* error, size_t size)
{
    const ContainerRow* container = find_container(s->path);
    if (!container) {
        video_set_error(error, size, "--video %s: unknown container; the extension must be .mp4, .mkv or .webm", s->path);
        return 2;
    }
    if (!s->codec) {
        for (const char* name : container->codecs)
            if (name && codec_available(find_codec(name))) {
                s->codec = name;
                break;
            }
        if (!s->codec) s->codec = container->codecs[0];
    }
    const VideoCodecRow* row = find_codec(s->codec);
    if (!row) {
        video_set_error(error, size, "--codec %s: not h264, ffv1, av1 or vp9", s->codec);
        return 2;
    }
    if (!container_takes(container, row->name)) {
        video_set_error(error, size, "--codec %s: does not go into %s; available there: %s", row->name,
                  container->extension, available_codecs(container).c_str());
        return 2;
    }
    if (!codec_available(row)) {
        video_set_error(error, size, "--codec %s: this libavcodec has no %s encoder; available for %s: %s", row->name,
                  row->encoder, container->extension, available_codecs(container).c_str());
        return 2;
    }
    if (std::strcmp(row->name, "ffv1") == 0 && s->crf >= 0) {
        video_set_error(error, size, "--crf %d: ffv1 is lossless and takes no quality setting", s->crf);
        return 2;
    }
    if (s->crf > crf_limit(row)) {
        video_set_error(error, size, "--crf %d: %s takes 0..%d", s->crf, row->name, crf_limit(row));
        return 2;
    }
    if (s->crf < 0 && std::strcmp(row->name, "ffv1") != 0) s->crf = crf_default(row);
    if (row->chroma_420 && (s->width % 2 || s->height % 2)) {
        video_set_error(error, size,
                  "--size %dx%d: %s keeps colour at half resolution (4:2:0) and needs an even width and height; "
                  "the nearest is %dx%d (or use --codec ffv1 in .mkv)",
                  s->width, s->height, row->name, s->width & ~1, s->height & ~1);
        return 2;
    }
    return 0;
}

// The file is tried before the long loading, and the trial leaves nothing behind.
int video_prepare(const VideoSettings* s)
{
    std::string part = part_path(s->path);
    struct stat info;
    int existed = stat(part.c_str(), &info) == 0;
    FILE* file = std::fopen(part.c_str(), "ab");
    if (!file || std::fclose(file) != 0) {
        fatal_errorf("Cannot write the video file %s: %s", part.c_str(), std::strerror(errno));
        return 0;
    }
    if (!existed) remove_part(part);
    return 1;
}

int video_run(const VideoSettings* s)
{
    // Our own lines report what went wrong; the libraries only add their errors.
    av_log_set_level(AV_LOG_ERROR);
    setenv("SVT_LOG", "1", 0);
    std::string part = part_path(s->path);
    char error[VIDEO_ERROR_SIZE] = "";
    VideoEncoder encoder;
    if (!open_encoder(&encoder, s, part, error, sizeof error)) {
        close_encoder(&encoder);
        remove_part(part);
        fatal_errorf("Cannot write the video file %s: %s", part.c_str(), error);
        return STATUS_FAILED;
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

    VideoProgress progress = {isatty(STDERR_FILENO), 0, std::chrono::steady_clock::now(), {}};
    double step = frame_ms_at_rate(s->fps);
    int width = display_settings.width, height = display_settings.height;
    int64_t frame = s->first_frame;
    int queued_all = 1;
    for (; frame < s->end_frame; frame++) {
        if (quit_requests.load() != 0) break;
        float t = position_at_frame(frame, step);
        // A range that starts inside the volume feed first rebuilds what a run from 0 holds.
        if (frame == s->first_frame && feeds_volume(t)) feed_volume_history(t, step);
        timeline_render(t);
        if (!queue_frame(&queue, frame, width, height)) {
            queued_all = 0;
            break;
        }
        show_progress(&progress, s, frame, frame + 1 == s->end_frame);
    }
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.closing = 1;
        queue.changed.notify_all();
    }
    worker.join();
    end_progress_line(&progress);
    int failed = queue.failed || !queued_all;
    close_encoder(&encoder);
    int64_t written = frame - s->first_frame;
    int number = quit_signal.load() ? quit_signal.load() : SIGINT;
    const char* signal_name = number == SIGTERM ? "SIGTERM" : "SIGINT";
    if (!failed && written == 0) {
        // Stopped before the first frame (during loading): a file without a picture helps nobody.
        remove_part(part);
        warning_messagef("%s: stopped by %s before the first frame; nothing written", s->path, signal_name);
        return 128 + number;
    }
    if (failed) {
        remove_part(part);
        fatal_errorf("Cannot write the video file %s: %s", part.c_str(), queue.error);
        return STATUS_FAILED;
    }
    if (std::rename(part.c_str(), s->path) != 0) {
        int reason = errno;
        remove_part(part);
        fatal_errorf("Cannot write the video file %s: %s", s->path, std::strerror(reason));
        return STATUS_FAILED;
    }
    double seconds = double(written) / double(s->fps);
    if (frame < s->end_frame) {
        warning_messagef("%s: stopped by %s after frame %lld; %s holds frames %lld to %lld (%lld frames, %.2f s)",
                         s->path, signal_name, (long long)(frame - 1), s->path,
                         (long long)s->first_frame, (long long)(frame - 1), (long long)written, seconds);
        return 128 + number;
    }
    if (progress.on) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
        std::fprintf(stderr, "%s: %lld frames, %s at %d fps, %.1f MB, %.2f fps on average (%.2f x real time)\n",
                     s->path, (long long)written, clock_text(seconds).c_str(), s->fps,
                     double(file_bytes(s->path)) / 1e6, elapsed > 0.0 ? double(written) / elapsed : 0.0,
                     elapsed > 0.0 ? seconds / elapsed : 0.0);
    }
    return 0;
}

const char* video_container_for(const char* path, const char* codec)
{
    const ContainerRow* container = find_container(path);
    return container && codec && container_takes(container, codec) ? container->format : nullptr;
}

AVDictionary* video_muxer_options(const AVFormatContext* out)
{
    AVDictionary* options = nullptr;
    // MP4: the index goes to the front so the file streams; our tags are kept.
    if (out && out->oformat && std::strcmp(out->oformat->name, "mp4") == 0)
        av_dict_set(&options, "movflags", "+faststart+use_metadata_tags", 0);
    return options;
}

// ---------------------------------------------------------------- public functions: soundtrack
const char* video_audio_encoder_for(const AVFormatContext* out)
{
    const char* name = out && out->oformat ? out->oformat->name : "";
    if (std::strcmp(name, "webm") == 0) return "libopus";
    if (std::strcmp(name, "matroska") == 0) return "flac";
    return "aac";
}

int video_add_soundtrack(VideoSoundtrack* t, AVFormatContext* out, const char* mp3_path, int64_t first_frame,
                         int64_t end_frame, int fps, char* error, size_t size)
{
    *t = VideoSoundtrack{};
    t->out = out;
    t->fps = fps;
    t->first_frame = first_frame;
    t->end_frame = end_frame;
    t->first_sample = sample_at_frame(first_frame, fps, MUSIC_RATE);
    long bytes = 0;
    int opened = 0;
    std::string mp3_file = data_file(mp3_path);
    t->mp3 = read_whole_file(mp3_file.c_str(), &bytes, &opened);
    if (!t->mp3) {
        video_set_error(error, size, "cannot read the soundtrack %s: %s", mp3_file.c_str(), opened ? "read error" : std::strerror(errno));
        return 0;
    }
    char reason[256] = "";
    if (!mp3_stream_open(&t->decoder, t->mp3, size_t(bytes), reason, sizeof reason)) {
        video_set_error(error, size, "cannot decode %s: %s", mp3_file.c_str(), reason);
        return 0;
    }
    const char* encoder_name = video_audio_encoder_for(out);
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name);
    t->codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!t->codec) {
        video_set_error(error, size, "this libavcodec has no %s encoder", encoder_name);
        return 0;
    }
    AVCodecContext* c = t->codec;
    int opus = std::strcmp(encoder_name, "libopus") == 0;
    c->sample_rate = opus ? OPUS_RATE : MUSIC_RATE;
    av_channel_layout_default(&c->ch_layout, MUSIC_CHANNELS);
    c->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (std::strcmp(encoder_name, "flac") == 0) c->sample_fmt = AV_SAMPLE_FMT_S16;   // the decoder's own samples
    c->bit_rate = opus ? OPUS_BIT_RATE : std::strcmp(encoder_name, "aac") == 0 ? AAC_BIT_RATE : 0;
    c->time_base = AVRational{1, c->sample_rate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, encoder, nullptr);
    if (rc < 0) {
        video_set_error(error, size, "cannot open the %s encoder: %s", encoder_name, video_av_reason(rc).c_str());
        return 0;
    }
    t->stream = avformat_new_stream(out, nullptr);
    if (!t->stream || avcodec_parameters_from_context(t->stream->codecpar, c) < 0) {
        video_set_error(error, size, "cannot add the audio stream");
        return 0;
    }
    t->stream->time_base = c->time_base;
    // Matroska declares the encoder's delay in the track (CodecDelay) and takes
    // it off every timestamp when reading, so there the packets start at 0; MP4
    // declares it with an edit list made from packets that start before 0.
    int matroska = std::strcmp(out->oformat->name, "matroska") == 0 || std::strcmp(out->oformat->name, "webm") == 0;
    t->pts_offset = matroska ? c->initial_padding : 0;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, MUSIC_CHANNELS);
    rc = swr_alloc_set_opts2(&t->convert, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                             MUSIC_RATE, 0, nullptr);
    av_channel_layout_uninit(&stereo);
    if (rc < 0 || swr_init(t->convert) < 0) {
        video_set_error(error, size, "cannot convert the soundtrack for %s", encoder_name);
        return 0;
    }
    t->fifo = av_audio_fifo_alloc(c->sample_fmt, MUSIC_CHANNELS, AUDIO_CHUNK_FRAMES);
    t->frame = av_frame_alloc();
    t->packet = av_packet_alloc();
    if (!t->fifo || !t->frame || !t->packet) {
        video_set_error(error, size, "out of memory for audio");
        return 0;
    }
    return 1;
}

int video_soundtrack_write_until(VideoSoundtrack* t, int64_t frame, char* error, size_t size)
{
    if (frame > t->end_frame) frame = t->end_frame;
    int64_t target = sample_at_frame(frame, t->fps, MUSIC_RATE) - t->first_sample;
    int64_t limit = encoder_samples_for(t, sample_at_frame(t->end_frame, t->fps, MUSIC_RATE) - t->first_sample);
    std::vector<int16_t> pcm;
    while (t->read_samples < target) {
        int64_t n = target - t->read_samples;
        if (n > AUDIO_CHUNK_FRAMES) n = AUDIO_CHUNK_FRAMES;
        pcm.resize(size_t(n) * MUSIC_CHANNELS);
        if (!read_soundtrack(t, pcm.data(), n)) {
            video_set_error(error, size, "cannot decode the soundtrack at sample %lld", (long long)(t->first_sample + t->read_samples));
            return 0;
        }
        if (!queue_converted(t, pcm.data(), int(n), limit, error, size)) return 0;
        if (!send_audio_frames(t, 0, error, size)) return 0;
    }
    return 1;
}

int video_soundtrack_finish(VideoSoundtrack* t, int64_t end_frame, char* error, size_t size)
{
    if (end_frame < t->end_frame) t->end_frame = end_frame;
    if (!video_soundtrack_write_until(t, t->end_frame, error, size)) return 0;
    // What the converter still holds (resampling only), then exactly the range's length.
    int64_t limit = encoder_samples_for(t, t->read_samples);
    if (!queue_converted(t, nullptr, 0, limit, error, size)) return 0;
    int64_t missing = limit - t->sent_samples - av_audio_fifo_size(t->fifo);
    if (missing > 0) {
        uint8_t** silence = nullptr;
        if (av_samples_alloc_array_and_samples(&silence, nullptr, MUSIC_CHANNELS, int(missing), t->codec->sample_fmt, 0) < 0)
            return 0;
        av_samples_set_silence(silence, 0, int(missing), MUSIC_CHANNELS, t->codec->sample_fmt);
        av_audio_fifo_write(t->fifo, (void**)silence, int(missing));
        av_freep(&silence[0]);
        av_freep(&silence);
    }
    if (!send_audio_frames(t, 1, error, size)) return 0;
    int rc = avcodec_send_frame(t->codec, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        video_set_error(error, size, "the %s encoder fails: %s", t->codec->codec->name, video_av_reason(rc).c_str());
        return 0;
    }
    return write_packets(t->out, t->codec, t->stream, t->packet, error, size);
}

void video_soundtrack_close(VideoSoundtrack* t)
{
    mp3_stream_close(&t->decoder);
    std::free(t->mp3);
    swr_free(&t->convert);
    av_audio_fifo_free(t->fifo);
    av_frame_free(&t->frame);
    av_packet_free(&t->packet);
    avcodec_free_context(&t->codec);
    *t = VideoSoundtrack{};
}
