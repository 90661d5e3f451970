// Files held by another program: win_probe holds the file and makes FILE.held
// once it has it open, then waits for FILE.let-go.
#include "support/held_files.h"

#include <chrono>
#include <fstream>
#include <system_error>

// ---------------------------------------------------------------- public functions
int wait_for_file(const std::filesystem::path& file, const std::atomic<int>& ended, long long bytes)
{
    for (;;) {
        std::error_code error;
        // The file can vanish between the two calls, so the size is asked for with an error code
        // instead of an exception, and a failed query counts as not there yet.
        if (std::filesystem::exists(file) && (long long)std::filesystem::file_size(file, error) >= bytes && !error) return 1;
        if (ended.load()) return std::filesystem::exists(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int file_hold(FileHolder* holder, const std::string& probe, const std::vector<std::string>& env,
              const std::filesystem::path& file, const char* share, double limit_seconds)
{
    holder->file = file;
    holder->until = file.string() + ".let-go";
    // Markers left by an earlier run would mislead both sides: the old .let-go frees the file at
    // once, the old .held ends the wait below too soon.
    std::filesystem::remove(holder->until);
    std::filesystem::remove(file.string() + ".held");
    std::vector<std::string> argv = {"wine", probe, "hold", file.string(), share, holder->until.string()};
    // The thread keeps the pointer, so `holder` must stay in place until file_let_go has joined
    // it; the arguments are copied.
    holder->thread = std::thread([holder, argv, env, limit_seconds] {
        holder->result = run_process(argv, env, limit_seconds);
        // Set after the result is stored, so whoever reads 1 here can read the result too.
        holder->ended.store(1);
    });
    return wait_for_file(file.string() + ".held", holder->ended);
}

void file_let_go(FileHolder* holder)
{
    std::ofstream(holder->until) << "";
    // Joined before the markers go: removing .let-go earlier could leave the holder waiting until
    // its time limit.
    if (holder->thread.joinable()) holder->thread.join();
    std::filesystem::remove(holder->until);
    std::filesystem::remove(holder->file.string() + ".held");
}
