/*
 * Finds the validator script, picks a Python for it and turns one run into a parsed report. The
 * three functions do not call each other: the caller passes what find_skill_validator and
 * validator_python return to run_skill_validator, which starts them without looking at the files
 * first. Failures come back as Error values, not exceptions.
 */
#include "skills_registry/skill_validator.h"

#include "common/app_resources.h"
#include "common/paths.h"
#include "common/program_run.h"
#include "skills_registry/skill_files.h"

#include <system_error>
#include <vector>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// The fixed layout inside a collection of skills: /res/skills-builtin gives
// /res/skills-builtin/skill-validator/scripts/validate.py.
fs::path validator_in(const fs::path& skills_folder)
{
    return skills_folder / "skill-validator" / "scripts" / "validate.py";
}

} // namespace

Result<fs::path> find_skill_validator(const std::optional<fs::path>& resource_dir)
{
    std::vector<fs::path> candidates;
    if (resource_dir)
        candidates.push_back(validator_in(*resource_dir / "skills-builtin"));
#ifdef LUMENDESK_DEV_FALLBACKS
    // A checkout of the skill collection beside a development run.
    std::error_code ec;
    // With the error code, an unreadable working folder only leaves this candidate out instead of
    // throwing.
    fs::path working = fs::current_path(ec);
    if (!ec)
        candidates.push_back(validator_in(working / "skill-repo" / "lumendesk-skills"));
#endif
    // List order is priority, so the resource folder's script wins; an empty list falls straight
    // through to the error.
    for (auto& candidate : candidates) {
        if (exists_following_links(candidate))
            return std::move(candidate);
    }
    return Error(std::string(VALIDATOR_NOT_FOUND));
}

std::string validator_python(const std::optional<fs::path>& resource_dir)
{
    if (!resource_dir)
        return "python3";
    fs::path shipped = python_paths(*resource_dir).python_exe;
    if (exists_following_links(shipped))
        return shipped.native();
    // Debian ships no "python" command; python3 is the system's interpreter.
    return "python3";
}

Result<ValidatorOutput> run_skill_validator(const std::string& interpreter, const fs::path& script, const fs::path& skill_dir,
                                            std::chrono::milliseconds time_limit)
{
    auto run = run_program({ interpreter, { "-I", script.native(), skill_dir.native() }, {}, time_limit });
    if (!run)
        return Error("Failed to execute skill-validator with " + lossy_utf8(interpreter) + ": " + run.error().message());
    // Decoded once, because the same text is parsed and, if that fails, quoted in the error.
    std::string output = lossy_utf8(run->standard_output);
    auto report = parse_validator_output(output);
    if (!report)
        return Error("Failed to parse validator output from " + path_text(script) + ": " + report.error().message()
                     + ". Output: " + output);
    return report;
}

} // namespace lumendesk
