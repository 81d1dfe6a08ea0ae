#include "support/AllocationTrap.h"

#include <cstdlib>
#include <malloc.h>

// Under AddressSanitizer or ThreadSanitizer the sanitiser owns malloc and
// free: a malloc replaced with glibc's would hand its free blocks it never
// gave out. There the count comes from the sanitiser's own allocation hook,
// which sees malloc, operator new and JUCE's heap blocks alike.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RIZU_SANITISER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RIZU_SANITISER_OWNS_MALLOC 1
#endif
#endif

namespace
{
thread_local bool armed = false;
thread_local std::size_t allocations = 0;

inline void note()
{
    if (armed)
        ++allocations;
}
} // namespace

#ifdef RIZU_SANITISER_OWNS_MALLOC

// The sanitiser runtimes' hook (GCC ships the runtimes without this header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, std::size_t) { note(); }, [](const volatile void*) {});
} // namespace

#else

// glibc's own entry points, so the replacements below can hand every call on.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

extern "C"
{
void* malloc(std::size_t size)
{
    note();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    note();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    note();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

#endif

namespace rizu::test
{

AllocationTrap::AllocationTrap()
{
#ifdef RIZU_SANITISER_OWNS_MALLOC
    (void) hooksInstalled;
#endif
    allocations = 0;
    armed = true;
}

AllocationTrap::~AllocationTrap()
{
    armed = false;
}

std::size_t AllocationTrap::count() const
{
    return allocations;
}

} // namespace rizu::test
