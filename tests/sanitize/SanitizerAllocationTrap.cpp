// AllocationTrap for the sanitiser builds. The sanitisers own malloc and
// free; support/AllocationTrap.cpp replaces malloc with glibc's, so the
// sanitiser's free would then be handed blocks it never gave out. Here the
// count comes from the sanitiser's own allocation hook instead, which sees
// malloc, operator new and JUCE's heap blocks alike.

#include "support/AllocationTrap.h"

#include <cstddef>

// The sanitiser runtimes' hook (GCC ships the runtimes without this header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
thread_local bool armed = false;
thread_local std::size_t allocations = 0;

void onAllocation(const volatile void*, std::size_t)
{
    if (armed)
        ++allocations;
}

void onFree(const volatile void*) {}

const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);
} // namespace

namespace rizu::test
{

AllocationTrap::AllocationTrap()
{
    (void) hooksInstalled;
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
