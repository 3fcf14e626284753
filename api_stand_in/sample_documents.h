#pragma once

#include <string>
#include <vector>

namespace lumendesk::api {

// The files a scripted run writes into its working folder: Office documents
// built in memory (stored ZIPs), a PDF, and text files of several kinds.
struct SampleDocument {
    std::string name;
    std::string bytes;
};

// A small RGB PNG (a diagonal colour ramp), used as a slide picture.
std::string make_sample_png(unsigned width, unsigned height);

// Heading paragraph, a paragraph opening with a bold run, a plain paragraph.
std::string make_sample_docx();
// Two slides; the second holds the PNG under ppt/media/.
std::string make_sample_pptx();
// Two sheets, "实验结果" and "参数设置", with inline strings.
std::string make_sample_xlsx();
// One page with one line of text, with a correct cross-reference table.
std::string make_sample_pdf();

std::string sample_csv();
std::string sample_markdown();
// A page whose script tries to read its parent and to reach the desktop
// bridge, and shows the outcome of each attempt in its own text.
std::string sample_html();

} // namespace lumendesk::api
