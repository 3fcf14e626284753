#pragma once

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumendesk {

namespace fs = std::filesystem;

inline constexpr std::string_view APP_IDENTIFIER = "com.quorvanta.lumendesk";
inline constexpr std::string_view DATA_DIR_NAME = ".lumendesk";

// The user's home folder: $HOME when set and non-empty, else the password
// database entry of the current user. None when neither gives an answer.
std::optional<fs::path> home_dir();

// `.lumendesk` inside the given home folder.
fs::path data_dir_in(const fs::path& home);
// `.lumendesk` inside the current home folder.
std::optional<fs::path> data_dir();

// Per-user configuration folder of the application (holds lumendesk.db):
// $XDG_CONFIG_HOME, else ~/.config, then the application identifier.
std::optional<fs::path> config_dir();
// Per-user data folder of the application: $XDG_DATA_HOME, else
// ~/.local/share, then the application identifier.
std::optional<fs::path> app_data_dir();
// The system's folder for temporary files: $TMPDIR, else /tmp.
fs::path temp_dir();
// A private folder of ours below temp_dir(), created with mode 0700 and owned
// by the current user; a planted symlink or someone else's folder is refused.
Result<fs::path> user_temp_dir();
// The XDG download folder (user-dirs.dirs), else ~/Downloads.
std::optional<fs::path> downloads_dir();
// The XDG desktop folder, else ~/Desktop.
std::optional<fs::path> desktop_dir();
// The XDG documents folder, else ~/Documents.
std::optional<fs::path> documents_dir();
// The folder of the running executable; the application's resource folder.
Result<fs::path> executable_dir();

// A path as UTF-8 display text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const fs::path& path);
// Replaces every invalid UTF-8 sequence in the bytes by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence that starts at bytes[i], or
// 0 when none does there.
size_t utf8_sequence_length(std::string_view bytes, size_t i);

} // namespace lumendesk
