/*
 * Collects, block by block, what a LiveProcessor produces during a take: the pitch-roll frames it
 * writes, the MIDI it sends and the latency it reports. The constructor records how many roll
 * frames already exist, so only frames written later are read. afterBlock must run after every
 * block, before the roll ring can wrap, and finish closes any open note once the take ends.
 * summary then turns the frames into error percentiles against the target note.
 */
#include "TakeLog.h"

#include "CliError.h"

#include <algorithm>
#include <cmath>

namespace rizu::cli {

namespace {

// The block driver's clock: analysis frames of floor(rate / 150) samples.
int frameLengthAt(double sampleRate)
{
    return std::max(1, (int) std::floor(sampleRate / 150.0));
}

/** The value at a share of the way up the sorted values (nearest rank). */
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    // Nearest rank: with 20 values, a share of 0.95 picks index round(18.05) = 18, the 19th
    // smallest.
    const auto rank = (size_t) std::lround(share * (double) (values.size() - 1));
    std::nth_element(values.begin(), values.begin() + (std::ptrdiff_t) rank, values.end());
    return values[rank];
}

} // namespace

TakeLog::TakeLog(LiveProcessor& processorToRead, double sampleRate) :
    processor(processorToRead), rate(sampleRate), frameLength(frameLengthAt(sampleRate)),
    framesRead(processorToRead.rollWriteCount.load(std::memory_order_acquire))
{}

int TakeLog::longestBlock(double sampleRate)
{
    // A block starting mid-frame ends one more frame than its length holds.
    return (LiveProcessor::rollLength - 1) * frameLengthAt(sampleRate);
}

void TakeLog::afterBlock(const juce::MidiBuffer& midiOut, juce::int64 position)
{
    const auto written = processor.rollWriteCount.load(std::memory_order_acquire);
    const auto fresh = written - framesRead;
    // More fresh frames than slots means the oldest were overwritten before being read, which
    // would leave a gap in the log.
    if (fresh > LiveProcessor::rollLength)
        throw std::logic_error("the pitch roll overflowed between two blocks");
    const int newest = processor.rollWriteIndex.load(std::memory_order_acquire);
    for (auto back = fresh - 1; back >= 0; --back)
    {
        // Walks back from the newest slot so the frames are appended oldest first: with 8 slots,
        // newest slot 1 and 3 fresh frames, slots 7, 0 and 1 are read in that order.
        const auto slot =
            ((newest - (int) back) % LiveProcessor::rollLength + LiveProcessor::rollLength) % LiveProcessor::rollLength;
        frameRecords.push_back(processor.rollHistory[(size_t) slot]);
    }
    framesRead = written;

    for (const auto event : midiOut)
    {
        auto message = event.getMessage();
        // Offsets within the block become absolute sample times, and any negative time is held at
        // 0.
        message.setTimeStamp((double) std::max<juce::int64>(0, position + event.samplePosition));
        notesOut.addEvent(message);
    }
    latencies.push_back(processor.latencyMs.load(std::memory_order_relaxed));
}

void TakeLog::finish(juce::int64 lengthSamples)
{
    notesOut.sort();
    // Only the last note event counts: a note-on with no later note-off is still sounding at the
    // end of the take.
    juce::MidiMessage* sounding = nullptr;
    for (int i = 0; i < notesOut.getNumEvents(); ++i)
    {
        auto& message = notesOut.getEventPointer(i)->message;
        if (message.isNoteOn())
            sounding = &message;
        else if (message.isNoteOff())
            sounding = nullptr;
    }
    if (sounding != nullptr)
    {
        auto release = juce::MidiMessage::noteOff(sounding->getChannel(), sounding->getNoteNumber());
        // The open note is released at the take's final sample, so the exported MIDI has no
        // hanging note.
        release.setTimeStamp((double) lengthSamples);
        notesOut.addEvent(release);
    }
    notesOut.updateMatchedPairs();
}

TakeSummary TakeLog::summary(double transposeCents) const
{
    TakeSummary result;
    std::vector<double> before;
    std::vector<double> after;
    for (const auto& frame : frameRecords)
    {
        // Frames with no sung pitch (input cents of zero or below) are unvoiced and left out of
        // both lists, so voicedFrames counts only pitched frames.
        if (frame.inputCents <= 0.0f)
            continue;
        // The transpose is added to the sung pitch before the comparison, so the "before" error is
        // measured against the same target note as the output.
        before.push_back(std::abs(frame.inputCents + transposeCents - frame.noteCents));
        after.push_back(std::abs((double) frame.outputCents - frame.noteCents));
    }
    for (int i = 0; i < notesOut.getNumEvents(); ++i)
        result.notesFound += notesOut.getEventPointer(i)->message.isNoteOn() ? 1 : 0;
    result.voicedFrames = (int) before.size();
    result.medianBeforeCents = percentile(before, 0.5);
    result.worstBeforeCents = percentile(before, 0.95);
    result.medianAfterCents = percentile(after, 0.5);
    result.worstAfterCents = percentile(after, 0.95);
    const std::vector<double> delays(latencies.begin(), latencies.end());
    result.medianLatencyMs = percentile(delays, 0.5);
    result.longestLatencyMs = delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end());
    return result;
}

} // namespace rizu::cli
