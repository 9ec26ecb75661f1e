#include "CommandLine.h"

#include <cctype>
#include <cstring>

namespace
{
// The first character after the program name: past its closing quote, or past the first blank.
const char* SkipProgramName(const char* line)
{
    if (*line == '"')
    {
        const char* closing = strchr(line + 1, '"');
        return closing ? closing + 1 : line + strlen(line);
    }
    const char* blank = strchr(line, ' ');
    return blank ? blank + 1 : line + strlen(line);
}

ScreensaverMode ModeOfLetter(char letter)
{
    switch (tolower(static_cast<unsigned char>(letter)))
    {
    case 'c':
        return Settings;
    case 'p':
        return Preview;
    case 'a':
        return ChangePassword;
    case 't':
        return Test;
    default:
        return Run; // 's' and any letter without a meaning of its own
    }
}

// The first run of decimal digits from text on, as a signed 32-bit number; 0 without one. A run
// too long for 32 bits keeps its low 32 bits, as a handle number is always given in full.
int32_t FirstNumber(const char* text)
{
    while (*text && !isdigit(static_cast<unsigned char>(*text)))
        ++text;
    uint32_t number = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text)
        number = number * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(number);
}
} // namespace

ScreensaverCommandLine ParseScreensaverCommandLine(const char* commandLine)
{
    const char* rest = SkipProgramName(commandLine ? commandLine : "");
    const char* slash = strpbrk(rest, "/-");
    if (!slash)
        return {Settings, 0};
    const ScreensaverMode mode = ModeOfLetter(slash[1]);
    const bool takesWindow = mode == Settings || mode == Preview || mode == ChangePassword;
    return {mode, takesWindow ? FirstNumber(slash + 2) : 0};
}
