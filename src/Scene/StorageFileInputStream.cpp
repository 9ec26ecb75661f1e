#include "Scene/StorageFileInputStream.h"

#include <algorithm>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_File(file), m_Buffer(std::make_unique<CBuffer>()),
      m_Remaining(static_cast<int32_t>(std::min<uint32_t>(file->GetSize(), INT32_MAX)))
{
}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    const uint32_t wanted = static_cast<uint32_t>(std::min(kBufferSize, m_Remaining));
    // A file that delivers less than its size said ends the stream where its bytes end.
    const int32_t read = wanted ? static_cast<int32_t>(m_File->Read(m_Buffer->bytes, wanted)) : 0;
    if (read <= 0)
        return false;
    *data = m_Buffer->bytes;
    *size = read;
    m_ByteCount += read;
    m_Remaining -= read;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    // The backed-up bytes are read again by the next Next.
    m_File->Seek(m_File->Tell() - static_cast<uint32_t>(count));
    m_ByteCount -= count;
    m_Remaining += count;
}

bool StorageFileInputStream::Skip(int count)
{
    // As the stream contract says: skipping past the end stops at the end and reports it, skipping
    // exactly to the end succeeds.
    const int32_t skipped = std::min(count, m_Remaining);
    m_File->Seek(m_File->Tell() + static_cast<uint32_t>(skipped));
    m_ByteCount += skipped;
    m_Remaining -= skipped;
    return skipped == count;
}
