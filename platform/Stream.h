#pragma once
// Byte streams: the abstract stream every codec reads and writes, a growable
// memory stream, a file read whole for reading, a read buffer in front of
// another stream, and a file stream over a POSIX descriptor.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ImageMemory.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Transfer up to count bytes; return how many moved.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    // What the system said about the last failed transfer, for the detail of
    // the error ("No space left on device"); empty when it said nothing.
    virtual std::string FailureText() const { return {}; }
    // Transfer exactly count bytes or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);
    int64_t Remaining() { return Size() - Position(); }

    // All of the stream's bytes when it holds them in memory, else nothing.
    virtual std::optional<std::span<const uint8_t>> Contents() const { return std::nullopt; }

    // Copies count bytes from source (count 0: all of source from its start).
    int64_t CopyFrom(TStream& source, int64_t count);
    // Reads the rest of the stream from the current position.
    std::vector<uint8_t> ReadAll();
    // The same into image memory, not cleared before it is read into.
    TByteBuffer ReadAllUncleared();
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : FData(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    std::optional<std::span<const uint8_t>> Contents() const override { return std::span<const uint8_t>(FData); }

    void Clear();
    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    const std::vector<uint8_t>& Bytes() const { return FData; }
    std::vector<uint8_t> TakeBytes();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& dest) const;
    void SaveToFile(const std::string& fileName) const; // through the safe-output helper

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// A file read whole into image memory, to be read from: what a codec that
// parses a file from a stream gets, without clearing or copying its bytes.
class TFileBufferStream : public TStream {
public:
    explicit TFileBufferStream(const std::string& fileName);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t) override;
    std::optional<std::span<const uint8_t>> Contents() const override { return std::span<const uint8_t>(FData); }

private:
    TByteBuffer FData;
    int64_t FPosition = 0;
};

// Reads another stream through a buffer, for parsers that read a file front
// to back in small pieces (chunk headers, a few bytes at a time) and need
// neither the whole file in memory nor a system call per piece. Seeking
// within what is buffered costs nothing; writing is refused.
class TBufferedReadStream : public TStream {
public:
    explicit TBufferedReadStream(TStream& source);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }
    std::string FailureText() const override { return FSource.FailureText(); }

private:
    static constexpr size_t kBufferBytes = size_t{64} << 10;
    TStream& FSource;
    std::vector<uint8_t> FBuffer;
    int64_t FSize;
    int64_t FBufferStart = 0; // the source position of FBuffer[0]
    size_t FAt = 0;
    size_t FEnd = 0;
};

// File open modes.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
    // fmCreate creates or truncates; raises EFCreateError / EFOpenError.
    TFileStream(const std::string& fileName, uint16_t mode);
    // Takes ownership of an already open descriptor (the safe-output helper).
    TFileStream(int fd, std::string fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    std::string FailureText() const override;

    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // Writes what is buffered; raises EWriteError when the system refuses.
    void Flush();
    // Flushes and closes; raises EWriteError when the system reports a failure.
    void Close();

private:
    // Writes are gathered into one large buffer: a writer that hands over a
    // row at a time would otherwise cost one system call a row.
    static constexpr size_t kWriteBufferSize = 1 << 20;
    bool WriteOut(const uint8_t* data, size_t count);
    bool FlushBuffer();

    int FHandle = -1;
    std::string FFileName;
    TImageArray<uint8_t> FWriteBuffer;
    size_t FBuffered = 0;
    int FLastError = 0;
};

// Reads a whole file into memory (raises EFOpenError or EReadError).
std::vector<uint8_t> ReadFileBytes(const std::string& fileName);
// The same into image memory, not cleared before it is read into: for a
// codec that keeps or parses a large file whole.
TByteBuffer ReadFileBuffer(const std::string& fileName);

// The rest of a stream as one block, for readers that parse a whole file
// through a bounded cursor. Over a stream that holds its bytes (a memory
// stream, or the file buffer LoadFromFile hands every reader) it is a view of
// them, so the file is not copied again; any other stream is read once into
// the block. Either way the stream ends up at its end.
class TStreamBlock {
public:
    explicit TStreamBlock(TStream& stream);
    TStreamBlock(const TStreamBlock&) = delete;
    TStreamBlock& operator=(const TStreamBlock&) = delete;

    std::span<const uint8_t> Bytes() const { return FBytes; }

private:
    TByteBuffer FOwned;
    std::span<const uint8_t> FBytes;
};
