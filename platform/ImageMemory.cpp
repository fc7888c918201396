#include "ImageMemory.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <sys/mman.h>

namespace {

// From this size a block is mapped on its own; below it the heap is cheaper.
constexpr size_t kMappedBlockBytes = size_t{1} << 20;
// Mapped blocks are whole huge pages, so that nearly equal sizes share them.
constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t MappedSize(size_t bytes)
{
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// The blocks a thread gave back, kept for its next image: a worker that
// converts photo after photo of one size then reuses their pages instead of
// mapping, faulting in and clearing fresh ones (and of unmapping, which
// interrupts the other workers' processors to flush their address caches).
// A request of another size first returns every kept block to the system,
// so kept blocks never add to what a conversion holds at its peak.
// Set once a thread's kept blocks are gone: what is freed later, by the
// destructors of static objects at exit, goes straight back to the system.
thread_local bool tKeptBlocksGone = false;

class TKeptBlocks {
public:
    ~TKeptBlocks()
    {
        ReleaseAll();
        tKeptBlocksGone = true;
    }

    void* Take(size_t mappedSize)
    {
        for (TBlock& block : FBlocks)
            if (block.Address != nullptr && block.Size == mappedSize)
                return std::exchange(block.Address, nullptr);
        ReleaseAll();
        return nullptr;
    }

    bool Keep(void* address, size_t mappedSize)
    {
        for (TBlock& block : FBlocks)
            if (block.Address == nullptr) {
                block = TBlock{address, mappedSize};
                return true;
            }
        return false;
    }

private:
    struct TBlock {
        void* Address = nullptr;
        size_t Size = 0;
    };

    void ReleaseAll()
    {
        for (TBlock& block : FBlocks)
            if (block.Address != nullptr)
                ::munmap(std::exchange(block.Address, nullptr), block.Size);
    }

    std::array<TBlock, 4> FBlocks{};
};

thread_local TKeptBlocks tKeptBlocks;

} // namespace

void* AllocateImageMemory(size_t bytes)
{
    if (bytes < kMappedBlockBytes) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    if (bytes > SIZE_MAX - kHugePageBytes)
        throw std::bad_alloc();
    const size_t size = MappedSize(bytes);
    if (void* kept = tKeptBlocksGone ? nullptr : tKeptBlocks.Take(size))
        return kept;
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Advice only: a system without huge pages maps small ones as usual.
    ::madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

void ReleaseImageMemory(void* block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    if (bytes < kMappedBlockBytes) {
        std::free(block);
        return;
    }
    const size_t size = MappedSize(bytes);
    if (tKeptBlocksGone || !tKeptBlocks.Keep(block, size))
        ::munmap(block, size);
}
