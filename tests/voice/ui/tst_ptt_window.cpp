// Push-to-talk as the window runs it: what goes to the server, the button, the
// time-out latch, the server's answers and the other floor and chat events.

#include "channels/station_list_model.h"
#include "session/constants.h"
#include "session/server_records.h"
#include "support/test_main.h"
#include "support/ui/painted_region.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "support/ui/chat_driver.h"
#include "voice/ui/active_speaker_overlay.h"
#include "voice/voice_settings.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
// Gathers the fields of a server line into a map. A key given twice keeps its last value, because
// insert replaces, and the map iterates in key order rather than in the order written. Tests that
// compare or resend such a record must not count on field order.
QVariantMap record(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap map;
    for (const auto& [key, value] : fields) {
        map.insert(key, value);
    }
    return map;
}

// The manual PTT key (Space) as the desktop delivers it.
void space(TarvexWindow& w, QEvent::Type type, bool auto_repeat = false)
{
    // sendEvent delivers in place, so the event can live on the stack and the window's key
    // handling has finished when this returns. The last argument sets isAutoRepeat, which is what
    // separates a marked repeat from a real press or release.
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QString(" "), auto_repeat);
    QApplication::sendEvent(&w, &event);
}

// Two frames spoken into the microphone, when a capture is open.
void talk(VoiceWindow& v)
{
    // The cast yields null when no capture is open or the source is of another kind, and then
    // nothing is fed. Scenarios rely on that: they talk after an over has ended and check that no
    // further voice line appears. With a grant in force, one call is expected as two voice lines.
    if (auto* capture = qobject_cast<test::FakeAudioCapture*>(v.window->tx.network_audio_source.get())) {
        capture->feed(test::sine_pcm(1920, 440, 8000));
    }
}

// The key's release grace, stretched so that a short gap stays shorter than it however
// late a loaded machine wakes the test.
void stretch_release_grace(TarvexWindow& w)
{
    // One minute, against gaps of 3 ms in the scenarios. A test that uses this has to end the
    // grace itself with end_release_grace, or the release would take effect only after that
    // minute.
    w.ptt.manual_ptt_release_timer->setInterval(60'000);
}

// The grace runs out now, through its own timer.
void end_release_grace(TarvexWindow& w)
{
    QTimer* grace = w.ptt.manual_ptt_release_timer;
    if (grace->isActive()) {
        // start(0) overwrites the interval as well as restarting the timer, so the stretched value
        // is saved here and put back below. Without that, the next release in the same scenario
        // would have no grace, and a press after a short gap would come too late to join the over.
        const int stretched = grace->interval();
        grace->start(0);
        // The timeout is delivered by the event loop, which this check keeps running until the
        // timer has stopped. The real timeout handler therefore does the release, as it would
        // after an ordinary grace.
        QTRY_VERIFY(!grace->isActive());
        grace->setInterval(stretched);
    }
    // Runs the event loop a little longer, also when no grace was active, so that a line sent late
    // by mistake is in the log before the caller compares it.
    QTest::qWait(60);
}

// One step of a key scenario: "press", "release" (the key, not marked as repeats),
// "repeat" (a release and press marked as repeats), "gap" (3 ms), "grant" (ptt_ack
// "transmitting"), "talk", "settle" (the release grace runs out).
void key_step(VoiceWindow& v, const QString& step)
{
    // Drives one window through the steps in the order given. A failed check returns from this
    // function only; the caller's loop goes on with the next step, and the test still counts as
    // failed.
    TarvexWindow& w = *v.window;
    if (step == "press") {
        space(w, QEvent::KeyPress);
    } else if (step == "release") {
        space(w, QEvent::KeyRelease);
    } else if (step == "repeat") {
        // Both halves carry the repeat mark, so the window should treat neither as the user's own.
        // The unmarked pairs are spelled out as separate "release", "gap" and "press" steps,
        // because there only the release grace tells a repeat from a real release.
        space(w, QEvent::KeyRelease, true);
        space(w, QEvent::KeyPress, true);
    } else if (step == "gap") {
        QTest::qWait(3);
    } else if (step == "grant") {
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
    } else if (step == "talk") {
        talk(v);
    } else if (step == "settle") {
        end_release_grace(w);
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}

// The types of the lines sent; the voice lines of each over must be numbered 1, 2, 3...
QStringList wire_of_overs(VoiceWindow& v)
{
    // Walks the whole log of sent lines and keeps the number the next voice line should have.
    // Voice lines numbered 1 and 3 give "voice", "voice", "(sequence 3, not 2)", so the comparison
    // with the expected list fails and its output shows the wrong number.
    QStringList types;
    qint64 expected = 1;
    for (const QJsonObject& message : v.sent()) {
        const QString type = message.value("type").toString();
        types << type;
        if (type == "voice") {
            if (message.value("sequence").toInteger() != expected) {
                types << QString("(sequence %1, not %2)").arg(message.value("sequence").toInteger()).arg(expected);
            }
            ++expected;
        } else {
            // Any line other than voice starts the count again, so the numbering is checked
            // between two such lines. An over that is interrupted without a line from the client
            // in between cannot be checked with this function.
            expected = 1;
        }
    }
    return types;
}
}  // namespace

// Runs the push-to-talk rules on a whole window with a fake server side. A test builds its own
// VoiceWindow, so no state passes from one to the next, and QtTest runs the matching _data slot
// first to supply the rows. Most of the flow is the same: go online, press by method, key or
// mouse, feed server events through server_sends, then check the lines sent, the ptt, rx and
// channels state and the dashboard texts. The reaction, chat and echo tests need no connection and
// skip go_online.
class TestPttWindow : public QObject {
    Q_OBJECT

private slots:
    void press_and_release_send_start_and_stop_for_the_current_channel()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        // No answer has come from the server yet. A press sends the request but must not make the
        // button claim the floor, so text and state stay those of the idle button until a grant or
        // a queue place arrives.
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("HOLD TO TALK"));
        QCOMPARE(w.dashboard_ui.ptt_button->property("pttState").toString(), QString("idle"));
        w._ptt_released();
        const QList<QJsonObject> sent = v.sent();
        // Checked before the entries are read: QCOMPARE leaves the test on a mismatch, so the
        // indexes 0 and 1 below are in range. It also shows that press and release send one line
        // each and nothing more.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].value("type").toString(), QString("ptt_start"));
        QCOMPARE(sent[0].value("channel_id").toString(), VoiceWindow::CHANNEL);
        QCOMPARE(sent[1].value("type").toString(), QString("ptt_stop"));
        QCOMPARE(sent[1].value("channel_id").toString(), VoiceWindow::CHANNEL);
    }

    // The rows name the state that the window is put in before the press under test. The refusal
    // is silent in each of them: what is checked is that the press adds no ptt_start.
    void press_is_refused_offline_not_joined_or_latched_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("not joined") << "not joined";
        QTest::newRow("latched") << "latched";
        QTest::newRow("already requesting") << "requesting";
    }

    void press_is_refused_offline_not_joined_or_latched()
    {
        QFETCH(QString, why);
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        if (why == "not joined") {
            // Emptying the set directly tells nobody, so the button is refreshed by hand before
            // its text and enabled state are read.
            w.channels.dashboard_joined_channel_ids.clear();
            w._refresh_ptt_button_style();
            QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("PTT UNAVAILABLE"));
            QVERIFY(!w.dashboard_ui.ptt_button->isEnabled());
        } else if (why == "latched") {
            // Sets the latch as the expired time-out would leave it, without running the timer.
            w.ptt.network_tot_latched = true;
        } else {
            w._ptt_pressed();
        }
        w._ptt_pressed();
        // In the "requesting" row the first press has sent its own ptt_start, so one is expected
        // and the second press must add none. In the other two rows the press under test is the
        // first one, so the count is 0.
        QCOMPARE(v.sent_of("ptt_start").size(), why == "requesting" ? 1 : 0);
    }

    // Answers that arrive after the user let go.
    void late_answers_after_release_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QVariant>("data");
        // Counts the ptt_stop lines over the whole test. The release itself sends one. A late
        // grant adds none, but a late queue place or override is answered with another stop, which
        // makes 2, because those answers leave a station that no longer wants the floor waiting
        // for it.
        QTest::addColumn<int>("stops");
        QTest::newRow("ack") << "ptt_ack" << QVariant("transmitting") << 1;
        QTest::newRow("queued") << "ptt_queued" << QVariant(record({{"station", "W1XYZ"}, {"position", 2}})) << 2;
        QTest::newRow("overridden") << "ptt_overridden" << QVariant(record({{"position", 1}})) << 2;
    }

    void late_answers_after_release()
    {
        QFETCH(QString, event);
        QFETCH(QVariant, data);
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        w._ptt_released();
        if (event == "ptt_ack") {
            QVERIFY(test::server_sends(w, "ptt_ack", {{"state", data}}));
        } else if (event == "ptt_queued") {
            QVERIFY(test::server_sends(w, "ptt_queued", data.toMap()));
        } else {
            QVERIFY(test::server_sends(w, "ptt_overridden", data.toMap()));
        }
        // QTEST reads the column with the type of the actual value, so the size is cast to int to
        // match the int column "stops".
        QTEST(int(v.sent_of("ptt_stop").size()), "stops");
        // Whichever answer came late, the window must end as if it had never come: not on the air,
        // not waiting, no time-out running and the idle text back on the button.
        QVERIFY(!w.ptt.is_transmitting);
        QVERIFY(!w.ptt.ptt_waiting);
        QVERIFY(!w.ptt.network_tot_timer->isActive());
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("HOLD TO TALK"));
    }

    void waiting_and_override_texts_on_the_button()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        // Position 0 is shown as position 1, so the displayed place has a lower limit of 1. With
        // an empty station name the text falls back to the position; with a name it would say who
        // is being waited for.
        QVERIFY(test::server_sends(w, "ptt_queued", record({{"station", ""}, {"position", 0}})));
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("WAITING - POSITION 1"));
        QCOMPARE(w.dashboard_ui.ptt_button->property("pttState").toString(), QString("waiting"));
        // Sent as a raw line to keep the odd spelling: the leading space and the capitals must
        // still be read as "transmitting".
        QVERIFY(test::server_sends_line(w, R"({"type":"ptt_ack","state":" TRANSMITTING"})"));
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("TRANSMITTING"));
        // An override takes the floor but keeps the request alive, since the user still holds the
        // button. The window goes back to waiting, with the place 3 from the event, and sends no
        // ptt_stop, as the last check of this test confirms.
        QVERIFY(test::server_sends(w, "ptt_overridden", record({{"station", "W1XYZ"}, {"position", 3}})));
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString::fromUtf8("OVERRIDDEN \u2014 WAITING, POSITION 3"));
        QVERIFY(w.ptt.ptt_request_active);
        // A position that is not a number never reaches the window: the client ends the
        // connection on it.
        QVERIFY(!test::server_sends(w, "ptt_queued", record({{"station", "W2AAA"}, {"position", "soon"}})));
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString::fromUtf8("OVERRIDDEN \u2014 WAITING, POSITION 3"));
        QCOMPARE(v.sent_of("ptt_stop").size(), 0);
    }

    // The timer restarts from the grant, runs on through an override, and its expiry
    // releases and latches until the user's own release.
    void network_timeout_restarts_latches_and_is_cleared_by_release()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QTimer* tot = w.ptt.network_tot_timer;
        QVERIFY(tot->isActive());
        // 600000 ms is 10 minutes, the same limit that the status bar message below gives as
        // 10:00.
        QCOMPARE(tot->interval(), 600000);
        // A coarse timer rounds its expiry; precise, a restart shows in the time left.
        tot->setTimerType(Qt::PreciseTimer);
        // Started again so that the running timer is the precise one.
        tot->start();
        QTest::qWait(60);
        // After the 60 ms wait about 599,940 ms are left. If the override leaves the timer alone,
        // the time left can only shrink from here. The second grant must put it back to about
        // 600,000, some 60 ms above this value, so the check for more than 30 ms tells a restart
        // from a timer that ran on and leaves room for delays.
        const int before = tot->remainingTime();
        QVERIFY(test::server_sends(w, "ptt_overridden", record({{"position", 1}})));
        QVERIFY(tot->isActive());
        QVERIFY(tot->remainingTime() <= before);
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QVERIFY2(tot->remainingTime() > before + 30, qPrintable(QString::number(tot->remainingTime() - before)));
        QVERIFY(test::server_sends(w, "ptt_overridden", record({{"position", 1}})));

        // Calls the expiry handler directly instead of waiting ten minutes. The last event was an
        // override, so this also covers a time-out that runs out while the station waits rather
        // than talks.
        w._network_tot_expired();
        QVERIFY(w.ptt.network_tot_latched);
        QVERIFY(!w.ptt.ptt_request_active);
        QVERIFY(!tot->isActive());
        QCOMPARE(w.statusBar()->currentMessage(),
                 QString("Continuous QSO limit reached (10:00). PTT was released safely."));
        // The grants and overrides in between made the client send nothing: one start from the
        // press, one stop from the expiry.
        QCOMPARE(v.sent_types(), (QStringList{"ptt_start", "ptt_stop"}));

        // While the latch holds, a press is ignored, so the count stays at 1. Otherwise a button
        // held past the limit could take the floor again at once.
        w._ptt_pressed();
        QCOMPARE(v.sent_of("ptt_start").size(), 1);
        w._ptt_released();  // the user lets go of the still-held button
        QVERIFY(!w.ptt.network_tot_latched);
        // The release only clears the latch. The expiry has sent the stop for this over already,
        // so the count must stay at 1, and the next press is free to ask again.
        QCOMPARE(v.sent_of("ptt_stop").size(), 1);
        w._ptt_pressed();
        QCOMPARE(v.sent_of("ptt_start").size(), 2);
    }

    void start_tone_on_grant_data()
    {
        QTest::addColumn<QVariant>("ptt_start_enabled");  // invalid: absent
        QTest::addColumn<QVariant>("tx_ready_tone");
        QTest::addColumn<int>("beeps");
        // One beep is expected unless either switch is stored as false. An absent switch counts as
        // on for the beep: absent with absent gives 1, absent with the ready tone off gives 0.
        QTest::newRow("absent beeps") << QVariant() << QVariant() << 1;
        QTest::newRow("absent, ready tone off") << QVariant() << QVariant(false) << 0;
        QTest::newRow("on, tone missing, falls back to beep") << QVariant(true) << QVariant() << 1;
        QTest::newRow("on, tone missing, ready tone off") << QVariant(true) << QVariant(false) << 0;
        QTest::newRow("off") << QVariant(false) << QVariant() << 0;
    }

    void start_tone_on_grant()
    {
        QFETCH(QVariant, ptt_start_enabled);
        QFETCH(QVariant, tx_ready_tone);
        VoiceWindow v([&](QSettings& s) {
            // An invalid value means the key is left out of the settings altogether, which is a
            // different case from a stored false: the first beeps, the second does not.
            if (ptt_start_enabled.isValid()) {
                s.setValue(keys::NOTIFY_PTT_START_ENABLED, ptt_start_enabled);
            }
            if (tx_ready_tone.isValid()) {
                s.setValue(keys::NOTIFY_TX_READY_TONE, tx_ready_tone);
            }
        });
        v.go_online();
        v.window->_ptt_pressed();
        QVERIFY(test::server_sends(*v.window, "ptt_ack", {{"state", "transmitting"}}));
        QTEST(v.prompts.beeps, "beeps");
    }

    void override_beeps_only_when_asked_data()
    {
        QTest::addColumn<bool>("override_tone");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void override_beeps_only_when_asked()
    {
        QFETCH(bool, override_tone);
        VoiceWindow v([&](QSettings& s) {
            // The start tone is off so that the grant itself gives no beep. The count at the end
            // then belongs to the override alone: 1 when its tone is on, 0 when it is off.
            s.setValue(keys::NOTIFY_PTT_START_ENABLED, false);
            s.setValue(keys::NOTIFY_PTT_OVERRIDE_TONE, override_tone);
        });
        v.go_online();
        v.window->_ptt_pressed();
        QVERIFY(test::server_sends(*v.window, "ptt_ack", {{"state", "transmitting"}}));
        QVERIFY(test::server_sends(*v.window, "ptt_overridden", record({{"position", 2}})));
        QCOMPARE(v.prompts.beeps, override_tone ? 1 : 0);
    }

    void denial_and_server_timeout_release_and_report_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("information");  // '' when no modal box opens
        QTest::addColumn<QString>("notice");       // the mute notice's text, '' when none
        QTest::newRow("denied with a reason") << "ptt_denied" << QVariant(record({{"reason", "Owner only"}}))
                                              << "Owner only" << "";
        QTest::newRow("denied without a reason") << "ptt_denied" << QVariant(QVariantMap()) << "Channel busy" << "";
        // The reason is matched without regard to case, and a mute goes to the notice that stays
        // beside the window instead of the modal box. The notice shows the reason exactly as the
        // server wrote it, capitals included.
        QTest::newRow("muted by staff, any case")
            << "ptt_denied" << QVariant(record({{"reason", "You were MUTED BY CHANNEL STAFF"}})) << ""
            << "You were MUTED BY CHANNEL STAFF";
        QTest::newRow("server time-out") << "tx_timeout" << QVariant("Stopped at 3:00") << "Stopped at 3:00" << "";
        QTest::newRow("server time-out without text")
            << "tx_timeout" << QVariant() << "Transmission stopped after the 10-minute limit." << "";
    }

    void denial_and_server_timeout_release_and_report()
    {
        QFETCH(QString, event);
        QFETCH(QVariant, data);
        QFETCH(QString, information);
        QFETCH(QString, notice);
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        if (event == "ptt_denied") {
            QVERIFY(test::server_sends(w, "ptt_denied", data.toMap()));
        } else {
            // An invalid value sends the event with no reason field at all, which is how the row
            // without text reaches the default message.
            const QVariantMap fields = data.isValid() ? record({{"reason", data}}) : QVariantMap();
            QVERIFY(test::server_sends(w, "tx_timeout", fields));
        }
        QVERIFY(!w.ptt.ptt_request_active);
        QVERIFY(!w.ptt.is_transmitting);
        // The denial or time-out hits a station that is on the air, so the window must give the
        // floor up itself: one ptt_stop, sent without any release by the user.
        QCOMPARE(v.sent_types(), (QStringList{"ptt_start", "ptt_stop"}));
        QCOMPARE(v.prompts.count("information"), information.isEmpty() ? 0 : 1);
        if (!information.isEmpty()) {
            QCOMPARE(v.prompts.last("information")->title, QString("Tarvex"));
            QCOMPARE(v.prompts.last("information")->text, information);
        }
        QMessageBox* box = w.channels.channel_mute_notice;
        // Holds in both directions: a box must exist when a notice text is expected, and must be
        // missing when the modal box was used. The two ways of reporting are never combined in the
        // rows above.
        QCOMPARE(box != nullptr, !notice.isEmpty());
        if (box) {
            QCOMPARE(box->text(), notice);
            QVERIFY(box->isVisible());
            // Not modal, so the user can go on receiving and using the window while it is open.
            // Plain text matters because the reason comes from the server and must not be rendered
            // as markup.
            QVERIFY(!box->isModal());
            QCOMPARE(box->textFormat(), Qt::PlainText);
        }
    }

    void second_mute_updates_the_one_notice()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._show_channel_mute_notice("first muted by channel staff");
        QMessageBox* first = w.channels.channel_mute_notice;
        // An empty reason selects the default wording. It has to replace the text in the box that
        // is already open; the count of message boxes below catches a second one left behind as a
        // child of the window.
        w._show_channel_mute_notice(QString());
        QCOMPARE(w.channels.channel_mute_notice.data(), first);
        QCOMPARE(first->text(), QString("Your transmission access was muted by channel staff."));
        QCOMPARE(w.findChildren<QMessageBox*>().size(), 1);
    }

    // A ripple tick repaints the talking station's row (and the rows beside it, where its
    // rings spread), not the whole Online Users list: the list's other rows were painted
    // again 12 times a second for the whole over.
    void a_ripple_tick_repaints_the_talking_row_not_the_list()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        QVariantList stations;
        for (int i = 0; i < 12; ++i) {
            stations << QStringLiteral("W%1XYZ").arg(i);
        }
        QVERIFY(test::server_sends(w, "station_list", {{"channel_id", VoiceWindow::CHANNEL}, {"stations", stations}}));
        // Row rectangles and paint events mean something only for a window that is laid out and on
        // screen, so it is given a fixed size and the test waits until it is exposed.
        w.resize(1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QListView* list = w.dashboard_ui.dashboard_station_list;
        QVERIFY(test::server_sends(w, "ptt_state",
                                   {{"station", "W5XYZ"}, {"active", true}, {"channel_id", VoiceWindow::CHANNEL}}));
        QVERIFY(w.ptt.talker_ripple_timer->isActive());
        w.ptt.talker_ripple_timer->stop();  // ticked by hand below
        // Watches the viewport, since an item view paints its rows there and not on the list
        // widget itself. The rectangles from visualRect are in the same coordinates.
        test::PaintedRegion seen(list->viewport());
        // What the talk start left to paint goes first: 300 ms without a paint.
        QVERIFY(seen.wait_until_quiet());
        for (int tick = 0; tick < 3; ++tick) {
            w._tick_talker_ripple();
            QTest::qWait(20);  // the tick's repaint
        }
        seen.stop();
        const StationListModel* model = w.dashboard_ui.station_list_model;
        QRect talker, far_row;
        int talker_row = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            // The row is looked up by its text because the model decides the order of the
            // stations. W5XYZ need not be in row 5.
            if (model->index(row).data(Qt::DisplayRole).toString() == QLatin1String("W5XYZ")) {
                talker_row = row;
                talker = list->visualRect(model->index(row));
            }
        }
        QVERIFY(talker_row >= 0 && !talker.isEmpty());
        // Three rows away, on screen: beyond the rings' reach.
        const int far_index = talker_row + 3 < model->rowCount() ? talker_row + 3 : talker_row - 3;
        far_row = list->visualRect(model->index(far_index));
        // The far row has to be visible. A row scrolled out of view is never painted, and the last
        // check would then pass without proving anything.
        QVERIFY(!far_row.isEmpty() && list->viewport()->rect().contains(far_row.center()));
        // Shows that the ticks did repaint the talker. Without this, a ripple that paints nothing
        // at all would pass the check on the far row.
        QVERIFY(seen.painted.contains(talker.center()));
        QVERIFY(!seen.painted.contains(far_row.center()));
    }

    void remote_talker_on_the_dashboard()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        // The channel name contains markup on purpose. The detail label takes the name from this
        // list and must show the tags as typed, which is why its text format is checked too.
        w.server.available_channels << QVariantMap{{"channel_id", VoiceWindow::CHANNEL}, {"name", "Test <b>Net</b>"}};
        QVERIFY(test::server_sends(
            w, "ptt_state", record({{"station", " W1XYZ "}, {"active", true}, {"channel_id", VoiceWindow::CHANNEL}})));
        QCOMPARE(w.ptt.remote_transmitter, QString("W1XYZ"));
        QCOMPARE(w.dashboard_ui.transmitter_label->text(), QString("W1XYZ is transmitting"));
        QCOMPARE(w.dashboard_ui.transmitter_detail->text(), QString("Receiving on Test <b>Net</b>"));
        QCOMPARE(w.dashboard_ui.transmitter_detail->textFormat(), Qt::PlainText);
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("RECEIVING"));
        QVERIFY(w.ptt.talker_ripple_timer->isActive());

        // A press during someone else's over asks for the floor and shows at once whom it waits
        // for, before the server has answered.
        w._ptt_pressed();
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("WAITING FOR W1XYZ"));
        QCOMPARE(w.dashboard_ui.ptt_button->property("pttState").toString(), QString("waiting"));

        // An end naming another channel leaves him in place.
        w._update_transmitter("W1XYZ", false, "chn_other");
        QCOMPARE(w.ptt.remote_transmitter, QString("W1XYZ"));
        QVERIFY(test::server_sends(
            w, "ptt_state", record({{"station", "W1XYZ"}, {"active", false}, {"channel_id", VoiceWindow::CHANNEL}})));
        QVERIFY(w.ptt.remote_transmitter.isEmpty());
        QCOMPARE(w.dashboard_ui.transmitter_label->text(), QString("Channel idle"));
        QCOMPARE(w.dashboard_ui.transmitter_detail->text(), QString("Hold PTT to transmit"));
        QVERIFY(!w.ptt.talker_ripple_timer->isActive());
        // The phase goes back to 0 along with the stopped timer, so the next talker's rings start
        // from the beginning.
        QCOMPARE(w.ptt._talk_ripple_phase, 0.0);
        // The wait text stays until the server answers.
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("WAITING FOR W1XYZ"));
    }

    void remote_ptt_of_the_own_station_only_keeps_the_order()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        // The name is sent in lower case: the own station must be recognised without regard to
        // case. Its echo from the server must not appear as a remote talker, yet the activity
        // order in the same event is still stored for the channel.
        QVERIFY(test::server_sends(w, "ptt_state",
                                   record({{"station", w._current_station_name().toLower()},
                                           {"active", true},
                                           {"channel_id", VoiceWindow::CHANNEL},
                                           {"activity_order", QVariantList{"station:K1ABC", "channel:chn_x"}}})));
        QVERIFY(w.ptt.remote_transmitter.isEmpty());
        QCOMPARE(w.channels._activity_order_by_channel.value(VoiceWindow::CHANNEL),
                 (QStringList{"station:K1ABC", "channel:chn_x"}));
    }

    // A channel that is not joined: the claim is released, the transmitter untouched.
    void remote_end_on_an_unjoined_channel_releases_only_the_claim()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        // The claim, its packet time and the transmitter are planted with values other than their
        // defaults, so that a reset of the first two and an untouched third can both be seen.
        w.rx.playback->_receive_priority_channel_id = "chn_other";
        w.rx.playback->_receive_priority_last_packet = 5.0;
        w.ptt.remote_transmitter = "W9OLD";
        QVERIFY(test::server_sends(w, "ptt_state",
                                   record({{"station", "W1XYZ"}, {"active", false}, {"channel_id", "chn_other"}})));
        QVERIFY(w.rx.playback->_receive_priority_channel_id.isEmpty());
        QCOMPARE(w.rx.playback->_receive_priority_last_packet, 0.0);
        QCOMPARE(w.ptt.remote_transmitter, QString("W9OLD"));
    }

    void linked_channel_speakers_are_tracked()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        QVERIFY(test::server_sends(w, "ptt_state",
                                   record({{"station", "W1XYZ"},
                                           {"active", true},
                                           {"channel_id", VoiceWindow::CHANNEL},
                                           {"source_channel_id", "chn_linked"},
                                           {"via_channel_link", true}})));
        // For speech that comes through a link, the channel recorded is the source, chn_linked,
        // and not the joined channel that carries it. The end must name the same source to remove
        // the entry and clear the talker.
        QVERIFY(w.channels.linked_channel_tx_active.contains("chn_linked"));
        QCOMPARE(w.ptt._remote_transmitter_channel_id, QString("chn_linked"));
        QVERIFY(test::server_sends(w, "ptt_state",
                                   record({{"station", "W1XYZ"},
                                           {"active", false},
                                           {"channel_id", VoiceWindow::CHANNEL},
                                           {"source_channel_id", "chn_linked"},
                                           {"via_channel_link", true}})));
        QVERIFY(w.channels.linked_channel_tx_active.isEmpty());
        QVERIFY(w.ptt.remote_transmitter.isEmpty());
    }

    void auto_repeated_key_neither_presses_nor_releases()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        // The press came through _ptt_pressed and not through the keyboard, so the window is told
        // by hand that Space is the key holding it. Only then can a release of Space end the over.
        w.ptt._manual_ptt_shortcut_key = Qt::Key_Space;
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
        QApplication::sendEvent(&w, &repeat);
        QVERIFY(w.ptt.ptt_request_active);
        // A real release, but of another key: it must not end an over that Space holds.
        QKeyEvent other(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString("a"));
        QApplication::sendEvent(&w, &other);
        QVERIFY(w.ptt.ptt_request_active);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "));
        QApplication::sendEvent(&w, &release);
        // The release takes effect when the grace runs out, not during sendEvent, so the check
        // waits for it. This test leaves the grace at its normal length.
        QTRY_VERIFY(!w.ptt.ptt_request_active);
        QVERIFY(!w.ptt._manual_ptt_shortcut_key);
        QCOMPARE(v.sent_types(), (QStringList{"ptt_start", "ptt_stop"}));
    }

    // On a busy desktop some repeats of the held key come as a real release and press a
    // few ms apart, in either order. Whatever the order, and with the grant arriving
    // anywhere between them, one over goes out: one ptt_start, its voice numbered on,
    // one ptt_stop; and never a second ptt_start before the first one is answered.
    void held_key_repeats_keep_one_over_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("wire");
        // Three "talk" steps of two frames each make the six voice lines. The rows built on this
        // list end with a talk after "settle" or with the settle itself, so a seventh voice line
        // would mean the over had not closed.
        const QStringList over = {"ptt_start", "voice", "voice", "voice", "voice", "voice", "voice", "ptt_stop"};
        QTest::newRow("release and press pairs")
            << QStringList{"press", "grant", "talk", "release", "gap", "press", "talk", "release", "gap", "press",
                           "talk", "release", "settle", "talk"}
            << over;
        // Here the pair ends with the release, so the grace is running while the next "talk" is
        // spoken. Those frames must still go out in the same over, and the press that follows must
        // cancel the grace.
        QTest::newRow("press and release pairs")
            << QStringList{"press", "grant", "talk", "press", "gap", "release", "talk", "press", "gap", "release",
                           "talk", "release", "settle", "talk"}
            << over;
        QTest::newRow("pairs marked as repeats")
            << QStringList{"press", "grant", "talk", "repeat", "talk", "repeat", "talk", "release", "settle"} << over;
        // The grant arrives while the key counts as released but the grace still runs. The request
        // is still wanted, so the grant must start the over and not be treated as a late answer.
        QTest::newRow("grant between a release and its press")
            << QStringList{"press", "release", "grant", "gap", "press", "talk", "release", "settle", "talk"}
            << QStringList{"ptt_start", "voice", "voice", "ptt_stop"};
        QTest::newRow("grant between a press and its release")
            << QStringList{"press", "press", "grant", "gap", "release", "talk", "release", "settle", "talk"}
            << QStringList{"ptt_start", "voice", "voice", "ptt_stop"};
        // The first over is closed by "settle" before any answer came. The second press must wait
        // for that answer, so no second ptt_start appears and the talk sends nothing.
        QTest::newRow("pressed again before the first start is answered")
            << QStringList{"press", "release", "settle", "press", "talk"} << QStringList{"ptt_start", "ptt_stop"};
        // The second press is held back until the first grant arrives. That grant answers the old
        // request, so it only releases the new ptt_start, and the talk after it stays silent. The
        // second grant answers the new request, and the next talk gives the two voice lines.
        QTest::newRow("the old answer sends the new start, only its own grant the voice")
            << QStringList{"press", "release", "settle", "press", "grant", "talk", "grant", "talk", "release", "settle"}
            << QStringList{"ptt_start", "ptt_stop", "ptt_start", "voice", "voice", "ptt_stop"};
        QTest::newRow("a grant after the over ended sends nothing")
            << QStringList{"press", "release", "settle", "grant", "talk"} << QStringList{"ptt_start", "ptt_stop"};
    }

    void held_key_repeats_keep_one_over()
    {
        QFETCH(QStringList, steps);
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); });
        v.go_online();
        // Has to come before the first release. A grace started at its normal length could run out
        // during a gap on a slow machine and split the over in two.
        stretch_release_grace(*v.window);
        for (const QString& step : steps) {
            key_step(v, step);
        }
        QTEST(wire_of_overs(v), "wire");
    }

    // A lost connection ends the press of the key or the button as a release: after the
    // rejoin the button does not claim a transmission, no time-out runs, the held key's
    // repeats and release send nothing, and a new press asks for the floor again.
    void lost_connection_ends_the_press_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("manual key") << "key";
        QTest::newRow("PTT button") << "button";
    }

    void lost_connection_ends_the_press()
    {
        QFETCH(QString, source);
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); });
        v.go_online();
        TarvexWindow& w = *v.window;
        QPushButton* button = w.dashboard_ui.ptt_button;
        const auto press = [&]() {
            if (source == "key") {
                space(w, QEvent::KeyPress);
            } else {
                // setDown changes only the look and state of the button and emits no signal, so
                // pressed is emitted as well. The button then really counts as held when the
                // connection goes, which the isDown check after the rejoin depends on.
                button->setDown(true);
                emit button->pressed();
            }
        };
        press();
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        talk(v);
        QCOMPARE(button->text(), QString("TRANSMITTING"));
        const QStringList before = {"ptt_start", "voice", "voice"};
        QCOMPARE(wire_of_overs(v), before);  // all of it at the server before it goes

        v.lose_connection();
        QCOMPARE(button->text(), QString("DISCONNECTED"));
        QVERIFY(!w.ptt.is_transmitting);
        QVERIFY(!w.ptt.ptt_request_active);
        QVERIFY(!w.ptt.network_tot_timer->isActive());
        QVERIFY(!w.tx.network_transmit_active);

        v.go_online();
        QCOMPARE(button->text(), QString("HOLD TO TALK"));
        QVERIFY(!w.ptt.network_tot_timer->isActive());
        // The window is back on the channel, but the old press is over, so these frames must not
        // become voice lines.
        talk(v);
        if (source == "key") {
            // Still held: its unmarked repeats and its release press and send nothing.
            stretch_release_grace(w);
            // The unmarked release, the press 3 ms later and the last release all belong to the
            // key still held from before the loss. None may send a line. Once the grace has run
            // out the key is forgotten, which lets the next press count as a new one.
            space(w, QEvent::KeyRelease);
            QTest::qWait(3);
            space(w, QEvent::KeyPress);
            space(w, QEvent::KeyRelease);
            end_release_grace(w);
            QVERIFY(!w.ptt._manual_ptt_shortcut_key);
        } else {
            QVERIFY(!button->isDown());
        }
        QCOMPARE(wire_of_overs(v), before);
        press();
        // The log is the old one plus a single new request. No ptt_stop was ever sent for the lost
        // over, neither at the loss nor after the rejoin.
        QCOMPARE(wire_of_overs(v), before + QStringList{"ptt_start"});
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("HOLD TO TALK"));
    }

    // The card says who talks now, as the button does: the floor taken from the queue
    // after another station's over, and taken while that over's end is still on its way.
    void the_card_says_who_talks_as_the_button_does_data()
    {
        QTest::addColumn<bool>("remote_end_first");
        QTest::newRow("from the queue") << true;
        QTest::newRow("right after receiving") << false;
    }

    void the_card_says_who_talks_as_the_button_does()
    {
        QFETCH(bool, remote_end_first);
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w.server.available_channels << QVariantMap{{"channel_id", VoiceWindow::CHANNEL}, {"name", "Test Net"}};
        QPushButton* button = w.dashboard_ui.ptt_button;
        const QVariantMap heard{{"station", "W1XYZ"}, {"active", true}, {"channel_id", VoiceWindow::CHANNEL}};
        QVariantMap ended = heard;
        ended.insert("active", false);
        QVERIFY(test::server_sends(w, "ptt_state", heard));
        QTest::mousePress(button, Qt::LeftButton);
        QCOMPARE(button->text(), QString("WAITING FOR W1XYZ"));
        QCOMPARE(w.dashboard_ui.transmitter_label->text(), QString("W1XYZ is transmitting"));
        // In the first row the other station's over ends and a queue place comes before the grant.
        // In the second the grant comes first and the old end follows; that late end must not turn
        // the own card back to idle. Both orders have to give the same texts below.
        if (remote_end_first) {
            QVERIFY(test::server_sends(w, "ptt_state", ended));
            QVERIFY(test::server_sends(w, "ptt_queued", record({{"station", ""}, {"position", 1}})));
        }
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        if (!remote_end_first) {
            QVERIFY(test::server_sends(w, "ptt_state", ended));
        }
        QCOMPARE(button->text(), QString("TRANSMITTING"));
        QCOMPARE(w.dashboard_ui.transmitter_label->text(), QString("You are transmitting"));
        QCOMPARE(w.dashboard_ui.transmitter_detail->text(), QString("Transmitting on Test Net"));

        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(button->text(), QString("HOLD TO TALK"));
        QCOMPARE(w.dashboard_ui.transmitter_label->text(), QString("Channel idle"));
        QCOMPARE(w.dashboard_ui.transmitter_detail->text(), QString("Hold PTT to transmit"));
    }

    // The overlay colours its rows by the same answer: the own over in red while it lasts,
    // and its row lingering after the release never in the green of a received station.
    void the_overlay_never_shows_the_own_over_as_received()
    {
        // A minute of hide delay keeps the own row on the overlay after the release, so that its
        // lingering colour can be examined.
        VoiceWindow v([](QSettings& s) { s.setValue(keys::OVERLAY_HIDE_DELAY_MS, 60000); });
        v.go_online();
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        const auto colours = [&o]() {
            // Stops the animation so that it does not change the overlay while its colours are
            // being sampled.
            o.animation_timer()->stop();
            const QImage image = o.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            int red = 0;
            int green = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb px = image.pixel(x, y);
                    // Pixels that are less than about half opaque are skipped, so soft edges and
                    // shadows do not count as a colour.
                    if (qAlpha(px) < 128) {
                        continue;
                    }
                    // A pixel counts only when one channel clearly leads; the comparison adds 0 or
                    // 1. For example, (220, 38, 38) is red since 220 exceeds 78 twice, and (22,
                    // 163, 74) is green since 163 exceeds 62 and 94. Greys and whites count as
                    // neither.
                    red += qRed(px) > qGreen(px) + 40 && qRed(px) > qBlue(px) + 40;
                    green += qGreen(px) > qRed(px) + 40 && qGreen(px) > qBlue(px) + 20;
                }
            }
            return std::make_pair(red, green);
        };
        QPushButton* button = w.dashboard_ui.ptt_button;
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        const QString own = w._current_station_name();
        QVERIFY(test::server_sends(w, "ptt_queue_state",
                                   record({{"channel_id", VoiceWindow::CHANNEL}, {"active_station", own}})));
        const auto [on_air_red, on_air_green] = colours();
        QVERIFY2(on_air_red > 50, qPrintable(QString::number(on_air_red)));
        QCOMPARE(on_air_green, 0);

        QTest::mouseRelease(button, Qt::LeftButton);
        QVERIFY(test::server_sends(w, "ptt_queue_state",
                                   record({{"channel_id", VoiceWindow::CHANNEL}, {"active_station", ""}})));
        // The row must still be there, and still be the own station's. Otherwise the two zero
        // counts below would describe an empty overlay.
        QVERIFY(o.isVisible());
        QCOMPARE(o.active_row()->value("station").toString(), own);
        const auto [after_red, after_green] = colours();
        QCOMPARE(after_green, 0);
        QCOMPARE(after_red, 0);
    }

    // ptt_queued while on the air: the server has given the floor away, so the voice
    // stops at once (numbering starts again at the next grant).
    void queued_while_transmitting_stops_the_voice()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        QPushButton* button = w.dashboard_ui.ptt_button;
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        talk(v);
        QCOMPARE(v.sent_of("voice").size(), 2);
        QVERIFY(test::server_sends(w, "ptt_queued", record({{"station", "W2AAA"}, {"position", 1}})));
        QVERIFY(!w.ptt.is_transmitting);
        QCOMPARE(button->text(), QString("WAITING FOR W2AAA"));
        QCOMPARE(w.dashboard_ui.transmitter_label->text(), QString("Channel idle"));
        talk(v);
        QCOMPARE(v.sent_of("voice").size(), 2);
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        talk(v);
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(v.sent_types(), QStringList({"ptt_start", "voice", "voice", "voice", "voice", "ptt_stop"}));
        // The third voice line is the first one after the new grant, so it is numbered 1 again.
        // wire_of_overs cannot be used here: the client sends nothing between the two grants, so
        // it would expect 3 at this point.
        QCOMPARE(v.sent_of("voice").at(2).value("sequence").toInteger(), 1);
    }

    // A repeated grant while already on the air grants nothing again: no second tone, no
    // restarted time-out, and the packet numbers of the over go on.
    void a_repeated_grant_runs_once()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        QPushButton* button = w.dashboard_ui.ptt_button;
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QCOMPARE(v.prompts.beeps, 1);  // no tone file stored: the ready beep
        talk(v);
        // Waits until at least 100 ms of the 600,000 have gone. A timer restarted by the second
        // grant would then show more time left than the value taken here, and the comparison below
        // would fail.
        QTRY_VERIFY(w.ptt.network_tot_timer->remainingTime() < 599'900);
        const int remaining = w.ptt.network_tot_timer->remainingTime();
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QVERIFY(w.ptt.is_transmitting);
        QCOMPARE(v.prompts.beeps, 1);
        QVERIFY2(w.ptt.network_tot_timer->remainingTime() <= remaining,
                 qPrintable(QString::number(w.ptt.network_tot_timer->remainingTime())));
        talk(v);
        QTest::mouseRelease(button, Qt::LeftButton);
        // Besides the order, this checks that the four voice lines are numbered 1 to 4. Numbering
        // started again by the repeated grant would show up as a sequence entry.
        QCOMPARE(wire_of_overs(v), QStringList({"ptt_start", "voice", "voice", "voice", "voice", "ptt_stop"}));
    }

    void hold_to_test_only_on_the_audio_test_channel()
    {
        VoiceWindow v;
        v.go_online(AUDIO_TEST_CHANNEL_ID);
        TarvexWindow& w = *v.window;
        // The special wording belongs to the idle button on this channel. Once a request is under
        // way the ordinary text replaces it, as the next check shows.
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("HOLD TO TEST"));
        w._ptt_pressed();
        QCOMPARE(w.dashboard_ui.ptt_button->text(), QString("HOLD TO TALK"));
    }

    void queue_states_feed_the_overlay()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        const QVariantMap busy{{"channel_id", VoiceWindow::CHANNEL}, {"active_station", "W1XYZ"}, {"waiting", QVariantList()}};
        QVERIFY(test::server_sends(w, "ptt_queue_state", busy));
        QVERIFY(w.ptt._ptt_overlay_states_by_channel.contains(VoiceWindow::CHANNEL));
        // The stored state is stamped with the time it arrived. The clock belongs to the test
        // window, so the two values can be compared exactly.
        QCOMPARE(w.ptt._ptt_overlay_states_by_channel.value(VoiceWindow::CHANNEL).value("_overlay_activity_at").toDouble(),
                 v.clock.monotonic());
        QCOMPARE(w.active_speaker_overlay->state().value("active_station").toString(), QString("W1XYZ"));

        // Not joined: nothing is stored.
        QVERIFY(test::server_sends(w, "ptt_queue_state",
                                   QVariantMap{{"channel_id", "chn_elsewhere"}, {"active_station", "W2AAA"}}));
        QVERIFY(!w.ptt._ptt_overlay_states_by_channel.contains("chn_elsewhere"));

        // A station name of one space counts as no station. With nobody waiting either, the
        // channel's entry is removed from the map instead of being kept as an idle one.
        const QVariantMap idle{{"channel_id", VoiceWindow::CHANNEL}, {"active_station", " "}, {"waiting", QVariantList()}};
        QVERIFY(test::server_sends(w, "ptt_queue_state", idle));
        QVERIFY(w.ptt._ptt_overlay_states_by_channel.isEmpty());
        // The overlay holds the state as the client read it off the line.
        QCOMPARE(w.active_speaker_overlay->state(), read_ptt_queue_state(idle, VoiceWindow::CHANNEL));
    }

    void reactions_keep_one_per_actor_data()
    {
        QTest::addColumn<QVariantList>("events");  // {reaction, actor, active}
        QTest::addColumn<QVariantMap>("expected");
        // Both spellings of the actor, "w1xyz" and " W1XYZ ", stand for W1XYZ. The second reaction
        // therefore takes the actor out of "+1", and that entry disappears because nobody is left
        // in it.
        QTest::newRow("second emoji replaces the first")
            << QVariantList{QVariantList{"+1", "w1xyz", true}, QVariantList{"ok", " W1XYZ ", true}}
            << QVariantMap{{"ok", QStringList{"W1XYZ"}}};
        QTest::newRow("withdrawal that empties removes the reaction")
            << QVariantList{QVariantList{"+1", "W1XYZ", true}, QVariantList{"+1", "W1XYZ", false}} << QVariantMap();
        QTest::newRow("two actors share one reaction")
            << QVariantList{QVariantList{"+1", "W1XYZ", true}, QVariantList{"+1", "K2BBB", true},
                            QVariantList{"+1", "W1XYZ", false}}
            << QVariantMap{{"+1", QStringList{"K2BBB"}}};
    }

    void reactions_keep_one_per_actor()
    {
        QFETCH(QVariantList, events);
        VoiceWindow v;
        test::ChatDriver chat(*v.window);
        for (const QVariant& item : events) {
            const QVariantList e = item.toList();
            QVERIFY(test::server_sends(
                *v.window, "chat_reaction",
                record({{"message_id", "m1"}, {"reaction", e[0]}, {"actor", e[1]}, {"active", e[2]}})));
        }
        QTEST(chat.reactions("m1").to_map(), "expected");
    }

    void chat_from_another_station_marks_the_group_tab()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        test::ChatDriver chat(w);
        // The group conversation must be out of view for a message to count as unseen. The own
        // message, sent with the name in lower case, goes first while the mark is still clear;
        // after the other station's message the check could no longer tell the two apart.
        chat.set_view_mode("private_list");
        QVERIFY(test::server_sends(w, "chat",
                                   record({{"station", w._current_station_name().toLower()}, {"text", "mine"}})));
        QVERIFY(!chat.group_unseen());
        QVERIFY(test::server_sends(w, "chat", record({{"station", "W1XYZ"}, {"text", "hello"}})));
        QVERIFY(chat.group_unseen());
    }

    // The button is refreshed on every floor and activity change but its style is read
    // again only when its state changes: the colour still follows every state.
    void the_button_colour_follows_its_state()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); });
        v.go_online();
        TarvexWindow& w = *v.window;
        QPushButton* button = w.dashboard_ui.ptt_button;
        // Near the top edge, clear of the text and the picture.
        const auto colour = [button]() {
            const QImage image = button->grab().toImage();
            return image.pixelColor(image.width() / 2, 4).name();
        };
        const QString idle = colour();
        QCOMPARE(idle, QString("#2563eb"));
        w._ptt_pressed();
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QCOMPARE(colour(), QString("#dc2626"));
        // A refresh without a change of state skips reading the style again, and the red must
        // survive that.
        w._refresh_ptt_button_style();
        QCOMPARE(colour(), QString("#dc2626"));
        w._ptt_released();
        QCOMPARE(colour(), idle);
        QVERIFY(test::server_sends(
            w, "ptt_state", record({{"station", "W1XYZ"}, {"active", true}, {"channel_id", VoiceWindow::CHANNEL}})));
        QCOMPARE(colour(), QString("#16a34a"));
        // The press while another station talks moves the button from receiving to waiting, and
        // the release and the remote end bring it back to idle. The four colours of the test thus
        // come from real changes of state, not from setting the property.
        w._ptt_pressed();
        QCOMPARE(colour(), QString("#f59e0b"));
        w._ptt_released();
        QVERIFY(test::server_sends(
            w, "ptt_state", record({{"station", "W1XYZ"}, {"active", false}, {"channel_id", VoiceWindow::CHANNEL}})));
        QCOMPARE(colour(), idle);
        QVERIFY(!button->icon().isNull());
    }

    void echo_test_state_is_kept()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        QVERIFY(test::server_sends(w, "echo_test_state", record({{"enabled", true}, {"max_seconds", 10}})));
        QVERIFY(w.channels.echo_test_enabled);
        // An event without the enabled field switches the test off; the earlier true must not be
        // kept.
        QVERIFY(test::server_sends(w, "echo_test_state", QVariantMap()));
        QVERIFY(!w.channels.echo_test_enabled);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after the definition, as the last line does.
TARVEX_TEST_MAIN(TestPttWindow)
#include "tst_ptt_window.moc"
