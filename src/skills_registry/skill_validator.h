#pragma once

#include "common/result.h"
#include "skills_registry/validator_output.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

inline constexpr std::string_view VALIDATOR_NOT_FOUND = "Unable to locate skill-validator script";

// A validator that has not answered by then is stopped: a skill must not be
// able to hang the window that waits for it.
inline constexpr std::chrono::milliseconds VALIDATOR_TIME_LIMIT = std::chrono::seconds(120);

// The validator script validate.py of the built-in skill skill-validator in
// the resource folder (`resource_dir`, as app_resource_dir() gives it).
// Development and test builds also look below the working folder
// (skill-repo/lumendesk-skills/skill-validator/scripts/validate.py); the
// shipped program never runs code from wherever it was started. Fails with
// "Unable to locate skill-validator script".
Result<std::filesystem::path> find_skill_validator(const std::optional<std::filesystem::path>& resource_dir);

// The interpreter to start: the resources' own Python when it is there, else
// the bare name "python3" (resolved through PATH when started).
std::string validator_python(const std::optional<std::filesystem::path>& resource_dir);

// Runs `interpreter -I script skill_dir` (isolated mode: no user site
// packages, no PYTHON* variables, the script's folder not on the import
// path), reading both output streams at once, and reads its standard output
// as one report. Standard error and the exit status play no part. Fails with
// "Failed to execute skill-validator with {interpreter}: {reason}" (also when
// the time limit runs out) or "Failed to parse validator output from
// {script}: {reason}. Output: {the whole decoded output}".
Result<ValidatorOutput> run_skill_validator(const std::string& interpreter, const std::filesystem::path& script,
                                            const std::filesystem::path& skill_dir,
                                            std::chrono::milliseconds time_limit = VALIDATOR_TIME_LIMIT);

} // namespace lumendesk
