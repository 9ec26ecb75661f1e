// A recorded request's query as its key and value pairs, in the order sent.
#pragma once

#include "ReportsTestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using QueryFields = std::vector<std::pair<std::string, std::string>>;

inline QueryFields ParseQuery(const std::string& path)
{
    QueryFields fields;
    const size_t question = path.find('?');
    if (question == std::string::npos)
        return fields;
    size_t start = question + 1;
    while (start <= path.size())
    {
        size_t end = path.find('&', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string pair = path.substr(start, end - start);
        const size_t equals = pair.find('=');
        fields.emplace_back(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

// The value of the first field named key; "<none>" when there is none.
inline std::string Field(const QueryFields& fields, const std::string& key)
{
    for (const auto& [name, value] : fields)
        if (name == key)
            return value;
    return "<none>";
}

// Each key's value as expected ("<none>": the key is absent).
#define EXPECT_FIELDS(fields, ...)                                                                     \
    for (const auto& [key_, value_] : std::vector<std::pair<std::string, std::string>> __VA_ARGS__) \
    EXPECT_EQ(value_, Field(fields, key_)) << key_

inline std::vector<std::string> Keys(const QueryFields& fields)
{
    std::vector<std::string> keys;
    for (const auto& field : fields)
        keys.push_back(field.first);
    return keys;
}

// The queries of the recorded requests (waiting for count of them), in the order of their hit
// number "_s": posts may overtake each other.
inline std::vector<QueryFields> RecordedEvents(const CRecorder& recorder, size_t count)
{
    std::vector<QueryFields> events;
    for (const nlohmann::json& record : recorder.WaitForRecords(count))
        events.push_back(ParseQuery(record["path"].get<std::string>()));
    std::sort(events.begin(), events.end(), [](const QueryFields& a, const QueryFields& b) {
        return std::stoi(Field(a, "_s")) < std::stoi(Field(b, "_s"));
    });
    return events;
}
