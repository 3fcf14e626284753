// Stages one archive the way a skill import does and prints the time, so a
// script can set it beside `bsdtar -xf` of the same archive.
#include "skills_registry/import_staging.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE STAGING_AREA\n", argv[0]);
        return 2;
    }
    auto started = std::chrono::steady_clock::now();
    auto staged = lumendesk::stage_import_source(argv[2], argv[1]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!staged) {
        std::fprintf(stderr, "%s\n", staged.error().message().c_str());
        return 1;
    }
    std::printf("%.6f %s\n", seconds, staged->skill_root.c_str());
    return 0;
}
