// Copies one tree with the migration's counting copy and prints the time
// and the counts, so a script can set it beside `cp -a` of the same tree.
#include "user_data_migration/counting_copy.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argv[0]);
        return 2;
    }
    auto started = std::chrono::steady_clock::now();
    auto result = lumendesk::copy_path_counting(argv[1], argv[2], lumendesk::CopyMode::Replacing);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    if (!result->has_value()) {
        std::fprintf(stderr, "source does not exist\n");
        return 1;
    }
    std::printf("%.6f %llu %llu\n", seconds, static_cast<unsigned long long>((*result)->file_count),
        static_cast<unsigned long long>((*result)->total_size));
    return 0;
}
