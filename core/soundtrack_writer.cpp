// Soundtrack writer: the soundtrack of a frame range as the audio stream of an
// export file. Its samples are the decoder's samples [A x 44100 / N, B x 44100 / N)
// of frames A up to B-1 at N frames a second (rounded down), so consecutive ranges
// meet without a gap; past the song's end they are silence. The encoder's delay is
// declared in the stream, so players start sound and picture together. The video
// export writes it beside its pictures, the join beside the pieces' copied packets.
#include "core/soundtrack_writer.h"

#include "core/export_file.h"
#include "core/export_format.h"
#include "music/song_clock.h"
#include "platform/data_path.h"
#include "platform/files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- constants
static constexpr int AAC_BIT_RATE = 192000;
static constexpr int OPUS_BIT_RATE = 192000;
static constexpr int OPUS_RATE = 48000;
static constexpr int AUDIO_CHUNK_FRAMES = 4096;     // decoder samples converted at a time

// ---------------------------------------------------------------- internal helpers
// Decoder samples continue where the last read ended; past the song's end they are silence.
static int read_soundtrack(SoundtrackWriter* t, int16_t* out, int64_t frames)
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
static int send_audio_frames(SoundtrackWriter* t, int all, char* error, size_t size)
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
            export_set_error(error, size, "out of memory for audio");
            return 0;
        }
        t->frame->pts = t->sent_samples + t->pts_offset;
        t->sent_samples += n;
        int rc = avcodec_send_frame(t->codec, t->frame);
        if (rc < 0) {
            export_set_error(error, size, "the %s encoder fails: %s", t->codec->codec->name, export_av_reason(rc).c_str());
            return 0;
        }
        if (!export_drain(t->out, t->codec, t->stream, t->packet, error, size)) return 0;
    }
    return 1;
}

// Encoder samples that decoder samples [0, n) of the range make.
static int64_t encoder_samples_for(const SoundtrackWriter* t, int64_t decoder_samples)
{
    return av_rescale(decoder_samples, t->codec->sample_rate, MUSIC_RATE);
}

// Converted samples into the fifo; `limit` caps what the fifo may have taken in total.
static int queue_converted(SoundtrackWriter* t, const int16_t* pcm, int frames, int64_t limit, char* error, size_t size)
{
    int room = swr_get_out_samples(t->convert, frames);
    if (room <= 0) room = frames + 64;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, MUSIC_CHANNELS, room, t->codec->sample_fmt, 0) < 0) {
        export_set_error(error, size, "out of memory for audio");
        return 0;
    }
    const uint8_t* in[1] = {(const uint8_t*)pcm};
    int made = swr_convert(t->convert, converted, room, pcm ? in : nullptr, frames);
    int64_t taken = t->sent_samples + av_audio_fifo_size(t->fifo);
    if (made > limit - taken) made = int(limit - taken > 0 ? limit - taken : 0);
    int ok = made < 0 || av_audio_fifo_write(t->fifo, (void**)converted, made) == made;
    av_freep(&converted[0]);
    av_freep(&converted);
    if (!ok) export_set_error(error, size, "cannot convert the audio");
    return ok;
}

// ---------------------------------------------------------------- public functions
int soundtrack_add(SoundtrackWriter* t, AVFormatContext* out, const char* mp3_path, int64_t first_frame, int64_t end_frame,
                   int fps, char* error, size_t size)
{
    *t = SoundtrackWriter{};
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
        export_set_error(error, size, "cannot read the soundtrack %s: %s", mp3_file.c_str(), opened ? "read error" : unreadable_reason().c_str());
        return 0;
    }
    char reason[256] = "";
    if (!mp3_stream_open(&t->decoder, t->mp3, size_t(bytes), reason, sizeof reason)) {
        export_set_error(error, size, "cannot decode %s: %s", mp3_file.c_str(), reason);
        return 0;
    }
    const char* encoder_name = format_audio_encoder_for(out->oformat->name);
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name);
    t->codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!t->codec) {
        export_set_error(error, size, "this libavcodec has no %s encoder", encoder_name);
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
        export_set_error(error, size, "cannot open the %s encoder: %s", encoder_name, export_av_reason(rc).c_str());
        return 0;
    }
    t->stream = avformat_new_stream(out, nullptr);
    if (!t->stream || avcodec_parameters_from_context(t->stream->codecpar, c) < 0) {
        export_set_error(error, size, "cannot add the audio stream");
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
        export_set_error(error, size, "cannot convert the soundtrack for %s", encoder_name);
        return 0;
    }
    t->fifo = av_audio_fifo_alloc(c->sample_fmt, MUSIC_CHANNELS, AUDIO_CHUNK_FRAMES);
    t->frame = av_frame_alloc();
    t->packet = av_packet_alloc();
    if (!t->fifo || !t->frame || !t->packet) {
        export_set_error(error, size, "out of memory for audio");
        return 0;
    }
    return 1;
}

int soundtrack_write_until(SoundtrackWriter* t, int64_t frame, char* error, size_t size)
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
            export_set_error(error, size, "cannot decode the soundtrack at sample %lld", (long long)(t->first_sample + t->read_samples));
            return 0;
        }
        if (!queue_converted(t, pcm.data(), int(n), limit, error, size)) return 0;
        if (!send_audio_frames(t, 0, error, size)) return 0;
    }
    return 1;
}

int soundtrack_finish(SoundtrackWriter* t, int64_t end_frame, char* error, size_t size)
{
    if (end_frame < t->end_frame) t->end_frame = end_frame;
    if (!soundtrack_write_until(t, t->end_frame, error, size)) return 0;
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
        export_set_error(error, size, "the %s encoder fails: %s", t->codec->codec->name, export_av_reason(rc).c_str());
        return 0;
    }
    return export_drain(t->out, t->codec, t->stream, t->packet, error, size);
}

void soundtrack_close(SoundtrackWriter* t)
{
    mp3_stream_close(&t->decoder);
    std::free(t->mp3);
    swr_free(&t->convert);
    av_audio_fifo_free(t->fifo);
    av_frame_free(&t->frame);
    av_packet_free(&t->packet);
    avcodec_free_context(&t->codec);
    *t = SoundtrackWriter{};
}
