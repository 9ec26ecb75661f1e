// A protobuf zero-copy input stream over an open storage file, read through one 10 MiB buffer so
// that a scene pack of hundreds of megabytes is never held twice.
// The stream does not own the file: the caller closes it after the stream is gone. The file's
// size is taken at construction; the file must not be read or moved by anyone else meanwhile.
// Threading: none (the main thread's scene loading).
#pragma once

#include "Utils/Storage.h"

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <memory>

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
    static constexpr int32_t kBufferSize = 10485760;

    explicit StorageFileInputStream(Storage::IStorageFile* file);

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_ByteCount; }

private:
    struct alignas(32) CBuffer
    {
        uint8_t bytes[kBufferSize];
    };

    Storage::IStorageFile* m_File;     // not owned
    std::unique_ptr<CBuffer> m_Buffer; // zero-filled at creation
    int32_t m_ByteCount = 0;           // bytes handed out so far
    int32_t m_Remaining;               // file size at creation minus what was handed out
};
