#!/usr/bin/env bash
# Measures the plug-in's cost and prints it as a table, then holds it to the
# speed gates: the whole processBlock, stereo, under 2 % of one core at
# 48 kHz and under 4 % at 96 kHz, and bypassed with the editor closed (the
# engine skipped) under 0.1 %. Then the worst blocks (bench/rizu_worst_block):
# over a minute of sung material at 96 kHz/64, 48 kHz/32 and 44.1 kHz/16,
# each block's CPU time, the least of five passes, must stay under 25 % of
# the block's duration at the 99.9th percentile and under 50 % at the
# maximum. Last, what each further instance adds to memory (reported, not
# gated). Builds both benchmarks in Release first.
#
#   scripts/bench.sh [build folder]     (default build/)
#
# The share of a core is CPU seconds per second of audio, measured on
# 256-sample blocks of a voice sung 30 cents flat. Exits 1 when a gate fails.
# Run it on a quiet machine: other work on the same cores slows every figure.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIZU_BUILD_TESTS=ON > /dev/null
cmake --build "$build" -j 2 --target rizu_bench rizu_worst_block > /dev/null

csv="$build/bench/rizu_bench.csv"
# Three repetitions each; the table takes their median.
"$build/bench/rizu_bench" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null > "$csv"

# name | gate in per cent of a core (empty: reported, not gated)
gates="liveProcessorProcessBlock/rate:48000/bypassed:0|2
liveProcessorProcessBlock/rate:96000/bypassed:0|4
liveProcessorProcessBlock/rate:48000/bypassed:1|0.1
liveProcessorProcessBlock/rate:96000/bypassed:1|0.1"

awk -F, -v gates="$gates" '
    BEGIN {
        n = split(gates, lines, "\n")
        for (i = 1; i <= n; ++i) { split(lines[i], f, "|"); gate[f[1]] = f[2] }
        printf "| %-56s | %12s | %12s | %6s | %-4s |\n", "case (256-sample blocks)", "CPU per block", "share of core", "gate", ""
        printf "|%s|%s|%s|%s|%s|\n", "----------------------------------------------------------", "--------------:", "--------------:", "-------:", "------"
        failed = 0
    }
    /_median"?,/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        cpu = $4; unit = $5; share = 100 * $NF
        if (unit == "ns") cpu = cpu / 1000
        else if (unit == "ms") cpu = cpu * 1000
        verdict = ""; limit = ""
        if (name in gate) {
            limit = gate[name] " %"
            verdict = share < gate[name] ? "ok" : "FAIL"
            if (verdict == "FAIL") failed = 1
        }
        printf "| %-56s | %9.2f us | %11.3f %% | %6s | %-4s |\n", name, cpu, share, limit, verdict
    }
    END { exit failed }' "$csv" && status=0 || status=$?

echo
"$build/bench/rizu_worst_block" --gate || status=1
echo
"$build/bench/rizu_worst_block" --memory

if [ "$status" -ne 0 ]; then
    echo "bench: a speed gate failed (raw figures: $csv)"
    exit 1
fi
echo "bench: every speed gate holds (raw figures: $csv)"
