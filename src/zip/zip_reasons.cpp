/*
 * Builds errors by joining a fixed prefix and a detail; corrupt_data goes through invalid_archive,
 * so "XZ" gives "invalid Zip archive: Corrupt XZ data".
 */
#include "zip/zip_reasons.h"

#include <string>

namespace lumendesk::zip {

Error invalid_archive(std::string_view detail)
{
    return Error(std::string(INVALID_ARCHIVE_PREFIX) + std::string(detail));
}

Error unsupported_archive(std::string_view detail)
{
    return Error(std::string(UNSUPPORTED_ARCHIVE_PREFIX) + std::string(detail));
}

Error corrupt_data(std::string_view method_name)
{
    return invalid_archive("Corrupt " + std::string(method_name) + " data");
}

} // namespace lumendesk::zip
