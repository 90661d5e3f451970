// The live resolution scale: the governor's rules on simulated renderers, the
// options, and on the real binary that scale 1 draws today's pixels and that
// "auto" leaves capture exactly as it is.
#include "core/live_scale.h"
#include "core/options.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A renderer whose frame costs a fixed part plus a part that grows with the
// drawn area; a second cost applies from frame `change_at` on.
struct Renderer {
    double fixed_ms, area_ms;
    int change_at;
    double later_fixed_ms, later_area_ms;
};

struct Simulation {
    int final_step;
    int changes;
    int changes_in_last_ten_seconds;
    int last_change_frame;
};

double frame_cost(const Renderer& r, int frame, float scale)
{
    bool later = r.change_at >= 0 && frame >= r.change_at;
    double area = double(scale) * double(scale);
    return later ? r.later_fixed_ms + r.later_area_ms * area : r.fixed_ms + r.area_ms * area;
}

Simulation simulate(const Renderer& r, int frames)
{
    LiveScale scale = live_scale_start();
    Simulation run = {0, 0, 0, -1};
    double clock_ms = 0.0;
    std::vector<double> change_times;
    for (int i = 0; i < frames; i++) {
        double ms = frame_cost(r, i, live_scale_value(&scale));
        clock_ms += ms;
        if (live_scale_update(&scale, ms)) {
            run.changes++;
            run.last_change_frame = i;
            change_times.push_back(clock_ms);
        }
    }
    for (double t : change_times) run.changes_in_last_ten_seconds += t > clock_ms - 10000.0;
    run.final_step = scale.step;
    return run;
}

class LiveScaleFrames : public FolderTest {};

}  // namespace

// ---------------------------------------------------------------- the governor
TEST(LiveScale, SettlesWhereTheRendererHoldsThirtyFrames)
{
    struct Row {
        const char* case_name;
        Renderer renderer;
        int final_step;
    };
    const Row rows[] = {
        {"fast: stays at full size", {5.0, 10.0, -1, 0, 0}, 0},
        {"within the margin: stays at full size", {4.0, 31.0, -1, 0, 0}, 0},
        {"twice too slow: one step down", {6.0, 60.0, -1, 0, 0}, 2},
        {"far too slow: down to the smallest step", {30.0, 400.0, -1, 0, 0}, LIVE_SCALE_STEP_COUNT - 1},
        {"slow, then fast: back to full size", {6.0, 100.0, 600, 4.0, 12.0}, 0},
    };
    for (const Row& row : rows) {
        Simulation run = simulate(row.renderer, 2400);
        EXPECT_EQ(run.final_step, row.final_step) << row.case_name;
        EXPECT_EQ(run.changes_in_last_ten_seconds, 0) << row.case_name << ": it settles";
        float scale = LIVE_SCALE_STEPS[run.final_step];
        if (row.final_step > 0 && row.final_step < LIVE_SCALE_STEP_COUNT - 1) {
            EXPECT_LE(frame_cost(row.renderer, 2399, scale), LIVE_SCALE_FRAME_MS * LIVE_SCALE_SLOW) << row.case_name;
        }
    }
}

TEST(LiveScale, WholeWindowsDecideAndGrowingWaits)
{
    LiveScale scale = live_scale_start();
    for (int i = 0; i < LIVE_SCALE_WINDOW - 1; i++) EXPECT_EQ(live_scale_update(&scale, 200.0), 0) << "frame " << i;
    EXPECT_EQ(live_scale_update(&scale, 200.0), 1) << "the first whole slow window";
    EXPECT_EQ(scale.step, 1);

    // Fast frames right after a change: no growing until the wait has passed.
    int frames_until_growing = 0;
    while (live_scale_update(&scale, 5.0) == 0) frames_until_growing++;
    EXPECT_EQ(scale.step, 0);
    EXPECT_GE(frames_until_growing * 5.0 + 5.0, LIVE_SCALE_GROW_WAIT_MS);

    // Frames that swing far around their mean every other frame change the step
    // only at the ends of windows, and it settles where the mean holds.
    LiveScale swinging = live_scale_start();
    int changes = 0, last_change = -LIVE_SCALE_WINDOW;
    for (int i = 0; i < 40 * LIVE_SCALE_WINDOW; i++) {
        float s = live_scale_value(&swinging);
        double mean = 6.0 + 60.0 * double(s) * double(s);
        if (live_scale_update(&swinging, mean + (i % 2 ? -30.0 : 30.0))) {
            changes++;
            EXPECT_GE(i - last_change, LIVE_SCALE_WINDOW) << "frame " << i;
            last_change = i;
        }
    }
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(swinging.step, 2) << "66 ms and 40 ms are too slow, 21 ms holds";

    // One long stall (a seek, a pause) does not by itself shrink the picture.
    LiveScale stalled = live_scale_start();
    int stalled_changes = live_scale_update(&stalled, 5000.0);
    for (int i = 1; i < LIVE_SCALE_WINDOW; i++) stalled_changes += live_scale_update(&stalled, 10.0);
    EXPECT_EQ(stalled_changes, 0);
}

// A slow renderer paused for ten seconds: the held clock sleeps about 100 ms a
// frame, which must not read as a slower renderer. The held picture goes to full
// size once and stays; after play resumes the governor judges anew and steps down
// again, since the renderer is still slow.
TEST(LiveScale, APausedPictureStepsOnceToFullSizeAndStaysThere)
{
    const Renderer slow = {6.0, 100.0, -1, 0, 0};
    LiveScale scale = live_scale_start();
    int frame = 0;
    for (; frame < 900; frame++) live_scale_frame(&scale, frame_cost(slow, frame, live_scale_value(&scale)), 0);
    ASSERT_GT(scale.step, 0) << "playing, the slow renderer is drawn smaller";

    int changes_while_held = 0;
    for (int i = 0; i < 100; i++, frame++) {
        double held_ms = 100.0 + frame_cost(slow, frame, live_scale_value(&scale));
        changes_while_held += live_scale_frame(&scale, held_ms, 1);
        if (i == 0) {
            EXPECT_EQ(scale.step, 0) << "the first held frame goes to full size";
        }
    }
    EXPECT_EQ(changes_while_held, 1);
    EXPECT_EQ(scale.step, 0);

    // The first frame after the pause carries the whole pause: it decides nothing.
    EXPECT_EQ(live_scale_frame(&scale, 10000.0, 0), 0);
    int changes_after = 0;
    for (int i = 0; i < 900; i++, frame++) changes_after += live_scale_frame(&scale, frame_cost(slow, frame, live_scale_value(&scale)), 0);
    EXPECT_GT(changes_after, 0);
    EXPECT_GT(scale.step, 0) << "playing again, the slow renderer is drawn smaller again";
}

// Renderers of a constant frame time with a stall now and then (a page fault, a
// busy neighbour, a seek): one fast enough for 30 frames a second never leaves
// full size over minutes of play, one too slow steps down.
TEST(LiveScale, AFastRendererNeverLeavesFullSizeDespiteStalls)
{
    struct Row {
        const char* case_name;
        double frame_ms;
        int stall_every;   // frames between stalls, 0 for none
        double stall_ms;
        int may_leave_full_size;
    };
    const Row rows[] = {
        {"5 ms, no stalls", 5.0, 0, 0.0, 0},
        {"5 ms, a 250 ms stall every 97 frames", 5.0, 97, 250.0, 0},
        {"20 ms, a 400 ms stall every 211 frames", 20.0, 211, 400.0, 0},
        {"30 ms, a 120 ms stall every 53 frames", 30.0, 53, 120.0, 0},
        {"30 ms, a 2 s stall every 400 frames", 30.0, 400, 2000.0, 0},
        {"45 ms, no stalls", 45.0, 0, 0.0, 1},
        {"45 ms, a 250 ms stall every 97 frames", 45.0, 97, 250.0, 1},
    };
    for (const Row& row : rows) {
        LiveScale scale = live_scale_start();
        int deepest = 0;
        for (int i = 0; i < 6000; i++) {
            int stall = row.stall_every > 0 && i % row.stall_every == row.stall_every - 1;
            // A renderer bound by its drawing: the frame time follows the area.
            float s = live_scale_value(&scale);
            double ms = stall ? row.stall_ms : row.frame_ms * double(s) * double(s);
            live_scale_update(&scale, ms);
            if (scale.step > deepest) deepest = scale.step;
        }
        if (row.may_leave_full_size) {
            EXPECT_GT(deepest, 0) << row.case_name << ": too slow, it steps down";
        } else {
            EXPECT_EQ(deepest, 0) << row.case_name;
        }
    }
}

// ---------------------------------------------------------------- the option
TEST(LiveScale, OptionTakesAFractionOrAuto)
{
    struct Row {
        std::vector<const char*> argv;
        int status;
        int has_scale, scale_auto;
        float scale;
    };
    const Row rows[] = {
        {{"driftglow"}, 0, 0, 1, 1.0f},
        {{"driftglow", "--scale", "0.5"}, 0, 1, 0, 0.5f},
        {{"driftglow", "--scale=0.25"}, 0, 1, 0, 0.25f},
        {{"driftglow", "--scale", "1"}, 0, 1, 0, 1.0f},
        {{"driftglow", "--scale", "auto"}, 0, 1, 1, 1.0f},
        {{"driftglow", "--scale", "0.2"}, 2, 0, 0, 0.0f},
        {{"driftglow", "--scale", "1.5"}, 2, 0, 0, 0.0f},
        {{"driftglow", "--scale", "half"}, 2, 0, 0, 0.0f},
        {{"driftglow", "--scale"}, 2, 0, 0, 0.0f},
    };
    for (const Row& row : rows) {
        Options options;
        char error[256];
        int status = parse_options(int(row.argv.size()), row.argv.data(), &options, error, sizeof error);
        std::string call = row.argv.size() > 1 ? std::string(row.argv[1]) : "(none)";
        EXPECT_EQ(status, row.status) << call;
        if (status != 0) {
            EXPECT_NE(std::string(error).find("--scale"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(options.has_scale, row.has_scale) << call;
        EXPECT_EQ(options.scale_auto, row.scale_auto) << call;
        EXPECT_FLOAT_EQ(options.scale, row.scale) << call;
    }
}

// ---------------------------------------------------------------- the frames
// Scale 1 is today's picture, byte for byte; "auto" acts only in live playback,
// so a capture with it writes exactly the frames of one without.
TEST_F(LiveScaleFrames, ScaleOneAndAutoLeaveOfflineFramesAsTheyAre)
{
    const std::string at = "5,22,30,40";
    struct Launch {
        const char* name;
        std::vector<std::string> extra;
    };
    const Launch shots[] = {{"plain", {}}, {"one", {"--scale", "1"}}, {"half", {"--scale", "0.5"}}};
    for (const Launch& run : shots) {
        std::vector<std::string> args = {"--headless", "--size", "320x180", "--aspect", "16:9",
                                         "--shots", (dir / run.name).string(), "--at", at};
        args.insert(args.end(), run.extra.begin(), run.extra.end());
        ProcessResult result = run_driftglow(args, {}, 300.0);
        ASSERT_EQ(result.exit_status, 0) << run.name << "\n" << result.err;
    }
    for (const char* file : {"at_5.000.png", "at_22.000.png", "at_30.000.png", "at_40.000.png"}) {
        std::vector<uint8_t> plain = read_file_bytes(dir / "plain" / file);
        ASSERT_FALSE(plain.empty()) << file;
        EXPECT_EQ(read_file_bytes(dir / "one" / file), plain) << file << ": --scale 1";
        EXPECT_NE(read_file_bytes(dir / "half" / file), plain) << file << ": --scale 0.5 draws smaller targets";
    }

    const Launch captures[] = {{"capture_plain", {}}, {"capture_auto", {"--scale", "auto"}}};
    for (const Launch& run : captures) {
        std::vector<std::string> args = {"--headless", "--no-dialog", "--size", "320x180", "--aspect", "16:9",
                                         "--capture", (dir / run.name).string(), "--frames", "4926:4930"};
        args.insert(args.end(), run.extra.begin(), run.extra.end());
        ProcessResult result = run_driftglow(args, {}, 300.0);
        ASSERT_EQ(result.exit_status, 0) << run.name << "\n" << result.err;
    }
    for (int frame = 4926; frame < 4930; frame++) {
        std::string name = "kro0" + std::to_string(frame) + ".bmp";
        std::vector<uint8_t> plain = read_file_bytes(dir / "capture_plain" / name);
        ASSERT_FALSE(plain.empty()) << name;
        EXPECT_EQ(read_file_bytes(dir / "capture_auto" / name), plain) << name;
    }
}
