#pragma once

#include <cstddef>

namespace rizu::test
{

/** Counts heap allocations made on this thread while it is alive. It hooks
    malloc and friends, so it sees operator new and JUCE's own heap blocks. */
class AllocationTrap
{
public:
    AllocationTrap();
    ~AllocationTrap();
    AllocationTrap(const AllocationTrap&) = delete;
    AllocationTrap& operator=(const AllocationTrap&) = delete;

    std::size_t count() const;
};

} // namespace rizu::test
