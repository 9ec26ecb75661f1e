#include "Utils/BoundedJson.h"

JsonParse ParseBoundedJson(const std::string& text, nlohmann::json& value, std::string& error)
{
    using Event = nlohmann::json::parse_event_t;
    bool tooDeep = false;
    // Past the bound nothing is kept, so the parse builds no deeper tree on its way to the end.
    const auto bound = [&tooDeep](int depth, Event event, const nlohmann::json&)
    {
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json parsed;
    try
    {
        parsed = nlohmann::json::parse(text, bound);
    }
    catch (const nlohmann::json::exception& failure)
    {
        error = failure.what();
        return JsonParse::kNotJson;
    }
    if (tooDeep)
    {
        error = "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return JsonParse::kTooDeep;
    }
    value = std::move(parsed);
    return JsonParse::kParsed;
}
