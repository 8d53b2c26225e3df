// Cost of the hi-score files as the game uses them: the lists page re-reads all
// three files every frame, and every finished game writes its mode's file
// through a synced temporary and a rename. Prints per-call times in a scratch
// directory. Usage: bench_hiscore [frames]  (default 2000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scores/hiscore.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double mean_us, p50_us, p99_us, max_us;
};

Figures summarise(std::vector<double> &us)
{
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    return {sum / us.size(), us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

void print(const char *what, std::vector<double> &us)
{
    Figures f = summarise(us);
    printf("%-34s n=%-6zu mean %8.1f us  p50 %8.1f  p99 %8.1f  max %8.1f\n", what, us.size(),
           f.mean_us, f.p50_us, f.p99_us, f.max_us);
}

}  // namespace

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 2000;
    if (frames < 10)
        frames = 10;
    char dir[] = "/tmp/kv-bench-hiscore-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        perror("scratch directory");
        return 1;
    }
    HiScoreTable table;
    hiscore_reset(&table);

    std::vector<double> lists, saves, creates;
    for (int i = 0; i < frames; i++) {
        auto t0 = Clock::now();
        for (int mode = 0; mode < 3; mode++)
            hiscore_load_or_create(mode, &table);
        lists.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    int games = std::max(10, frames / 20);
    for (int i = 0; i < games; i++) {
        hiscore_insert("Player", 100u * (i + 1), 1000, 0, &table);
        auto t0 = Clock::now();
        hiscore_save(i % 3, &table);
        saves.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    for (int i = 0; i < games; i++) {
        unlink(hiscore_file_name(i % 3));
        auto t0 = Clock::now();
        hiscore_load_or_create(i % 3, &table);
        creates.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    print("three lists per frame", lists);
    print("save after a game (synced)", saves);
    print("recreate a missing file", creates);

    for (int mode = 0; mode < 3; mode++)
        unlink(hiscore_file_name(mode));
    if (chdir("/") == 0)
        rmdir(dir);
    return 0;
}
