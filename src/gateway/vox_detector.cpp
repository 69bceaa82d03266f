/*
 * Measures audio blocks and decides from their level when voice activation starts and ends. A
 * block's level is smoothed against the previous one, floored and handed to vox_step. No state is
 * kept here: the caller must carry active, attack_started and release_started from each step into
 * the next input, with now taken from one clock.
 */
#include "gateway/vox_detector.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace tarvex {

VoxLevel measure_vox_block(const QByteArray& block)
{
    VoxLevel level;
    const qsizetype samples = block.size() / 2;
    if (samples <= 0) {
        return level;
    }
    level.has_samples = true;
    const auto* bytes = reinterpret_cast<const uchar*>(block.constData());
    int peak = 0;
    double sum = 0.0;
    for (qsizetype i = 0; i < samples; ++i) {
        const int sample = qFromLittleEndian<qint16>(bytes + 2 * i);
        // An int is needed because the absolute value of -32768 does not fit in 16 bits.
        peak = std::max(peak, std::abs(sample));
        sum += static_cast<double>(sample) * sample;
    }
    level.peak_percent = static_cast<int>(std::lround(peak / 32768.0 * 100.0));
    const double rms = std::sqrt(sum / static_cast<double>(samples));
    // The first test also keeps silence away from the logarithm of zero. An RMS of 3276.8 is a
    // tenth of full scale and gives -20 dB.
    level.block_db = rms <= 1.0 ? VOX_MIN_DB : std::clamp(20.0 * std::log10(rms / 32768.0), VOX_MIN_DB, 0.0);
    return level;
}

double smooth_vox_level(const std::optional<double>& previous, double block_db)
{
    // A previous -60 and a block at -20 give -21 - 13 = -34.
    return 0.35 * previous.value_or(block_db) + 0.65 * block_db;
}

double floor_vox_level(double smoothed_db)
{
    return smoothed_db < VOX_FLOOR_DB ? VOX_MIN_DB : smoothed_db;
}

namespace {
int whole_ms_left(double total_ms, double elapsed_ms)
{
    // Rounding elapsed time down keeps at least 1 ms showing while a countdown runs: 99.7 of 100
    // ms leaves 1.
    return std::max(0, static_cast<int>(total_ms - std::floor(elapsed_ms)));
}
}  // namespace

VoxStep vox_step(const VoxStepInput& in)
{
    VoxStep step;
    step.was_active = in.active;
    step.active = in.active;
    step.attack_started = in.attack_started;
    step.release_started = in.release_started;
    // Suppression outranks every level. Clearing both timers makes a full attack necessary
    // afterwards, while was_active still tells the caller that an active state was cut off.
    if (in.now < in.suppressed_until) {
        step.kind = VoxStep::Kind::suppressed;
        step.active = false;
        step.attack_started.reset();
        step.release_started.reset();
        step.countdown_ms = std::max(0, static_cast<int>((in.suppressed_until - in.now) * 1000.0));
        step.meter_state = "blocked";
        return step;
    }
    if (!in.active) {
        step.release_started.reset();
        if (in.level_db >= in.activation_db) {
            // The first loud block only starts the clock, so activation waits for a later block
            // unless attack_ms is 0 or less.
            if (!step.attack_started) step.attack_started = in.now;
            const double elapsed_ms = (in.now - *step.attack_started) * 1000.0;
            if (elapsed_ms >= in.attack_ms) {
                step.kind = VoxStep::Kind::activated;
                step.active = true;
                step.attack_started.reset();
                step.meter_state = "active";
            } else {
                step.kind = VoxStep::Kind::attack;
                step.countdown_ms = whole_ms_left(in.attack_ms, elapsed_ms);
                step.meter_state = "attack";
            }
        } else {
            step.kind = VoxStep::Kind::listening;
            // One block below the threshold discards the attack time gathered so far.
            step.attack_started.reset();
        }
        return step;
    }
    step.meter_state = "active";
    // Levels between the thresholds keep an active state without starting one: with -40 and -45, a
    // level of -43 stays active.
    if (in.level_db < in.release_db) {
        if (!step.release_started) step.release_started = in.now;
        const double elapsed_ms = (in.now - *step.release_started) * 1000.0;
        if (elapsed_ms >= in.release_ms) {
            step.kind = VoxStep::Kind::released;
            step.active = false;
            step.release_started.reset();
            step.meter_state = "idle";
        } else {
            step.kind = VoxStep::Kind::release;
            step.countdown_ms = whole_ms_left(in.release_ms, elapsed_ms);
            step.meter_state = "release";
        }
        return step;
    }
    step.kind = VoxStep::Kind::active;
    // Regaining the release threshold cancels the countdown, so the next drop starts a full one.
    step.release_started.reset();
    return step;
}

}  // namespace tarvex
