#include "presets/FactoryPresets.h"

namespace rizu
{

const std::vector<FactoryPreset>& factoryPresets()
{
    // speed ms, humanize %, amount %, leeway %, voice (0 High, 1 Mid, 2 Low),
    // formant st, transpose st. Program 0 holds the parameters' defaults, so a
    // new instance sits on it unchanged.
    static const std::vector<FactoryPreset> table {
        { "Tuning", "Natural Lead", { 40, 15, 100, 0, 1, 0, 0 } },
        { "Tuning", "Tight Pop", { 10, 0, 100, 0, 1, 0, 0 } },
        { "Tuning", "Gentle Ballad", { 120, 50, 100, 30, 1, 0, 0 } },
        { "Tuning", "Talk & Rap", { 20, 20, 100, 70, 1, 0, 0 } },
        { "Effect", "Hard Robot", { 0, 0, 100, 0, 1, 0, 0 } },
        { "Effect", "Robot Low Voice", { 0, 0, 100, 0, 2, 0, 0 } },
        { "Voice", "High Voice Natural", { 40, 15, 100, 0, 0, 0, 0 } },
        { "Voice", "Low Voice Natural", { 40, 15, 100, 0, 2, 0, 0 } },
        { "Creative", "Octave Down", { 20, 0, 100, 0, 1, 0, -12 } },
        { "Creative", "Deep", { 40, 15, 100, 0, 1, -3, 0 } },
        { "Creative", "Bright", { 40, 15, 100, 0, 1, 3, 0 } },
    };
    return table;
}

} // namespace rizu
