/*
 * Leaves acceptance of the report to the RecordFields tables of ValidatorOutput.
 */
#include "skills_registry/validator_output.h"

namespace lumendesk {

Result<ValidatorOutput> parse_validator_output(std::string_view text)
{
    return strict_json::parse<ValidatorOutput>(text);
}

} // namespace lumendesk
