# Writes the application icon into a C++ source file as a byte table:
#   cmake -DINPUT=icon.png -DOUTPUT=window_icon_data.cpp -P embed_window_icon.cmake
file(READ "${INPUT}" icon_hex HEX)
string(LENGTH "${icon_hex}" icon_hex_length)
if(icon_hex_length EQUAL 0)
  message(FATAL_ERROR "The application icon ${INPUT} is empty")
endif()
# Sixteen bytes a line (CMake's expressions have no counted repeats).
string(REPEAT "[0-9a-f]" 32 line_pattern)
string(REGEX MATCHALL "${line_pattern}" icon_lines "${icon_hex}")
math(EXPR rest_start "${icon_hex_length} - ${icon_hex_length} % 32")
string(SUBSTRING "${icon_hex}" ${rest_start} -1 icon_rest)
if(NOT icon_rest STREQUAL "")
  list(APPEND icon_lines "${icon_rest}")
endif()
set(icon_bytes "")
foreach(line IN LISTS icon_lines)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
  string(STRIP "${line}" line)
  string(APPEND icon_bytes "    ${line}\n")
endforeach()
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
