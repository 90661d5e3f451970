// Video export as its users run it: the real binary writes files that are opened
// again with libavformat here. Streams, codecs, frame counts, timestamps, colour
// tags and our own tags; pictures against shots of the same song time; audio
// against the soundtrack decoder's samples; the end of the song; interrupts; bad
// input.
#include "music/music.h"
#include "music/song_clock.h"
#include "support/files.h"
#include "support/process.h"
#include "support/video_probe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// ---------------------------------------------------------------- constants
static constexpr double RUN_LIMIT_SECONDS = 300.0;
static const std::string SOUNDTRACK = std::string(DRIFTGLOW_BUILD_DIR) + "/data/driftglow_v09.mp3";

// ---------------------------------------------------------------- helpers
static ProcessResult run_binary(const std::vector<std::string>& args)
{
    return run_driftglow(args, headless_env(), RUN_LIMIT_SECONDS);
}

// The soundtrack decoded from its first sample to its last without a seek.
static const std::vector<int16_t>& whole_soundtrack()
{
    static std::vector<int16_t> samples;
    if (!samples.empty()) return samples;
    std::vector<uint8_t> file = read_file_bytes(SOUNDTRACK);
    Mp3Stream stream;
    char error[256];
    if (!mp3_stream_open(&stream, file.data(), file.size(), error, sizeof error)) return samples;
    samples.resize(size_t(stream.length_frames) * MUSIC_CHANNELS);
    int64_t got = mp3_stream_read(&stream, samples.data(), stream.length_frames);
    samples.resize(size_t(got > 0 ? got : 0) * MUSIC_CHANNELS);
    mp3_stream_close(&stream);
    return samples;
}

static int64_t song_frames_at(int fps)
{
    return frames_in_song(int64_t(whole_soundtrack().size() / MUSIC_CHANNELS), fps, MUSIC_RATE);
}

// Decoder samples [first, first + count) with silence past the end: what an export of that range holds.
static std::vector<int16_t> soundtrack_range(int64_t first, int64_t count)
{
    const std::vector<int16_t>& all = whole_soundtrack();
    std::vector<int16_t> range(size_t(count) * MUSIC_CHANNELS, 0);
    for (int64_t i = 0; i < count * MUSIC_CHANNELS; i++) {
        int64_t at = first * MUSIC_CHANNELS + i;
        if (at < int64_t(all.size())) range[size_t(i)] = all[size_t(at)];
    }
    return range;
}

static std::string position_text(int64_t frame, int fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(position_at_frame(frame, frame_ms_at_rate(fps))));
    return text;
}

// A shot at frame n's song time (25 fps: the shots' own step), top row first.
static RgbImage shot_of_frame(const fs::path& dir, int64_t frame, const std::string& size)
{
    fs::path out = dir / ("shot_" + std::to_string(frame) + "_" + size);
    ProcessResult r = run_binary({"--headless", "--size", size, "--shots", out.string(), "--at", position_text(frame, 25)});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> names = files_in(out);
    return names.size() == 1 ? png_decode_file(out / names[0]) : RgbImage{};
}

class VideoExport : public FolderTest {};

// ---------------------------------------------------------------- containers
struct ContainerCase {
    const char* file;
    std::vector<std::string> extra;   // --codec and friends
    const char* video_codec;
    const char* pixel_format;
    const char* audio_codec;          // null: no audio stream
};

// Each container with its codecs: the streams, exactly B - A pictures at k / N s,
// the colour tags and our range and settings tags.
TEST_F(VideoExport, EachContainerHoldsItsStreamsFramesAndTags)
{
    const ContainerCase cases[] = {
        {"a.mp4", {}, "h264", "yuv420p", "aac"},
        {"b.mkv", {}, "h264", "yuv420p", "flac"},
        {"c.mkv", {"--codec", "ffv1"}, "ffv1", "bgr0", "flac"},
        {"d.webm", {}, "av1", "yuv420p", "opus"},
        {"e.webm", {"--codec", "vp9", "--crf", "30"}, "vp9", "yuv420p", "opus"},
        {"piece.mkv", {"--codec", "ffv1", "--no-audio"}, "ffv1", "bgr0", nullptr},
    };
    const int first = 1500, end = 1550, fps = 25;
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path file = dir / c.file;
        std::vector<std::string> args = {"--video", file.string(), "--size", "320x180", "--frames", "1500:1550"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProcessResult r = run_binary(args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");   // not a terminal: no progress
        EXPECT_FALSE(fs::exists(file.string() + ".part"));
        ProbedVideo v = video_probe(file.string(), false, false);
        ASSERT_EQ(v.error, "");
        EXPECT_EQ(v.video_streams, 1);
        EXPECT_EQ(v.audio_streams, c.audio_codec ? 1 : 0);
        EXPECT_EQ(v.other_streams, 0);
        EXPECT_EQ(v.video_codec, c.video_codec);
        EXPECT_EQ(v.pixel_format, c.pixel_format);
        if (c.audio_codec) {
            EXPECT_EQ(v.audio_codec, c.audio_codec);
        }
        EXPECT_EQ(v.width, 320);
        EXPECT_EQ(v.height, 180);
        ASSERT_EQ(v.frame_seconds.size(), size_t(end - first));
        for (size_t k = 0; k < v.frame_seconds.size(); k++)
            EXPECT_NEAR(v.frame_seconds[k], double(k) / fps, 0.0011) << "picture " << k;
        EXPECT_EQ(v.key_frames.front(), 1) << "every file starts with a key frame";
        EXPECT_EQ(v.primaries, int(AVCOL_PRI_BT709));
        EXPECT_EQ(v.transfer, int(AVCOL_TRC_BT709));
        bool rgb = std::string(c.pixel_format) == "bgr0";
        EXPECT_EQ(v.matrix, int(rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709));
        EXPECT_EQ(v.range, int(rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG));
        EXPECT_EQ(v.tags["driftglow_range"], "1500:1550@25");
        EXPECT_NE(v.tags["driftglow_settings"].find("size=320x180 pix_fmt=" + std::string(c.pixel_format) + " time_base=1/25"),
                  std::string::npos) << v.tags["driftglow_settings"];
    }
}

// Pieces of one export carry the same settings whatever their range.
TEST_F(VideoExport, PiecesOfOneExportShareTheirSettings)
{
    std::string settings[2];
    const char* ranges[2] = {"0:3", "4800:4803"};
    for (int i = 0; i < 2; i++) {
        fs::path file = dir / ("piece" + std::to_string(i) + ".mkv");
        ProcessResult r = run_binary({"--video", file.string(), "--size", "160x90", "--frames", ranges[i], "--no-audio"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ProbedVideo v = video_probe(file.string(), false, false);
        EXPECT_EQ(v.audio_streams, 0);
        EXPECT_EQ(v.key_frames.front(), 1);
        EXPECT_EQ(v.tags["driftglow_range"], std::string(ranges[i]) + "@25");
        settings[i] = v.tags["driftglow_settings"];
    }
    EXPECT_EQ(settings[0], "codec=h264 crf=18 size=160x90 pix_fmt=yuv420p time_base=1/25");
    EXPECT_EQ(settings[0], settings[1]);
}

// --start and --until choose the first frame at or after each position.
TEST_F(VideoExport, StartAndUntilMapToFramesAtTheRate)
{
    fs::path file = dir / "start.mkv";
    ProcessResult r = run_binary({"--video", file.string(), "--codec", "ffv1", "--size", "160x90", "--no-audio", "--start",
                                  "1", "--until", "1.01"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    int64_t first = first_frame_at_or_after(ms_from_position(1.0f, SONG_BPM), 25);
    int64_t end = first_frame_at_or_after(ms_from_position(1.01f, SONG_BPM), 25);
    EXPECT_EQ(first, 185);   // 7384.6 ms
    EXPECT_EQ(end, 187);     // 7458.5 ms
    ProbedVideo v = video_probe(file.string(), false, false);
    EXPECT_EQ(v.tags["driftglow_range"], "185:187@25");
    EXPECT_EQ(v.frame_seconds.size(), 2u);
}

// ---------------------------------------------------------------- pictures
// FFV1 keeps the picture exactly: decoded frame k is the shot at that song time,
// byte for byte. H.264 at CRF 18 stays within 40 dB of it (compared in the 4:2:0
// planes that the export encodes).
TEST_F(VideoExport, PicturesEqualTheShotsOfTheirSongTime)
{
    const int first = 1500;
    const std::vector<int> checked = {0, 7};
    fs::path lossless = dir / "lossless.mkv", h264 = dir / "h264.mp4";
    ProcessResult a = run_binary({"--video", lossless.string(), "--codec", "ffv1", "--size", "320x180", "--frames", "1500:1508"});
    ASSERT_EQ(a.exit_status, 0) << a.err;
    ProcessResult b = run_binary({"--video", h264.string(), "--size", "320x180", "--frames", "1500:1508"});
    ASSERT_EQ(b.exit_status, 0) << b.err;
    ProbedVideo exact = video_probe(lossless.string(), true, false);
    ProbedVideo lossy = video_probe(h264.string(), true, false);
    ASSERT_EQ(exact.pictures.size(), 8u);
    ASSERT_EQ(lossy.pictures.size(), 8u);
    for (int k : checked) {
        SCOPED_TRACE(k);
        RgbImage shot = shot_of_frame(dir, first + k, "320x180");
        ASSERT_EQ(shot.width, 320);
        EXPECT_TRUE(exact.pictures[size_t(k)] == shot.rgb) << "FFV1 picture " << k << " differs from the shot";
        double psnr = video_probe_psnr(lossy.pictures[size_t(k)], video_probe_rgb_to_yuv420(shot.rgb, 320, 180));
        EXPECT_GE(psnr, 40.0);
        RecordProperty("h264_psnr_" + std::to_string(k), std::to_string(psnr));
        std::printf("H.264 CRF 18 picture %d: %.2f dB\n", k, psnr);
    }
    EXPECT_FALSE(exact.pictures[0] == exact.pictures[7]);

    // Odd sizes keep every row and column in FFV1.
    fs::path odd = dir / "odd.mkv";
    ProcessResult c = run_binary({"--video", odd.string(), "--codec", "ffv1", "--size", "321x181", "--frames", "1500:1501"});
    ASSERT_EQ(c.exit_status, 0) << c.err;
    ProbedVideo odd_video = video_probe(odd.string(), true, false);
    ASSERT_EQ(odd_video.pictures.size(), 1u);
    EXPECT_TRUE(odd_video.pictures[0] == shot_of_frame(dir, first, "321x181").rgb);
}

// At another frame rate a range that starts inside the volume feed rebuilds the
// feed with that rate's steps: its frames equal those of a longer range.
TEST_F(VideoExport, RangeInsideTheVolumeFeedMatchesALongerRangeAtItsRate)
{
    // The feed starts at 192 s: frame 5760 at 30 fps.
    fs::path longer = dir / "longer.mkv", range = dir / "range.mkv";
    ProcessResult a = run_binary({"--video", longer.string(), "--codec", "ffv1", "--fps", "30", "--size", "160x90",
                                  "--frames", "5755:5780", "--no-audio"});
    ASSERT_EQ(a.exit_status, 0) << a.err;
    ProcessResult b = run_binary({"--video", range.string(), "--codec", "ffv1", "--fps", "30", "--size", "160x90",
                                  "--frames", "5776:5780", "--no-audio"});
    ASSERT_EQ(b.exit_status, 0) << b.err;
    ProbedVideo whole = video_probe(longer.string(), true, false), part = video_probe(range.string(), true, false);
    ASSERT_EQ(whole.pictures.size(), 25u);
    ASSERT_EQ(part.pictures.size(), 4u);
    for (size_t k = 0; k < 4; k++) EXPECT_TRUE(part.pictures[k] == whole.pictures[21 + k]) << "frame " << 5776 + k;
    EXPECT_FALSE(whole.pictures[21] == whole.pictures[22]);
}

// ---------------------------------------------------------------- audio
// FLAC holds exactly the decoder's samples of the range; AAC is as long as the
// picture to within one AAC frame and lines up with the samples at lag 0.
TEST_F(VideoExport, AudioIsTheSoundtrackOfTheRange)
{
    const int first = 1500, end = 1550;
    fs::path flac = dir / "flac.mkv", aac = dir / "aac.mp4";
    ProcessResult a = run_binary({"--video", flac.string(), "--codec", "ffv1", "--size", "160x90", "--frames", "1500:1550"});
    ASSERT_EQ(a.exit_status, 0) << a.err;
    ProcessResult b = run_binary({"--video", aac.string(), "--size", "160x90", "--frames", "1500:1550"});
    ASSERT_EQ(b.exit_status, 0) << b.err;
    int64_t s0 = sample_at_frame(first, 25, MUSIC_RATE), s1 = sample_at_frame(end, 25, MUSIC_RATE);
    std::vector<int16_t> expected = soundtrack_range(s0, s1 - s0);
    ASSERT_FALSE(expected.empty());

    ProbedVideo f = video_probe(flac.string(), false, true);
    EXPECT_EQ(f.sample_rate, MUSIC_RATE);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samples.size(), expected.size());
    EXPECT_TRUE(f.samples == expected) << "FLAC samples differ from the decoder's";

    ProbedVideo m = video_probe(aac.string(), false, true);
    EXPECT_EQ(m.audio_codec, "aac");
    int64_t frames = int64_t(m.samples.size() / 2);
    EXPECT_LE(std::llabs(frames - (s1 - s0)), 1024) << frames << " samples against " << s1 - s0;
    // Cross-correlation of the left channel around lag 0.
    int best_lag = 9999;
    double best = -1e300;
    for (int lag = -2048; lag <= 2048; lag++) {
        double sum = 0.0;
        for (int64_t i = 2048; i + 2048 < frames && i < int64_t(expected.size() / 2); i += 3)
            sum += double(m.samples[size_t(i + lag) * 2]) * double(expected[size_t(i) * 2]);
        if (sum > best) { best = sum; best_lag = lag; }
    }
    EXPECT_LE(std::abs(best_lag), 1) << "the AAC audio is shifted by " << best_lag << " samples";
}

// ---------------------------------------------------------------- the song's end
// A range that runs past the song's end at 1920 x 1080 writes every frame that
// starts before the end, in capture and in video, and says where it stopped.
TEST_F(VideoExport, RangeOverTheSongsEndWritesEveryFrameUpToTheEnd)
{
    int64_t last = song_frames_at(25) - 1;
    std::string range = std::to_string(last - 2) + ":" + std::to_string(last + 20);
    fs::path frames = dir / "frames", video = dir / "end.mkv";
    ProcessResult c = run_binary({"--headless", "--no-dialog", "--size", "1920x1080", "--capture", frames.string(), "--frames", range});
    ASSERT_EQ(c.exit_status, 0) << c.err;
    char name[32];
    std::vector<std::string> expected;
    for (int64_t n = last - 2; n <= last; n++) {
        std::snprintf(name, sizeof name, "kro%05lld.bmp", (long long)n);
        expected.push_back(name);
    }
    EXPECT_EQ(files_in(frames), expected);
    EXPECT_NE(c.err.find("stops there"), std::string::npos) << c.err;

    ProcessResult v = run_binary({"--video", video.string(), "--codec", "ffv1", "--size", "1920x1080", "--frames", range});
    ASSERT_EQ(v.exit_status, 0) << v.err;
    ProbedVideo p = video_probe(video.string(), false, true);
    EXPECT_EQ(p.frame_seconds.size(), 3u);
    EXPECT_EQ(p.tags["driftglow_range"], std::to_string(last - 2) + ":" + std::to_string(last + 1) + "@25");
    // The last frame's audio runs past the song: the rest is silence, the length exact.
    int64_t s0 = sample_at_frame(last - 2, 25, MUSIC_RATE), s1 = sample_at_frame(last + 1, 25, MUSIC_RATE);
    EXPECT_TRUE(p.samples == soundtrack_range(s0, s1 - s0));
}

// ---------------------------------------------------------------- interrupts
// SIGINT, SIGTERM or SIGHUP (a closed terminal) stops the export after the current
// frame; the file plays, holds the frames so far with the audio cut to them, and
// the status tells.
TEST_F(VideoExport, InterruptedExportPlaysAndSaysWhereItStopped)
{
    struct Case {
        int number;
        int status;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / (std::string(c.name) + ".mkv");
        ProcessResult r = run_driftglow_signalled_at_size(
            {"--video", file.string(), "--codec", "ffv1", "--size", "160x90", "--frames", "1000:6000"}, headless_env(),
            RUN_LIMIT_SECONDS, file.string() + ".part", 200000, c.number);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(std::string("stopped by ") + c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file.string() + ".part"));
        ProbedVideo v = video_probe(file.string(), false, true);
        ASSERT_EQ(v.error, "");
        size_t frames = v.frame_seconds.size();
        EXPECT_GT(frames, 0u);
        EXPECT_LT(frames, 5000u);
        EXPECT_NE(r.err.find("(" + std::to_string(frames) + " frames"), std::string::npos) << r.err;
        int64_t s0 = sample_at_frame(1000, 25, MUSIC_RATE), s1 = sample_at_frame(1000 + int64_t(frames), 25, MUSIC_RATE);
        EXPECT_EQ(int64_t(v.samples.size() / 2), s1 - s0) << "the audio ends with the last frame";
    }
}

// A stop during loading writes nothing, and the status still says the file was
// not made. The run is held at its first picture, after it has claimed the output.
TEST_F(VideoExport, StopDuringLoadingLeavesNoFileAndTellsBySignal)
{
    fs::path file = dir / "early.mkv", root = dir.string() + "_data";
    fs::remove_all(root);
    link_data_root(DRIFTGLOW_BUILD_DIR, root);
    SignalPoint loading;
    loading.held_file = (root / "data/plasma.jpg").string();
    loading.held_bytes = hold_data_file(root, "data/plasma.jpg");
    ProcessResult r = run_driftglow_signalled({"--video", file.string(), "--size", "160x90", "--frames", "0:300", "--data", root.string()},
                                              headless_env(), RUN_LIMIT_SECONDS, loading, SIGTERM);
    fs::remove_all(root);
    ASSERT_EQ(r.signalled, 1) << "the run never read its first picture: " << r.err;
    EXPECT_EQ(r.exit_status, 143) << r.err;
    EXPECT_NE(r.err.find("stopped by SIGTERM before the first frame; nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
}

// Two exports of one file at once: the second is refused at its start, the first
// keeps its own frames, and neither takes the other's unfinished file. The first
// waits at its first picture, its output claimed, until the second has been refused.
TEST_F(VideoExport, ASecondExportOfTheSameFileIsRefusedAtStart)
{
    fs::path file = dir / "twice.mkv", root = dir.string() + "_data";
    fs::remove_all(root);
    link_data_root(DRIFTGLOW_BUILD_DIR, root);
    const std::vector<uint8_t> picture = hold_data_file(root, "data/plasma.jpg");
    ProcessResult first;
    std::thread running([&] {
        first = run_binary({"--video", file.string(), "--codec", "ffv1", "--size", "64x36", "--frames", "0:150", "--no-audio",
                            "--data", root.string()});
    });
    int held = wait_for_held_reader((root / "data/plasma.jpg").string(), RUN_LIMIT_SECONDS);
    EXPECT_GE(held, 0) << "the first export never read its first picture";
    ProcessResult second = run_binary({"--video", file.string(), "--codec", "ffv1", "--size", "64x36", "--frames", "150:160", "--no-audio"});
    if (held >= 0) release_held_file(held, picture);
    running.join();
    fs::remove_all(root);
    EXPECT_EQ(second.exit_status, 1) << second.err;
    EXPECT_NE(second.err.find("another run is writing " + file.string()), std::string::npos) << second.err;
    EXPECT_EQ(first.exit_status, 0) << first.err;
    ProcessResult probe = run_driftglow({"--probe", file.string(), "--frames", "0:150"});
    EXPECT_EQ(probe.exit_status, 0) << probe.out << probe.err;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"twice.mkv"});
    // An existing file is replaced, and the run says so.
    ProcessResult again = run_binary({"--video", file.string(), "--codec", "ffv1", "--size", "64x36", "--frames", "150:152", "--no-audio"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.err.find(file.string() + " exists; it is replaced once the new file is complete"), std::string::npos) << again.err;
}

// A finished export whose name is taken while it renders (here a folder made
// there, which no rename replaces) is kept beside it under the next free name,
// and the status says so. The run waits at its first picture, its output
// already checked and claimed, until the name is taken.
TEST_F(VideoExport, AFinishedFileWhoseNameIsTakenIsKeptBesideIt)
{
    fs::path file = dir / "taken.mkv", root = dir.string() + "_data";
    fs::remove_all(root);
    link_data_root(DRIFTGLOW_BUILD_DIR, root);
    std::ofstream(dir / "taken (1).mkv") << "somebody's own file";
    const std::vector<uint8_t> picture = hold_data_file(root, "data/plasma.jpg");
    ProcessResult r;
    std::thread running([&] {
        r = run_binary({"--video", file.string(), "--codec", "ffv1", "--size", "64x36", "--frames", "0:3", "--no-audio",
                        "--data", root.string()});
    });
    int held = wait_for_held_reader((root / "data/plasma.jpg").string(), RUN_LIMIT_SECONDS);
    EXPECT_GE(held, 0) << "the export never read its first picture";
    fs::create_directory(file);
    if (held >= 0) release_held_file(held, picture);
    running.join();
    fs::remove_all(root);
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_NE(r.err.find(file.string() + " cannot take its name"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the finished file is kept as " + (dir / "taken (2).mkv").string()), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"taken (1).mkv", "taken (2).mkv", "taken.mkv"}));
    std::vector<uint8_t> own = read_file_bytes(dir / "taken (1).mkv");
    EXPECT_EQ(std::string(own.begin(), own.end()), "somebody's own file");
    ProcessResult probe = run_driftglow({"--probe", (dir / "taken (2).mkv").string(), "--frames", "0:3"});
    EXPECT_EQ(probe.exit_status, 0) << probe.out << probe.err;
}

// ---------------------------------------------------------------- progress
TEST_F(VideoExport, ProgressAndSummaryOnATerminal)
{
    fs::path file = dir / "progress.mkv";
    std::string command = std::string(DRIFTGLOW_BINARY) + " --video " + file.string() + " --size 160x90 --frames 0:12";
    ProcessResult r = run_process({"script", "-qec", command, "/dev/null"}, headless_env(), RUN_LIMIT_SECONDS,
                                  DRIFTGLOW_BUILD_DIR);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    for (const char* part : {"frame 11", "100.0 %", "fps", "elapsed", "left 0:00", "12 frames", "0:00 at 25 fps", "MB"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
    EXPECT_NE(r.out.find(file.string() + ": 12 frames"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- bad input
struct BadCase {
    std::vector<std::string> args;   // "@" stands for the test's folder
    int status;
    std::vector<std::string> said;   // parts of the message
};

TEST_F(VideoExport, BadInputEndsWithItsStatusAndAMessageAndNoFile)
{
    const std::string TOO_LONG(300, 'n');
    std::ofstream(dir / "plain") << "a file, not a folder";
    fs::create_symlink("/dev/full", dir / "full.mkv.part");
    fs::create_directory(dir / "folder.mkv");
    const BadCase cases[] = {
        {{"--video", "@/x.avi"}, 2, {"@/x.avi", ".mp4, .mkv or .webm"}},
        {{"--video", "@/x"}, 2, {"unknown container"}},
        {{"--video", "@/x.mp4", "--codec", "ffv1"}, 2, {"ffv1", ".mp4", "available there: h264, av1"}},
        {{"--video", "@/x.webm", "--codec", "h264"}, 2, {"h264", ".webm", "av1, vp9"}},
        {{"--video", "@/x.mkv", "--codec", "mpeg2"}, 2, {"not h264, ffv1, av1 or vp9"}},
        {{"--video", "@/x.mkv", "--codec", "ffv1", "--crf", "10"}, 2, {"ffv1 is lossless"}},
        {{"--video", "@/x.mp4", "--crf", "52"}, 2, {"0..51"}},
        {{"--video", "@/x.mp4", "--crf", "64"}, 2, {"--crf"}},
        {{"--video", "@/x.mp4", "--size", "321x181"}, 2, {"321x181", "even", "320x180"}},
        {{"--video", "@/x.webm", "--size", "320x181"}, 2, {"320x180"}},
        {{"--video", "@/x.mp4", "--fps", "0"}, 2, {"--fps", "1 to 240"}},
        {{"--video", "@/x.mp4", "--fps", "241"}, 2, {"--fps"}},
        {{"--fps", "30"}, 2, {"--fps: needs --video"}},
        {{"--no-audio"}, 2, {"--no-audio: needs --video"}},
        {{"--video", "@/x.mp4", "--capture", "@/c"}, 2, {"--video", "--capture"}},
        {{"--video", "@/x.mp4", "--shots", "@/s", "--at", "1"}, 2, {"--video", "--shots"}},
        {{"--video", "@/x.mp4", "--frames", "99999:100000"}, 2, {"nothing to render", "frames at 25 fps"}},
        {{"--video", "@/x.mp4", "--frames", "0:10", "--start", "3"}, 2, {"--frames already gives the range"}},
        {{"--video", "@/missing/x.mkv", "--size", "160x90", "--frames", "0:2"}, 1, {"@/missing/x.mkv.part", "No such file"}},
        {{"--video", "@/plain/x.mkv", "--size", "160x90", "--frames", "0:2"}, 1, {"@/plain/x.mkv.part", "Not a directory"}},
        {{"--video", "@/full.mkv", "--size", "160x90", "--frames", "0:2"}, 1, {"@/full.mkv.part", "No space left"}},
        {{"--video", "@/folder.mkv", "--size", "160x90", "--frames", "0:2"}, 1, {"@/folder.mkv is a folder", "Is a directory"}},
        // Names no file system here holds are refused before loading, not at the rename.
        {{"--video", "@/" + TOO_LONG + ".mkv", "--size", "160x90", "--frames", "0:2"}, 1,
         {"Cannot write the video file @/" + TOO_LONG + ".mkv: the name", "is 304 bytes long", "File name too long"}},
        {{"--video", "@/" + TOO_LONG + "/x.mkv", "--size", "160x90", "--frames", "0:2"}, 1, {"is 300 bytes long", "at most 255"}},
    };
    auto expand = [this](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.string());
        return text;
    };
    for (const BadCase& c : cases) {
        std::vector<std::string> args;
        std::string line;
        for (const std::string& a : c.args) {
            args.push_back(expand(a));
            line += a + " ";
        }
        SCOPED_TRACE(line);
        ProcessResult r = run_binary(args);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        for (const std::string& part : c.said) EXPECT_NE(r.err.find(expand(part)), std::string::npos) << r.err;
    }
    // Nothing under a final name, nothing left half-written.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"folder.mkv", "full.mkv.part", "plain"}));
}

// ---------------------------------------------------------------- the song clock's frames
TEST(VideoFrames, FramesOfARateMeetTheSamplesExactly)
{
    EXPECT_EQ(sample_at_frame(25, 25, 44100), 44100);
    EXPECT_EQ(sample_at_frame(1, 60, 44100), 735);
    EXPECT_EQ(sample_at_frame(1, 24, 44100), 1837);   // 1837.5 rounded down
    EXPECT_EQ(sample_at_frame(2, 24, 44100), 3675);
    // Frames that start before the end: 1 sample past frame 99's start makes 100 frames.
    EXPECT_EQ(frames_in_song(sample_at_frame(99, 25, 44100), 25, 44100), 99);
    EXPECT_EQ(frames_in_song(sample_at_frame(99, 25, 44100) + 1, 25, 44100), 100);
    EXPECT_EQ(frames_in_song(0, 25, 44100), 0);
    EXPECT_EQ(first_frame_at_or_after(0.0, 25), 0);
    EXPECT_EQ(first_frame_at_or_after(40.0, 25), 1);
    EXPECT_EQ(first_frame_at_or_after(40.5, 25), 2);
    EXPECT_EQ(first_frame_at_or_after(1000.0, 3), 3);
    EXPECT_DOUBLE_EQ(frame_ms_at_rate(25), 40.0);
}

// A read of a sample range after a seek gives the same samples as reading from
// the start, and silence past the end.
TEST(VideoFrames, DecodedRangeEqualsTheSamplesOfAWholeDecode)
{
    const std::vector<int16_t>& all = whole_soundtrack();
    ASSERT_GT(all.size(), 44100u * 10);
    std::vector<uint8_t> file = read_file_bytes(SOUNDTRACK);
    Mp3Stream stream;
    char error[256];
    ASSERT_TRUE(mp3_stream_open(&stream, file.data(), file.size(), error, sizeof error)) << error;
    int64_t length = stream.length_frames;
    for (int64_t first : {int64_t(0), int64_t(1), int64_t(1837), int64_t(441000) + 777, length - 100}) {
        SCOPED_TRACE(first);
        std::vector<int16_t> got(2 * 3000, 1);
        ASSERT_TRUE(mp3_stream_read_range(&stream, first, 3000, got.data()));
        EXPECT_TRUE(got == soundtrack_range(first, 3000));
    }
    mp3_stream_close(&stream);
}
