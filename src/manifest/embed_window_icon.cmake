# Writes the application icon into a C++ source file as a byte table:
#   cmake -DINPUT=icon.png -DOUTPUT=window_icon_data.cpp -P embed_window_icon.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ByteTable.cmake)
byte_table("${INPUT}" icon_bytes)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include \"manifest/window_icon.h\"

namespace lumendesk {

namespace {

const unsigned char ICON_PNG[] = {
${icon_bytes}};

} // namespace

std::string_view default_window_icon_png()
{
    return { reinterpret_cast<const char*>(ICON_PNG), sizeof ICON_PNG };
}

} // namespace lumendesk
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
