// The control file: the loader's actions, the built-in file's reader and the writer with its
// backups. The line grammar itself is in ControlGrammar.cpp.
#include "Utils/Log.h"
#include "Utils/ResourceBytes.h"
#include "Utils/TuningControl.h"

#include <windows.h>

#include <cmath>

using Loader = TuningControl::CStructLoader;

namespace
{
const char kEscape = '$';
const int kControlFileId = 108;
const int kBackupCount = 5;

bool IsPlainNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Floats of the file always go through "%.10f" ("%f" for constants) of the value widened to
// double. A value that is not finite (only code can store one) is written as 0: "nan" or "-inf"
// would stop the reader.
void WriteFloat(FILE* file, const char* format, float value)
{
    fprintf(file, format, std::isfinite(value) ? static_cast<double>(value) : 0.0);
}

// The control file a module carries, or false when it carries none.
bool ReadControlFileResource(HMODULE module, std::string& text)
{
    const CResourceBytes bytes = ReadResourceBytes(module, MAKEINTRESOURCEA(kControlFileId), "CONTROLFILE");
    if (!bytes.data)
        return false;
    text.assign(bytes.data, bytes.size);
    return true;
}

// The file form of a child's dotted path.
std::string FilePath(const std::string& path, const std::string& name)
{
    return TuningControl::CPathResolver::Join(path, Loader::EncodeComponent(name));
}

std::string BackupName(const std::string& fileName, int index)
{
    return fileName + ".bak" + std::to_string(index);
}

bool RemoveIfPresent(const std::string& name)
{
    return DeleteFileA(name.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool MoveIfPresent(const std::string& from, const std::string& to)
{
    return MoveFileA(from.c_str(), to.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Drops the oldest backup, shifts the others up and moves the copy of the previous file (backup
// 0) to the first place; missing backups are skipped. A step that fails stops the rotation, so
// that no backup is overwritten, and the copy of the previous file stays where it is.
void RotateBackups(const std::string& fileName)
{
    bool rotated = RemoveIfPresent(BackupName(fileName, kBackupCount));
    for (int i = kBackupCount - 1; rotated && i >= 0; --i)
        rotated = MoveIfPresent(BackupName(fileName, i), BackupName(fileName, i + 1));
    if (rotated)
        return;
    CLog::Print(&g_MainLog, "Cannot rotate the backups of the tuning file %s (error %lu); they are kept\n",
                fileName.c_str(), GetLastError());
    CLog::Print(&g_MainLog, "The previous values of %s are in %s\n", fileName.c_str(),
                BackupName(fileName, 0).c_str());
}
} // namespace

// ---- Path components in file form ----

std::string Loader::EncodeComponent(const std::string& name)
{
    if (name.empty())
        return std::string(1, kEscape);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name)
    {
        if (IsPlainNameChar(c))
            out += static_cast<char>(c);
        else
        {
            out += kEscape;
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The grammar hands over only well-formed components: plain characters and escapes.
std::string Loader::DecodeComponent(const char* first, const char* last)
{
    std::string out;
    for (const char* c = first; c != last; ++c)
    {
        if (*c == kEscape && last - c >= 3)
        {
            out += static_cast<char>(HexDigit(c[1]) * 16 + HexDigit(c[2]));
            c += 2;
        }
        else if (*c != kEscape)
            out += *c;
    }
    return out;
}

// ---- Loader actions ----

void Loader::ResetLine()
{
    m_Line.Reset();
    m_Values.clear();
    m_Path.clear();
}

void Loader::ClearPath()
{
    m_Path.clear();
    m_Line.array = false;
}

void Loader::AddValue(float value)
{
    if (!m_Line.array && !m_Values.empty())
    {
        CLog::Print(&g_MainLog,
                    "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(value);
}

void Loader::SetStep(float step)
{
    m_Element.stepExponent = step >= 1e-10f ? static_cast<int>(std::log10(step)) : 0;
}

void Loader::SetMin(float value)
{
    m_Element.lowerBound = value;
    m_Element.hasLowerBound = true;
}

void Loader::SetMax(float value)
{
    m_Element.upperBound = value;
    m_Element.hasUpperBound = true;
}

void Loader::SetKind(const std::string& word)
{
    static const std::pair<const char*, int> kKinds[] = {
        {"bool", TuningControl::kBoolean},
        {"int", TuningControl::kInteger},
        {"float", TuningControl::kFloat},
    };
    for (const auto& kind : kKinds)
        if (word == kind.first)
        {
            m_Element.kind = kind.second;
            return;
        }
    CLog::Print(&g_MainLog, "Ошибка файла настроек: неизвестный тип параметра: %s \n", word.c_str());
    m_Element.kind = TuningControl::kFloat;
}

void Loader::Commit()
{
    if (m_Root->FindLeaf(m_Path))
    {
        std::string dotted;
        for (const std::string& component : m_Path)
            dotted = TuningControl::CPathResolver::Join(dotted, component);
        CLog::Print(&g_MainLog, "ошибка файла настроек: неуникальное имя параметра ...%s\n", dotted.c_str());
    }
    m_Root->SetLeaf(m_Path, m_Line, m_Values);
    ResetLine();
}

void Loader::Expand()
{
    CNode* node = m_Line.array ? static_cast<CNode*>(m_Root->FindLeaf(m_Path))
                               : static_cast<CNode*>(m_Root->FindBranch(m_Path));
    // A plain flag: a branch's own SetExpanded would also drop what the filter revealed.
    if (node)
        node->m_Expanded = true;
}

// ---- Writing ----

void TuningControl::CBranch::SaveValues(FILE* file, const std::string& path) const
{
    for (const Child& child : m_Children)
        child.second.SaveValues(file, FilePath(path, child.first));
    for (const Leaf& leaf : m_Leaves)
        leaf.second.SaveValues(file, FilePath(path, leaf.first));
}

void TuningControl::CBranch::SaveExpanded(FILE* file, const std::string& path) const
{
    if (m_Expanded && !path.empty())
        fprintf(file, "%%%s \n", path.c_str());
    for (const Child& child : m_Children)
        child.second.SaveExpanded(file, FilePath(path, child.first));
    for (const Leaf& leaf : m_Leaves)
        leaf.second.SaveExpanded(file, FilePath(path, leaf.first));
}

void TuningControl::CLeaf::SaveValues(FILE* file, const std::string& path) const
{
    const CLeafParams& params = m_Params;
    if (params.marked || !Value(0).bound)
        fputs("#", file);
    fputs(path.c_str(), file);
    if (params.array)
        fputs("[]", file);
    for (size_t i = 0; i < ValueCount(); ++i)
        WriteFloat(file, i == 0 ? " %.10f" : "; %.10f", Value(i).current);
    if (params.stepExponent != 0)
        WriteFloat(file, " %.10f", std::pow(10.0f, static_cast<float>(params.stepExponent)));
    if (params.hasLowerBound || params.hasUpperBound)
    {
        fputs(" <", file);
        if (params.hasLowerBound)
            WriteFloat(file, "%.10f", params.lowerBound);
        fputs(", ", file);
        if (params.hasUpperBound)
            WriteFloat(file, "%.10f", params.upperBound);
        fputs(">", file);
    }
    if (params.kind == kInteger)
        fputs(" (int)", file);
    else if (params.kind == kBoolean)
        fputs(" (bool)", file);
    else if (params.precision != -5)
        fprintf(file, " (%i)", params.precision);
    for (const NamedConstant& constant : params.constants)
    {
        fprintf(file, " {%s = ", constant.name.c_str());
        WriteFloat(file, "%f}", constant.value);
    }
    fputs("\n", file);
}

void TuningControl::CLeaf::SaveExpanded(FILE* file, const std::string& path) const
{
    if (m_Params.array && m_Expanded)
        fprintf(file, "%%%s[] \n", path.c_str());
}

bool TuningControl::Save(const std::string& fileName)
{
    const std::string temporary = fileName + ".tmp";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file)
    {
        CLog::Print(&g_MainLog, "Cannot create the tuning file %s\n", temporary.c_str());
        return false;
    }
    m_Root.SaveValues(file, std::string());
    m_Root.SaveExpanded(file, std::string());
    if (!m_SelectedPath.empty())
    {
        std::string selection;
        for (const std::string& component : m_Resolver->Split(m_SelectedPath))
            selection = FilePath(selection, component);
        fprintf(file, "(%s) \n", selection.c_str());
    }
    const bool written = !ferror(file);
    if (fclose(file) != 0 || !written)
    {
        CLog::Print(&g_MainLog, "Cannot write the tuning file %s\n", temporary.c_str());
        DeleteFileA(temporary.c_str());
        return false;
    }

    // The previous file keeps its name until the complete new one replaces it in one step, and
    // only once a copy of it exists: the previous values stay in the file or in the copy. The
    // backups move only after the replacement, so a save that fails changes none of them.
    const std::string previous = BackupName(fileName, 0);
    const bool copied = CopyFileA(fileName.c_str(), previous.c_str(), FALSE);
    if (!copied && GetLastError() != ERROR_FILE_NOT_FOUND)
    {
        CLog::Print(&g_MainLog, "Cannot back up the tuning file %s (error %lu)\n", fileName.c_str(),
                    GetLastError());
        CLog::Print(&g_MainLog, "The tuning file %s is kept; the new values are in %s\n", fileName.c_str(),
                    temporary.c_str());
        return false;
    }
    if (copied)
        SetFileAttributesA(previous.c_str(), FILE_ATTRIBUTE_NORMAL); // the copy of a read-only file
    if (!MoveFileExA(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        CLog::Print(&g_MainLog, "Cannot replace the tuning file %s (error %lu); the new values are in %s\n",
                    fileName.c_str(), GetLastError(), temporary.c_str());
        DeleteFileA(previous.c_str());
        return false;
    }
    if (copied)
        RotateBackups(fileName);
    return true;
}

// ---- Reading ----

bool TuningControl::LoadControlFile(HMODULE module)
{
    std::string text;
    if (ReadControlFileResource(module, text))
        return LoadControlLines(text);
    CLog::Print(&g_MainLog, "The program carries no control file\n");
    FinishLoading();
    return false;
}

bool TuningControl::LoadControlLines(const std::string& text)
{
    bool loaded = true;
    size_t from = 0;
    for (unsigned lineNumber = 1; loaded; ++lineNumber)
    {
        const size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end == std::string::npos ? end : end - from);
        if (!m_Loader->ParseLine(line))
        {
            CLog::Print(&g_MainLog, "Control file line %u is not understood: %s\n", lineNumber, line.c_str());
            loaded = false;
        }
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    FinishLoading();
    return loaded;
}

void TuningControl::FinishLoading()
{
    m_Root.SetExpanded(true);
    SelectPath(m_Loader->Selection(), -1);
}
