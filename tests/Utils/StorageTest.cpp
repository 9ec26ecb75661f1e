// The storage layer against the test program's own resources (UtilsTests.rc) and real temporary
// folders: overlay order in the main storage, whole-name patterns, reads bounded by the file's
// size, names that would leave a disk folder, and the splitting of text files into lines.
#include "Utils/Storage.h"
#include "MainLogCount.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/ResourceStorage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <ctime>

using Storage::CDiskStorage;
using Storage::CMainStorage;
using Storage::CResourceStorage;
using Storage::IStorageFile;

namespace
{
const std::string kResourceA = "resource a"; // fixtures/a.txt, resource A.TXT

// A member of the main storage for one scope.
class CMainStorageMember
{
public:
    CMainStorageMember(Storage::IStorage& storage, bool front) : m_Storage(storage)
    {
        CMainStorage::GetInstance()->AddStorage(&m_Storage, front);
    }
    ~CMainStorageMember() { CMainStorage::GetInstance()->RemoveStorage(&m_Storage); }

private:
    Storage::IStorage& m_Storage;
};

// The whole file, or "<none>" when the storage has no such name.
std::string ReadWhole(Storage::IStorage& storage, const std::string& name)
{
    IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return "<none>";
    std::string text(file->GetSize(), '\0');
    text.resize(file->Read(text.data(), file->GetSize()));
    storage.CloseFile(file);
    return text;
}

std::vector<std::string> Found(Storage::IStorage& storage, const std::string& pattern)
{
    std::vector<std::string> names;
    storage.FindFiles(pattern, &names);
    return names;
}
} // namespace

TEST(MainStorage, DiskInFrontOverlaysResourcesUntilRemoved)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("a.txt", "disk a"));
    CDiskStorage disk(folder.Path());
    CMainStorage* main = CMainStorage::GetInstance();

    main->AddStorage(&disk, true);
    EXPECT_EQ("disk a", ReadWhole(*main, "a.txt"));
    main->RemoveStorage(&disk);
    EXPECT_EQ(kResourceA, ReadWhole(*main, "a.txt")); // resource names are found in any case
}

TEST(MainStorage, DiskAtTheBackServesOnlyNamesNoResourceHas)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("a.txt", "disk a"));
    ASSERT_TRUE(folder.Write("only on disk.txt", "disk only"));
    CDiskStorage disk(folder.Path());
    CMainStorageMember member(disk, false);

    EXPECT_EQ(kResourceA, ReadWhole(*CMainStorage::GetInstance(), "a.txt"));
    EXPECT_EQ("disk only", ReadWhole(*CMainStorage::GetInstance(), "only on disk.txt"));
    EXPECT_EQ("<none>", ReadWhole(*CMainStorage::GetInstance(), "nowhere.txt"));
}

TEST(MainStorage, RemoveStorageClosesTheFilesItStillHasOpen)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("one.txt", "1"));
    ASSERT_TRUE(folder.Write("two.txt", "2"));
    CDiskStorage disk(folder.Path());
    CMainStorage* main = CMainStorage::GetInstance();
    main->AddStorage(&disk, true);
    IStorageFile* one = main->OpenFile("one.txt");
    IStorageFile* two = main->OpenFile("two.txt");
    IStorageFile* resource = main->OpenFile("BAR.TXT");
    ASSERT_TRUE(one && two && resource);
    // An open stream keeps its file from being deleted: this shows when it is closed.
    EXPECT_FALSE(DeleteFileA(folder.File("one.txt").c_str()));

    main->RemoveStorage(&disk);
    EXPECT_TRUE(DeleteFileA(folder.File("one.txt").c_str()));
    EXPECT_TRUE(DeleteFileA(folder.File("two.txt").c_str()));
    main->CloseFile(one); // already closed: ignored
    main->CloseFile(two);

    char bytes[3] = {};
    EXPECT_EQ(3u, resource->Read(bytes, 3)); // a file of another member stays open
    EXPECT_EQ("bar", std::string(bytes, 3));
    main->CloseFile(resource);
}

TEST(MainStorage, FindFilesAsksEveryMemberInOrder)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("disk.xml", "<x/>"));
    CDiskStorage disk(folder.Path());
    CMainStorageMember member(disk, true);

    EXPECT_EQ((std::vector<std::string>{"disk.xml", "FOO.XML"}),
              Found(*CMainStorage::GetInstance(), ".*\\.xml"));
    EXPECT_TRUE(CMainStorage::GetInstance()->FindFiles("foo\\.xml", nullptr)); // only a resource has it
}

TEST(MainStorage, FileTimeComesFromTheFirstMemberThatKnowsOne)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("a.txt", "disk a"));
    CDiskStorage disk(folder.Path());
    CMainStorageMember member(disk, false);

    EXPECT_EQ(0, CResourceStorage().GetFileTime("A.TXT"));
    const int64_t time = CMainStorage::GetInstance()->GetFileTime("a.txt");
    EXPECT_LE(std::abs(time - static_cast<int64_t>(std::time(nullptr))), 60);
    EXPECT_EQ(0, CMainStorage::GetInstance()->GetFileTime("nowhere.txt"));
}

struct PatternCase
{
    const char* pattern;
    std::vector<std::string> expected;
};

TEST(ResourceStorage, PatternsMatchWholeNamesWithoutRegardToCase)
{
    const PatternCase cases[] = {
        {".*\\.xml", {"FOO.XML"}},
        {"a\\.txt", {"A.TXT"}},
        {"a", {}},        // a whole-name match, not a search
        {"111", {"111"}}, // the integer name, in decimal
        {"(BAR|LINES)\\.TXT", {"BAR.TXT", "LINES.TXT"}},
    };
    CResourceStorage resources;
    for (const PatternCase& test : cases)
    {
        std::vector<std::string> names = Found(resources, test.pattern);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(test.expected, names) << test.pattern;
        EXPECT_EQ(!test.expected.empty(), resources.FindFiles(test.pattern, nullptr)) << test.pattern;
    }
}

TEST(DiskStorage, PatternsMatchWholeNamesWithoutRegardToCase)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("a", "1"));
    ASSERT_TRUE(folder.Write("ab", "2"));
    ASSERT_TRUE(CreateDirectoryA(folder.File("sub").c_str(), nullptr));
    const PatternCase cases[] = {
        {"a", {"a"}},
        {"A", {"a"}},
        {"a.*", {"a", "ab"}},
        {".*", {".", "..", "a", "ab", "sub"}}, // no recursion, the folder's own entries included
        {"x", {}},
    };
    CDiskStorage disk(folder.Path());
    for (const PatternCase& test : cases)
    {
        std::vector<std::string> names = Found(disk, test.pattern);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(test.expected, names) << test.pattern;
        EXPECT_TRUE(disk.FindFiles(test.pattern, &names)) << "a listed folder answers true";
    }
    std::vector<std::string> names;
    EXPECT_FALSE(CDiskStorage(folder.File("missing")).FindFiles(".*", &names)); // cannot be listed
}

// Sets the folder's last write time; false when it cannot.
bool SetFolderWriteTime(const std::string& folder, const FILETIME& time)
{
    const HANDLE handle = CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool set = SetFileTime(handle, nullptr, nullptr, &time);
    CloseHandle(handle);
    return set;
}

// Long enough ago for a listing to keep the names of a folder written then.
FILETIME MinutesAgo(unsigned minutes)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{{now.dwLowDateTime, now.dwHighDateTime}};
    value.QuadPart -= minutes * 60ull * 10'000'000ull;
    return {value.LowPart, value.HighPart};
}

// The names are kept between listings while the folder stands, and every change of its entries
// is seen at the next one: of a folder written long ago, whose change time may come out older than
// the listing (a clock set back, a copy keeping times), and of one written a moment before the
// listing on a file system whose coarse times give the change that same time.
TEST(DiskStorage, ListingFollowsEveryChangeOfTheFolder)
{
    const struct
    {
        const char* change;
        bool (*make)(const CTempFolder&);
        std::vector<std::string> expected;
    } changes[] = {
        {"a file added", [](const CTempFolder& f) { return f.Write("c", "3"); }, {"a", "ab", "c"}},
        {"a file removed",
         [](const CTempFolder& f) { return bool(DeleteFileA(f.File("a").c_str())); },
         {"ab"}},
        {"a file renamed",
         [](const CTempFolder& f) { return bool(MoveFileA(f.File("ab").c_str(), f.File("b").c_str())); },
         {"a", "b"}},
    };
    const struct
    {
        const char* folder;
        unsigned minutesAgoBefore, minutesAgoAfter; // the folder's time before the listing, after the change
    } folderTimes[] = {{"written long ago", 60, 59}, {"written a moment ago, coarse times", 0, 0}};
    for (const auto& times : folderTimes)
        for (const auto& change : changes)
        {
            CTempFolder folder;
            ASSERT_TRUE(folder.Write("a", "1") && folder.Write("ab", "2"));
            const FILETIME before = MinutesAgo(times.minutesAgoBefore);
            ASSERT_TRUE(SetFolderWriteTime(folder.Path(), before));
            CDiskStorage disk(folder.Path());
            Found(disk, ".*"); // lists the folder as it stands
            ASSERT_TRUE(change.make(folder)) << change.change;
            ASSERT_TRUE(SetFolderWriteTime(folder.Path(), times.minutesAgoAfter == times.minutesAgoBefore
                                                              ? before
                                                              : MinutesAgo(times.minutesAgoAfter)));
            std::vector<std::string> names = Found(disk, "[^.].*");
            std::sort(names.begin(), names.end());
            EXPECT_EQ(change.expected, names) << change.change << ", folder " << times.folder;
        }
}

// While the folder's time stands the kept names serve: a file whose addition left that time as it
// was is not listed (a new storage lists it).
TEST(DiskStorage, KeptNamesServeWhileTheFolderTimeStands)
{
    CTempFolder folder;
    const FILETIME longAgo = MinutesAgo(60);
    ASSERT_TRUE(SetFolderWriteTime(folder.Path(), longAgo));
    CDiskStorage disk(folder.Path());
    Found(disk, ".*");
    ASSERT_TRUE(folder.Write("d", "4"));
    ASSERT_TRUE(SetFolderWriteTime(folder.Path(), longAgo));
    EXPECT_TRUE(Found(disk, "d").empty());
    CDiskStorage fresh(folder.Path());
    EXPECT_EQ(std::vector<std::string>{"d"}, Found(fresh, "d"));
}

TEST(Storage, BadPatternIsLoggedAndMatchesNothing)
{
    const size_t before = CountInMainLog("Bad file name pattern \"(\"");
    std::vector<std::string> names;
    EXPECT_FALSE(CResourceStorage().FindFiles("(", &names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(before + 1, CountInMainLog("Bad file name pattern \"(\""));
}

// The bounds of a file hold alike for a resource (read in place) and a disk file.
class BoundedFile : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.Write("a.txt", kResourceA));
        m_Storage =
            GetParam() == std::string("disk") ? static_cast<Storage::IStorage*>(&m_Disk) : &m_Resources;
        m_File = m_Storage->OpenFile("a.txt");
        ASSERT_NE(nullptr, m_File);
        ASSERT_EQ(kResourceA.size(), m_File->GetSize());
    }
    void TearDown() override { m_Storage->CloseFile(m_File); }

    CTempFolder m_Folder;
    CDiskStorage m_Disk{m_Folder.Path()};
    CResourceStorage m_Resources;
    Storage::IStorage* m_Storage = nullptr;
    IStorageFile* m_File = nullptr;
};

TEST_P(BoundedFile, ReadStopsAtTheEndAndReportsWhatItGave)
{
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    m_File->Seek(7);
    EXPECT_EQ(3u, m_File->Read(buffer, sizeof(buffer)));
    EXPECT_EQ("e a#####", std::string(buffer, sizeof(buffer))); // the rest is left unchanged
    EXPECT_EQ(10u, m_File->Tell());
    EXPECT_EQ(0u, m_File->Read(buffer, 1));
}

TEST_P(BoundedFile, SeekPastTheEndGoesToTheEnd)
{
    m_File->Seek(1000);
    EXPECT_EQ(10u, m_File->Tell());
    m_File->Seek(4);
    EXPECT_EQ(4u, m_File->Tell());
}

TEST_P(BoundedFile, ViewShowsTheBytesAtThePositionWithoutMovingIt)
{
    m_File->Seek(2);
    const char* view = static_cast<const char*>(m_File->GetData(4));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("sour", std::string(view, 4));
    EXPECT_EQ(2u, m_File->Tell());
    char bytes[3];
    EXPECT_EQ(3u, m_File->Read(bytes, 3));
    EXPECT_EQ("sou", std::string(bytes, 3));
    m_File->FreeData();
}

TEST_P(BoundedFile, ViewPastTheEndIsRefusedAndLogged)
{
    const std::string message = "View of 9 bytes at 2 passes the end of a file of 10 bytes";
    const size_t before = CountInMainLog(message);
    m_File->Seek(2);
    EXPECT_EQ(nullptr, m_File->GetData(9));
    EXPECT_EQ(before + 1, CountInMainLog(message));
    m_File->Seek(10);
    EXPECT_NE(nullptr, m_File->GetData(0)); // an empty view at the end is valid
}

INSTANTIATE_TEST_SUITE_P(Storage, BoundedFile, testing::Values("resource", "disk"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

TEST(DiskStorage, NamesThatLeaveTheFolderAreRefused)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("secret.txt", "outside"));
    ASSERT_TRUE(CreateDirectoryA(folder.File("root").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(folder.File("root\\sub").c_str(), nullptr));
    ASSERT_TRUE(folder.Write("root\\sub\\inner.txt", "inside"));
    CDiskStorage disk(folder.File("root"));

    const std::string refused[] = {
        "..\\secret.txt", "../secret.txt", "sub\\..\\..\\secret.txt", folder.File("secret.txt"),
        "\\secret.txt",   "C:secret.txt",  "sub\\..\\sub\\inner.txt",
    };
    for (const std::string& name : refused)
    {
        const std::string message = "File name \"" + name + "\" leaves the storage folder; refused.";
        const size_t before = CountInMainLog(message);
        EXPECT_EQ("<none>", ReadWhole(disk, name)) << name;
        EXPECT_EQ(0, disk.GetFileTime(name)) << name;
        EXPECT_EQ(before + 2, CountInMainLog(message)) << name;
    }
    EXPECT_EQ("inside", ReadWhole(disk, "sub\\inner.txt"));
    EXPECT_EQ("inside", ReadWhole(disk, "./sub/inner.txt"));
}

TEST(DiskStorage, RelativeRootIsResolvedWhenMade)
{
    CTempFolder folder;
    ASSERT_TRUE(CreateDirectoryA(folder.File("data").c_str(), nullptr));
    ASSERT_TRUE(folder.Write("data\\a.txt", "disk a"));
    char previous[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof(previous), previous));

    ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
    CDiskStorage relative("data");
    ASSERT_TRUE(SetCurrentDirectoryA(folder.File("data").c_str()));
    CDiskStorage current;
    // Each is read from where its root would be wrong if it followed the current directory.
    const std::string fromRelative = ReadWhole(relative, "a.txt");
    ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
    const std::string fromCurrent = ReadWhole(current, "a.txt");
    SetCurrentDirectoryA(previous);
    EXPECT_EQ("disk a", fromRelative);
    EXPECT_EQ("disk a", fromCurrent);
}

struct LinesCase
{
    std::string text;
    std::vector<std::string> lines;
};

TEST(LoadTextLines, SplitsAtEveryLineFeedAndCarriageReturn)
{
    const LinesCase cases[] = {
        {"x\r\ny", {"x", "", "y"}},
        {"x\n", {"x", ""}},
        {"a\r\rb\n", {"a", "", "b", ""}},
        {"one line", {"one line"}},
        {" padded \t", {" padded \t"}}, // raw bytes, nothing trimmed
        // A UTF-8 mark at the start is no part of the first line; anywhere else it stays.
        {"\xEF\xBB\xBF# comment 5 6\r\n1, 5", {"# comment 5 6", "", "1, 5"}},
        {"\xEF\xBB\xBF", {""}},
        {"a\n\xEF\xBB\xBF!", {"a", "\xEF\xBB\xBF!"}},
        {"\xEF\xBBx", {"\xEF\xBBx"}},
    };
    CTempFolder folder;
    CDiskStorage disk(folder.Path());
    CMainStorageMember member(disk, true);
    for (const LinesCase& test : cases)
    {
        ASSERT_TRUE(folder.Write("text.txt", test.text));
        std::vector<std::string> lines = {"old"};
        LoadTextLines("text.txt", lines);
        EXPECT_EQ(test.lines, lines) << test.text;
    }
}

TEST(LoadTextLines, ReadsResources)
{
    std::vector<std::string> lines;
    LoadTextLines("LINES.TXT", lines);
    EXPECT_EQ((std::vector<std::string>{"x", "", "y"}), lines);
}

TEST(LoadTextLines, MissingOrEmptyFileIsLoggedAndLeavesTheList)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("empty.txt", ""));
    CDiskStorage disk(folder.Path());
    CMainStorageMember member(disk, true);
    for (const char* name : {"missing.txt", "empty.txt"})
    {
        const std::string message =
            std::string("Error: Failed to open strings file name \"") + name + "\".\n";
        const size_t before = CountInMainLog(message);
        std::vector<std::string> lines = {"kept"};
        LoadTextLines(name, lines);
        EXPECT_EQ(std::vector<std::string>{"kept"}, lines) << name;
        EXPECT_EQ(before + 1, CountInMainLog(message)) << name;
    }
    EXPECT_TRUE(DeleteFileA(folder.File("empty.txt").c_str())) << "the empty file was closed again";
}
