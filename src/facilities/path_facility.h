#pragma once

#include "facilities/facility.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The path facility: pure text operations with the semantics of POSIX paths
// as Node's path module has them, and the user's folders.
//   resolve_directory {directory: "home"|"temp"|"download"|"desktop"|"document"|
//                      "config"|"data"|"resource"}           → absolute path text
//   join {paths: [..]} / resolve {paths: [..]}                 → path text
//   normalize / dirname / extname {path}                        → text (extname with its dot, "" when none)
//   basename {path, ext?}                                       → text
//   is_absolute {path}                                          → boolean
// "config" and "data" are the XDG base folders; the application's own folders
// are those joined with "com.quorvanta.lumendesk".
class PathFacility final : public Facility {
public:
    void call(FacilityCall call, Reply reply) override;
};

std::string normalize_path_text(std::string_view path);
std::string join_path_texts(const std::vector<std::string>& parts);
std::string resolve_path_texts(const std::vector<std::string>& parts, std::string_view current_folder);
std::string dirname_text(std::string_view path);
std::string basename_text(std::string_view path, std::string_view extension = {});
std::string extname_text(std::string_view path);

} // namespace lumendesk
