/*
 * Implements the streams declared in Stream.h. The base class builds its exact-count reads and
 * writes, size query, copy and read-to-end from each subclass's Read, Write and Seek. The memory
 * stream and the file buffer stream share ReadHeld and SeekHeld over bytes held in memory. The
 * buffered read stream keeps a 64 KiB window over another stream and tracks its own position. The
 * file stream wraps a POSIX descriptor and gathers writes in a 1 MiB buffer, which is written out
 * before any read, any seek other than a position query, any resize and any close. Whole-file
 * reads check kMaxFileBytes before allocating.
 */
#include "Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Exceptions.h"
#include "ImageLimits.h"
#include "SafeOutput.h"

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // A zero count succeeds without calling Read, so asking for nothing at the end of a stream is
    // not an error. A short read raises, with the subclass's FailureText as its detail; that
    // detail is empty at a plain end of file.
    if (count < 0 || (count != 0 && Read(buffer, count) != count))
        throw EReadError("Stream read error", FailureText());
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count < 0 || (count != 0 && Write(buffer, count) != count))
        throw EWriteError("Stream write error", FailureText());
}

int64_t TStream::Size()
{
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    // For a file stream, this soEnd seek writes out any buffered bytes first, so the size counts
    // them.
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream cannot change its size");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // A count of 0 rewinds the source and copies all of it; an empty source then copies nothing.
    // The buffer is at most 1 MiB, so a 3 MiB copy takes three passes and a 100-byte copy uses a
    // 100-byte buffer.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

namespace {

template <class Buffer> Buffer ReadRest(TStream& stream)
{
    // Remaining is negative when a memory stream was seeked past its end. Clamping it gives an
    // empty buffer, and ReadBuffer with count 0 does nothing.
    const int64_t left = stream.Remaining();
    Buffer data(static_cast<size_t>(std::max<int64_t>(left, 0)));
    stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

template <class Buffer> Buffer ReadWholeFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    // The size is checked before the buffer is allocated, so an oversized file fails without
    // trying to hold it in memory.
    if (static_cast<uint64_t>(file.Size()) > kMaxFileBytes)
        throw EReadError(Format("The file \"%s\" is too large to read (%lld bytes)", PrintableName(fileName).c_str(),
                                static_cast<long long>(file.Size())));
    return ReadRest<Buffer>(file);
}

} // namespace

std::vector<uint8_t> TStream::ReadAll()
{
    return ReadRest<std::vector<uint8_t>>(*this);
}

TByteBuffer TStream::ReadAllUncleared()
{
    return ReadRest<TByteBuffer>(*this);
}

// ---- TMemoryStream ----

namespace {

// Reading and seeking within bytes held in memory, for both memory streams.
int64_t ReadHeld(std::span<const uint8_t> data, int64_t& position, void* buffer, int64_t count)
{
    // Position may lie past the data after a Seek. Then available is negative and n is 0, so
    // nothing is copied and the position stays. A negative count also gives 0.
    const int64_t available = static_cast<int64_t>(data.size()) - position;
    const int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(available, 0));
    if (n > 0)
        std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t SeekHeld(int64_t size, int64_t& position, int64_t offset, TSeekOrigin origin)
{
    // Only a negative target is refused. A target past the end is kept, and a later Write fills
    // the gap.
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position : size;
    const int64_t target = base + offset;
    if (target < 0)
        throw EStreamError("Invalid stream position");
    position = target;
    return position;
}

} // namespace

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    return ReadHeld(FData, FPosition, buffer, count);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t end = FPosition + count;
    // Growing zero-fills the gap. For example, with position 10, size 4 and count 2, the data
    // becomes 12 bytes, with bytes 4..9 zero.
    if (end > static_cast<int64_t>(FData.size()))
        FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return SeekHeld(static_cast<int64_t>(FData.size()), FPosition, offset, origin);
}

void TMemoryStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError("Invalid stream size");
    FData.resize(static_cast<size_t>(newSize));
    // Shrinking pulls a position that is now past the end back to the new end.
    FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

std::vector<uint8_t> TMemoryStream::TakeBytes()
{
    FPosition = 0;
    return std::move(FData);
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    // The source is rewound, so all of it is loaded whatever its position was. ReadAll, by
    // contrast, reads only from the current position.
    source.SetPosition(0);
    FData = source.ReadAll();
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    FData = ReadFileBytes(fileName);
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) const
{
    dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    // The bytes go to a temporary file that replaces fileName only when complete. A failed save
    // leaves any existing file as it was.
    WriteFileSafely(fileName, [this](TStream& out) { SaveToStream(out); });
}

// ---- TFileBufferStream ----

TFileBufferStream::TFileBufferStream(const std::string& fileName) : FData(ReadFileBuffer(fileName)) {}

int64_t TFileBufferStream::Read(void* buffer, int64_t count)
{
    return ReadHeld(FData, FPosition, buffer, count);
}

int64_t TFileBufferStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return SeekHeld(static_cast<int64_t>(FData.size()), FPosition, offset, origin);
}

void TFileBufferStream::SetSize(int64_t)
{
    throw EStreamError("A file read for reading cannot change its size");
}

// ---- TBufferedReadStream ----

TBufferedReadStream::TBufferedReadStream(TStream& source)
    : FSource(source), FBuffer(kBufferBytes), FSize(source.Size()), FBufferStart(source.Position())
{
}

int64_t TBufferedReadStream::Read(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    while (total < count) {
        // When the buffer is used up, FBufferStart moves past it, so FBufferStart + FAt stays the
        // source position of the next byte.
        if (FAt == FEnd) {
            FBufferStart += static_cast<int64_t>(FEnd);
            FAt = FEnd = 0;
            const int64_t wanted = count - total;
            // A request of at least 64 KiB skips the buffer, which is left empty at the new
            // position. For example, 100 KiB with 10 KiB buffered copies the 10 KiB, then reads 90
            // KiB straight from the source.
            if (wanted >= static_cast<int64_t>(kBufferBytes)) {
                // A large read goes straight to its destination.
                const int64_t got = FSource.Read(out + total, wanted);
                FBufferStart += std::max<int64_t>(got, 0);
                return total + std::max<int64_t>(got, 0);
            }
            const int64_t got = FSource.Read(FBuffer.data(), static_cast<int64_t>(kBufferBytes));
            // A source at its end, or failing, ends the read short. ReadBuffer then raises with
            // the source's FailureText.
            if (got <= 0)
                break;
            FEnd = static_cast<size_t>(got);
        }
        const size_t n = std::min(FEnd - FAt, static_cast<size_t>(count - total));
        std::memcpy(out + total, FBuffer.data() + FAt, n);
        FAt += n;
        total += static_cast<int64_t>(n);
    }
    return total;
}

int64_t TBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // FSize was taken at construction, so growth of the source afterwards is not seen by soEnd
    // seeks or by Size.
    const int64_t position = FBufferStart + static_cast<int64_t>(FAt);
    const int64_t target = origin == TSeekOrigin::soBeginning ? offset
                           : origin == TSeekOrigin::soCurrent ? position + offset
                                                              : FSize + offset;
    if (target < 0)
        throw EStreamError("Invalid stream position");
    // The inclusive upper bound keeps the buffer on a seek to its exact end. That is where the
    // source already stands, so the next Read refills correctly.
    if (target >= FBufferStart && target <= FBufferStart + static_cast<int64_t>(FEnd)) {
        FAt = static_cast<size_t>(target - FBufferStart);
        return target;
    }
    FSource.SetPosition(target);
    FBufferStart = target;
    FAt = FEnd = 0;
    return target;
}

// ---- TFileStream ----

namespace {

void RefuseSpecialFile(const std::string& fileName, const struct stat* st)
{
    // A failed stat (null) passes, leaving open to report the real error. Directories also pass
    // here; the caller refuses them with its own message.
    if (st != nullptr && !S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode))
        throw EFOpenError(Format("Cannot open file \"%s\". Not a regular file", PrintableName(fileName).c_str()));
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName)
{
    struct stat st {};
    int flags = O_CLOEXEC;
    // fmCreate must be tested first: 0xFF00 & 3 is 0, which would otherwise read as fmOpenRead.
    if (mode == fmCreate)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if ((mode & 3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    const bool reading = mode != fmCreate && (mode & 3) == fmOpenRead;
    // A FIFO, device or socket given as a picture would block the reader or
    // never end: refuse it before opening, and again after (it may have been
    // swapped in between), opening without blocking.
    if (reading) {
        RefuseSpecialFile(fileName, ::stat(fileName.c_str(), &st) == 0 ? &st : nullptr);
        // O_NONBLOCK keeps opening a FIFO that has no writer from hanging.
        flags |= O_NONBLOCK;
    }
    // 0666, less the umask, applies only when O_CREAT creates the file.
    FHandle = ::open(fileName.c_str(), flags, 0666);
    if (FHandle < 0) {
        std::string reason = SysErrorMessage(errno);
        if (mode == fmCreate)
            throw EFCreateError(
                Format("Cannot create file \"%s\". %s", PrintableName(fileName).c_str(), reason.c_str()));
        throw EFOpenError(Format("Cannot open file \"%s\". %s", PrintableName(fileName).c_str(), reason.c_str()));
    }
    // Checked again on what was opened: the name may have changed in between.
    const bool statted = ::fstat(FHandle, &st) == 0;
    // Directories are refused in every mode, other non-regular files only in read modes.
    if (statted && (S_ISDIR(st.st_mode) || (reading && !S_ISREG(st.st_mode)))) {
        ::close(FHandle);
        FHandle = -1;
        // This raises for every non-regular, non-directory file, so the line after it is reached
        // only for a directory.
        RefuseSpecialFile(fileName, &st);
        throw EFOpenError(Format("Cannot open file \"%s\". Is a directory", PrintableName(fileName).c_str()));
    }
}

TFileStream::TFileStream(int fd, std::string fileName) : FHandle(fd), FFileName(std::move(fileName)) {}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) {
        // A failure here is ignored, because a destructor cannot raise.
        FlushBuffer(); // best effort: a caller that cared about failures called Close
        ::close(FHandle);
    }
}

std::string TFileStream::FailureText() const
{
    return FLastError != 0 ? SysErrorMessage(FLastError) : std::string();
}

bool TFileStream::WriteOut(const uint8_t* data, size_t count)
{
    size_t total = 0;
    while (total < count) {
        // Partial writes are continued and EINTR is retried. A write that moves zero bytes is
        // recorded as ENOSPC, so the error still has a reason.
        ssize_t n = ::write(FHandle, data + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FLastError = n < 0 ? errno : ENOSPC;
            return false;
        }
        total += static_cast<size_t>(n);
    }
    return true;
}

bool TFileStream::FlushBuffer()
{
    const size_t count = FBuffered;
    // The count is cleared before writing, so a failed flush reports once and its bytes are not
    // written again by a later flush or by the destructor.
    FBuffered = 0;
    return count == 0 || WriteOut(FWriteBuffer.get(), count);
}

void TFileStream::Flush()
{
    if (!FlushBuffer())
        throw EWriteError("Stream write error", FailureText());
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    // Pending writes go out first, so the read sees them and starts at the right descriptor
    // offset. If that flush fails, Read returns 0 with the error kept for FailureText.
    if (!FlushBuffer())
        return 0;
    int64_t total = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (total < count) {
        ssize_t n = ::read(FHandle, p + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (n == 0) leaves FLastError as it was.
        if (n < 0)
            FLastError = errno;
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const auto* data = static_cast<const uint8_t*>(buffer);
    const auto size = static_cast<size_t>(count);
    // For example, 900 KiB buffered plus a 200 KiB write exceeds 1 MiB, so the buffer is written
    // first and the 200 KiB is then buffered. Flushing before any direct write keeps the bytes in
    // order.
    if (FBuffered + size > kWriteBufferSize && !FlushBuffer())
        return 0;
    if (size >= kWriteBufferSize)
        return WriteOut(data, size) ? count : 0;
    // The buffer is allocated only on the first small write, so a stream that only reads never
    // allocates it.
    if (!FWriteBuffer)
        FWriteBuffer = MakeImageArray<uint8_t>(kWriteBufferSize); // not cleared: only what is written is used
    std::memcpy(FWriteBuffer.get() + FBuffered, data, size);
    FBuffered += size;
    return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Asking for the position does not need the buffer written out.
    const bool tell = origin == TSeekOrigin::soCurrent && offset == 0;
    if (!tell)
        Flush();
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (pos < 0)
        throw EStreamError(
            Format("Seek error in \"%s\". %s", PrintableName(FFileName).c_str(), SysErrorMessage(errno).c_str()));
    // The descriptor offset does not include bytes still buffered. For example, 100 buffered bytes
    // written at offset 0 report position 100.
    return tell ? pos + static_cast<int64_t>(FBuffered) : pos;
}

void TFileStream::SetSize(int64_t newSize)
{
    Flush();
    // Buffered bytes must land before truncation; written afterwards, they could extend the file
    // again.
    if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EWriteError(
            Format("Cannot resize \"%s\". %s", PrintableName(FFileName).c_str(), SysErrorMessage(errno).c_str()));
}

void TFileStream::Close()
{
    if (FHandle < 0)
        return;
    const bool flushed = FlushBuffer();
    int fd = FHandle;
    // The handle is cleared before close, so the destructor does not close the descriptor a second
    // time even when this raises.
    FHandle = -1;
    // No fsync: a batch writes thousands of files, and replacing by rename
    // already keeps the old file until the new one is complete.
    if (::close(fd) != 0 || !flushed)
        throw EWriteError(Format("Cannot write \"%s\". %s", PrintableName(FFileName).c_str(),
                                 flushed ? SysErrorMessage(errno).c_str() : FailureText().c_str()));
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName)
{
    return ReadWholeFile<std::vector<uint8_t>>(fileName);
}

TByteBuffer ReadFileBuffer(const std::string& fileName)
{
    return ReadWholeFile<TByteBuffer>(fileName);
}

TStreamBlock::TStreamBlock(TStream& stream)
{
    if (const auto contents = stream.Contents()) {
        const int64_t size = static_cast<int64_t>(contents->size());
        // A position past the end is clamped, giving an empty view.
        const int64_t position = std::clamp<int64_t>(stream.Position(), 0, size);
        // The view points into the stream's own storage, so it holds only while that stream lives
        // and is neither written to nor resized.
        FBytes = contents->subspan(static_cast<size_t>(position));
        stream.SetPosition(size);
        return;
    }
    // Copying is deleted because FBytes would then still point into the original's FOwned.
    FOwned = stream.ReadAllUncleared();
    FBytes = FOwned;
}
