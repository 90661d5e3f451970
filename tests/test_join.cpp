// Pieces of a video export and their join, without a cluster: the join of
// consecutive pieces equals the export of their whole range, and pieces that are
// not consecutive or not alike are refused with the pieces named. Also the two
// answers the farm asks of the program: an export's range and a file's frames.
#include "music/music.h"
#include "platform/base.h"
#include "support/files.h"
#include "support/process.h"
#include "support/video_probe.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// ---------------------------------------------------------------- helpers
// A copy of an export file remuxed with libavformat, its packets unchanged but for
// the range tag (forged to range_tag) and, with shift, the presentation and
// decoding timestamps of the packet at index moved by shift frames of 1/25 s.
static std::string remux_forged(const fs::path& from, const fs::path& to, const std::string& range_tag, int index = -1, int shift = 0)
{
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return "cannot open " + from.string();
    avformat_alloc_output_context2(&out, nullptr, nullptr, to.c_str());
    std::string error;
    for (unsigned i = 0; out && i < in->nb_streams; i++) {
        AVStream* s = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
    }
    av_dict_copy(&out->metadata, in->metadata, 0);
    av_dict_set(&out->metadata, "driftglow_range", range_tag.c_str(), 0);
    if (!out || avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0) error = "cannot write " + to.string();
    AVPacket* packet = av_packet_alloc();
    for (int n = 0; error.empty() && av_read_frame(in, packet) >= 0; n++) {
        if (n == index) {
            int64_t step = av_rescale_q(shift, AVRational{1, 25}, in->streams[packet->stream_index]->time_base);
            packet->pts += step;
            packet->dts += step;
        }
        av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base, out->streams[packet->stream_index]->time_base);
        packet->pos = -1;
        if (av_write_frame(out, packet) < 0) error = "cannot write a packet to " + to.string();
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (error.empty() && av_write_trailer(out) < 0) error = "cannot finish " + to.string();
    if (out) avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return error;
}

// Where zeros over bytes [from, to) of a file first show, read from the undamaged
// file's packets: the frame of the first video packet (in decoding order) whose
// bytes they touch, and the earliest frame of that packet, those after it and the
// ones before it by the codec's reordering delay (the decoder may be about to put
// those out when it meets the damage). The first bad frame lies between the two.
struct TouchedFrames {
    int64_t earliest = -1;
    int64_t first_touched = -1;
};

static TouchedFrames frames_touched(const fs::path& file, int64_t from, int64_t to)
{
    TouchedFrames touched;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0) return touched;
    AVPacket* packet = av_packet_alloc();
    std::vector<int64_t> frames;   // in decoding order
    size_t first = SIZE_MAX;
    while (packet && av_read_frame(in, packet) >= 0) {
        AVStream* stream = in->streams[packet->stream_index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (first == SIZE_MAX && packet->pos < to && packet->pos + packet->size > from) first = frames.size();
            frames.push_back(av_rescale_q(packet->pts, stream->time_base, AVRational{1, 25}));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (first != SIZE_MAX) {
        touched.first_touched = frames[first];
        size_t delay = size_t(in->streams[0]->codecpar->video_delay);
        touched.earliest = *std::min_element(frames.begin() + long(first > delay ? first - delay : 0), frames.end());
    }
    avformat_close_input(&in);
    return touched;
}

// Overwrites `bytes` bytes of a file at `at` with zeros, keeping its size.
static void zero_bytes(const fs::path& file, int64_t at, int64_t bytes)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    std::vector<char> zeros(size_t(bytes), 0);
    f.write(zeros.data(), std::streamsize(bytes));
}

// A folder path of `depth` nested names of 200 bytes each under base, made on disk.
static fs::path deep_folder(const fs::path& base, int depth)
{
    fs::path deep = base;
    for (int i = 0; i < depth; i++) deep /= std::string(200, char('a' + i % 26));
    fs::create_directories(deep);
    return deep;
}

static int ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------- fixture
// The pieces every test draws on, rendered once for the suite.
class JoinPieces : public ::testing::Test {
protected:
    static fs::path dir;
    static std::map<std::string, fs::path> piece;   // by range, e.g. "0:3"
    static std::string error;                        // why a piece could not be made

    static void SetUpTestSuite()
    {
        dir = fs::temp_directory_path() / ("driftglow_JoinPieces_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* range : {"0:3", "3:6", "2:5", "7:9"}) make_piece(range, {"--size", "128x72"});
        make_piece("3:6 other size", {"--size", "160x90"});
        make_piece("3:6 with audio", {"--size", "128x72"}, false);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static void make_piece(const std::string& name, std::vector<std::string> options, bool no_audio = true)
    {
        std::string range = name.substr(0, name.find(' '));
        fs::path path = dir / ("piece_" + std::to_string(piece.size()) + ".mkv");
        std::vector<std::string> args = {"--video", path.string(), "--codec", "ffv1", "--frames", range};
        args.insert(args.end(), options.begin(), options.end());
        if (no_audio) args.push_back("--no-audio");
        ProcessResult r = run_driftglow(args);
        if (r.exit_status != 0) error += name + ": " + r.err;
        piece[name] = path;
    }

    void SetUp() override { ASSERT_TRUE(error.empty()) << error; }

    static ProcessResult join(const fs::path& out, const std::vector<std::string>& names)
    {
        std::vector<std::string> args = {"--join", out.string()};
        for (const std::string& name : names) args.push_back(piece[name].string());
        return run_driftglow(args);
    }
};

fs::path JoinPieces::dir;
std::map<std::string, fs::path> JoinPieces::piece;
std::string JoinPieces::error;

// ---------------------------------------------------------------- tests
TEST_F(JoinPieces, ConsecutivePiecesMakeTheExportOfTheWholeRange)
{
    fs::path whole = dir / "whole.mkv", out = dir / "joined.mkv";
    ProcessResult single = run_driftglow({"--video", whole.string(), "--codec", "ffv1", "--frames", "0:6", "--size", "128x72"});
    ASSERT_EQ(single.exit_status, 0) << single.err;
    ProcessResult r = join(out, {"0:3", "3:6"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(fs::exists(out.string() + ".part"));

    ProbedVideo a = video_probe(whole.string(), true, true), b = video_probe(out.string(), true, true);
    ASSERT_TRUE(a.error.empty() && b.error.empty()) << a.error << b.error;
    EXPECT_EQ(b.tags["driftglow_range"], "0:6@25");
    EXPECT_EQ(b.tags["driftglow_settings"], a.tags["driftglow_settings"]);
    EXPECT_EQ(b.audio_streams, 1);
    ASSERT_EQ(b.pictures.size(), 6u);
    EXPECT_TRUE(a.pictures == b.pictures);
    EXPECT_EQ(b.frame_seconds, a.frame_seconds);
    ASSERT_FALSE(a.samples.empty());
    EXPECT_TRUE(a.samples == b.samples) << a.samples.size() << " samples against " << b.samples.size();
}

// H.264 reorders its frames: the copied packets keep their order and timing in
// either container, so the joined stream decodes to the pieces' pictures.
TEST_F(JoinPieces, H264PiecesDecodeToTheirOwnPicturesInTheJoinedFile)
{
    for (const char* extension : {".mkv", ".mp4"}) {
        std::vector<std::string> paths;
        for (const char* range : {"100:106", "106:112"}) {
            paths.push_back((dir / ("h264_" + std::string(range).substr(0, 3) + extension)).string());
            ProcessResult r = run_driftglow({"--video", paths.back(), "--frames", range, "--size", "128x72", "--no-audio"});
            ASSERT_EQ(r.exit_status, 0) << r.err;
        }
        fs::path out = dir / (std::string("h264_joined") + extension);
        ProcessResult r = run_driftglow({"--join", out.string(), paths[0], paths[1]});
        ASSERT_EQ(r.exit_status, 0) << extension << ": " << r.err;
        ProbedVideo a = video_probe(paths[0], true, false), b = video_probe(paths[1], true, false);
        ProbedVideo joined = video_probe(out.string(), true, false);
        ASSERT_TRUE(joined.error.empty()) << joined.error;
        EXPECT_EQ(joined.video_codec, "h264");
        EXPECT_EQ(joined.audio_streams, 1);
        std::vector<std::vector<uint8_t>> expected = a.pictures;
        expected.insert(expected.end(), b.pictures.begin(), b.pictures.end());
        ASSERT_EQ(joined.pictures.size(), 12u) << extension;
        EXPECT_TRUE(joined.pictures == expected) << extension;
        for (size_t k = 0; k < 12; k++) EXPECT_NEAR(joined.frame_seconds[k], double(k) / 25.0, 1e-3) << extension << " frame " << k;
        EXPECT_EQ(joined.key_frames[6], 1) << extension << ": the second piece starts with a key frame";
    }
}

TEST_F(JoinPieces, RefusesPiecesThatDoNotFollowOrDoNotMatch)
{
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string message;
    };
    const Case cases[] = {
        {"gap", {"0:3", "7:9"}, "frames 3:7 are missing between " + piece["0:3"].string() + " and " + piece["7:9"].string()},
        {"overlap", {"0:3", "2:5"}, piece["2:5"].string() + " (frames 2:5) overlaps " + piece["0:3"].string() + " (frames 0:3)"},
        {"out of order", {"3:6", "0:3"}, piece["0:3"].string() + " (frames 0:3) comes before " + piece["3:6"].string() + " (frames 3:6): the pieces are out of order"},
        {"other settings", {"0:3", "3:6 other size"}, piece["0:3"].string() + " and " + piece["3:6 other size"].string() + " were made with other settings"},
        {"a piece with audio", {"0:3", "3:6 with audio"}, piece["3:6 with audio"].string() + " has an audio stream"},
    };
    fs::path out = dir / "refused.mkv";
    for (const Case& c : cases) {
        ProcessResult r = join(out, c.pieces);
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.what;
        EXPECT_FALSE(fs::exists(out.string() + ".part")) << c.what;
    }
    ProcessResult missing = run_driftglow({"--join", out.string(), piece["0:3"].string(), (dir / "nothing.mkv").string()});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.err.find((dir / "nothing.mkv").string()), std::string::npos) << missing.err;
}

// A piece's tags and timestamps are outside input: a range the song cannot hold or
// a rate --fps would refuse is refused as --video refuses it (status 2), with no
// arithmetic on its numbers; a piece whose timestamps do not name each frame of
// its range once is refused, though its first and last look right.
TEST_F(JoinPieces, ForgedTagsAndDamagedTimestampsAreRefused)
{
    struct Case {
        const char* tag;
        int index;         // packet whose timestamps move, -1 for none
        int shift;         // by this many frames
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"300000000000000:300000000000003@25", -1, 0, 2, "300000000000000:300000000000003@25"},
        {"20000:20003@25", -1, 0, 2, "past the song's end"},
        {"0:3@4294967321", -1, 0, 2, "0:3@4294967321"},
        {"0:3@241", -1, 0, 2, "N from 1 to 240"},
        {"0:3@0", -1, 0, 2, "0:3@0"},
        {"0:3@25", 1, 1, 1, "damaged timestamps"},
    };
    fs::path out = dir / "forged_joined.mkv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        fs::path forged = dir / "forged.mkv";
        ASSERT_EQ(remux_forged(piece["0:3"], forged, c.tag, c.index, c.shift), "");
        ProcessResult r = run_driftglow({"--join", out.string(), forged.string()});
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(forged.string()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out.string() + ".part"));
        fs::remove(forged);
    }
    // The remux itself keeps a good piece good.
    fs::path copy = dir / "remuxed.mkv";
    ASSERT_EQ(remux_forged(piece["0:3"], copy, "0:3@25"), "");
    ProcessResult r = run_driftglow({"--join", out.string(), copy.string(), piece["3:6"].string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    fs::remove(out);
}

// A FIFO named as a piece would block the open itself: it is refused before it is
// opened. A quit signal stops a join (nothing left behind) and a probe, with the
// export's statuses.
TEST_F(JoinPieces, FifosAreRefusedAndQuitSignalsStopJoinAndProbe)
{
    fs::path fifo = dir / "fifo.mkv", out = dir / "fifo_joined.mkv";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ProcessResult joined = run_driftglow({"--join", out.string(), piece["0:3"].string(), fifo.string()}, {}, 20.0);
    EXPECT_EQ(joined.timed_out, 0);
    EXPECT_EQ(joined.exit_status, 1);
    EXPECT_NE(joined.err.find(fifo.string() + ": not a regular file"), std::string::npos) << joined.err;
    ProcessResult probed = run_driftglow({"--probe", fifo.string()}, {}, 20.0);
    EXPECT_EQ(probed.timed_out, 0);
    EXPECT_EQ(probed.exit_status, 1);
    EXPECT_EQ(probed.out, "none 0\n");
    EXPECT_NE(probed.err.find("not a regular file"), std::string::npos) << probed.err;
    fs::remove(fifo);

    // 600 consecutive pieces, each a remux of one piece under its own range.
    std::vector<std::string> args = {"--join", out.string()};
    for (int i = 0; i < 600; i++) {
        std::string name = (dir / ("many_" + std::to_string(i) + ".mkv")).string();
        ASSERT_EQ(remux_forged(piece["0:3"], name, std::to_string(3 * i) + ":" + std::to_string(3 * i + 3) + "@25"), "");
        args.push_back(name);
    }
    // The join reads the soundtrack to learn the song's length, then again once it
    // has claimed its output, to write it: the second read waits for the signal.
    fs::path root = dir / "held_data";
    fs::remove_all(root);
    link_data_root(DRIFTGLOW_BUILD_DIR, root);
    SignalPoint soundtrack;
    soundtrack.held_file = (root / "data/driftglow_v09.mp3").string();
    soundtrack.held_bytes = hold_data_file(root, "data/driftglow_v09.mp3");
    soundtrack.held_reads_before = 1;
    args.insert(args.begin(), {"--data", root.string()});
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        ProcessResult r = run_driftglow_signalled(args, {}, 300.0, soundtrack, number);
        EXPECT_EQ(r.signalled, 1) << r.err;
        EXPECT_EQ(r.exit_status, 128 + number) << r.err;
        EXPECT_NE(r.err.find("stopped by"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out.string() + ".part"));
    }
    fs::remove_all(root);
    args.erase(args.begin(), args.begin() + 2);
    args[0] = "--probe";
    args.erase(args.begin() + 1);
    // Inserting a vector's own range into it would read through invalidated iterators.
    const std::vector<std::string> names(args.begin() + 1, args.end());
    for (int i = 0; i < 9; i++) args.insert(args.end(), names.begin(), names.end());
    // A line a file: the answers fill the one-page pipe the test leaves unread long
    // before the 6000th file, and the probe waits in its write for the signal.
    SignalPoint answering;
    answering.stdout_full = 1;
    ProcessResult r = run_driftglow_signalled(args, {}, 300.0, answering, SIGTERM);
    EXPECT_EQ(r.signalled, 1) << r.err;
    EXPECT_EQ(r.exit_status, 143) << r.err;
    EXPECT_NE(r.err.find("stopped by SIGTERM before"), std::string::npos) << r.err;
    EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 6000) << "every file was probed";
}

// OUT naming one of the pieces by any spelling (relative, with "..", through a
// symlink, or as the piece's unfinished-file name) is refused; the piece stays whole.
TEST_F(JoinPieces, AnOutputThatIsOneOfThePiecesIsRefused)
{
    fs::path first = dir / "same_0.mkv", second = dir / "same_1.mkv", link = dir / "same_link.mkv";
    fs::copy_file(piece["0:3"], first, fs::copy_options::overwrite_existing);
    fs::copy_file(piece["3:6"], second, fs::copy_options::overwrite_existing);
    fs::remove(link);
    fs::create_symlink(second, link);
    fs::path part_named = dir / "same_part";
    fs::copy_file(piece["3:6"], part_named.string() + ".part", fs::copy_options::overwrite_existing);
    const std::vector<uint8_t> first_bytes = read_file_bytes(first), second_bytes = read_file_bytes(second);
    struct Case {
        const char* what;
        std::string out;
        std::string second;
    };
    const Case cases[] = {
        {"relative", fs::relative(first, DRIFTGLOW_BUILD_DIR).string(), second.string()},
        {"absolute with ..", (dir / "sub" / ".." / "same_1.mkv").string(), second.string()},
        {"symlink", link.string(), second.string()},
        {"the unfinished file's name", part_named.string(), part_named.string() + ".part"},
    };
    fs::create_directories(dir / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = run_driftglow({"--join", c.out, first.string(), c.second});
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_NE(r.err.find("is the same file as the piece"), std::string::npos) << r.err;
        EXPECT_TRUE(read_file_bytes(first) == first_bytes);
        EXPECT_TRUE(read_file_bytes(second) == second_bytes);
        EXPECT_FALSE(fs::exists(c.out + ".part") && c.out != part_named.string()) << "a .part was left";
    }
    EXPECT_TRUE(read_file_bytes(part_named.string() + ".part") == second_bytes);
}

// A piece stopped by a signal (a task's time limit) is a playable file under its
// final name with fewer frames than its range: the probe shows it, the join refuses it.
TEST_F(JoinPieces, AnInterruptedPieceCountsAsIncomplete)
{
    fs::path cut = dir / "interrupted.mkv";
    ProcessResult r = run_driftglow_signalled_at_size(
        {"--video", cut.string(), "--codec", "ffv1", "--size", "128x72", "--frames", "1000:6000", "--no-audio"}, {}, 300.0,
        cut.string() + ".part", 100000, SIGTERM);
    ASSERT_EQ(r.exit_status, 143) << r.err;
    ProbedVideo v = video_probe(cut.string(), false, false);
    ASSERT_TRUE(v.error.empty()) << v.error;
    ASSERT_GT(v.frame_seconds.size(), 0u);
    ASSERT_LT(v.frame_seconds.size(), 5000u);
    ProcessResult probe = run_driftglow({"--probe", cut.string()});
    EXPECT_EQ(probe.out, "1000:6000@25 " + std::to_string(v.frame_seconds.size()) + "\n");
    ProcessResult expected = run_driftglow({"--probe", cut.string(), "--frames", "1000:6000"});
    EXPECT_EQ(expected.exit_status, 1) << "an incomplete file does not hold its range";
    EXPECT_NE(expected.err.find("incomplete"), std::string::npos) << expected.err;
    ProcessResult joined = run_driftglow({"--join", (dir / "never.mkv").string(), cut.string()});
    EXPECT_EQ(joined.exit_status, 1);
    EXPECT_NE(joined.err.find(cut.string() + " holds " + std::to_string(v.frame_seconds.size()) + " of its 5000 frames"),
              std::string::npos) << joined.err;
}

// A piece can keep its size, its tags and its timestamps and still hold 32 KB of
// zeros: the probe with a range and the join decode every frame and refuse it,
// naming it and its first bad frame. The same pieces undamaged pass that check.
TEST_F(JoinPieces, DamagedPiecesAreRefusedNamingTheirFirstBadFrame)
{
    std::map<std::string, fs::path> whole;
    for (const char* codec : {"h264", "ffv1"}) {
        whole[codec] = dir / (std::string("whole_") + codec + (codec == std::string("h264") ? ".mp4" : ".mkv"));
        ProcessResult made = run_driftglow({"--video", whole[codec].string(), "--codec", codec, "--frames", "0:100", "--size", "320x180", "--no-audio"});
        ASSERT_EQ(made.exit_status, 0) << made.err;
        ProcessResult probed = run_driftglow({"--probe", whole[codec].string(), "--frames", "0:100"});
        EXPECT_EQ(probed.exit_status, 0) << codec << ": " << probed.err;
        EXPECT_EQ(probed.out, "0:100@25 100\n");
    }
    struct Case {
        const char* codec;
        const char* where;   // the 32 KB of zeros: in the middle, or ending a twentieth of the file before its end
    };
    const Case cases[] = {{"h264", "middle"}, {"h264", "near the end"}, {"ffv1", "middle"}, {"ffv1", "near the end"}};
    fs::path out = dir / "damaged_joined.mkv";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + ", " + c.where);
        fs::path damaged = dir / ("damaged" + whole[c.codec].extension().string());
        fs::copy_file(whole[c.codec], damaged, fs::copy_options::overwrite_existing);
        int64_t size = int64_t(fs::file_size(damaged)), bytes = 32768;
        int64_t at = std::string(c.where) == "middle" ? size / 2 - bytes / 2 : size - bytes - size / 20;
        zero_bytes(damaged, at, bytes);
        ASSERT_EQ(int64_t(fs::file_size(damaged)), size);
        TouchedFrames touched = frames_touched(whole[c.codec], at, at + bytes);
        ASSERT_GE(touched.first_touched, 0) << "the zeros touch no frame";

        ProcessResult probed = run_driftglow({"--probe", damaged.string(), "--frames", "0:100"});
        EXPECT_EQ(probed.exit_status, 1) << probed.err;
        std::string said = damaged.string() + ": damaged: frame ";
        size_t named = probed.err.find(said);
        ASSERT_NE(named, std::string::npos) << probed.err;
        int64_t frame = std::stoll(probed.err.substr(named + said.size()));
        EXPECT_GE(frame, touched.earliest) << probed.err;
        EXPECT_LE(frame, touched.first_touched) << probed.err;
        EXPECT_EQ(probed.err.find(" @ 0x"), std::string::npos) << "FFmpeg's own lines reached the terminal: " << probed.err;

        ProcessResult joined = run_driftglow({"--join", out.string(), damaged.string()});
        EXPECT_EQ(joined.exit_status, 1) << joined.err;
        EXPECT_NE(joined.err.find("Cannot join " + out.string() + ": " + said + std::to_string(frame) + " "), std::string::npos) << joined.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out.string() + ".part"));
    }
}

// A message names its files whole and ends with its reason, whatever their length:
// names of over a thousand bytes, and names longer than any path here, shown by their ends.
TEST_F(JoinPieces, MessagesAboutLongNamesEndWithTheirReason)
{
    fs::path deep = deep_folder(dir / "long", 6);   // over 1200 bytes
    fs::path damaged = deep / "piece.mkv", missing = deep / "missing.mkv", out = deep / "joined.mkv";
    fs::copy_file(piece["0:3"], damaged, fs::copy_options::overwrite_existing);
    {
        // The one packet of frame 1 loses its bytes.
        AVFormatContext* in = nullptr;
        ASSERT_GE(avformat_open_input(&in, damaged.c_str(), nullptr, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        for (int n = 0; av_read_frame(in, packet) >= 0; n++) {
            if (n == 1) zero_bytes(damaged, packet->pos, packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&in);
    }
    std::string too_long = (dir / "long" / std::string(200, 'x')).string();
    while (too_long.size() < 5000) too_long += "/" + std::string(200, 'x');
    too_long += "/missing.mkv";
    struct Case {
        const char* what;
        std::string out;
        std::string piece;
        std::string reason;
    };
    const Case cases[] = {
        {"a damaged piece", out.string(), damaged.string(), "are missing or do not decode"},
        {"a missing piece", out.string(), missing.string(), "No such file or directory"},
        {"a name longer than a path", out.string(), too_long, "File name too long (a name of " + std::to_string(too_long.size()) + " bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult probed = run_driftglow({"--probe", c.piece, "--frames", "0:3"});
        EXPECT_EQ(probed.exit_status, 1);
        EXPECT_TRUE(ends_with(probed.err, c.reason + "\n")) << probed.err.substr(probed.err.size() > 300 ? probed.err.size() - 300 : 0);
        ProcessResult joined = run_driftglow({"--join", c.out, c.piece});
        EXPECT_EQ(joined.exit_status, 1);
        EXPECT_TRUE(ends_with(joined.err, c.reason + "\n")) << joined.err.substr(joined.err.size() > 300 ? joined.err.size() - 300 : 0);
        if (c.piece.size() < 4096) {
            EXPECT_NE(joined.err.find("Cannot join " + c.out + ": " + c.piece + ": "), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(c.out));
    }
    // An output name that no file system here holds is refused before any piece is read.
    std::string long_out = (dir / (std::string(300, 'j') + ".mkv")).string();
    ProcessResult joined = run_driftglow({"--join", long_out, missing.string()});
    EXPECT_EQ(joined.exit_status, 1);
    EXPECT_NE(joined.err.find("Cannot write the joined file " + long_out + ": the name"), std::string::npos) << joined.err;
    EXPECT_TRUE(ends_with(joined.err, "is 304 bytes long; a name in a folder holds at most 255 (File name too long)\n")) << joined.err;
    EXPECT_EQ(joined.err.find(missing.string()), std::string::npos) << joined.err;
}

TEST_F(JoinPieces, ProbeTellsRangeAndFramesOfEachFile)
{
    fs::path text = dir / "not_a_video.mkv";
    std::ofstream(text) << "plain text";
    ProcessResult r = run_driftglow({"--probe", piece["0:3"].string(), text.string(), piece["7:9"].string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "0:3@25 3\nnone 0\n7:9@25 2\n");
    EXPECT_NE(r.err.find(text.string()), std::string::npos) << r.err;
}

// With --frames (and --fps) the probe answers by its status whether every file holds
// exactly that range with every frame: the farm's question about its pieces.
TEST_F(JoinPieces, ProbeWithARangeTellsWhetherTheFileHoldsExactlyIt)
{
    struct Case {
        std::vector<std::string> range;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {{"--frames", "0:3"}, 0, ""},
        {{"--frames", "0:3", "--fps", "25"}, 0, ""},
        {{"--frames", "0:4"}, 1, "holds frames 0:3@25, not 0:4@25"},
        {{"--frames", "1:3"}, 1, "not 1:3@25"},
        {{"--frames", "0:3", "--fps", "30"}, 1, "not 0:3@30"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--probe", piece["0:3"].string()};
        args.insert(args.end(), c.range.begin(), c.range.end());
        ProcessResult r = run_driftglow(args);
        SCOPED_TRACE(c.range[1]);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_EQ(r.out, "0:3@25 3\n");
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    ProcessResult missing = run_driftglow({"--probe", (dir / "nothing.mkv").string(), "--frames", "0:3"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.out, "none 0\n");
}

// The farm learns the frame count from the program: the frames that start before
// the song's end (by the decoder's length), and a range past the end cut there.
TEST(JoinRange, PrintRangeGivesTheExportsFrames)
{
    char reason[256] = "";
    int64_t samples = soundtrack_length_frames((std::string(DRIFTGLOW_BUILD_DIR) + "/" + SOUNDTRACK_PATH).c_str(), reason, sizeof reason);
    ASSERT_GT(samples, 0) << reason;
    double song_seconds = double(samples) / MUSIC_RATE;
    ProcessResult whole = run_driftglow({"--video", "/nonexistent/out.mkv", "--fps", "60", "--print-range"});
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    long long first = -1, end = -1;
    ASSERT_EQ(std::sscanf(whole.out.c_str(), "%lld:%lld\n", &first, &end), 2) << whole.out;
    EXPECT_EQ(first, 0);
    EXPECT_LT(double(end - 1) / 60.0, song_seconds) << "the last frame starts before the end";
    EXPECT_GE(double(end) / 60.0, song_seconds) << "the frame after it would not";

    struct Case {
        std::vector<std::string> args;
        std::string range;
    };
    const Case cases[] = {
        {{"--frames", "100:200"}, "100:200\n"},
        {{"--fps", "60", "--frames", "29200:40000"}, "29200:" + std::to_string(end) + "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--video", "/nonexistent/out.mkv", "--print-range"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_driftglow(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.range);
    }
    ProcessResult alone = run_driftglow({"--print-range"});
    EXPECT_EQ(alone.exit_status, 2);
    EXPECT_NE(alone.err.find("--print-range: needs --video FILE"), std::string::npos) << alone.err;
}
