#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace rizu
{

/** The input history every section of the engine reads: one ring per channel
    and the mono mix, all indexed by the same 64-bit sample count. The sample
    n samples ago is at writeCount - 1 - n. */
struct SignalRings
{
    static constexpr int length = 32768;
    static constexpr std::int64_t mask = length - 1;

    std::array<std::vector<float>, 2> channels;
    std::vector<float> mono;
    std::int64_t writeCount = 0;

    /** Sizes the rings (the only allocation) and clears them. */
    void allocate()
    {
        for (auto& ring : channels)
            ring.assign(length, 0.0f);
        mono.assign(length, 0.0f);
        writeCount = 0;
    }

    void clear()
    {
        for (auto& ring : channels)
            std::fill(ring.begin(), ring.end(), 0.0f);
        std::fill(mono.begin(), mono.end(), 0.0f);
        writeCount = 0;
    }

    bool isAllocated() const { return ! mono.empty(); }

    float channelAt(int channel, std::int64_t index) const { return channels[(size_t) channel][(size_t) (index & mask)]; }
    float monoAt(std::int64_t index) const { return mono[(size_t) (index & mask)]; }
};

} // namespace rizu
