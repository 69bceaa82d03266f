/*
 * Keeps the flags of one push-to-talk request and turns each event into a changed state plus a
 * value telling the caller what to send or sound; nothing here sends or plays anything itself.
 * press() opens the request, the server's answers grant it or make it wait, and release() ends it.
 * On a first answer, answered() has to run before take_held_start(), which otherwise finds the
 * earlier start still pending. ack_grants() only tests, so the caller follows it with grant().
 * talker() and button() read the same flags without changing them.
 */
#include "voice/ptt_floor.h"

#include "session/constants.h"
#include "session/ui_thread.h"

#include <algorithm>
#include <utility>

namespace tarvex {

QString ptt_waiting_for_text(const QString& station)
{
    return PTT_WAITING_FOR_PREFIX + station;
}

QString ptt_waiting_position_text(qint64 position)
{
    return QStringLiteral("WAITING - POSITION %1").arg(std::max<qint64>(1, position));
}

QString ptt_overridden_text(qint64 position)
{
    return QStringLiteral("OVERRIDDEN \u2014 WAITING, POSITION %1").arg(std::max<qint64>(1, position));
}

QString ptt_idle_text(bool on_audio_test_channel, bool request_pending)
{
    return on_audio_test_channel && !request_pending ? QStringLiteral("HOLD TO TEST") : QStringLiteral("HOLD TO TALK");
}

QStringList ptt_button_own_texts()
{
    return {QStringLiteral("DISCONNECTED"), QStringLiteral("PTT UNAVAILABLE"), QStringLiteral("TRANSMITTING"),
            QStringLiteral("RECEIVING"),    QStringLiteral("HOLD TO TALK"),    QStringLiteral("HOLD TO TEST"),
            ptt_waiting_position_text(99),  ptt_overridden_text(99)};
}

StartTonePlan start_tone_plan(std::optional<bool> ptt_start_enabled, bool tx_ready_tone)
{
    // With the key absent, tx_ready_tone alone decides and asks for a plain beep. With the key
    // present, that setting matters only as the fallback of an enabled tone: an explicit false
    // gives silence even when tx_ready_tone is true.
    if (!ptt_start_enabled.has_value()) {
        return {false, false, tx_ready_tone};
    }
    if (*ptt_start_enabled) {
        return {true, tx_ready_tone, false};
    }
    return {};
}

PttPress PttFloor::press(bool can_transmit)
{
    Q_ASSERT(on_ui_thread());
    if (!can_transmit || network_tot_latched || is_transmitting || ptt_request_active) {
        return PttPress::refused;
    }
    ptt_request_active = true;
    _ptt_queue_tone_played = false;
    // While another station talks, the request waits from the start, before any server answer. The
    // tone flag stays false, so the first queue answer still sounds.
    ptt_waiting = !remote_transmitter.isEmpty();
    ptt_waiting_text = ptt_waiting ? ptt_waiting_for_text(remote_transmitter) : QString();
    // Press, release, press before any answer ends here, because release() leaves
    // ptt_start_unanswered set.
    if (ptt_start_unanswered) {
        ptt_start_held = true;
        return PttPress::start_held;
    }
    ptt_start_unanswered = true;
    return PttPress::send_start;
}

bool PttFloor::take_held_start()
{
    if (!ptt_start_held || ptt_start_unanswered) {
        return false;
    }
    // The start going out now is owed an answer of its own, so the unanswered flag is set again
    // and a further quick press is held back in turn.
    ptt_start_held = false;
    ptt_start_unanswered = true;
    return true;
}

void PttFloor::forget_unanswered_start()
{
    // Only the two start flags go: an open request stays open, and its held start will no longer
    // be sent.
    ptt_start_unanswered = false;
    ptt_start_held = false;
}

PttFloor::Release PttFloor::release()
{
    Q_ASSERT(on_ui_thread());
    // A held-back start never reached the server: there is nothing to stop.
    const Release result{is_transmitting, is_transmitting || (ptt_request_active && !ptt_start_held)};
    // ptt_start_unanswered is left alone, since the answer to a sent start may still arrive after
    // the release.
    ptt_start_held = false;
    ptt_request_active = false;
    ptt_waiting = false;
    ptt_waiting_text.clear();
    _ptt_queue_tone_played = false;
    is_transmitting = false;
    network_tot_latched = false;
    return result;
}

namespace {
bool says_transmitting(const QString& state)
{
    return state.trimmed().toLower() == QLatin1String("transmitting");
}
}  // namespace

bool PttFloor::ack_grants(const QString& state) const
{
    // While the start is held, a "transmitting" answer belongs to the request released before and
    // must not open the microphone for this one.
    return ptt_request_active && !ptt_start_held && !is_transmitting && says_transmitting(state);
}

bool PttFloor::ack_repeats_grant(const QString& state) const
{
    return ptt_request_active && !ptt_start_held && is_transmitting && says_transmitting(state);
}

void PttFloor::grant()
{
    Q_ASSERT(on_ui_thread());
    // ptt_request_active stays set: later queue answers, overrides and repeated acks need it to
    // recognise the request as open. Resetting the tone flag lets a wait after this grant sound
    // again.
    ptt_waiting = false;
    ptt_waiting_text.clear();
    _ptt_queue_tone_played = false;
    is_transmitting = true;
}

PttQueueAnswer PttFloor::queued(const QString& station, qint64 position)
{
    if (!ptt_request_active || ptt_start_held) {
        return {true, false};
    }
    // Voice sent after this would be voice without the floor.
    const bool was_transmitting = std::exchange(is_transmitting, false);
    ptt_waiting = true;
    const QString name = station.trimmed();
    ptt_waiting_text = name.isEmpty() ? ptt_waiting_position_text(position) : ptt_waiting_for_text(name);
    // Two queue answers in a row give true, then false, so a changing position does not repeat the
    // tone.
    const bool first_wait = !_ptt_queue_tone_played;
    _ptt_queue_tone_played = true;
    return {false, first_wait, was_transmitting};
}

PttQueueAnswer PttFloor::overridden(qint64 position)
{
    if (!ptt_request_active || ptt_start_held) {
        return {true, false};
    }
    const bool was_transmitting = std::exchange(is_transmitting, false);
    ptt_waiting = true;
    ptt_waiting_text = ptt_overridden_text(position);
    const bool first_wait = !_ptt_queue_tone_played;
    _ptt_queue_tone_played = true;
    return {false, first_wait, was_transmitting};
}

TransmitterChange PttFloor::update_transmitter(const QString& station, bool active, const QString& channel_id)
{
    if (active && !station.isEmpty()) {
        remote_transmitter = station;
        _remote_transmitter_channel_id = channel_id;
        return TransmitterChange::Set;
    }
    // With channel "7" stored, a clear for "8" is ignored, so a late end from another channel
    // cannot wipe the current talker. An active update with an empty station also takes this path.
    if (!channel_id.isEmpty() && !_remote_transmitter_channel_id.isEmpty()
        && _remote_transmitter_channel_id != channel_id) {
        return TransmitterChange::Ignored;
    }
    // ptt_waiting is untouched: a queued request keeps waiting after the talker ends, until a
    // grant or release.
    remote_transmitter.clear();
    _remote_transmitter_channel_id.clear();
    return TransmitterChange::Cleared;
}

FloorTalker PttFloor::talker() const
{
    if (is_transmitting) {
        return {FloorTalker::Kind::Own, QString()};
    }
    if (!remote_transmitter.isEmpty()) {
        return {FloorTalker::Kind::Remote, remote_transmitter};
    }
    return {};
}

PttButtonView PttFloor::button(bool connected, bool current_channel_joined, bool on_audio_test_channel) const
{
    if (!connected) {
        return {QStringLiteral("disabled"), QStringLiteral("DISCONNECTED"), false, PTT_DISABLED_GRAY};
    }
    if (!current_channel_joined) {
        return {QStringLiteral("disabled"), QStringLiteral("PTT UNAVAILABLE"), false, PTT_DISABLED_GRAY};
    }
    if (is_transmitting) {
        return {QStringLiteral("transmitting"), QStringLiteral("TRANSMITTING"), true, PTT_TRANSMITTING_RED};
    }
    if (ptt_request_active && (ptt_waiting || !remote_transmitter.isEmpty())) {
        // The text is empty when the remote station began after the press and no queue answer has
        // come; it is then built from that station.
        const QString text = ptt_waiting_text.isEmpty() ? ptt_waiting_for_text(remote_transmitter) : ptt_waiting_text;
        return {QStringLiteral("waiting"), text, true, PTT_CHANNEL_BUSY_ORANGE};
    }
    if (ptt_request_active) {
        return {QStringLiteral("idle"), ptt_idle_text(on_audio_test_channel, true), true, TARVEX_BLUE};
    }
    if (!remote_transmitter.isEmpty()) {
        return {QStringLiteral("receiving"), QStringLiteral("RECEIVING"), true, PTT_RECEIVING_GREEN};
    }
    return {QStringLiteral("idle"), ptt_idle_text(on_audio_test_channel, false), true, TARVEX_BLUE};
}

}  // namespace tarvex
