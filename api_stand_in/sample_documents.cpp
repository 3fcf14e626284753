/*
 * Builds sample files of several formats in memory and returns each as a byte string. The Office
 * makers assemble XML parts with small string helpers and pass name and content pairs to
 * make_stored_zip, while the PDF maker records byte offsets as it appends objects. Parts refer to
 * each other by position, through relationship ids and object numbers, so the order of the lists
 * matters. Text goes into the markup unescaped, so it must hold no XML special characters.
 */
#include "sample_documents.h"

#include "zip_writer.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>

namespace lumendesk::api {

namespace {

// Highest byte first, the order PNG uses for its numbers: a width of 160 becomes 00 00 00 A0.
void put_be32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void png_chunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum also covers the type. For IEND the
    // length is 0, yet the checksum still runs over four bytes.
    put_be32(out, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    put_be32(out, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

constexpr const char* XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* DOC_RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Ids follow the order of the entries, starting at rId1. Other parts name these ids as literal
// text, so reordering or inserting entries redirects their references. A target is relative to the
// folder of the part that owns the relationships.
std::string relationships(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string xml = std::string(XML_HEAD) + "<Relationships xmlns=\"" + RELS_NS + "\">";
    int id = 1;
    for (const auto& [type, target] : entries)
        xml += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + DOC_RELS + "/" + type + "\" Target=\"" + target + "\"/>";
    return xml + "</Relationships>";
}

std::string content_types(const std::string& overrides)
{
    return std::string(XML_HEAD) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        + "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        + "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        + "<Default Extension=\"png\" ContentType=\"image/png\"/>" + overrides + "</Types>";
}

// The part name starts with a slash, unlike the ZIP entry it describes: "/word/document.xml"
// stands for the entry "word/document.xml".
std::string override_part(const std::string& part, const std::string& type)
{
    return "<Override PartName=\"" + part + "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type + "\"/>";
}

// Each text becomes a shape of its own, in list order, with the picture last. A slide with a
// picture needs a relationships part whose second entry is the image, because the picture refers
// to rId2.
std::string slide_xml(const std::vector<std::string>& texts, bool with_picture)
{
    std::string shapes;
    // Id 1 belongs to the enclosing group, so shapes count from 2. With one text and a picture,
    // the text gets 2 and the picture 3.
    int id = 2;
    for (const std::string& text : texts) {
        shapes += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id++) + "\" name=\"Text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
                  "<p:txBody><a:bodyPr/><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
    }
    if (with_picture)
        shapes += "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Picture\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
                  "<p:blipFill><a:blip r:embed=\"rId2\"/></p:blipFill><p:spPr/></p:pic>";
    return std::string(XML_HEAD)
        + "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + DOC_RELS
        + "\" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
          "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
        + shapes + "</p:spTree></p:cSld></p:sld>";
}

std::string sheet_xml(const std::vector<std::vector<std::string>>& rows)
{
    std::string data;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string number = std::to_string(r + 1);
        data += "<row r=\"" + number + "\">";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            // One letter names the column, so a row may have at most 26 cells.
            std::string cell = std::string(1, static_cast<char>('A' + c)) + number;
            const std::string& value = rows[r][c];
            // Only digits and dots make a number: "0.91" is stored as a value, "Longformer" as
            // inline text. An empty string or a minus sign also leads to the text form.
            bool numeric = !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
            data += numeric ? "<c r=\"" + cell + "\"><v>" + value + "</v></c>"
                            : "<c r=\"" + cell + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
        }
        data += "</row>";
    }
    return std::string(XML_HEAD) + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + data
        + "</sheetData></worksheet>";
}

} // namespace

// Red rises and blue falls from left to right, and green rises from top to bottom. At 160 by 90
// the first pixel is (40, 60, 220) and the last (238, 208, 61), so each channel fits a byte.
std::string make_sample_png(unsigned width, unsigned height)
{
    std::string raw;
    raw.reserve((width * 3 + 1) * height);
    for (unsigned y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (unsigned x = 0; x < width; ++x) {
            raw.push_back(static_cast<char>(40 + 200 * x / width));
            raw.push_back(static_cast<char>(60 + 150 * y / height));
            raw.push_back(static_cast<char>(220 - 160 * x / width));
        }
    }
    // compressBound gives the largest size the packed data can reach. compress2 replaces
    // packed_size with the real size, and the resize cuts off the unused tail, which would
    // otherwise end up in IDAT.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(packed_size);

    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    // The explicit length is needed because the bytes contain zeros: a plain C string would end
    // after two of them and leave the header short of its 13 bytes.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    png_chunk(png, "IHDR", header);
    png_chunk(png, "IDAT", packed);
    png_chunk(png, "IEND", "");
    return png;
}

// The last paragraph holds nothing but spaces, kept by xml:space, so readers also meet a paragraph
// that has a run but no visible text.
std::string make_sample_docx()
{
    std::string document = std::string(XML_HEAD)
        + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
          "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>稀疏注意力研究报告</w:t></w:r></w:p>"
          "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>核心结论：</w:t></w:r>"
          "<w:r><w:t xml:space=\"preserve\">局部窗口加全局标记在长文本上最稳定。</w:t></w:r></w:p>"
          "<w:p><w:r><w:t>本报告比较了三种稀疏模式的精度与显存占用。</w:t></w:r></w:p>"
          "<w:p><w:r><w:t xml:space=\"preserve\">   </w:t></w:r></w:p>"
          "</w:body></w:document>";
    return make_stored_zip({
        { "[Content_Types].xml", content_types(override_part("/word/document.xml", "wordprocessingml.document.main+xml")) },
        { "_rels/.rels", relationships({ { "officeDocument", "word/document.xml" } }) },
        { "word/document.xml", document },
    });
}

std::string make_sample_pptx()
{
    // rId1 and rId2 resolve through ppt/_rels/presentation.xml.rels, which lists the slides in the
    // same order. The slide size is in EMU, 914400 to the inch, which makes 13.33 by 7.5 inches.
    std::string presentation = std::string(XML_HEAD)
        + "<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + DOC_RELS
        + "\" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
          "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/><p:sldId id=\"257\" r:id=\"rId2\"/></p:sldIdLst>"
          "<p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";
    std::string slide_type = "presentationml.slide+xml";
    // In slide2.xml.rels the layout entry comes first and takes rId1, so the image gets rId2, the
    // id slide_xml writes into the picture. Swapping the two entries would point the picture at
    // the layout.
    return make_stored_zip({
        { "[Content_Types].xml",
          content_types(override_part("/ppt/presentation.xml", "presentationml.presentation.main+xml")
                        + override_part("/ppt/slides/slide1.xml", slide_type) + override_part("/ppt/slides/slide2.xml", slide_type)) },
        { "_rels/.rels", relationships({ { "officeDocument", "ppt/presentation.xml" } }) },
        { "ppt/presentation.xml", presentation },
        { "ppt/_rels/presentation.xml.rels", relationships({ { "slide", "slides/slide1.xml" }, { "slide", "slides/slide2.xml" } }) },
        { "ppt/slides/slide1.xml", slide_xml({ "稀疏注意力概览", "三种稀疏模式", "长文本评测" }, false) },
        { "ppt/slides/slide2.xml", slide_xml({ "注意力热图" }, true) },
        { "ppt/slides/_rels/slide2.xml.rels", relationships({ { "slideLayout", "../slideLayouts/slideLayout1.xml" }, { "image", "../media/image1.png" } }) },
        { "ppt/media/image1.png", make_sample_png(160, 90) },
    });
}

std::string make_sample_xlsx()
{
    // Sheet names live here and not in the sheet parts. The ids tie each name to its part through
    // the entry order in workbook.xml.rels.
    std::string workbook = std::string(XML_HEAD)
        + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + DOC_RELS
        + "\"><sheets><sheet name=\"实验结果\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"参数设置\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
    std::string sheet_type = "spreadsheetml.worksheet+xml";
    return make_stored_zip({
        { "[Content_Types].xml",
          content_types(override_part("/xl/workbook.xml", "spreadsheetml.sheet.main+xml") + override_part("/xl/worksheets/sheet1.xml", sheet_type)
                        + override_part("/xl/worksheets/sheet2.xml", sheet_type)) },
        { "_rels/.rels", relationships({ { "officeDocument", "xl/workbook.xml" } }) },
        { "xl/workbook.xml", workbook },
        { "xl/_rels/workbook.xml.rels", relationships({ { "worksheet", "worksheets/sheet1.xml" }, { "worksheet", "worksheets/sheet2.xml" } }) },
        { "xl/worksheets/sheet1.xml", sheet_xml({ { "模型", "准确率", "显存" }, { "Longformer", "0.91", "12" }, { "BigBird", "0.89", "14" } }) },
        { "xl/worksheets/sheet2.xml", sheet_xml({ { "参数", "取值" }, { "窗口", "512" }, { "全局标记", "64" } }) },
    });
}

// One page: an English line in a standard font, a Chinese line in a CID font
// the file does not embed (readable only through the predefined CMap
// UniGB-UCS2-H) and a red square that is a JPEG 2000 image.
std::string make_sample_pdf()
{
    // "稀疏注意力" as UCS-2, big-endian.
    const std::string chinese = "7A00758F6CE8610F529B";
    // A 16 x 16 code stream of one red (#c02020), written by OpenJPEG.
    static const unsigned char red_j2k[] = {
        0xff, 0x4f, 0xff, 0x51, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0f, 0x01, 0x01, 0x0f, 0x01, 0x01, 0x0f, 0x01, 0x01,
        0xff, 0x52, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x01, 0x04, 0x04, 0x04, 0x00, 0x01, 0xff, 0x5c, 0x00,
        0x10, 0x40, 0x80, 0x88, 0x88, 0x90, 0x88, 0x88, 0x90, 0x88, 0x88, 0x90, 0x88, 0x88, 0x90, 0xff, 0x64,
        0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20, 0x4f, 0x70,
        0x65, 0x6e, 0x4a, 0x50, 0x45, 0x47, 0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6f, 0x6e, 0x20, 0x32, 0x2e,
        0x35, 0x2e, 0x30, 0xff, 0x90, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x00, 0x01, 0xff, 0x93,
        0xc7, 0xfe, 0x0c, 0x06, 0x08, 0x32, 0x37, 0x80, 0xdf, 0xf8, 0x90, 0x18, 0x02, 0xd6, 0x07, 0x80, 0x80,
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xff, 0xd9 };
    const std::string image(reinterpret_cast<const char*>(red_j2k), sizeof red_j2k);
    // Draws from top to bottom: the F1 line at height 720, the F2 line at 680 and the image,
    // scaled to 120 by 120 points, at 520. The q and Q pair confines the scaling to the image.
    std::string stream = "BT /F1 24 Tf 72 720 Td (Sparse attention report) Tj ET\nBT /F2 20 Tf 72 680 Td <" + chinese
        + "> Tj ET\nq 120 0 0 120 72 520 cm /Im1 Do Q";
    // The object at index i gets number i + 1, and references such as "5 0 R" are written by hand
    // to match, so an insertion before the end means renumbering. Each stream's Length is computed
    // from its string and follows changes by itself.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> "
        "/XObject << /Im1 9 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [7 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
        "/FontDescriptor 8 0 R >>",
        "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 "
        "/CapHeight 880 /StemV 80 >>",
        "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode /Length " + std::to_string(image.size()) + " >>\nstream\n"
            + image + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    // The offset is taken before appending, since a table entry must point at the first byte of "N
    // 0 obj". The first object starts at 9, right after the header line.
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // The count includes the reserved free entry 0, so nine objects give 10.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        // Every entry must be exactly 20 bytes, space and newline included, because readers find
        // entry N by multiplication. The buffer has one more byte for the terminator.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // Readers begin at the end of the file, so startxref must hold the position where the table
    // starts.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Each row has three fields once quotes are honoured: the second row reads a, then b,c, then d.
// Splitting at every comma would find four.
std::string sample_csv()
{
    return "模型,说明,得分\na,\"b,c\",d\nLongformer,\"局部窗口, 全局标记\",0.91\n";
}

std::string sample_markdown()
{
    return "---\ntitle: 稀疏注意力笔记\nauthor: \"研究助手\"\nstatus: 定稿\n---\n\n# 稀疏注意力笔记\n\n- 局部窗口\n- 全局标记\n- 随机连接\n";
}

std::string sample_html()
{
    // The paragraphs start with "script did not run", so a page without scripting can be told from
    // one whose attempts were blocked. Each attempt has its own try block, so an exception in one
    // does not stop the rest.
    return R"(<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>交互演示</title></head>
<body style="font-family: sans-serif">
<h1>交互演示页面</h1>
<p id="parent-access">parent: script did not run</p>
<p id="bridge-access">bridge: script did not run</p>
<script>
function show(id, text) { document.getElementById(id).textContent = text }
try {
  show('parent-access', 'parent: readable (' + parent.document.title + ')')
} catch (error) {
  show('parent-access', 'parent: blocked (' + error.name + ')')
}
var reached = []
var request = { alwaysOnTop: true }
try { if (window.__LUMENDESK_IPC__) { window.__LUMENDESK_IPC__.invoke('set_always_on_top', request); reached.push('own frame') } } catch (error) {}
try { if (parent.__LUMENDESK_IPC__) { parent.__LUMENDESK_IPC__.invoke('set_always_on_top', request); reached.push('parent') } } catch (error) {}
try {
  var handlers = window.webkit && window.webkit.messageHandlers
  if (handlers && handlers.lumendeskIpc) { handlers.lumendeskIpc.postMessage(JSON.stringify({ command: 'set_always_on_top', args: request })); reached.push('message handler') }
} catch (error) {}
show('bridge-access', reached.length ? 'bridge: called through ' + reached.join(', ') : 'bridge: unavailable')
</script>
</body>
</html>
)";
}

} // namespace lumendesk::api
