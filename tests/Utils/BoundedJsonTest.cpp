// Metadata texts parsed with their nesting bound: values within it, texts nested past it (to a
// depth whose copy would overflow the stack) and texts that are no JSON.
#include "Utils/BoundedJson.h"

#include <gtest/gtest.h>

namespace
{
std::string Nested(int depth, const char* open, const char* close, const char* inner)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}
} // namespace

TEST(BoundedJson, NestingPastTheBoundIsRefusedLikeTextThatIsNoJson)
{
    struct
    {
        std::string text;
        JsonParse result;
        const char* error; // the start of it
    } const cases[] = {
        {R"({"diffuseMixMode": "ADD", "list": [1, [2, {"a": []}]]})", JsonParse::kParsed, ""},
        {Nested(kMaxJsonDepth, "[", "]", "1"), JsonParse::kParsed, ""},
        {Nested(kMaxJsonDepth, "{\"a\":", "}", "[]"), JsonParse::kTooDeep,
         "arrays and objects nested deeper than 64 levels"},
        {Nested(100000, "[", "]", ""), JsonParse::kTooDeep, "arrays and objects nested deeper than 64 levels"},
        {Nested(100000, "[", "]", "") + ",", JsonParse::kNotJson, "[json.exception.parse_error.101]"},
        {"{\"diffuseMixMode\": ", JsonParse::kNotJson, "[json.exception.parse_error.101]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 80));
        nlohmann::json value = "before";
        std::string error;
        EXPECT_EQ(ParseBoundedJson(c.text, value, error), c.result);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(value, c.result == JsonParse::kParsed ? nlohmann::json::parse(c.text) : nlohmann::json("before"));
    }
}
