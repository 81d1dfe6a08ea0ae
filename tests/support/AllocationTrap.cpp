#include "support/AllocationTrap.h"

#include <cstdlib>
#include <malloc.h>

// glibc's own entry points, so the hooks below can hand every call on.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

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

namespace rizu::test
{

AllocationTrap::AllocationTrap()
{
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
