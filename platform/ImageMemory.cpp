#include "ImageMemory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

// From this size a block is mapped on its own; below it the heap is cheaper.
constexpr size_t kMappedBlockBytes = size_t{1} << 20;
// Mapped blocks start on, and span whole, huge pages: a block that merely
// crosses huge-page boundaries gets small pages at both ends, and faults in
// them one 4 KB page at a time.
constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

// A mapping of size bytes aligned to a huge page: a larger one is made and
// its ends are given back.
void* MapAligned(size_t size)
{
    if (size > SIZE_MAX - kHugePageBytes)
        return nullptr;
    const size_t mapped = size + kHugePageBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const size_t tail = start + mapped - (aligned + size);
    if (tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
    // Advice only: a system without huge pages maps small ones as usual.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

} // namespace

void* AllocateImageMemory(size_t bytes)
{
    if (bytes < kMappedBlockBytes) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    const size_t size = MappedSize(bytes);
    void* block = size < bytes ? nullptr : MapAligned(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void ReleaseImageMemory(void* block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    if (bytes < kMappedBlockBytes)
        std::free(block);
    else
        ::munmap(block, MappedSize(bytes));
}
