#include "engine/NoteTargeting.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

namespace
{
// Speed (ms) to the base time constant (ms) of the glide toward the note.
constexpr double speedPointsMs[] = { 0, 5, 10, 20, 35, 50, 75, 100, 150, 200, 300, 400 };
constexpr double timeConstantsMs[] = { 0, 4.4, 10, 20, 35.8, 44.5, 60.7, 72.6, 106, 129, 189, 267 };
constexpr int speedPoints = 12;

constexpr double maxCorrectionCents = 600.0;
constexpr int maxVoicedHops = 1 << 30;
} // namespace

double NoteTargeting::speedTimeConstantMs(double speedMs)
{
    if (speedMs <= 0.0)
        return 0.0;
    if (speedMs > 400.0)
        return 0.78 * speedMs - 45.0;
    // A speed exactly on a point takes the segment that ends there.
    int i = 1;
    while (i < speedPoints - 1 && speedMs > speedPointsMs[i])
        ++i;
    const double x0 = speedPointsMs[i - 1], x1 = speedPointsMs[i];
    return timeConstantsMs[i - 1] + (timeConstantsMs[i] - timeConstantsMs[i - 1]) * (speedMs - x0) / (x1 - x0);
}

void NoteTargeting::prepare(const EngineSettings& settings, const EngineSizes& sizes)
{
    sampleRate = settings.sampleRate;
    hopLength = sizes.hopLength;
}

void NoteTargeting::reset()
{
    ratio = 1.0;
    target = 0.0;
    correction = 0.0;
    appliedTranspose = 0.0;
    note = -1;
    timeOnNote = 0;
    unvoicedSamples = 0;
}

double NoteTargeting::historyAt(int hopsBack) const
{
    return history[(size_t) ((historyIndex - 1 - hopsBack + 2 * historyLength) % historyLength)];
}

double NoteTargeting::foldNear(double value, double reference) const
{
    // An octave jump of the tracker is not motion: fold it away.
    const double d = value - reference;
    return std::abs(d) > 600.0 ? value - std::round(d / 1200.0) * 1200.0 : value;
}

void NoteTargeting::updateTarget(const EngineSettings& settings, const Tracked& tracked, int& voicedHops,
                                 double readDelay)
{
    if (tracked.voiced)
    {
        voicedHop(settings, tracked, voicedHops, readDelay);
        return;
    }

    const double hop = hopLength;
    unvoicedSamples = std::min<std::int64_t>(unvoicedSamples + hopLength, (std::int64_t) sampleRate);
    voicedHops = 0;
    motion = 0.0;
    // After 40 ms of silence or breath the correction fades (30 ms time constant);
    // after 200 ms the note is forgotten and the next phrase chooses afresh.
    if (unvoicedSamples > 0.04 * sampleRate)
        correction *= std::exp(-hop / (0.03 * sampleRate));
    if (unvoicedSamples > 0.2 * sampleRate)
        note = -1;
    // Transpose applies to voiced sound only: breaths and consonants keep their pitch.
    appliedTranspose = 0.0;
    ratio = std::pow(2.0, correction / 1200.0);
}

void NoteTargeting::voicedHop(const EngineSettings& s, const Tracked& tracked, int& voicedHops, double readDelay)
{
    const double hop = hopLength;
    const double sr = sampleRate;
    const double pitch = tracked.pitchCents;

    unvoicedSamples = 0;
    history[(size_t) historyIndex] = pitch;
    historyIndex = (historyIndex + 1) % historyLength;
    // Saturating: days of unbroken voice must not wrap the count. Everything
    // that reads it only asks whether it passed a few dozen hops.
    const int previousHops = voicedHops;
    voicedHops = previousHops < maxVoicedHops ? previousHops + 1 : maxVoicedHops;

    // Velocity over about 10 ms of hops.
    const int span = std::min(std::max(1, (int) std::round(sr * 0.01 / hop)), std::min(previousHops, historyLength - 1));
    if (span >= 1)
    {
        const double diff = foldNear(pitch, historyAt(span)) - historyAt(span);
        velocity = std::abs(diff) * sr / (span * hop * 1000.0);
    }
    else
    {
        velocity = 0.0;
    }

    // Motion: fast pitch movement lessens the correction. Slow speeds tolerate
    // less motion before they yield (3.5 cents/ms at speed 0, 1.5 from 20 ms up).
    const double slowness = std::clamp(1.0 - 0.05 * s.speedMs, 0.0, 1.0);
    const double threshold = s.motionSlowCentsPerMs + (s.motionFastCentsPerMs - s.motionSlowCentsPerMs) * slowness;
    const double motionTarget = std::clamp((velocity - threshold) / s.motionSpanCentsPerMs, 0.0, 1.0);
    motion += (1.0 - std::exp(-hop / (sr * 0.001 * s.motionSmoothingMs))) * (motionTarget - motion);

    // Ease: 1 for slow pitch, 0 from 2.5 cents/ms; moving voices switch notes more easily.
    const double ease = std::clamp(1.0 + (s.easeCentsPerMs - velocity) * 2.0 / 3.0, 0.0, 1.0);

    // The nearest allowed note, judged in the output's frame (transpose moves the grid).
    const double t = pitch + s.transposeCents;
    const int r = (int) std::round(t / 100.0);
    int best = -1;
    for (int i = std::max(0, r - 7); i <= r + 7; ++i)
        if ((s.noteMask >> (i % 12)) & 1u)
            if (best < 0 || std::abs(t - 100.0 * i) < std::abs(t - 100.0 * best))
                best = i;
    if (best < 0)
    {
        // No note to pull to: the correction and the target stay, transpose still applies.
        appliedTranspose = s.transposeCents;
        ratio = std::pow(2.0, (correction + appliedTranspose) / 1200.0);
        return;
    }

    // Hysteresis: a clearly better note must stay better for the dwell time,
    // unless the current one is gone from the set or far away.
    const int x = note;
    const bool invalid = x < 0 || ((s.noteMask >> (x % 12)) & 1u) == 0;
    const double dCur = std::abs(t - 100.0 * x);
    const double dBest = std::abs(t - 100.0 * best);
    const bool far = dCur > 400.0;
    bool pending = false;
    bool change = false;
    if (dCur - dBest >= 2.0 * s.holdCents * ease && best != x)
    {
        candidateTime = candidateNote == best ? candidateTime + hopLength : hopLength;
        candidateNote = best;
        if (invalid || far || candidateTime >= s.noteDwellMs * 0.001 * sr)
            change = true;
        else
            pending = true;
    }
    else
    {
        candidateNote = -1;
        candidateTime = 0;
        change = invalid || far;
    }
    if (change)
    {
        if (best != x)
            timeOnNote = 0;
        note = best;
        candidateNote = -1;
        candidateTime = 0;
    }

    target = 100.0 * note - s.transposeCents;
    timeOnNote += hopLength;

    // Time constant: the speed's, lengthened by humanize from 0.12 s to 0.37 s on a note.
    const double tau = speedTimeConstantMs(s.speedMs)
                       + s.humanize * 400.0 * std::clamp(4.0 * (double) timeOnNote / sr - 0.48, 0.0, 1.0);

    // Slope compensation: the estimate describes the signal about 0.875 periods
    // back, the output is read readDelay samples back; move the pitch along its
    // slope by the step between the two.
    double judged = pitch;
    if (s.slopeFollow > 0.0)
    {
        const int n = std::min(std::max(3, (int) std::round(sr * 0.001 * s.slopeWindowMs / hop)),
                               std::min(voicedHops, historyLength));
        if (n >= 3)
        {
            double sx = 0, sy = 0, sxy = 0, sxx = 0;
            for (int k = 0; k < n; ++k)
            {
                const double xk = -k;
                const double yk = foldNear(historyAt(k), pitch);
                sx += xk;
                sy += yk;
                sxy += xk * yk;
                sxx += xk * xk;
            }
            const double slope = (n * sxy - sx * sy) / (std::max(n * sxx - sx * sx, 1e-9) * hop);
            const double lead = 0.5 * tracked.periodSamples * (s.refineWindowFactor + 1.0) - readDelay;
            judged = pitch + s.slopeFollow * std::clamp(lead * slope, -30.0, 30.0);
        }
    }

    const double err = target - judged;

    // Leeway gate: open up to 600 W cents of error, closed from 900 W (W = 1 to 1/120).
    const double w = std::pow(1.0 / 120.0, std::clamp(s.leeway, 0.0, 1.0));
    const double gate = std::clamp(1.0 + (600.0 * w - std::abs(err)) / std::max(300.0 * w, 5.0), 0.0, 1.0);

    // A pending candidate freezes the correction where it is until the
    // switch is decided; it neither glides toward the old note nor lets go.
    if (! pending)
    {
        const double want = std::clamp(err * s.amount * (1.0 - (1.0 - s.motionAmountFloor) * motion) * gate,
                                       -maxCorrectionCents, maxCorrectionCents);
        const double a = tau > 0.01 ? 1.0 - std::exp(-hop / (sr * 0.001 * tau * s.smoothingScale)) : 1.0;
        correction += a * (want - correction);
    }
    appliedTranspose = s.transposeCents;
    ratio = std::pow(2.0, (correction + appliedTranspose) / 1200.0);
}

} // namespace rizu
