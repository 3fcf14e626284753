/*
 * Serves a fixed table of skills in two forms: a JSON listing and a ZIP package built on request.
 * hub_skills writes a package_url for each entry, and the route in add_hub_package_routes takes
 * the code back out of that address and passes it to hub_package. The table is constant, so
 * requests share no changing state.
 */
#include "hub_catalogue.h"

#include "http_support.h"
#include "zip_writer.h"

#include <array>

namespace lumendesk::api {

namespace {

// The code is both the lookup key and part of the address, so it may hold just the letters,
// digits, "_" and "-" that the package route matches.
struct HubSkill {
    int id;
    std::string_view code;
    std::string_view name;
    std::string_view description;
    std::string_view version;
    std::array<std::string_view, 2> tags;
    std::string_view body;
};

constexpr std::array<HubSkill, 2> HUB_SKILLS = { {
    { 101, "reading-notes", "阅读笔记", "把一篇论文整理成结构化的阅读笔记：问题、方法、结论与疑点。", "1.0.0",
      { "research", "notes" },
      "# 阅读笔记\n\n读完材料后，按“研究问题、方法、主要结论、局限与疑点”四节写成 Markdown 笔记，"
      "每节不超过五条要点，并注明出处页码。\n" },
    { 102, "citation-check", "引文核对", "逐条核对文稿中的引文格式与出处是否一致。", "1.2.0",
      { "writing", "citation" },
      "# 引文核对\n\n逐条列出文稿中的引文，检查作者、年份、题名与页码是否与参考文献表一致，"
      "把不一致之处整理成表格。\n" },
} };

} // namespace

// base_url must come without a trailing slash, since the package path is appended with its own.
Json hub_skills(const std::string& base_url)
{
    Json skills = Json::array();
    for (const HubSkill& skill : HUB_SKILLS) {
        Json tags = Json::array();
        for (std::string_view tag : skill.tags)
            tags.push_back(std::string(tag));
        skills.push_back(Json {
            { "id", skill.id },
            { "skill_code", std::string(skill.code) },
            { "name", std::string(skill.name) },
            { "description", std::string(skill.description) },
            { "version", std::string(skill.version) },
            { "tags", tags },
            { "min_client_version", "1.6.0" },
            { "package_url", base_url + "/hub-packages/" + std::string(skill.code) + ".zip" },
        });
    }
    return skills;
}

std::optional<std::string> hub_package(std::string_view skill_code)
{
    for (const HubSkill& skill : HUB_SKILLS) {
        if (skill.code != skill_code)
            continue;
        std::string code(skill.code);
        // Name, description and version each fill one line of the front matter, so a line break in
        // them would split the field.
        std::string markdown = "---\nname: " + std::string(skill.name) + "\ndescription: " + std::string(skill.description)
            + "\nversion: " + std::string(skill.version) + "\n---\n\n" + std::string(skill.body);
        return make_stored_zip({ { code + "/SKILL.md", markdown } });
    }
    return std::nullopt;
}

void add_hub_package_routes(RouteTable& routes)
{
    routes.get(R"(/hub-packages/([A-Za-z0-9_-]+)\.zip)", [](const httplib::Request& request, httplib::Response& response) {
        auto package = hub_package(request.matches[1].str());
        if (!package) {
            reply_failure(response, 404, "Unknown hub package: " + request.matches[1].str());
            return;
        }
        // The code can go between the quotes unescaped because the route pattern admits no quote
        // or line break.
        response.set_header("Content-Disposition", "attachment; filename=\"" + request.matches[1].str() + ".zip\"");
        response.set_content(*package, "application/zip");
    });
}

} // namespace lumendesk::api
