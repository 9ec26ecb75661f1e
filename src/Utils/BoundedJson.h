// JSON texts of the scene pack (metadata of objects and materials) read with a bound on their
// nesting: the library parses without recursion, but copying, comparing and dumping a value
// recurse once per level, so a deeper text is refused before any of that can run.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The deepest nesting of arrays and objects a metadata text may have.
constexpr int kMaxJsonDepth = 64;

enum class JsonParse
{
    kParsed,
    kNotJson,
    kTooDeep, // arrays and objects nested deeper than kMaxJsonDepth
};

// The value of the text into value; otherwise value is left as it was and error says why.
JsonParse ParseBoundedJson(const std::string& text, nlohmann::json& value, std::string& error);
