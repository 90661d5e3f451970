// The generated soundtrack as the player receives it: an MP3 the decoder can
// seek in exactly (constant bit rate, gapless tag), mastered without clipping,
// whose quiet and loud moments fall where the picture dips and fades. Also the
// generator itself: the same bytes every run, and clear failures on bad input.
#include "support/process.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double RATE = 44100.0;
constexpr double PATTERN_SECONDS = 16.0 * 60.0 / 130.0;   // one pattern of the picture at 130 BPM
constexpr double SONG_PATTERNS = 66.0;                   // the song runs on after the picture is black
constexpr int BLOCK = 441;                               // 10 ms of analysis

const std::string SONG = std::string(DRIFTGLOW_BUILD_DIR) + "/data/driftglow_v09.mp3";
const std::string GENERATOR = std::string(DRIFTGLOW_BUILD_DIR) + "/make_soundtrack";

struct Decoded {
    long rate = 0;
    int channels = 0;
    size_t frames = 0;                 // stereo sample frames after gapless trimming
    std::vector<double> block_energy;  // mean square of both channels per 10 ms
    double peak = 0.0;                 // largest absolute sample
    double sum_left = 0.0, sum_right = 0.0;
    double k_weighted_loudness = 0.0;  // integrated, gated, LUFS
};

// Integrated loudness with the broadcast meter's K-weighting and gates, written
// independently of the generator's own meter.
struct Biquad { double b0, b1, b2, a1, a2, z1 = 0, z2 = 0; };
double run(Biquad& f, double x)
{
    double y = f.b0 * x + f.z1;
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    return y;
}
Biquad shelf_filter()
{
    double k = std::tan(M_PI * 1681.974450955533 / RATE), q = 0.7071752369554196;
    double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416), a0 = 1 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
            (1 - k / q + k * k) / a0};
}
Biquad highpass_filter()
{
    double k = std::tan(M_PI * 38.13547087602444 / RATE), q = 0.5003270373238773, a0 = 1 + k / q + k * k;
    return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}
double gated_loudness(const std::vector<double>& quarters)
{
    std::vector<double> blocks;
    for (size_t i = 3; i < quarters.size(); i++) blocks.push_back((quarters[i] + quarters[i - 1] + quarters[i - 2] + quarters[i - 3]) / 4);
    auto mean_above = [&](double lufs) {
        double gate = std::pow(10.0, (lufs + 0.691) / 10.0), sum = 0;
        int n = 0;
        for (double b : blocks) if (b > gate) { sum += b; n++; }
        return n ? sum / n : 0.0;
    };
    double relative = -0.691 + 10 * std::log10(mean_above(-70.0)) - 10.0;
    return -0.691 + 10 * std::log10(mean_above(relative));
}

Decoded decode(const std::string& path)
{
    Decoded d;
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    EXPECT_NE(mh, nullptr);
    if (!mh) return d;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO | MPG123_MONO, MPG123_ENC_FLOAT_32);
    EXPECT_EQ(mpg123_open(mh, path.c_str()), MPG123_OK) << path;
    Biquad shelf[2] = {shelf_filter(), shelf_filter()}, high[2] = {highpass_filter(), highpass_filter()};
    std::vector<double> quarters;
    double block_acc = 0, k_acc = 0;
    std::vector<unsigned char> buf(1 << 16);
    int encoding = 0;
    for (;;) {
        size_t done = 0;
        int rc = mpg123_read(mh, buf.data(), buf.size(), &done);
        if (rc == MPG123_NEW_FORMAT) mpg123_getformat(mh, &d.rate, &d.channels, &encoding);
        const float* s = reinterpret_cast<const float*>(buf.data());
        for (size_t i = 0; d.channels == 2 && i + 1 < done / sizeof(float); i += 2) {
            double l = s[i], r = s[i + 1];
            d.peak = std::fmax(d.peak, std::fmax(std::fabs(l), std::fabs(r)));
            d.sum_left += l;
            d.sum_right += r;
            block_acc += (l * l + r * r) / 2;
            double kl = run(high[0], run(shelf[0], l)), kr = run(high[1], run(shelf[1], r));
            k_acc += kl * kl + kr * kr;
            d.frames++;
            if (d.frames % BLOCK == 0) { d.block_energy.push_back(block_acc / BLOCK); block_acc = 0; }
            if (d.frames % 4410 == 0) { quarters.push_back(k_acc / 4410); k_acc = 0; }
        }
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    d.k_weighted_loudness = gated_loudness(quarters);
    return d;
}

const Decoded& song()
{
    static const Decoded decoded = decode(SONG);
    return decoded;
}

// RMS in dBFS of the song between two positions given in patterns.
double level_db(double from_pattern, double to_pattern)
{
    const std::vector<double>& e = song().block_energy;
    size_t a = (size_t)(from_pattern * PATTERN_SECONDS * RATE / BLOCK), b = (size_t)(to_pattern * PATTERN_SECONDS * RATE / BLOCK);
    double sum = 0;
    for (size_t i = a; i < b && i < e.size(); i++) sum += e[i];
    return 10 * std::log10(sum / (double)(b - a) + 1e-20);
}

std::vector<unsigned char> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Bit rates of every MPEG-1 Layer III frame, walking the headers from the start.
std::vector<int> frame_bitrates(const std::vector<unsigned char>& mp3)
{
    static const int KBPS[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<int> rates;
    size_t pos = 0;
    while (pos + 4 <= mp3.size()) {
        if (mp3[pos] != 0xFF || (mp3[pos + 1] & 0xFE) != 0xFA) break;   // MPEG-1, Layer III
        int kbps = KBPS[mp3[pos + 2] >> 4], rate_index = (mp3[pos + 2] >> 2) & 3, padding = (mp3[pos + 2] >> 1) & 1;
        if (kbps == 0 || rate_index != 0) break;                       // 44.1 kHz only
        rates.push_back(kbps);
        pos += 144 * kbps * 1000 / 44100 + padding;
    }
    EXPECT_EQ(pos, mp3.size()) << "bytes that are not MP3 frames at offset " << pos;
    return rates;
}

std::string temp_path(const std::string& name)
{
    return ::testing::TempDir() + "soundtrack_" + std::to_string(getpid()) + "_" + name;
}

// ---------------------------------------------------------------- the file

TEST(Soundtrack, IsConstantBitRateWithGaplessTag)
{
    std::vector<unsigned char> mp3 = read_bytes(SONG);
    ASSERT_GT(mp3.size(), 1000u) << SONG;
    std::vector<int> rates = frame_bitrates(mp3);
    ASSERT_GT(rates.size(), 18000u);
    for (size_t i = 0; i < rates.size(); i++) ASSERT_EQ(rates[i], rates[0]) << "frame " << i;
    EXPECT_GE(rates[0], 192);
    // The first frame is the encoder's information frame (stereo side info is 32 bytes).
    EXPECT_EQ(std::string(mp3.begin() + 36, mp3.begin() + 40), "Info");
}

TEST(Soundtrack, DecodesToTheWholeSongAndNotASampleMore)
{
    const Decoded& d = song();
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    // The gapless tag removes the encoder's delay and padding exactly.
    EXPECT_EQ(d.frames, (size_t)std::llround(SONG_PATTERNS * PATTERN_SECONDS * RATE));
    double seconds = d.frames / RATE;
    EXPECT_GE(seconds, 480.0);
    EXPECT_LE(seconds, 500.0);
}

TEST(Soundtrack, IsMasteredWithoutClippingOrOffset)
{
    const Decoded& d = song();
    EXPECT_LT(20 * std::log10(d.peak), -1.0);   // the true peak is higher still; the bench measures it
    EXPECT_NEAR(d.k_weighted_loudness, -14.0, 1.0);
    EXPECT_LT(std::fabs(d.sum_left / d.frames), 1e-3);
    EXPECT_LT(std::fabs(d.sum_right / d.frames), 1e-3);
}

TEST(Soundtrack, QuietWhereThePictureDipsAndFades)
{
    struct Case { const char* moment; double quiet_from, quiet_to, loud_from, loud_to, min_gap_db; };
    const Case cases[] = {
        {"opening against the second part", 0.5, 3.0, 3.3, 6.6, 4.0},
        {"black dip before the cut at 3.2", 3.16, 3.2, 3.25, 3.6, 8.0},
        {"breath while the picture fades at 36", 36.05, 36.45, 36.55, 37.2, 6.0},
        {"drop-out while black at 45.6", 45.5, 45.6, 45.75, 46.5, 12.0},
        {"calm at 60.5 against the full part", 60.55, 60.95, 59.0, 60.4, 8.0},
        {"fade 63..65 against the ending", 64.5, 65.0, 61.5, 62.5, 8.0},
    };
    for (const Case& c : cases) {
        double quiet = level_db(c.quiet_from, c.quiet_to), loud = level_db(c.loud_from, c.loud_to);
        EXPECT_GE(loud - quiet, c.min_gap_db) << c.moment << ": " << quiet << " dB against " << loud << " dB";
    }
    // Once the picture is black the song is silent until the stream ends.
    EXPECT_LT(level_db(65.02, SONG_PATTERNS), -70.0);
}

// ---------------------------------------------------------------- the generator

TEST(SoundtrackGenerator, SameBytesOnEveryRun)
{
    std::string a = temp_path("a.mp3"), b = temp_path("b.mp3");
    ProcessResult ra = run_process({GENERATOR, a, "--patterns", "0.75"});
    ProcessResult rb = run_process({GENERATOR, b, "--patterns", "0.75"});
    ASSERT_EQ(ra.exit_status, 0) << ra.err;
    ASSERT_EQ(rb.exit_status, 0) << rb.err;
    std::vector<unsigned char> ba = read_bytes(a), bb = read_bytes(b);
    EXPECT_GT(ba.size(), 10000u);
    EXPECT_TRUE(ba == bb) << "two renders differ";
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(SoundtrackGenerator, RendersEvenTooShortToMeasureLoudness)
{
    // Under 400 ms there is no loudness block to measure: the render must still
    // come out finite and exact in length rather than crash the encoder.
    std::string out = temp_path("short.mp3");
    ProcessResult r = run_process({GENERATOR, out, "--patterns", "0.01"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    Decoded d = decode(out);
    EXPECT_EQ(d.frames, (size_t)std::llround(0.01 * PATTERN_SECONDS * RATE));
    EXPECT_LT(d.peak, 1.0);
    std::remove(out.c_str());
}

TEST(SoundtrackGenerator, RefusesBadArgumentsAndUnwritablePaths)
{
    std::string out = temp_path("refused.mp3");
    const std::vector<std::vector<std::string>> bad = {
        {GENERATOR},
        {GENERATOR, out, "--patterns", "0"},
        {GENERATOR, out, "--patterns", "67"},
        {GENERATOR, out, "--patterns", "1x"},
        {GENERATOR, out, "--length", "1"},
    };
    for (const auto& argv : bad) {
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_status, 2) << argv.size() << " arguments";
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
    EXPECT_TRUE(read_bytes(out).empty()) << "a refused run wrote a file";
    ProcessResult r = run_process({GENERATOR, "/nonexistent-dir/x.mp3", "--patterns", "0.25"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos);
}

}  // namespace
