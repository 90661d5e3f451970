// Decodes video files for tests with FFmpeg's libraries directly.
#include "support/video_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------- internal helpers
struct ProbeDecoders {
    // Everything here is owned by the probe and released by close_decoders; a null pointer means
    // not opened yet.
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwrContext* to_s16 = nullptr;
    // -1 means the file has no such stream. With several of one kind the last one is decoded.
    int video_index = -1, audio_index = -1;
};

// The FFmpeg calls accept null members and reset what they free, so this works from whatever point
// an early return was reached.
static void close_decoders(ProbeDecoders* d)
{
    swr_free(&d->to_s16);
    avcodec_free_context(&d->video);
    avcodec_free_context(&d->audio);
    avformat_close_input(&d->format);
}

// Returns a context the caller must free, or nullptr when there is no decoder or it cannot be set
// up.
static AVCodecContext* open_decoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    // Gives the decoder the unit of the packet times, which it needs to correct the time of audio
    // it trims at the start.
    context->pkt_timebase = stream->time_base;
    context->thread_count = 1;
    // Freeing also sets context to null, so a failed open returns nullptr below.
    if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    return context;
}

// RGB formats as packed RGB; everything else as its planes, each row without padding.
static std::vector<uint8_t> picture_bytes(const AVFrame* frame)
{
    std::vector<uint8_t> bytes;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (frame->format == AV_PIX_FMT_BGR0 || frame->format == AV_PIX_FMT_BGRA) {
        bytes.resize(size_t(frame->width) * size_t(frame->height) * 3);
        for (int y = 0; y < frame->height; y++) {
            // linesize may be larger than the visible row because of alignment, so rows are found
            // by it and not by width.
            const uint8_t* row = frame->data[0] + size_t(y) * size_t(frame->linesize[0]);
            // Four bytes B, G, R, X become three in the order R, G, B: for x = 1 the bytes read
            // are row[6], row[5] and row[4].
            for (int x = 0; x < frame->width; x++)
                for (int c = 0; c < 3; c++) bytes[(size_t(y) * frame->width + x) * 3 + c] = row[x * 4 + 2 - c];
        }
        return bytes;
    }
    // Stops at the first absent plane, so a grey picture gives one; a fourth plane (alpha) is left
    // out. Each row is copied as one byte per sample.
    for (int plane = 0; plane < 3 && frame->data[plane]; plane++) {
        int shift_w = plane ? format->log2_chroma_w : 0, shift_h = plane ? format->log2_chroma_h : 0;
        // Chroma sizes round up: a 5x3 picture in 4:2:0 gives 15 luma bytes and two planes of 3x2,
        // 27 in all. video_probe_rgb_to_yuv420 uses the same layout, so the two can be compared
        // byte by byte.
        int width = AV_CEIL_RSHIFT(frame->width, shift_w), height = AV_CEIL_RSHIFT(frame->height, shift_h);
        for (int y = 0; y < height; y++) {
            const uint8_t* row = frame->data[plane] + size_t(y) * size_t(frame->linesize[plane]);
            bytes.insert(bytes.end(), row, row + width);
        }
    }
    return bytes;
}

// Adds one entry to frame_seconds and key_frames for each decoded picture, and to pictures only
// with keep, so equal indexes mean the same picture.
static void take_picture(ProbedVideo* p, const AVFrame* frame, const AVStream* stream, bool keep)
{
    int64_t pts = frame->best_effort_timestamp;
    // Ticks times the stream's time base: 500 at 1/1000 is 0.5 s. A picture without a time is
    // entered as -1, which keeps the lists in step.
    p->frame_seconds.push_back(pts == AV_NOPTS_VALUE ? -1.0 : double(pts) * av_q2d(stream->time_base));
    p->key_frames.push_back(frame->key_frame ? 1 : 0);
    p->pixel_format = av_get_pix_fmt_name(AVPixelFormat(frame->format));
    if (keep) p->pictures.push_back(picture_bytes(frame));
}

static void take_audio(ProbedVideo* p, ProbeDecoders* d, AVFrame* frame)
{
    // Made from the first decoded frame, whose format, rate and layout are known by then, and
    // reused for later ones. The rate and channel count stay the same; only the sample format and
    // channel order may change.
    if (!d->to_s16) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        swr_alloc_set_opts2(&d->to_s16, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        swr_init(d->to_s16);
    }
    // Grows the vector for the whole frame, converts straight into it, then cuts it to what was
    // made: 1024 stereo samples take 2048 entries. A failed conversion cuts it back to the old
    // size.
    size_t at = p->samples.size();
    p->samples.resize(at + size_t(frame->nb_samples) * size_t(frame->ch_layout.nb_channels));
    uint8_t* out[1] = {(uint8_t*)(p->samples.data() + at)};
    int made = swr_convert(d->to_s16, out, frame->nb_samples, (const uint8_t**)frame->extended_data, frame->nb_samples);
    p->samples.resize(at + size_t(made > 0 ? made : 0) * size_t(frame->ch_layout.nb_channels));
}

// Takes every frame the decoder has ready. "Needs more input", end of stream and an error all end
// the loop alike.
static void drain(ProbedVideo* p, ProbeDecoders* d, AVCodecContext* codec, AVFrame* frame, bool pictures)
{
    while (avcodec_receive_frame(codec, frame) >= 0) {
        if (codec == d->video) take_picture(p, frame, d->format->streams[d->video_index], pictures);
        else take_audio(p, d, frame);
        av_frame_unref(frame);
    }
}

// ---------------------------------------------------------------- public functions
ProbedVideo video_probe(const std::string& path, bool decode_pictures, bool decode_audio)
{
    ProbedVideo p;
    ProbeDecoders d;
    // A failed open leaves format null, while a failed stream search leaves it open;
    // close_decoders handles both.
    if (avformat_open_input(&d.format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(d.format, nullptr) < 0) {
        p.error = "cannot open " + path;
        close_decoders(&d);
        return p;
    }
    p.format = d.format->iformat->name;
    const AVDictionaryEntry* tag = nullptr;
    // Handing the last entry back in makes av_dict_get go on to the next one.
    while ((tag = av_dict_get(d.format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        std::string key = tag->key;   // Matroska keeps tag names in capitals
        // tolower is undefined for negative values, which a plain char can hold in non-ASCII text.
        for (char& c : key) c = char(std::tolower((unsigned char)c));
        p.tags[key] = tag->value;
    }
    for (unsigned i = 0; i < d.format->nb_streams; i++) {
        const AVCodecParameters* par = d.format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            p.video_streams++;
            // A later video stream overwrites the index and all the fields below, so they describe
            // the same stream; video_streams tells whether there was more than one.
            d.video_index = int(i);
            p.video_codec = avcodec_get_name(par->codec_id);
            p.width = par->width;
            p.height = par->height;
            p.primaries = par->color_primaries;
            p.transfer = par->color_trc;
            p.matrix = par->color_space;
            p.range = par->color_range;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            p.audio_streams++;
            d.audio_index = int(i);
            p.audio_codec = avcodec_get_name(par->codec_id);
            p.sample_rate = par->sample_rate;
            p.channels = par->ch_layout.nb_channels;
        } else {
            p.other_streams++;
        }
    }
    // The video decoder is needed even without decode_pictures, since times, key frames and pixel
    // format come from decoded frames. Audio is opened only on request.
    if (d.video_index >= 0) d.video = open_decoder(d.format->streams[d.video_index]);
    if (decode_audio && d.audio_index >= 0) d.audio = open_decoder(d.format->streams[d.audio_index]);
    if ((d.video_index >= 0 && !d.video) || (decode_audio && d.audio_index >= 0 && !d.audio)) {
        p.error = "no decoder for a stream of " + path;
        close_decoders(&d);
        return p;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(d.format, packet) >= 0) {
        // Packets of other streams, and of audio that was not asked for, get a null codec and are
        // dropped.
        AVCodecContext* codec = packet->stream_index == d.video_index ? d.video
                              : packet->stream_index == d.audio_index ? d.audio : nullptr;
        // Draining after each packet leaves the decoder room for the next. A packet it refuses is
        // skipped without setting error.
        if (codec && avcodec_send_packet(codec, packet) >= 0) drain(&p, &d, codec, frame, decode_pictures);
        av_packet_unref(packet);
    }
    for (AVCodecContext* codec : {d.video, d.audio}) {
        if (!codec) continue;
        // A null packet marks the end of the stream, so the decoder hands out the frames it still
        // holds back for reordering; without it the last pictures could be lost.
        avcodec_send_packet(codec, nullptr);
        drain(&p, &d, codec, frame, decode_pictures);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    close_decoders(&d);
    return p;
}

std::vector<uint8_t> video_probe_rgb_to_yuv420(const std::vector<uint8_t>& rgb, int width, int height)
{
    SwsContext* scale = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in (1), limited-range YUV out (0): black becomes Y 16 and white Y 235.
    // Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, for contrast and saturation
    // change nothing.
    sws_setColorspaceDetails(scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    int chroma_w = (width + 1) / 2, chroma_h = (height + 1) / 2;
    std::vector<uint8_t> planes(size_t(width) * height + 2 * size_t(chroma_w) * chroma_h);
    // Y, U and V lie end to end: for 4x2 they start at 0, 8 and 10 in 12 bytes.
    uint8_t* out[3] = {planes.data(), planes.data() + size_t(width) * height,
                       planes.data() + size_t(width) * height + size_t(chroma_w) * chroma_h};
    int out_stride[3] = {width, chroma_w, chroma_w};
    const uint8_t* in[1] = {rgb.data()};
    int in_stride[1] = {width * 3};
    sws_scale(scale, in, in_stride, 0, height, out, out_stride);
    sws_freeContext(scale);
    return planes;
}

// Different sizes or empty input give 0, the value of the worst possible match, so a comparison
// against a minimum fails.
double video_probe_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0.0) return std::numeric_limits<double>::infinity();
    // Peak squared over the mean squared error, in decibels: a difference of 1 in every byte gives
    // 10 * log10(65025), about 48.1.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}
