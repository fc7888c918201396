#pragma once
// For the targets of our own files (image lists, settings), whose readers
// take a file name: each input is written to a file of its own in a private
// folder on a memory-backed file system, read back the way the programs read
// it, and removed.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

class TInputFile {
public:
    TInputFile(const char* name, const uint8_t* data, size_t size)
    {
        static const std::string folder = MakeFolder();
        FName = folder + "/" + name;
        std::FILE* file = std::fopen(FName.c_str(), "wb");
        if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
            std::abort(); // the fuzzer's own machinery failed, not the reader
    }
    ~TInputFile() { ::unlink(FName.c_str()); }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    const std::string& Name() const { return FName; }

private:
    static std::string MakeFolder()
    {
        char pattern[] = "/dev/shm/rastiva-fuzz-XXXXXX";
        char fallback[] = "/tmp/rastiva-fuzz-XXXXXX";
        const char* folder = ::mkdtemp(pattern);
        if (folder == nullptr)
            folder = ::mkdtemp(fallback);
        if (folder == nullptr)
            std::abort();
        return folder;
    }

    std::string FName;
};

} // namespace fuzzsupport
