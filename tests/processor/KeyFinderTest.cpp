#include "processor/KeyFinder.h"
#include "support/AllocationTrap.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace rizu
{
namespace
{

using test::ProcessorHarness;

using Weights = std::array<float, 12>;

/** Weights shaped like a key's own profile, laid on its tonic. */
Weights profileWeights(int tonic, int scale)
{
    const auto& profile = scale == 1 ? majorProfile : minorProfile;
    Weights w {};
    for (int k = 0; k < 12; ++k)
        w[(size_t) ((tonic + k) % 12)] = (float) profile[(size_t) k];
    return w;
}

// ---- The maths alone ----

TEST(KeyFinderMaths, EveryKeysOwnProfileFindsThatKey)
{
    for (const int scale : { 1, 2 })
        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const auto best = bestKey(profileWeights(tonic, scale));
            EXPECT_EQ(best.tonic, tonic) << "scale " << scale;
            EXPECT_EQ(best.scale, scale) << "tonic " << tonic;
            EXPECT_NEAR(best.correlation, 1.0, 1e-9);
        }
}

// Reference values worked out apart from this code from the two profiles; the
// minor ones would move by 1e-3 or more if minor step 6 were 2.54.
TEST(KeyFinderMaths, CorrelationsOfAGMajorVerse)
{
    Weights w {};
    w[0] = 1.0f;  // C
    w[2] = 2.0f;  // D
    w[4] = 1.0f;  // E
    w[6] = 1.0f;  // F#
    w[7] = 3.0f;  // G
    w[9] = 1.0f;  // A
    w[11] = 1.0f; // B
    EXPECT_NEAR(keyCorrelation(w, 7, majorProfile), 0.9625549949635367, 1e-12);
    EXPECT_NEAR(keyCorrelation(w, 4, minorProfile), 0.6290351887224613, 1e-12);
    EXPECT_NEAR(keyCorrelation(w, 2, majorProfile), 0.6722081274487622, 1e-12);
    EXPECT_NEAR(keyCorrelation(w, 11, minorProfile), 0.4999471636746711, 1e-12);
    const auto best = bestKey(w);
    EXPECT_EQ(best.tonic, 7);
    EXPECT_EQ(best.scale, 1);
}

TEST(KeyFinderMaths, EqualWeightsCorrelateAtZeroAndGiveCMajor)
{
    for (const float value : { 0.0f, 0.1f, 1.0f / 3.0f, 2.7f, 17.25f })
    {
        const auto best = bestKey(Weights { value, value, value, value, value, value, value, value, value, value,
                                            value, value });
        EXPECT_EQ(best.tonic, 0) << value;
        EXPECT_EQ(best.scale, 1) << value;
        EXPECT_EQ(best.correlation, 0.0) << value;
    }
}

// Weights that repeat every tritone correlate identically with tonics t and
// t + 6; the lower one must win.
TEST(KeyFinderMaths, ATieGoesToTheLowerTonic)
{
    for (const int scale : { 1, 2 })
        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const auto one = profileWeights(tonic, scale);
            Weights folded {};
            for (size_t i = 0; i < 12; ++i)
                folded[i] = one[i] + one[(i + 6) % 12];
            const auto best = bestKey(folded);
            EXPECT_LT(best.tonic, 6) << tonic << " " << scale;
            EXPECT_EQ(keyCorrelation(folded, best.tonic, best.scale == 1 ? majorProfile : minorProfile),
                      keyCorrelation(folded, best.tonic + 6, best.scale == 1 ? majorProfile : minorProfile));
        }
}

TEST(KeyFinderMaths, CommitRule)
{
    struct Case
    {
        double seconds, since;
        bool due;
    };
    const Case cases[] = {
        { 14.9, 0.0, false },  // led long enough, too little singing
        { 15.0, 5.0, true },   // 15 s reached with 10 s of leading
        { 15.0, 5.5, false },  // 9.5 s of leading
        { 17.5, 8.0, false },  // 9.5 s of leading
        { 18.0, 8.0, true },   // 10 s of leading
        { 39.9, 39.0, false }, // still changing
        { 40.0, 40.0, true },  // 40 s commits whatever it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyCommitDue(c.seconds, c.since), c.due) << c.seconds << " " << c.since;
}

TEST(KeyFinderMaths, AFrameCountsLessTheFurtherItIsFromItsSemitone)
{
    const double t = 320.0 / 48000.0;
    EXPECT_DOUBLE_EQ(keyFrameWeight(0.0, t), t);
    EXPECT_DOUBLE_EQ(keyFrameWeight(0.175, t), t / 2);
    EXPECT_DOUBLE_EQ(keyFrameWeight(0.35, t), 0.0);
    EXPECT_DOUBLE_EQ(keyFrameWeight(0.5, t), 0.0);
}

// ---- The processor's decisions, with the weights set as the audio thread would ----

float silence(int, long)
{
    return 0.0f;
}

class KeyFinderStep : public ::testing::Test
{
protected:
    /** Starts listening and lets the audio thread take the restart request,
        with one silent analysis frame. */
    void listen()
    {
        h.processor.startKeyFinder();
        h.block(silence, h.processor.analysisFrameLength());
    }

    void heard(const Weights& w, float seconds)
    {
        for (size_t i = 0; i < 12; ++i)
            h.processor.keyFinderWeights[i] = w[i];
        h.processor.keyFinderSeconds = seconds;
    }

    float value(const char* id) { return h.processor.parameters.getRawParameterValue(id)->load(); }

    ProcessorHarness h;
};

TEST_F(KeyFinderStep, NothingIsJudgedBeforeThreeSecondsOfSinging)
{
    listen();
    for (const float seconds : { 0.0f, 1.0f, 2.9f })
    {
        heard(profileWeights(7, 1), seconds);
        EXPECT_FALSE(h.processor.keyFinderStep()) << seconds;
        EXPECT_EQ(h.processor.keyFinderKey, -1) << seconds;
    }
    heard(profileWeights(7, 1), 3.0f);
    EXPECT_FALSE(h.processor.keyFinderStep());
    EXPECT_EQ(h.processor.keyFinderKey, 7);
    EXPECT_EQ(h.processor.keyFinderScale, 1);
    EXPECT_EQ(h.processor.keyFinderSince, 3.0);
    EXPECT_TRUE(h.processor.keyFinderActive);
}

TEST_F(KeyFinderStep, GMajorSettledFromSecondEightCommitsAtSecondEighteen)
{
    listen();
    float committedAt = -1.0f;
    for (float s = 0.0f; s <= 20.0f && committedAt < 0.0f; s += 0.5f)
    {
        // E minor shares G major's notes; the verse leans to G from second 8.
        heard(s < 8.0f ? profileWeights(4, 2) : profileWeights(7, 1), s);
        // Called twice per half second of singing: a pause brings nothing nearer.
        for (int call = 0; call < 2 && committedAt < 0.0f; ++call)
            if (h.processor.keyFinderStep())
                committedAt = s;
        if (s == 7.5f)
        {
            EXPECT_EQ(h.processor.keyFinderKey, 4);
            EXPECT_EQ(h.processor.keyFinderScale, 2);
        }
    }
    EXPECT_EQ(committedAt, 18.0f);
    EXPECT_EQ(h.processor.keyFinderSince, 8.0);
    EXPECT_EQ(value("key"), 7.0f);
    EXPECT_EQ(value("scale"), 1.0f);
    EXPECT_FALSE(h.processor.keyFinderActive);
}

TEST_F(KeyFinderStep, ACandidateThatKeepsChangingCommitsAtFortySeconds)
{
    const auto candidateAt = [](int halfSeconds) { return std::pair { (halfSeconds * 5) % 12, 1 + halfSeconds % 2 }; };
    listen();
    int committedAt = -1;
    for (int half = 0; half <= 90 && committedAt < 0; ++half)
    {
        const auto [tonic, scale] = candidateAt(half);
        heard(profileWeights(tonic, scale), (float) half / 2.0f);
        if (h.processor.keyFinderStep())
            committedAt = half;
    }
    ASSERT_EQ(committedAt, 80);
    const auto [tonic, scale] = candidateAt(80);
    EXPECT_EQ(value("key"), (float) tonic);
    EXPECT_EQ(value("scale"), (float) scale);
}

TEST_F(KeyFinderStep, EqualWeightsCommitCMajor)
{
    h.set("key", 9.0f);
    h.set("scale", 2.0f);
    listen();
    heard(Weights { 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f }, 40.0f);
    EXPECT_TRUE(h.processor.keyFinderStep());
    EXPECT_EQ(value("key"), 0.0f);
    EXPECT_EQ(value("scale"), 1.0f);
}

/** What a host sees of the processor's parameters. */
struct HostLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float v) override
    {
        events.push_back("set " + juce::String(index) + " " + juce::String(v));
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("begin " + juce::String(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("end " + juce::String(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<juce::String> events;
};

// Whether or not the key and scale change, the commit clears the custom set
// and reaches the host as one gesture per parameter.
TEST_F(KeyFinderStep, ACommitClearsTheCustomSetAndIsAHostGesture)
{
    for (const auto& [key, scale] : { std::pair { 3.0f, 2.0f }, std::pair { 7.0f, 1.0f } })
    {
        h.set("key", key);
        h.set("scale", scale);
        h.processor.customNoteMask = 0x0A1;
        listen();
        heard(profileWeights(7, 1), 40.0f);

        HostLog log;
        h.processor.addListener(&log);
        EXPECT_TRUE(h.processor.keyFinderStep());
        h.processor.removeListener(&log);

        auto* keyParameter = h.processor.parameters.getParameter("key");
        auto* scaleParameter = h.processor.parameters.getParameter("scale");
        const auto k = juce::String(keyParameter->getParameterIndex());
        const auto s = juce::String(scaleParameter->getParameterIndex());
        const std::vector<juce::String> expected {
            "begin " + k, "set " + k + " " + juce::String(keyParameter->convertTo0to1(7.0f)), "end " + k,
            "begin " + s, "set " + s + " " + juce::String(scaleParameter->convertTo0to1(1.0f)), "end " + s,
        };
        EXPECT_EQ(log.events, expected) << key;
        EXPECT_EQ(h.processor.customNoteMask.load(), -1) << key;
        EXPECT_EQ(value("key"), 7.0f);
        EXPECT_EQ(value("scale"), 1.0f);

        // Back to idle; what was heard stays until the next start.
        EXPECT_FALSE(h.processor.keyFinderActive);
        EXPECT_FALSE(h.processor.keyFinderStep());
        EXPECT_EQ(h.processor.keyFinderKey, 7);
        EXPECT_EQ(h.processor.keyFinderSeconds.load(), 40.0f);
    }
}

// Find key pressed again while listening: an add of the audio thread that
// straddles the restart writes back weights from before it. Until the audio
// thread has taken the restart request nothing is judged; taking it zeroes
// the weights again.
TEST_F(KeyFinderStep, ARestartIsJudgedOnlyAfterTheAudioThreadTookIt)
{
    listen();
    heard(profileWeights(7, 1), 20.0f);
    EXPECT_FALSE(h.processor.keyFinderStep());
    EXPECT_EQ(h.processor.keyFinderKey, 7);

    h.processor.startKeyFinder();
    EXPECT_TRUE(h.processor.keyFinderActive);
    EXPECT_EQ(h.processor.keyFinderKey, -1);
    EXPECT_EQ(h.processor.keyFinderSince, 0.0);
    EXPECT_EQ(h.processor.keyFinderSeconds.load(), 0.0f);
    for (const auto& w : h.processor.keyFinderWeights)
        EXPECT_EQ(w.load(), 0.0f);

    // The late store: enough to commit at once if it were judged.
    heard(profileWeights(2, 2), 40.0f);
    for (int call = 0; call < 3; ++call)
        EXPECT_FALSE(h.processor.keyFinderStep());
    EXPECT_EQ(h.processor.keyFinderKey, -1);
    EXPECT_TRUE(h.processor.keyFinderActive);

    // Less than a frame takes nothing; the frame's end does.
    h.block(silence, h.processor.analysisFrameLength() - 1);
    EXPECT_FALSE(h.processor.keyFinderStep());
    h.block(silence, 1);
    for (const auto& w : h.processor.keyFinderWeights)
        EXPECT_EQ(w.load(), 0.0f);
    EXPECT_EQ(h.processor.keyFinderSeconds.load(), 0.0f);
    EXPECT_FALSE(h.processor.keyFinderStep());
    EXPECT_EQ(h.processor.keyFinderKey, -1);

    // Judged again once the request is gone.
    heard(profileWeights(2, 2), 40.0f);
    EXPECT_TRUE(h.processor.keyFinderStep());
    EXPECT_EQ(value("key"), 2.0f);
    EXPECT_EQ(value("scale"), 2.0f);
}

// ---- Through the block driver, with a sung voice ----

/** A voice with a few harmonics singing notes with short breaths between;
    a caller's check runs every half second and may stop the singing. */
struct Singer
{
    ProcessorHarness& h;
    size_t allocations = 0;
    long untilCheck = 0;

    bool sing(const std::vector<int>& notes, double noteSeconds, double breathSeconds,
              const std::function<bool()>& check)
    {
        double hz = 0.0;
        const std::function<float(int, long)> voice = [&](int, long i)
        {
            const double phase = 2.0 * M_PI * hz * (double) i / h.sampleRate;
            return (float) (0.3 * (0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)));
        };
        for (const int note : notes)
            for (const auto& [pitch, seconds] : { std::pair { 440.0 * std::pow(2.0, (note - 69) / 12.0), noteSeconds },
                                                  std::pair { 0.0, breathSeconds } })
            {
                hz = pitch;
                for (long left = std::lround(seconds * h.sampleRate); left > 0;)
                {
                    const int n = (int) std::min<long>(left, h.blockSize);
                    {
                        test::AllocationTrap trap;
                        h.block(voice, n);
                        allocations += trap.count();
                    }
                    h.midi.clear();
                    left -= n;
                    untilCheck -= n;
                    if (untilCheck <= 0)
                    {
                        untilCheck += std::lround(h.sampleRate / 2);
                        if (check())
                            return true;
                    }
                }
            }
        return false;
    }
};

// A verse in G major, with the plug-in bypassed and no editor: listening keeps
// the tracker running. A few seconds of other notes before Find key is pressed
// again must leave no trace.
TEST(KeyFinderSung, AGMajorVerseSetsGMajor)
{
    ProcessorHarness h(2, 48000.0, 256);
    h.set("key", 3.0f);
    h.set("scale", 2.0f);
    h.set("bypass", 1.0f);
    h.processor.customNoteMask = 0x0A1;
    Singer singer { h };

    h.processor.startKeyFinder();
    singer.sing({ 61, 63, 68, 61, 63, 68 }, 0.45, 0.15, [] { return false; }); // C# Eb Ab
    EXPECT_GT(h.processor.keyFinderWeights[8].load(), 0.3f);
    const float before = h.processor.keyFinderSeconds.load();
    EXPECT_GT(before, 2.5f);

    h.processor.startKeyFinder();
    double wallSeconds = 0.0;
    bool committed = false;
    const std::vector<int> verse { 55, 59, 62, 67, 66, 64, 62, 60, 59, 57, 55, 62 }; // G B D G F# E D C B A G D
    for (int pass = 0; pass < 8 && ! committed; ++pass)
        committed = singer.sing(verse, 0.45, 0.15, [&]
        {
            wallSeconds += 0.5;
            return h.processor.keyFinderStep();
        });

    ASSERT_TRUE(committed);
    EXPECT_EQ(singer.allocations, 0u);
    const float seconds = h.processor.keyFinderSeconds.load();
    // Settled early, so committed on reaching 15 s of singing; the breaths
    // make that later in wall-clock time.
    EXPECT_GE(seconds, 15.0f);
    EXPECT_LT(seconds, 16.0f);
    EXPECT_GT(wallSeconds, seconds * 1.2);
    EXPECT_EQ(h.processor.parameters.getRawParameterValue("key")->load(), 7.0f);
    EXPECT_EQ(h.processor.parameters.getRawParameterValue("scale")->load(), 1.0f);
    EXPECT_EQ(h.processor.customNoteMask.load(), -1);

    // Only the verse's notes carry weight: nothing from before the restart.
    float inKey = 0.0f;
    float outOfKey = 0.0f;
    for (int pc = 0; pc < 12; ++pc)
        ((scaleMask(7, 1) >> pc) & 1 ? inKey : outOfKey) += h.processor.keyFinderWeights[(size_t) pc].load();
    EXPECT_GT(inKey, 0.8f * seconds);
    EXPECT_LT(outOfKey, 0.02f * inKey);

    // Idle again: more singing, now heard through the engine, adds nothing.
    const float abAtCommit = h.processor.keyFinderWeights[8].load();
    h.set("bypass", 0.0f);
    singer.sing({ 61, 63, 68 }, 0.45, 0.15, [] { return false; });
    EXPECT_EQ(h.processor.keyFinderSeconds.load(), seconds);
    EXPECT_EQ(h.processor.keyFinderWeights[8].load(), abAtCommit);
}

} // namespace
} // namespace rizu
