#pragma once

#include "AudioFiles.h"
#include "ProgressBar.h"
#include "TakeLog.h"
#include "TakeSource.h"

#include "processor/LiveProcessor.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace rizu::cli {

/** Adds --block N, the host's block size, to a command. */
void addBlockOption(CLI::App& command, int& blockSamples);

/** What a render of one take is fed with and where its results go; every
    pointer may be null. */
struct TakeRender
{
    int blockSamples = 256;
    /** MIDI into the processor, timestamps in seconds of the take. */
    const juce::MidiMessageSequence* midiIn = nullptr;
    AtomicAudioWriter* writer = nullptr;
    TakeLog* log = nullptr;
    ProgressBar* progress = nullptr;
};

/** Drives the processor through the whole take as a host bounces a track
    (see renderOffline), feeding the take's MIDI at its sample positions. */
void renderTake(LiveProcessor& processor, TakeSource& source, const TakeRender& render);

/** A key and scale the key finder chose. */
struct FoundKey
{
    int tonic = 0;
    int scale = 1;          // 1 major, 2 minor, as the "scale" parameter counts
    bool committed = false; // false: the best candidate when the take ended
    double singingSeconds = 0.0;
};

/** Runs the processor's key finder over the whole take, as pressing Find key
    before playing it would, with its decision step after every block. The
    key it commits, else the best candidate for what it heard; nothing when
    it heard no sung pitch at all. */
std::optional<FoundKey> findKey(LiveProcessor& processor, TakeSource& source, int blockSamples, ProgressBar* progress);

/** The key found in a take, refused with a file CliError naming the take
    when the finder heard no sung pitch, or less singing than the plug-in
    needs before it judges at all. */
FoundKey requireJudgedKey(const std::optional<FoundKey>& key, const std::string& take);

/** "G Major", "F# Minor": the names the "key" and "scale" parameters show. */
std::string keyName(LiveProcessor& processor, const FoundKey& key);

/** Sets the found key and scale as a user would, with host gestures. */
void applyKey(LiveProcessor& processor, const FoundKey& key);

} // namespace rizu::cli
