#include "Sound/Playlist.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <windows.h>

#include <cstdio>

namespace
{

// A name with a zero byte (a damaged line) names nothing: cut at it, it would name its folder.
bool Exists(const std::string& path)
{
    return path.find('\0') == std::string::npos && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The shell and the renderer run in different current folders: a name found relative to this
// process's folder must reach the other as the place it was found.
std::string FullPath(const std::string& path)
{
    const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::string full(size, '\0');
    const DWORD length = GetFullPathNameA(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}

// One M3U line read through a buffer of kLineBuffer bytes; false at the end of the file. A line
// ends at CR LF, LF or a lone CR: editors save all three, and a file may mix them.
// *tooLong is set for a line that did not fit, whose rest has been skipped.
constexpr int kLineBuffer = 2023;

bool ReadLine(FILE* file, std::string& line, bool* tooLong)
{
    // Byte by byte rather than fgets: a damaged line with a zero byte keeps its length, so the
    // next line is not taken for its rest.
    line.clear();
    *tooLong = false;
    int next = fgetc(file);
    if (next == EOF)
        return false;
    while (next != EOF && next != '\n' && next != '\r')
    {
        if (line.size() < kLineBuffer - 1)
            line += static_cast<char>(next);
        else
            *tooLong = true;
        next = fgetc(file);
    }
    if (next == '\r')
    {
        next = fgetc(file);
        if (next != '\n' && next != EOF)
            ungetc(next, file);
    }
    return true;
}

} // namespace

bool ResolvePlaylistEntries(std::vector<std::string>& entries, const std::string& folder,
                            const std::string& text)
{
    std::vector<std::string> lines;
    boost::algorithm::split(lines, text, boost::algorithm::is_any_of("\n"));
    for (const std::string& line : lines)
    {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string inFolder = folder + line;
        if (Exists(inFolder))
            entries.push_back(inFolder);
        else if (Exists(line))
            entries.push_back(FullPath(line));
    }
    return !entries.empty();
}

bool LoadM3UPlaylist(std::vector<std::string>& entries, const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

    std::string text;
    if (FILE* file = fopen(path.c_str(), "rb"))
    {
        std::string line;
        bool tooLong = false;
        for (bool first = true; ReadLine(file, line, &tooLong); first = false)
        {
            // Editors save M3U files with a UTF-8 mark; it would make the first line unreadable.
            if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
            if (!tooLong)
                text += line + "\n";
        }
        fclose(file);
    }
    return ResolvePlaylistEntries(entries, folder, text);
}
