#pragma once
// One pass of the VOX monitor over a captured block: its level, the smoothing and floor,
// and the attack, release and suppression decisions on given monotonic times. The window
// acts on the step's kind (status texts, meters, PTT).

#include <QByteArray>
#include <optional>

namespace tarvex {

inline constexpr double VOX_MIN_DB = -60.0;
inline constexpr double VOX_FLOOR_DB = -55.0;

struct VoxLevel {
    bool has_samples = false;  // a block without one whole sample is not measured
    int peak_percent = 0;      // largest absolute sample / 32768 x 100, rounded
    double block_db = VOX_MIN_DB;  // RMS in dBFS; -60 when RMS <= 1; clamped -60..0
};

// Signed 16-bit little-endian samples; an odd last byte is left out.
VoxLevel measure_vox_block(const QByteArray& block);

// 0.35 x previous + 0.65 x the block (the block alone the first time).
double smooth_vox_level(const std::optional<double>& previous, double block_db);
// Below -55 dBFS counts as -60.
double floor_vox_level(double smoothed_db);

struct VoxStepInput {
    double level_db = VOX_MIN_DB;  // smoothed and floored
    double now = 0.0;              // monotonic seconds
    double suppressed_until = 0.0;
    double activation_db = -55.0;
    double release_db = -58.0;
    int attack_ms = 100;
    int release_ms = 300;
    bool active = false;
    std::optional<double> attack_started;
    std::optional<double> release_started;
};

struct VoxStep {
    enum class Kind {
        suppressed,  // channel audio plays out: no detection; an active VOX ends
        listening,   // inactive, below the activation threshold
        attack,      // inactive, counting the activation time down
        activated,   // became active on this block
        active,      // stays active (at or above the release threshold)
        release,     // active, counting the deactivation time down
        released,    // became inactive on this block
    };
    Kind kind = Kind::listening;
    bool active = false;
    bool was_active = false;
    std::optional<double> attack_started;
    std::optional<double> release_started;
    int countdown_ms = 0;       // suppression, attack or release time left, whole ms, >= 0
    const char* meter_state = "idle";
};

VoxStep vox_step(const VoxStepInput& input);

}  // namespace tarvex
