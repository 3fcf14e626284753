// Build-time tool: turns the web interface's build output into a compiled-in
// table. Every file is compressed with Brotli and typed; the HTML pages' inline
// scripts and the desktop layer's global scripts are hashed for the
// content-security policy, and the global scripts' texts are embedded as well.
//
//   asset_packer --dist DIR --output FILE.cpp [--global-script NAME=FILE]...
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PackedFile {
    std::string key;
    std::string content_type;
    std::string compressed;
    std::size_t size = 0;
};

struct GlobalScript {
    std::string name;
    std::string text;
};

std::optional<std::string> read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return out.str();
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool starts_with_bytes(std::string_view bytes, std::string_view magic, std::size_t at = 0)
{
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

// Text formats are typed by their extension, with the types WebKit requires
// (a module script with any other type does not run); images and fonts by
// what they contain, so a misnamed file still decodes.
std::string content_type_of(const fs::path& file, std::string_view bytes)
{
    using namespace std::string_view_literals;
    const std::string extension = lower(file.extension().string());
    if (extension == ".html" || extension == ".htm")
        return "text/html; charset=utf-8";
    if (extension == ".js" || extension == ".mjs")
        return "text/javascript; charset=utf-8";
    if (extension == ".css")
        return "text/css; charset=utf-8";
    if (extension == ".json" || extension == ".map")
        return "application/json";
    if (extension == ".webmanifest")
        return "application/manifest+json";
    if (extension == ".svg")
        return "image/svg+xml";
    if (extension == ".wasm")
        return "application/wasm";
    if (extension == ".md")
        return "text/markdown; charset=utf-8";
    if (extension == ".txt")
        return "text/plain; charset=utf-8";
    if (extension == ".xml")
        return "application/xml";

    if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv))
        return "image/png";
    if (starts_with_bytes(bytes, "\xFF\xD8\xFF"sv))
        return "image/jpeg";
    if (starts_with_bytes(bytes, "GIF87a"sv) || starts_with_bytes(bytes, "GIF89a"sv))
        return "image/gif";
    if (starts_with_bytes(bytes, "RIFF"sv) && starts_with_bytes(bytes, "WEBP"sv, 8))
        return "image/webp";
    if (starts_with_bytes(bytes, "ftypavif"sv, 4))
        return "image/avif";
    if (starts_with_bytes(bytes, "BM"sv) && extension == ".bmp")
        return "image/bmp";
    if (starts_with_bytes(bytes, "\x00\x00\x01\x00"sv))
        return "image/x-icon";
    if (starts_with_bytes(bytes, "wOF2"sv))
        return "font/woff2";
    if (starts_with_bytes(bytes, "wOFF"sv))
        return "font/woff";
    if (starts_with_bytes(bytes, "OTTO"sv))
        return "font/otf";
    if (starts_with_bytes(bytes, "\x00\x01\x00\x00"sv) || starts_with_bytes(bytes, "true"sv))
        return "font/ttf";
    return "application/octet-stream";
}

std::optional<std::string> brotli_compress(std::string_view bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    if (out.empty())
        out.resize(16);
    std::size_t out_size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
            reinterpret_cast<const uint8_t*>(bytes.data()), &out_size, reinterpret_cast<uint8_t*>(out.data())))
        return std::nullopt;
    out.resize(out_size);
    return out;
}

// A content-security-policy hash source: 'sha256-<base64 digest>'.
std::string policy_hash(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

// Texts of the inline <script> elements of a page (those without a src).
std::vector<std::string> inline_scripts(std::string_view html)
{
    std::vector<std::string> scripts;
    const std::string lowered = lower(std::string(html));
    std::size_t at = 0;
    while ((at = lowered.find("<script", at)) != std::string::npos) {
        const std::size_t tag_end = lowered.find('>', at);
        if (tag_end == std::string::npos)
            break;
        const std::string_view tag = std::string_view(lowered).substr(at, tag_end - at);
        const std::size_t close = lowered.find("</script", tag_end);
        if (close == std::string::npos)
            break;
        if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos
            && tag.find("\nsrc=") == std::string::npos)
            scripts.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close;
    }
    return scripts;
}

void write_literal(std::ostream& out, std::string_view bytes)
{
    if (bytes.empty()) {
        out << "\"\"";
        return;
    }
    std::size_t column = 0;
    out << '"';
    for (unsigned char c : bytes) {
        if (column >= 100) {
            out << "\"\n    \"";
            column = 0;
        }
        if (c == '"' || c == '\\') {
            out << '\\' << c;
            column += 2;
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out << c;
            ++column;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out << escaped;
            column += 4;
        }
    }
    out << '"';
}

bool write_table(const fs::path& output, const std::vector<PackedFile>& files, const std::vector<GlobalScript>& scripts,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& page_hashes)
{
    std::ostringstream out;
    out << "// Generated by asset_packer from the web interface's build output. Do not edit.\n"
           "#include \"web_bundle/embedded_assets.h\"\n\n"
           "#include <array>\n\n"
           "namespace lumendesk {\n\nnamespace {\n\n"
           "using namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "constexpr std::string_view FILE_" << i << " = ";
        write_literal(out, files[i].compressed);
        out << "sv;\n";
    }
    out << "\nconstexpr std::array<AssetEntry, " << files.size() << "> ENTRIES = {{\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    { ";
        write_literal(out, files[i].key);
        out << "sv, ";
        write_literal(out, files[i].content_type);
        out << "sv, FILE_" << i << ", " << files[i].size << " },\n";
    }
    out << "}};\n\n";

    out << "constexpr std::array<std::string_view, " << scripts.size() << "> GLOBAL_HASHES = {{\n";
    for (const auto& script : scripts) {
        out << "    ";
        write_literal(out, policy_hash(script.text));
        out << "sv,\n";
    }
    out << "}};\n\n";

    std::size_t page_index = 0;
    for (const auto& [page, hashes] : page_hashes) {
        out << "constexpr std::array<std::string_view, " << hashes.size() << "> PAGE_HASHES_" << page_index++ << " = {{\n";
        for (const auto& hash : hashes) {
            out << "    ";
            write_literal(out, hash);
            out << "sv,\n";
        }
        out << "}};\n";
    }
    out << "\nconst std::array<PageHashes, " << page_hashes.size() << "> PAGES = {{\n";
    page_index = 0;
    for (const auto& [page, hashes] : page_hashes) {
        out << "    { ";
        write_literal(out, page);
        out << "sv, PAGE_HASHES_" << page_index++ << " },\n";
    }
    out << "}};\n\n";

    out << "} // namespace\n\n"
           "AssetStore embedded_asset_store()\n{\n"
           "    return AssetStore(ENTRIES, GLOBAL_HASHES, PAGES);\n}\n\n"
           "std::string_view embedded_global_script(std::string_view name)\n{\n";
    for (const auto& script : scripts) {
        out << "    if (name == ";
        write_literal(out, script.name);
        out << "sv)\n        return ";
        write_literal(out, script.text);
        out << "sv;\n";
    }
    out << "    return {};\n}\n\n} // namespace lumendesk\n";

    // Written whole and renamed, so an interrupted build leaves no half table.
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(temporary, output, ec);
    return !ec;
}

int fail(const std::string& message)
{
    std::cerr << "asset_packer: " << message << std::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path dist;
    fs::path output;
    std::vector<std::pair<std::string, fs::path>> global_script_files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (i + 1 >= argc)
            return fail("missing value after " + std::string(argument));
        const std::string value = argv[++i];
        if (argument == "--dist") {
            dist = value;
        } else if (argument == "--output") {
            output = value;
        } else if (argument == "--global-script") {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos)
                return fail("--global-script needs NAME=FILE");
            global_script_files.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else {
            return fail("unknown option " + std::string(argument));
        }
    }
    if (dist.empty() || output.empty())
        return fail("usage: asset_packer --dist DIR --output FILE.cpp [--global-script NAME=FILE]...");

    std::error_code ec;
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec))
            paths.push_back(it->path());
    }
    if (ec)
        return fail("cannot read " + dist.string() + ": " + ec.message());

    std::vector<PackedFile> files;
    std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;
    for (const auto& path : paths) {
        auto bytes = read_bytes(path);
        if (!bytes)
            return fail("cannot read " + path.string());
        PackedFile file;
        file.key = "/" + fs::relative(path, dist).generic_string();
        file.content_type = content_type_of(path, *bytes);
        file.size = bytes->size();
        auto compressed = brotli_compress(*bytes);
        if (!compressed)
            return fail("cannot compress " + path.string());
        file.compressed = std::move(*compressed);
        if (file.content_type.starts_with("text/html")) {
            std::vector<std::string> hashes;
            for (const auto& script : inline_scripts(*bytes))
                hashes.push_back(policy_hash(script));
            page_hashes.emplace_back(file.key, std::move(hashes));
        }
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });
    std::sort(page_hashes.begin(), page_hashes.end());
    if (std::none_of(files.begin(), files.end(), [](const PackedFile& f) { return f.key == "/index.html"; }))
        return fail(dist.string() + " has no index.html");

    std::vector<GlobalScript> scripts;
    for (const auto& [name, path] : global_script_files) {
        auto text = read_bytes(path);
        if (!text)
            return fail("cannot read " + path.string());
        scripts.push_back({ name, std::move(*text) });
    }
    if (!write_table(output, files, scripts, page_hashes))
        return fail("cannot write " + output.string());
    return 0;
}
