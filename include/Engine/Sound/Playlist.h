// The user's music list as text: one path per line feed, "#" lines and empty lines skipped, only
// names that exist on disk kept. The renderer reads the "PlayList" value with it; the shell reads
// the same value and M3U files. Stateless; runs on the caller's thread.
#pragma once

#include <string>
#include <vector>

// Appends to entries every line of text that names an existing file or folder: folder + line when
// that exists (folder is a prefix with its trailing "\" or empty), else the line's full path when
// the line exists on its own. True when entries is not empty afterwards.
bool ResolvePlaylistEntries(std::vector<std::string>& entries, const std::string& folder,
                            const std::string& text);

// Appends the entries of an M3U file, relative ones taken from the file's folder first. Its lines
// end at CR LF, LF or CR; lines longer than the reader's buffer are skipped. A file that cannot be
// opened adds nothing.
bool LoadM3UPlaylist(std::vector<std::string>& entries, const std::string& path);
