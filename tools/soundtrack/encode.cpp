// MP3 encoding of the finished soundtrack (see encode.h).
#include "encode.h"

#include "dsp.h"
#include "mixdown.h"

#include <lame/lame.h>

#include <cstdio>
#include <string>

// ---------------------------------------------------------------- constants
static const int CHUNK = 8192;   // samples per channel handed to the encoder at a time

// ---------------------------------------------------------------- public functions
int encode_mp3(const Stereo& s, std::vector<unsigned char>* mp3)
{
    lame_t lame = lame_init();
    if (!lame) return -1;
    lame_set_in_samplerate(lame, SAMPLE_RATE);
    lame_set_out_samplerate(lame, SAMPLE_RATE);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, MP3_KBPS);
    lame_set_quality(lame, 3);
    // The Info tag carries the encoder delay and padding, so decoders can
    // return exactly the rendered samples and millisecond positions stay true.
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return -1;
    }
    mp3->clear();
    std::vector<unsigned char> buf((size_t)(1.25 * CHUNK + 7200));
    int status = 0;
    for (size_t pos = 0; pos < s.left.size() && status == 0; pos += CHUNK) {
        int n = (int)std::min((size_t)CHUNK, s.left.size() - pos);
        int got = lame_encode_buffer_ieee_float(lame, &s.left[pos], &s.right[pos], n, buf.data(), (int)buf.size());
        if (got < 0) status = -1;
        else mp3->insert(mp3->end(), buf.begin(), buf.begin() + got);
    }
    if (status == 0) {
        int got = lame_encode_flush(lame, buf.data(), (int)buf.size());
        if (got < 0) status = -1;
        else mp3->insert(mp3->end(), buf.begin(), buf.begin() + got);
    }
    if (status == 0) {
        // The encoder reserved the first frame for the tag; fill it in now that
        // the totals are known.
        unsigned char tag[2880];
        size_t size = lame_get_lametag_frame(lame, tag, sizeof tag);
        if (size == 0 || size > sizeof tag || size > mp3->size()) status = -1;
        else std::copy(tag, tag + size, mp3->begin());
    }
    lame_close(lame);
    return status;
}

int write_file_atomic(const char* path, const std::vector<unsigned char>& bytes)
{
    std::string temp = std::string(path) + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return -1;
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    int closed = std::fclose(f);
    if (written != bytes.size() || closed != 0 || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return -1;
    }
    return 0;
}
