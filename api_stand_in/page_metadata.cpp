/*
 * Fetches a web page and pulls its title and description out of the HTML without a full parser.
 * fetch_page_metadata splits the address, downloads up to a size cap and hands the text to
 * parse_page_metadata, which finds tags by plain text search, reads them with attribute and tidies
 * the values with clean_text. Searches run on a lower-cased copy while values are cut from the
 * original at the same offsets, so ascii_lower must keep the length of its input.
 */
#include "page_metadata.h"

#include "common/text_case.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace lumendesk::api {

namespace {

constexpr size_t MAX_PAGE_BYTES = 2 * 1024 * 1024;
// Counted in bytes after entities are decoded; clean_text may cut a little lower to keep a
// character whole.
constexpr size_t MAX_FIELD_BYTES = 1000;

// Appends one code point as one to four bytes; 0xE9 takes two, 0xC3 0xA9, and 0x20AC takes three,
// 0xE2 0x82 0xAC.
void append_utf8(std::string& out, unsigned long code)
{
    // Zero, surrogates and values past the Unicode range have no valid encoding here and become
    // the replacement character U+FFFD.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Decodes the common entities and folds white space into single blanks.
std::string clean_text(std::string_view raw)
{
    std::string out;
    bool pending_blank = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            // A blank is noted here and written just before the next visible character, so blanks
            // at either end vanish: "  a \n b " becomes "a b".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) {
            out.push_back(' ');
            pending_blank = false;
        }
        if (c != '&') {
            out.push_back(c);
            continue;
        }
        size_t semicolon = raw.find(';', i);
        // Looks no further than ten bytes for the semicolon, enough for "&#x10FFFF;". A lone "&"
        // in running text is kept as it is.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out.push_back(c);
            continue;
        }
        std::string_view name = raw.substr(i + 1, semicolon - i - 1);
        static const std::pair<std::string_view, std::string_view> NAMED[] = {
            { "amp", "&" }, { "lt", "<" }, { "gt", ">" }, { "quot", "\"" }, { "apos", "'" }, { "nbsp", " " },
        };
        bool decoded = false;
        for (auto [entity, text] : NAMED) {
            if (name == entity) {
                out += text;
                decoded = true;
            }
        }
        if (!decoded && name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            unsigned long code = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // All digits must be used up, so "&#12a;" is not decoded and stays in the text
            // unchanged.
            if (ec == std::errc() && end == digits.data() + digits.size()) {
                append_utf8(out, code);
                decoded = true;
            }
        }
        if (!decoded) {
            out.push_back(c);
            continue;
        }
        // Jumps past the entity, so decoded text is not decoded again: "&amp;lt;" gives "&lt;",
        // not "<".
        i = semicolon;
    }
    if (out.size() > MAX_FIELD_BYTES) {
        size_t cut = MAX_FIELD_BYTES;
        // Steps back over continuation bytes so that no character is split. If a three-byte
        // character starts at byte 999, the cut moves from 1000 to 999 and drops it whole.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

// The value of one attribute inside a tag's text, quoted or bare.
std::optional<std::string> attribute(std::string_view tag, std::string_view name)
{
    // The name must be given in lower case, as it is searched in the lowered copy; the value comes
    // from the original and keeps its case.
    std::string lowered = ascii_lower(tag);
    size_t at = 0;
    while ((at = lowered.find(name, at)) != std::string::npos) {
        // White space must come before the name, so "data-name=" is not taken for "name=".
        bool starts_word = at > 0 && std::isspace(static_cast<unsigned char>(lowered[at - 1]));
        size_t next = at + name.size();
        while (next < lowered.size() && std::isspace(static_cast<unsigned char>(lowered[next])))
            ++next;
        if (!starts_word || next >= lowered.size() || lowered[next] != '=') {
            at += name.size();
            continue;
        }
        ++next;
        while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next])))
            ++next;
        if (next >= tag.size())
            return std::nullopt;
        char quote = tag[next];
        if (quote == '"' || quote == '\'') {
            size_t close = tag.find(quote, next + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            return std::string(tag.substr(next + 1, close - next - 1));
        }
        size_t end = next;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>' && tag[end] != '/')
            ++end;
        return std::string(tag.substr(next, end - next));
    }
    return std::nullopt;
}

struct Target {
    std::string origin; // scheme://host[:port]
    std::string path;   // with query
};

std::optional<Target> split_url(const std::string& url)
{
    std::string lowered = ascii_lower(url);
    size_t scheme_end = lowered.find("://");
    if (scheme_end == std::string::npos)
        return std::nullopt;
    std::string scheme = lowered.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    size_t host_start = scheme_end + 3;
    size_t path_start = url.find_first_of("/?#", host_start);
    std::string authority = url.substr(host_start, path_start == std::string::npos ? std::string::npos : path_start - host_start);
    // Addresses with a user name or password before the host are refused.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return std::nullopt;
    std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);
    // The fragment is for the browser and not part of a request. If the path was just a fragment,
    // it is now empty and gets its "/" below.
    if (size_t hash = path.find('#'); hash != std::string::npos)
        path.resize(hash);
    if (path.empty() || path[0] != '/')
        path.insert(path.begin(), '/');
    return Target { scheme + "://" + authority, path };
}

} // namespace

PageMetadata parse_page_metadata(std::string_view html)
{
    PageMetadata metadata;
    std::string lowered = ascii_lower(html);
    if (size_t open = lowered.find("<title"); open != std::string::npos) {
        size_t start = lowered.find('>', open);
        // A missing ">" passes npos on to close, so the one test below covers both failures.
        size_t close = start == std::string::npos ? start : lowered.find("</title", start);
        if (close != std::string::npos)
            metadata.title = clean_text(html.substr(start + 1, close - start - 1));
    }
    std::string og_title, og_description;
    size_t at = 0;
    while ((at = lowered.find("<meta", at)) != std::string::npos) {
        size_t end = lowered.find('>', at);
        if (end == std::string::npos)
            break;
        std::string_view tag = html.substr(at, end - at);
        // Moves on before the tag is examined, so the continue below cannot find the same tag
        // again.
        at = end;
        auto key = attribute(tag, "name");
        if (!key)
            key = attribute(tag, "property");
        auto content = attribute(tag, "content");
        if (!key || !content)
            continue;
        std::string lowered_key = ascii_lower(*key);
        // The first non-empty value wins; a tag whose content is blank does not block a later one.
        if (lowered_key == "description" && metadata.description.empty())
            metadata.description = clean_text(*content);
        else if (lowered_key == "og:description" && og_description.empty())
            og_description = clean_text(*content);
        else if (lowered_key == "og:title" && og_title.empty())
            og_title = clean_text(*content);
    }
    // The og: values are a fallback, applied after the scan because the tags may come in any
    // order.
    if (metadata.title.empty())
        metadata.title = og_title;
    if (metadata.description.empty())
        metadata.description = og_description;
    return metadata;
}

Result<PageMetadata> fetch_page_metadata(const std::string& url)
{
    auto target = split_url(url);
    if (!target)
        return Error("Only http and https addresses can be fetched: " + url);
    httplib::Client client(target->origin);
    if (!client.is_valid())
        return Error("Invalid address: " + url);
    client.set_follow_location(true);
    // Each limit of ten seconds covers one kind of wait, not the whole fetch, which can take
    // longer.
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    client.set_write_timeout(10, 0);
    client.enable_server_certificate_verification(true);
    std::string body;
    auto result = client.Get(target->path, httplib::Headers { { "Accept", "text/html,application/xhtml+xml" } },
                             [&](const char* data, size_t length) {
                                 // Each piece is clipped to the room left, so body never exceeds
                                 // the cap and this subtraction cannot wrap below zero.
                                 size_t room = MAX_PAGE_BYTES - body.size();
                                 body.append(data, std::min(room, length));
                                 // Returning false stops the transfer once the cap is reached;
                                 // httplib reports that as Canceled, which the check below accepts
                                 // if there is a body. The metadata is then read from the part
                                 // received.
                                 return body.size() < MAX_PAGE_BYTES;
                             });
    if (!result && !(result.error() == httplib::Error::Canceled && !body.empty()))
        return Error("Failed to fetch " + url + ": " + httplib::to_string(result.error()));
    if (result && (result->status < 200 || result->status >= 300))
        return Error("Failed to fetch " + url + ": HTTP " + std::to_string(result->status));
    return parse_page_metadata(body);
}

} // namespace lumendesk::api
