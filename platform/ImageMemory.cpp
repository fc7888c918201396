#include "ImageMemory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

// From this size a block is mapped on its own; below it the heap is cheaper.
constexpr size_t kMappedBlockBytes = size_t{1} << 20;

} // namespace

void* AllocateImageMemory(size_t bytes)
{
    if (bytes < kMappedBlockBytes) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Advice only: a system without huge pages maps small ones as usual.
    ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void ReleaseImageMemory(void* block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    if (bytes < kMappedBlockBytes)
        std::free(block);
    else
        ::munmap(block, bytes);
}
