#pragma once

// Values of a private configuration document (one JSON file of a skill's
// storage folder) as the settings form shows and saves them. A field path
// is split at every "." into member names (empty ones count; no escape, no
// array index).

#include "common/json_text.h"

#include <string>
#include <string_view>

namespace lumendesk {

// The field's current value as the form shows it: a string without quotes,
// a boolean or number as its JSON text, null, an array or an object as
// compact JSON; the empty text when the path leads to no member (through a
// missing member, a non-object or an array).
std::string json_value_text(const Json& document, std::string_view path);

// What an entered text is stored as. Trimmed of Unicode white space: empty
// gives "", "true"/"false" in any ASCII case a boolean, an optionally signed
// decimal integer within the signed 64-bit range (or, with no minus sign,
// the unsigned one) that integer; anything else a string of the text exactly
// as entered, its surrounding white space included.
Json form_text_to_json(std::string_view text);

// Places the value at the path, making an object of the document and of
// every member on the way that is missing or not an object (what those held
// is dropped). Every path is accepted.
void set_json_path(Json& document, std::string_view path, Json value);

} // namespace lumendesk
