/*
 * Fills values into texts after translation: the lookup uses the key with its markers intact, and
 * the values themselves are not translated.
 */
#include "ShellText.h"

#include "Utils/LanguageTable.h"

#include <cstring>

std::string FillTextMarkers(const std::string& text, std::initializer_list<std::string> values)
{
    std::string filled;
    const std::string* value = values.begin();
    for (size_t at = 0; at < text.size(); ++at)
    {
        // A marker with no value left stays as text: "%s of %d" with only "2" gives "2 of %d".
        // Surplus values are ignored, and inserted values are not searched for markers.
        const bool marker = text[at] == '%' && at + 1 < text.size() && strchr("suid", text[at + 1]);
        if (marker && value != values.end())
        {
            filled += *value++;
            ++at;
        }
        else
            filled += text[at];
    }
    return filled;
}

std::string TranslateWith(const std::string& key, std::initializer_list<std::string> values)
{
    return FillTextMarkers(Translate(key), values);
}

void ShowRegistryWriteError(HWND owner)
{
    MessageBoxA(owner,
                Translate("Error writing to the system registry. Please NOTE: You need to have sufficient "
                          "administrative rights to run this program successfully.")
                    .c_str(),
                Translate("Error!").c_str(), MB_OK | MB_ICONERROR);
}
