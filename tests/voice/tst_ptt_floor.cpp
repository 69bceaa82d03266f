// The floor's transitions as a table: a sequence of steps from a starting state, and
// the flags, the messages that must go out and the button that results.

#include "session/constants.h"
#include "voice/ptt_floor.h"

#include <QtTest>

using namespace tarvex;

namespace {

// One step of a scenario, in a small text form:
//   "press", "press_offline", "release", "ack:<state>", "queued:<station>:<position>",
//   "overridden:<position>", "denied", "lost" (the connection), "remote:<station>",
//   "remote_end", "timeout".
// The out-going messages it asks for are appended to `sent` ("start" / "stop"), and
// each queue tone to `tones`. The window's handlers do the same in this order.
void run_step(PttFloor& floor, const QString& step, QStringList& sent, int& tones)
{
    // Empty fields are kept, so "queued::2" has an empty station and position 2. Spaces are kept
    // as well, which lets the rows test trimming.
    const QStringList parts = step.split(QLatin1Char(':'));
    const QString& verb = parts.first();
    // A stop goes out only if the release reports that something was active. A release after a
    // time-out, or of a press whose start was held back, therefore sends nothing.
    const auto release = [&floor, &sent]() {
        if (floor.release().was_active) {
            sent << "stop";
        }
    };
    if (verb == "press" || verb == "press_offline") {
        if (floor.press(verb == "press") == PttPress::send_start) {
            sent << "start";
        }
    } else if (verb == "release") {
        release();
    } else if (verb == "ack") {
        // The answer is counted before it is judged. It may belong to a start that was already
        // released, in which case ack_grants has to refuse it although a newer press is open.
        floor.answered();
        if (floor.ack_grants(parts.value(1))) {
            floor.grant();
        }
    } else if (verb == "queued" || verb == "overridden") {
        // An override is not the answer to a start, so it leaves an unanswered start open and a
        // held one held.
        if (verb == "queued") {
            floor.answered();
        }
        const PttQueueAnswer answer = verb == "queued" ? floor.queued(parts.value(1), parts.value(2).toLongLong())
                                                       : floor.overridden(parts.value(1).toLongLong());
        // Set when the place is for a request that has already been released.
        if (answer.send_stop) {
            sent << "stop";
        }
        tones += answer.play_queue_tone ? 1 : 0;
    } else if (verb == "denied") {
        floor.answered();
        release();
    } else if (verb == "lost") {
        // No answer can arrive over a lost connection. If the start were still counted as
        // unanswered, the next press would be held back waiting for it.
        floor.forget_unanswered_start();
        release();
    } else if (verb == "remote") {
        floor.update_transmitter(parts.value(1), true, "chn_a");
    } else if (verb == "remote_end") {
        // An end without station and channel clears whichever talker is shown.
        floor.update_transmitter(QString(), false, QString());
    } else if (verb == "timeout") {
        if (floor.timeout_releases()) {
            if (floor.release().was_active) {
                sent << "stop";
            }
            // The latch must be set after the release, because releasing clears it; the other way
            // round, the next press would be accepted.
            floor.network_tot_latched = true;
        }
    } else {
        // QFAIL returns from this helper only: the failure is recorded, but the caller goes on
        // with the remaining steps.
        QFAIL(qPrintable("unknown step " + step));
    }
    // Asked after each step and last, once the answer has been dealt with. Sent earlier, the held
    // start could be mistaken for the one just answered; this also puts a second stop ahead of the
    // new start.
    if (floor.take_held_start()) {
        sent << "start";
    }
}

// "R" request, "W" waiting, "T" transmitting, "L" latched, "Q" queue tone played, "H"
// the request's ptt_start held back.
QString flags_of(const PttFloor& floor)
{
    // Letters are added in the fixed order R, W, T, L, Q, H, and the expected strings must follow
    // it, as in "RWQ".
    QString flags;
    flags += floor.ptt_request_active ? "R" : "";
    flags += floor.ptt_waiting ? "W" : "";
    flags += floor.is_transmitting ? "T" : "";
    flags += floor.network_tot_latched ? "L" : "";
    flags += floor._ptt_queue_tone_played ? "Q" : "";
    flags += floor.ptt_start_held ? "H" : "";
    return flags;
}

}  // namespace

class TestPttFloor : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the state after its last step, but `sent` and `tones` cover the whole
    // scenario. A message sent too often or in the wrong order therefore fails even if the final
    // flags are right.
    void transitions_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("tones");
        QTest::addColumn<QString>("text");   // button text (connected, channel joined)
        QTest::addColumn<QString>("state");  // pttState

        // An unanswered request is not visible on the button: R is set while the text and state
        // stay idle.
        QTest::newRow("press asks for the floor") << QStringList{"press"} << "R" << QStringList{"start"} << 0
                                                  << "HOLD TO TALK" << "idle";
        QTest::newRow("press refused while offline or not joined")
            << QStringList{"press_offline"} << "" << QStringList{} << 0 << "HOLD TO TALK" << "idle";
        QTest::newRow("second press changes nothing")
            << QStringList{"press", "press"} << "R" << QStringList{"start"} << 0 << "HOLD TO TALK" << "idle";
        // W without Q: the press itself sees the other talker and waits, before any queue answer
        // and so without a tone. The start is still sent.
        QTest::newRow("press while another station talks waits at once")
            << QStringList{"remote:W1XYZ", "press"} << "RW" << QStringList{"start"} << 0 << "WAITING FOR W1XYZ"
            << "waiting";
        // The name is kept from the moment of the press, so the text doesn't change when the
        // talker goes away.
        QTest::newRow("waiting text stays after the talker stops")
            << QStringList{"remote:W1XYZ", "press", "remote_end"} << "RW" << QStringList{"start"} << 0
            << "WAITING FOR W1XYZ" << "waiting";
        QTest::newRow("grant transmits") << QStringList{"press", "ack:transmitting"} << "RT" << QStringList{"start"}
                                         << 0 << "TRANSMITTING" << "transmitting";
        QTest::newRow("grant text is trimmed and any case")
            << QStringList{"press", "ack: Transmitting "} << "RT" << QStringList{"start"} << 0 << "TRANSMITTING"
            << "transmitting";
        // Only "transmitting" grants. This ack still counts as the answer to the start but changes
        // no flags.
        QTest::newRow("other ack state leaves the request")
            << QStringList{"press", "ack:queued"} << "R" << QStringList{"start"} << 0 << "HOLD TO TALK" << "idle";
        QTest::newRow("release before the answer stops")
            << QStringList{"press", "release"} << "" << QStringList{"start", "stop"} << 0 << "HOLD TO TALK" << "idle";
        // With no request left the grant is ignored, and the stop sent at the release is enough.
        QTest::newRow("late grant after release grants nothing")
            << QStringList{"press", "release", "ack:transmitting"} << "" << QStringList{"start", "stop"} << 0
            << "HOLD TO TALK" << "idle";
        // Unlike a late grant, a late place is answered with another stop, and neither a waiting
        // flag nor a tone results.
        QTest::newRow("late queue place after release stops once more")
            << QStringList{"press", "release", "queued:W1XYZ:2"} << "" << QStringList{"start", "stop", "stop"} << 0
            << "HOLD TO TALK" << "idle";
        QTest::newRow("late override after release stops once more")
            << QStringList{"press", "release", "overridden:2"} << "" << QStringList{"start", "stop", "stop"} << 0
            << "HOLD TO TALK" << "idle";
        // Release and press again before the first start is answered (a key repeat the
        // toolkit did not mark, a double click): the answer that comes is the old one's.
        QTest::newRow("press before the released start is answered holds its start")
            << QStringList{"press", "release", "press"} << "RH" << QStringList{"start", "stop"} << 0 << "HOLD TO TALK"
            << "idle";
        // The ack settles the first start, so it can't grant the second press. The held start then
        // goes out and H clears, leaving R to wait for an answer of its own.
        QTest::newRow("the old request's grant grants nothing and sends the held start")
            << QStringList{"press", "release", "press", "ack:transmitting"} << "R"
            << QStringList{"start", "stop", "start"} << 0 << "HOLD TO TALK" << "idle";
        QTest::newRow("the held start's own grant transmits")
            << QStringList{"press", "release", "press", "ack:transmitting", "ack:transmitting"} << "RT"
            << QStringList{"start", "stop", "start"} << 0 << "TRANSMITTING" << "transmitting";
        // The place belongs to the released request: it gets a stop, plays no tone and doesn't
        // make the new press wait. The held start follows in the same step.
        QTest::newRow("the old request's queue place stops it again before the held start")
            << QStringList{"press", "release", "press", "queued:W1XYZ:1"} << "R"
            << QStringList{"start", "stop", "stop", "start"} << 0 << "HOLD TO TALK" << "idle";
        // The denial answers the first start, yet it also closes the open press, whose own start
        // never went out. The later ack then finds no request to grant.
        QTest::newRow("a denial ends a held press with nothing to stop")
            << QStringList{"press", "release", "press", "denied", "ack:transmitting"} << ""
            << QStringList{"start", "stop"} << 0 << "HOLD TO TALK" << "idle";
        // The first start is still unanswered, so the third press is held like the second. However
        // often the key is pressed meanwhile, one start and one stop have gone out.
        QTest::newRow("a held press released sends nothing, the next press waits too")
            << QStringList{"press", "release", "press", "release", "press"} << "RH" << QStringList{"start", "stop"} << 0
            << "HOLD TO TALK" << "idle";
        // An answer that grants nothing still settles the released start, so this press isn't
        // held.
        QTest::newRow("a press after any answer starts at once")
            << QStringList{"press", "release", "ack:idle", "press"} << "R" << QStringList{"start", "stop", "start"}
            << 0 << "HOLD TO TALK" << "idle";
        // The first start was answered by its grant, so the second press sends at once. Its
        // release leaves that start unanswered, which holds the third press. The override adds a
        // stop but answers nothing, so H stays.
        QTest::newRow("an override of the old request stops it again and keeps the start held")
            << QStringList{"press", "ack:transmitting", "release", "press", "release", "press", "overridden:1"}
            << "RH" << QStringList{"start", "stop", "start", "stop", "stop"} << 0 << "HOLD TO TALK" << "idle";
        QTest::newRow("a lost connection forgets the unanswered start")
            << QStringList{"press", "release", "lost", "press"} << "R" << QStringList{"start", "stop", "start"} << 0
            << "HOLD TO TALK" << "idle";
        // The release inside this step still reports an active request, so a stop is asked for
        // although the connection is gone.
        QTest::newRow("a lost connection ends a transmission")
            << QStringList{"press", "ack:transmitting", "lost"} << "" << QStringList{"start", "stop"} << 0
            << "HOLD TO TALK" << "idle";
        QTest::newRow("queued names the station whatever the position")
            << QStringList{"press", "queued:W1XYZ:4"} << "RWQ" << QStringList{"start"} << 1 << "WAITING FOR W1XYZ"
            << "waiting";
        // The station is a single space, which counts as none after trimming, and position 0 is
        // raised to 1.
        QTest::newRow("queued without a station shows at least position 1")
            << QStringList{"press", "queued: :0"} << "RWQ" << QStringList{"start"} << 1 << "WAITING - POSITION 1"
            << "waiting";
        // The second place updates the text from 2 to 1, while Q, already set, keeps the tone from
        // repeating.
        QTest::newRow("two queue places play one tone")
            << QStringList{"press", "queued::2", "queued::1"} << "RWQ" << QStringList{"start"} << 1
            << "WAITING - POSITION 1" << "waiting";
        // Both kinds of answer share the one tone, but the text changes to the override's wording.
        QTest::newRow("queued then overridden play one tone")
            << QStringList{"press", "queued::2", "overridden:3"} << "RWQ" << QStringList{"start"} << 1
            << QString::fromUtf8("OVERRIDDEN \u2014 WAITING, POSITION 3") << "waiting";
        // Each grant clears Q: the first override plays a tone, the second grant re-arms it, and
        // the second override plays again, making two.
        QTest::newRow("override after a re-grant plays again")
            << QStringList{"press", "ack:transmitting", "overridden:1", "ack:transmitting", "overridden:2"} << "RWQ"
            << QStringList{"start"} << 2 << QString::fromUtf8("OVERRIDDEN \u2014 WAITING, POSITION 2") << "waiting";
        // The override takes away T but leaves R, so a later ack can grant again without another
        // start.
        QTest::newRow("override keeps the request for a re-grant")
            << QStringList{"press", "ack:transmitting", "overridden:0", "ack:transmitting"} << "RT"
            << QStringList{"start"} << 1 << "TRANSMITTING" << "transmitting";
        QTest::newRow("release while transmitting stops")
            << QStringList{"press", "ack:transmitting", "release"} << "" << QStringList{"start", "stop"} << 0
            << "HOLD TO TALK" << "idle";
        // The time-out sends the stop and leaves only L. The press that follows is refused, so
        // `sent` gains no second start.
        QTest::newRow("time-out latches and refuses presses")
            << QStringList{"press", "ack:transmitting", "timeout", "press"} << "L" << QStringList{"start", "stop"}
            << 0 << "HOLD TO TALK" << "idle";
        // The time-out also applies when T is already gone but the request still waits. The tone
        // played by the override stays counted.
        QTest::newRow("time-out while waiting after an override latches")
            << QStringList{"press", "ack:transmitting", "overridden:1", "timeout"} << "L"
            << QStringList{"start", "stop"} << 1 << "HOLD TO TALK" << "idle";
        // With nothing to release the latch must not be set either, or the next press would be
        // refused for no reason.
        QTest::newRow("time-out with nothing open does nothing")
            << QStringList{"timeout"} << "" << QStringList{} << 0 << "HOLD TO TALK" << "idle";
        // This release finds nothing active and only clears L, which lets the next press send its
        // start.
        QTest::newRow("own release clears the latch without sending")
            << QStringList{"press", "ack:transmitting", "timeout", "release", "press"} << "R"
            << QStringList{"start", "stop", "start"} << 0 << "HOLD TO TALK" << "idle";
        QTest::newRow("remote talker shows receiving")
            << QStringList{"remote:W1XYZ"} << "" << QStringList{} << 0 << "RECEIVING" << "receiving";
        QTest::newRow("own transmission beats a remote talker")
            << QStringList{"press", "ack:transmitting", "remote:W1XYZ"} << "RT" << QStringList{"start"} << 0
            << "TRANSMITTING" << "transmitting";
    }

    void transitions()
    {
        QFETCH(QStringList, steps);
        PttFloor floor;
        QStringList sent;
        int tones = 0;
        for (const QString& step : steps) {
            run_step(floor, step, sent, tones);
        }
        // QTEST compares with the column of that name and leaves the test at the first mismatch,
        // so wrong flags are reported ahead of the messages, tones and text they lead to.
        QTEST(flags_of(floor), "flags");
        QTEST(sent, "sent");
        QTEST(tones, "tones");
        const PttButtonView view = floor.button(true, true, false);
        QTEST(view.text, "text");
        QTEST(view.state, "state");
    }

    // Covers the order of precedence: connection first, then the joined channel, then own
    // transmission, waiting, a remote talker and idle.
    void button_rows_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<bool>("audio_test");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("colour");

        // The floor is still transmitting here. Being offline is passed to the button only, which
        // has to put it above the floor's own flags.
        QTest::newRow("offline wins over transmitting")
            << false << true << false << QStringList{"press", "ack:transmitting"} << "disabled" << "DISCONNECTED"
            << false << "#9CA3AF";
        QTest::newRow("not joined wins over transmitting")
            << true << false << false << QStringList{"press", "ack:transmitting"} << "disabled" << "PTT UNAVAILABLE"
            << false << "#9CA3AF";
        QTest::newRow("transmitting") << true << true << false << QStringList{"press", "ack:transmitting"}
                                      << "transmitting" << "TRANSMITTING" << true << "#DC2626";
        QTest::newRow("waiting") << true << true << false << QStringList{"press", "queued:W1XYZ:1"} << "waiting"
                                 << "WAITING FOR W1XYZ" << true << "#F59E0B";
        // The request has no answer yet, so the state is idle, but the pending request alone
        // changes the label from test to talk.
        QTest::newRow("requested on the audio test channel still says talk")
            << true << true << true << QStringList{"press"} << "idle" << "HOLD TO TALK" << true << "#2563EB";
        QTest::newRow("receiving") << true << true << false << QStringList{"remote:W1XYZ"} << "receiving"
                                   << "RECEIVING" << true << "#16A34A";
        QTest::newRow("idle on the audio test channel")
            << true << true << true << QStringList{} << "idle" << "HOLD TO TEST" << true << "#2563EB";
        QTest::newRow("idle elsewhere") << true << true << false << QStringList{} << "idle" << "HOLD TO TALK" << true
                                        << "#2563EB";
    }

    void button_rows()
    {
        QFETCH(bool, connected);
        QFETCH(bool, joined);
        QFETCH(bool, audio_test);
        QFETCH(QStringList, steps);
        PttFloor floor;
        QStringList sent;
        int tones = 0;
        for (const QString& step : steps) {
            run_step(floor, step, sent, tones);
        }
        // The three conditions are arguments, not part of the floor, so the same steps can be
        // viewed under different ones.
        const PttButtonView view = floor.button(connected, joined, audio_test);
        QTEST(view.state, "state");
        QTEST(view.text, "text");
        QTEST(view.enabled, "enabled");
        QTEST(view.colour, "colour");
    }

    // A request that waits behind a remote talker with no text of its own names him.
    void waiting_without_text_names_the_remote_talker()
    {
        PttFloor floor;
        // The fields are set directly, skipping press(), so neither the waiting flag nor a waiting
        // text exists. The button has to work the name out from the remote talker.
        floor.ptt_request_active = true;
        floor.remote_transmitter = "K9ZZZ";
        QCOMPARE(floor.button(true, true, false).text, QString("WAITING FOR K9ZZZ"));
    }

    void remote_end_for_another_channel_is_ignored()
    {
        PttFloor floor;
        QCOMPARE(floor.update_transmitter("W1XYZ", true, "chn_a"), TransmitterChange::Set);
        // The station matches but the channel doesn't, so this end belongs to another transmission
        // and must leave the name in place.
        QCOMPARE(floor.update_transmitter("W1XYZ", false, "chn_b"), TransmitterChange::Ignored);
        QCOMPARE(floor.remote_transmitter, QString("W1XYZ"));
        QCOMPARE(floor.update_transmitter("W1XYZ", false, "chn_a"), TransmitterChange::Cleared);
        QVERIFY(floor.remote_transmitter.isEmpty());
        floor.update_transmitter("W1XYZ", true, "chn_a");
        // An end without station and channel clears the talker although it was set for "chn_a",
        // and the stored channel goes with it. Left behind, the channel would belong to nobody.
        QCOMPARE(floor.update_transmitter(QString(), false, QString()), TransmitterChange::Cleared);
        QVERIFY(floor._remote_transmitter_channel_id.isEmpty());
    }

    // The one rule behind the idle label, wherever the button is given it.
    void idle_label_data()
    {
        QTest::addColumn<bool>("audio_test");
        QTest::addColumn<bool>("request_pending");
        QTest::addColumn<QString>("text");

        // Of the four combinations only this one gives the test label: it takes the test channel
        // and no pending request.
        QTest::newRow("audio test channel") << true << false << "HOLD TO TEST";
        QTest::newRow("audio test channel, request pending") << true << true << "HOLD TO TALK";
        QTest::newRow("other channel") << false << false << "HOLD TO TALK";
        QTest::newRow("other channel, request pending") << false << true << "HOLD TO TALK";
    }

    void idle_label()
    {
        QFETCH(bool, audio_test);
        QFETCH(bool, request_pending);
        QTEST(ptt_idle_text(audio_test, request_pending), "text");
    }

    // The setting has three cases, because a key that is absent behaves differently from one that
    // is false.
    void start_tone_rule_data()
    {
        QTest::addColumn<int>("enabled");  // -1 absent, 0 false, 1 true
        QTest::addColumn<bool>("tx_ready");
        QTest::addColumn<bool>("play_tone");
        QTest::addColumn<bool>("beep_if_fails");
        QTest::addColumn<bool>("beep");

        // When the setting is on, the tone is planned either way; tx_ready only decides whether a
        // beep replaces it if it fails.
        QTest::newRow("on, ready tone on") << 1 << true << true << true << false;
        QTest::newRow("on, ready tone off") << 1 << false << true << false << false;
        // An explicit off silences everything, even with tx_ready true.
        QTest::newRow("off") << 0 << true << false << false << false;
        // Without the key no tone is tried, and the beep follows tx_ready directly instead of
        // waiting for a failure.
        QTest::newRow("absent beeps") << -1 << true << false << false << true;
        QTest::newRow("absent, ready tone off is silent") << -1 << false << false << false << false;
    }

    void start_tone_rule()
    {
        QFETCH(int, enabled);
        QFETCH(bool, tx_ready);
        // -1 becomes an empty optional, 0 false and 1 true, so an absent key stays distinct from
        // one that is off.
        const std::optional<bool> key = enabled < 0 ? std::nullopt : std::optional<bool>(enabled == 1);
        const StartTonePlan plan = start_tone_plan(key, tx_ready);
        QTEST(plan.play_tone, "play_tone");
        QTEST(plan.beep_if_tone_fails, "beep_if_fails");
        QTEST(plan.beep, "beep");
    }
};

QTEST_GUILESS_MAIN(TestPttFloor)
#include "tst_ptt_floor.moc"
