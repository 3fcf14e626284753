/*
 * Gives a test a home folder of its own by changing the environment of the whole process, and
 * declares the file helpers used with it. Objects whose lives overlap must end in reverse order,
 * or the wrong values come back.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk::testing {

// A fresh temporary folder used as HOME (and XDG folders below it) for the
// life of the object; the previous environment comes back afterwards.
class TempHome {
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumendesk-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place and needs a writable, NUL-terminated buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = mkdtemp(buffer.data());
        m_root = made ? std::filesystem::path(made) : std::filesystem::path();
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" }) {
            const char* old = std::getenv(name);
            // Copied, because setenv may invalidate the pointer; nullopt keeps an unset variable
            // apart from an empty one.
            m_saved.push_back({ name, old ? std::optional<std::string>(old) : std::nullopt });
        }
        setenv("HOME", m_root.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    ~TempHome()
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        // The error code form does not throw on a failed removal, which matters in a destructor.
        std::filesystem::remove_all(m_root, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_root; }
    std::filesystem::path data() const { return m_root / ".lumendesk"; }

private:
    std::filesystem::path m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& text);

} // namespace lumendesk::testing
