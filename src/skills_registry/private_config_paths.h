#pragma once

#include "skills_registry/form_definition.h"
#include "skills_registry/private_config_metadata.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumendesk {

// The storage folder: the skill folder joined with the spec's storage_dir,
// else with .skilldata. Path arithmetic only; see uncontained_spec_paths.
std::filesystem::path private_config_storage_dir(const std::filesystem::path& skill_dir,
                                                 const SkillPrivateConfigSpec& spec);

// Every path of the spec (the storage folder, the form path, each required
// file and each side of each template pair; files are relative to the
// storage folder) that is not relative or leaves the skill folder, as
// "{front-matter key}: {path as written}", in that order. The defaults are
// checked too, since a link in the package could lead them outside. Nothing
// named here may be read or written.
std::vector<std::string> uncontained_spec_paths(const std::filesystem::path& skill_dir,
                                                const SkillPrivateConfigSpec& spec);

// The same for the form's file names, as "private-config.form.json: {file}",
// in form order.
std::vector<std::string> uncontained_form_files(const std::filesystem::path& skill_dir,
                                                const SkillPrivateConfigSpec& spec, const FormDefinition& form);

} // namespace lumendesk
