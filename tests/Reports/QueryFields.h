// A recorded request's query as its key and value pairs, in the order sent.
#pragma once

#include <nlohmann/json.hpp>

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

inline std::vector<std::string> Keys(const QueryFields& fields)
{
    std::vector<std::string> keys;
    for (const auto& field : fields)
        keys.push_back(field.first);
    return keys;
}
