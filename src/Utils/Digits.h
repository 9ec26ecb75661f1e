// Whether a text is a plain unsigned decimal number: the test that decides how the usage
// statistics send a value and whether a stored count can be read. Threading: none.
#pragma once

#include <string>

// True when the text is non-empty and every character is a digit 0 to 9.
inline bool IsAllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}
