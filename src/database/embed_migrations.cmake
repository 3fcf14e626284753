# Writes the database migrations, one file "NNNN_description.sql" each, into
# a C++ source file that defines database_migrations():
#   cmake -DINPUT_DIR=migrations -DOUTPUT=database_migrations.cpp -P embed_migrations.cmake
# The texts are taken byte for byte: their checksums are stored with every
# database they have been applied to.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ByteTable.cmake)
file(GLOB sql_files "${INPUT_DIR}/*.sql")
list(SORT sql_files)
if(NOT sql_files)
  message(FATAL_ERROR "No migration in ${INPUT_DIR}")
endif()
set(tables "")
set(entries "")
set(expected 1)
foreach(sql_file IN LISTS sql_files)
  get_filename_component(name "${sql_file}" NAME_WE)
  if(NOT name MATCHES "^([0-9][0-9][0-9][0-9])_([a-z0-9_]+)$")
    message(FATAL_ERROR "${sql_file}: a migration is named NNNN_description.sql")
  endif()
  math(EXPR version "${CMAKE_MATCH_1}")
  set(description "${CMAKE_MATCH_2}")
  if(NOT version EQUAL expected)
    message(FATAL_ERROR "${sql_file}: migration ${expected} was expected here")
  endif()
  math(EXPR expected "${expected} + 1")
  byte_table("${sql_file}" bytes)
  string(APPEND tables "const unsigned char MIGRATION_${version}[] = {\n${bytes}};\n")
  string(APPEND entries "        { ${version}, \"${description}\", text_of(MIGRATION_${version}, sizeof MIGRATION_${version}), MigrationKind::Up },\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT_DIR}; do not edit.
#include \"database/migrations.h\"

namespace lumendesk {

namespace {

${tables}
std::string text_of(const unsigned char* bytes, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

std::vector<SqlMigration> database_migrations()
{
    return {
${entries}    };
}

} // namespace lumendesk
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
