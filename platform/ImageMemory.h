#pragma once
// Memory for whole images. A block of a megabyte or more comes straight from
// the system and is marked for transparent huge pages where the system offers
// them, so that the first touch of a photo's pixels costs one page fault per
// 2 MB instead of one per 4 KB; a smaller block comes from the heap. The
// contents of a fresh block are undefined: callers write every byte or clear
// what they need.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Raises std::bad_alloc when the memory is not there.
void* AllocateImageMemory(size_t bytes);
// Gives back a block of AllocateImageMemory, with the size it was asked for.
void ReleaseImageMemory(void* block, size_t bytes) noexcept;

// Frees an array of image memory of Count elements.
template <class T> struct TImageMemoryRelease {
    size_t Count = 0;
    void operator()(T* block) const noexcept { ReleaseImageMemory(block, Count * sizeof(T)); }
};

// An owned array of count trivial elements, not initialised.
template <class T> using TImageArray = std::unique_ptr<T[], TImageMemoryRelease<T>>;

template <class T> TImageArray<T> MakeImageArray(size_t count)
{
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (count > SIZE_MAX / sizeof(T))
        throw std::bad_alloc();
    return TImageArray<T>(static_cast<T*>(AllocateImageMemory(count * sizeof(T))), TImageMemoryRelease<T>{count});
}

// The same memory for standard containers.
template <class T> struct TImageAllocator {
    using value_type = T;
    TImageAllocator() noexcept = default;
    template <class U> TImageAllocator(const TImageAllocator<U>&) noexcept {}
    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocateImageMemory(count * sizeof(T)));
    }
    void deallocate(T* block, size_t count) noexcept { ReleaseImageMemory(block, count * sizeof(T)); }
    template <class U> bool operator==(const TImageAllocator<U>&) const noexcept { return true; }
};

// The same memory for byte buffers that are filled right after they grow (a
// file read whole, a compressed stream): growing leaves the new bytes as they
// are instead of clearing them first.
template <class T> struct TUnclearedImageAllocator : TImageAllocator<T> {
    template <class U> struct rebind {
        using other = TUnclearedImageAllocator<U>;
    };
    TUnclearedImageAllocator() noexcept = default;
    template <class U> TUnclearedImageAllocator(const TUnclearedImageAllocator<U>&) noexcept {}
    template <class U> void construct(U* element) noexcept { ::new (static_cast<void*>(element)) U; }
    template <class U, class... Args> void construct(U* element, Args&&... args)
    {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
};

using TByteBuffer = std::vector<uint8_t, TUnclearedImageAllocator<uint8_t>>;
