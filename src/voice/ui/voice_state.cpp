// The push-to-talk owner's operations on the queue states the speaker overlay shows.
#include "voice/ui/voice_state.h"

#include "session/record_fields.h"

namespace tarvex {

namespace {
// Key under which note_queue_state adds the time to its copy of the record, for latest_queue_state
// to compare.
const QString ACTIVITY_AT = QStringLiteral("_overlay_activity_at");
}  // namespace

void PttState::note_queue_state(const QString& channel_id, const QVariantMap& record, double now)
{
    // A station name of spaces alone counts as no station.
    const bool has_activity = !text_field(record, QStringLiteral("active_station")).trimmed().isEmpty()
                              || !as_list(record.value(QStringLiteral("waiting"))).isEmpty();
    if (!has_activity) {
        _ptt_overlay_states_by_channel.remove(channel_id);
        return;
    }
    QVariantMap stored = record;
    stored.insert(ACTIVITY_AT, now);
    _ptt_overlay_states_by_channel.insert(channel_id, stored);
}

// Returns nullopt when nothing is kept or no kept channel is in `among`; a null `among` admits
// every channel.
std::optional<QVariantMap> PttState::latest_queue_state(const QSet<QString>* among) const
{
    std::optional<QVariantMap> latest;
    double latest_at = 0.0;
    for (auto it = _ptt_overlay_states_by_channel.cbegin(); it != _ptt_overlay_states_by_channel.cend(); ++it) {
        if (among && !among->contains(it.key())) {
            continue;
        }
        const double at = it.value().value(ACTIVITY_AT).toDouble();
        // The first match is taken whatever its time, even 0. On equal times the one met first
        // stays, and QHash order is unspecified.
        if (!latest || at > latest_at) {
            latest = it.value();
            latest_at = at;
        }
    }
    return latest;
}

}  // namespace tarvex
