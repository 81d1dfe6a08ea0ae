#pragma once

#include <atomic>

namespace rizu
{

/** One analysis frame of the pitch roll, in cents on the MIDI scale
    (6900 = A 440 Hz). inputCents 0 marks a frame without a pitch. */
struct RollRecord
{
    float inputCents = 0.0f;
    float outputCents = 0.0f;
    float noteCents = 0.0f;
};

/** A slot of the processor's roll history: a RollRecord whose fields are
    relaxed atomics, because the audio thread rewrites the slot while the
    editor may be reading it. Such a read gets a mix of two frames' values,
    which disturbs one drawn frame, never an undefined one. It reads and
    copies as a RollRecord. */
struct SharedRollRecord
{
    SharedRollRecord() noexcept {}
    SharedRollRecord(const SharedRollRecord& other) noexcept { store(other.load()); }
    SharedRollRecord& operator=(const SharedRollRecord& other) noexcept
    {
        store(other.load());
        return *this;
    }
    SharedRollRecord& operator=(const RollRecord& record) noexcept
    {
        store(record);
        return *this;
    }
    operator RollRecord() const noexcept { return load(); }

    RollRecord load() const noexcept
    {
        return { inputCents.load(std::memory_order_relaxed), outputCents.load(std::memory_order_relaxed),
                 noteCents.load(std::memory_order_relaxed) };
    }

    void store(const RollRecord& record) noexcept
    {
        inputCents.store(record.inputCents, std::memory_order_relaxed);
        outputCents.store(record.outputCents, std::memory_order_relaxed);
        noteCents.store(record.noteCents, std::memory_order_relaxed);
    }

    std::atomic<float> inputCents { 0.0f };
    std::atomic<float> outputCents { 0.0f };
    std::atomic<float> noteCents { 0.0f };
};

} // namespace rizu
