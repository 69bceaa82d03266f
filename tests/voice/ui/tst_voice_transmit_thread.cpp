// The transmit path on its own thread: with PTT held on the real button and a
// microphone that delivers a frame every 20 ms by itself, the packets reach the
// loopback server every 20 ms, numbered without a gap, while busy handlers hold the
// UI thread for a quarter of a second at a time.

#include "session/constants.h"
#include "support/test_main.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "voice/voice_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

using namespace tarvex;
using test::VoiceWindow;

namespace {

constexpr int STALLS = 3;
constexpr int STALL_MS = 250;
// A loaded machine may hold a thread back a few frames; a sender on the UI thread left a
// whole stall between two packets, and sent the rest in bursts.
constexpr double MAX_GAP_MS = 5 * OPUS_FRAME_MS;
constexpr double MEDIAN_GAP_SLACK_MS = 3.0;

// When each voice line reached the server, and its number.
struct Arrivals {
    std::mutex lock;
    QList<double> at_ms;
    QList<qint64> sequence;
};

double steady_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the UI thread busy in a handler of the window's own, as a long repaint or refill does.
void stall_ui_thread(TarvexWindow& w, int ms)
{
    bool ran = false;
    QTimer::singleShot(0, &w, [ms, &ran]() {
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < ms) {
        }
        ran = true;
    });
    QTRY_VERIFY(ran);
}

// The manual PTT key (Space) as the desktop delivers it.
void space(TarvexWindow& w, QEvent::Type type)
{
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&w, &event);
}

// The microphone hands over one frame of a tone every 20 ms, timed on its own thread.
void speak_steadily(VoiceWindow& v)
{
    v.audio.set_paced_capture_feed(
        {[](int n) { return test::sine_pcm(OPUS_FRAME_SAMPLES, 300, 8000, n * OPUS_FRAME_SAMPLES); }, OPUS_FRAME_MS});
}

}  // namespace

class TestVoiceTransmitThread : public QObject {
    Q_OBJECT

private slots:
    void packets_keep_their_pace_while_the_ui_thread_is_busy()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, false, true);
        QVERIFY(v.window->transmit_thread && v.window->transmit_thread->isRunning());
        speak_steadily(v);
        auto arrivals = std::make_shared<Arrivals>();
        v.wire.voice.on(QStringLiteral("voice"), [arrivals](const QJsonObject& message) {
            std::lock_guard guard(arrivals->lock);
            arrivals->at_ms << steady_ms();
            arrivals->sequence << message.value(QStringLiteral("sequence")).toInteger();
            return QByteArray();
        });
        v.go_online();
        v.window->show();

        QPushButton* ptt = v.window->dashboard_ui.ptt_button;
        QVERIFY(ptt->isEnabled());
        QTest::mousePress(ptt, Qt::LeftButton);
        QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("ptt_start")));
        // The server's grant, as the dispatcher hands it over.
        QVERIFY(test::server_sends(*v.window, "ptt_ack", {{"state", QStringLiteral("transmitting")}}));
        QVERIFY(v.window->ptt.is_transmitting);
        QTRY_VERIFY_WITH_TIMEOUT(v.window->voice_transmitter->last_sent() >= 5, 5000);
        for (int i = 0; i < STALLS; ++i) {
            stall_ui_thread(*v.window, STALL_MS);
            QTest::qWait(150);
        }
        QTest::mouseRelease(ptt, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.window->ptt.is_transmitting, 5000);
        const qint64 last = v.window->voice_transmitter->last_sent();
        QVERIFY(v.wire.voice.wait_for([&]() {
            std::lock_guard guard(arrivals->lock);
            return arrivals->sequence.size() >= last;
        }));

        std::lock_guard guard(arrivals->lock);
        const QList<qint64>& numbers = arrivals->sequence;
        const QList<double>& at = arrivals->at_ms;
        QCOMPARE(numbers.size(), qsizetype(last));
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            QCOMPARE(numbers.at(i), qint64(i + 1));
        }
        // The over lasted the stalls and the waits between them: its packets cover it.
        const double span = at.last() - at.first();
        QVERIFY2(span >= STALLS * (STALL_MS + 150) - 2 * OPUS_FRAME_MS, qPrintable(QString::number(span)));
        QList<double> gaps;
        for (qsizetype i = 1; i < at.size(); ++i) {
            gaps << at.at(i) - at.at(i - 1);
        }
        std::sort(gaps.begin(), gaps.end());
        const double median = gaps.at(gaps.size() / 2);
        const double worst = gaps.last();
        qInfo().noquote() << QStringLiteral("%1 packets over %2 ms: gap median %3 ms, p99 %4 ms, largest %5 ms")
                                 .arg(at.size())
                                 .arg(span, 0, 'f', 0)
                                 .arg(median, 0, 'f', 1)
                                 .arg(gaps.at(gaps.size() * 99 / 100), 0, 'f', 1)
                                 .arg(worst, 0, 'f', 1);
        QVERIFY2(worst <= MAX_GAP_MS, qPrintable(QStringLiteral("a gap of %1 ms between packets").arg(worst)));
        QVERIFY2(std::abs(median - OPUS_FRAME_MS) <= MEDIAN_GAP_SLACK_MS,
                 qPrintable(QStringLiteral("packets %1 ms apart in the median").arg(median)));
        QVERIFY2(std::abs(span / (at.size() - 1) - OPUS_FRAME_MS) < 1.0,
                 qPrintable(QStringLiteral("%1 ms a packet on average").arg(span / (at.size() - 1))));
    }

    // The server takes the channel away mid-over while the thread sends: once the window
    // has the event, nothing more of the over goes on the wire (the thread used to hear
    // of it only from its next chunk's report).
    void nothing_goes_on_air_once_the_channel_is_lost_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("data");
        QTest::newRow("channel_left") << QStringLiteral("channel_left") << QVariant(VoiceWindow::CHANNEL);
        QTest::newRow("removed by a moderator")
            << QStringLiteral("moderation_notice")
            << QVariant(QVariantMap{{QStringLiteral("action"), QStringLiteral("remove")},
                                    {QStringLiteral("channel_id"), VoiceWindow::CHANNEL},
                                    {QStringLiteral("message"), QStringLiteral("Removed from the channel")}});
    }
    void nothing_goes_on_air_once_the_channel_is_lost()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, data);
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, false, true);
        speak_steadily(v);
        v.go_online();
        v.window->show();
        // Held on the PTT key: a held button is let go as the window disables it.
        space(*v.window, QEvent::KeyPress);
        QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("ptt_start")));
        QVERIFY(test::server_sends(*v.window, "ptt_ack", {{"state", QStringLiteral("transmitting")}}));
        QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("voice"), 5));

        // Through the dispatcher, as the client hands it over; the UI thread then stays
        // busy for a while in the same turn (the rest of the drain, a repaint), before
        // any report of the thread's can reach it.
        v.window->events->put(ClientEvent{type, data});
        v.window->_process_network_events();
        const qint64 sent = v.window->voice_transmitter->last_sent();
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 5 * OPUS_FRAME_MS) {
        }
        QTest::qWait(5 * OPUS_FRAME_MS);
        QCOMPARE(v.window->voice_transmitter->last_sent(), sent);
        QCOMPARE(qint64(v.sent_of(QStringLiteral("voice")).size()), sent);
        QVERIFY(!v.window->ptt.is_transmitting);
        QVERIFY(!v.window->tx.network_transmit_active);
        space(*v.window, QEvent::KeyRelease);
    }

    // The connection drops mid-over while the thread sends: the window ends the over, and
    // the next one after the reconnect goes out on the new connection numbered from 1.
    void a_lost_connection_ends_the_over_and_the_next_goes_on_the_new_one()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, false, true);
        speak_steadily(v);
        v.go_online();
        v.window->show();
        QPushButton* ptt = v.window->dashboard_ui.ptt_button;
        QTest::mousePress(ptt, Qt::LeftButton);
        QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("ptt_start")));
        QVERIFY(test::server_sends(*v.window, "ptt_ack", {{"state", QStringLiteral("transmitting")}}));
        QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("voice"), 5));

        v.lose_connection();
        QVERIFY(!v.window->ptt.is_transmitting);
        QVERIFY(!v.window->tx.network_transmit_active);
        QVERIFY(!v.window->tx.network_audio_source);
        QTest::mouseRelease(ptt, Qt::LeftButton);
        const int voice_before = v.wire.voice.count(QStringLiteral("voice"));
        QTest::qWait(100);
        QCOMPARE(v.wire.voice.count(QStringLiteral("voice")), voice_before);

        v.go_online();
        QTest::mousePress(ptt, Qt::LeftButton);
        QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("ptt_start"), 2));
        QVERIFY(test::server_sends(*v.window, "ptt_ack", {{"state", QStringLiteral("transmitting")}}));
        QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("voice"), voice_before + 5));
        QTest::mouseRelease(ptt, Qt::LeftButton);
        const QList<QJsonObject> voice = v.sent_of(QStringLiteral("voice"));
        QCOMPARE(voice.at(voice_before).value(QStringLiteral("sequence")).toInteger(), qint64(1));
        for (qsizetype i = voice_before + 1; i < voice.size(); ++i) {
            QCOMPARE(voice.at(i).value(QStringLiteral("sequence")).toInteger(),
                     voice.at(i - 1).value(QStringLiteral("sequence")).toInteger() + 1);
        }
        QCOMPARE(v.prompts.count("critical") + v.prompts.count("warning"), 0);
    }

    // The window goes while PTT is held: the thread closes the microphone and ends
    // before the client and the audio devices go.
    void the_window_goes_while_ptt_is_held()
    {
        QPointer<test::FakeAudioCapture> capture;
        {
            VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, false, true);
            speak_steadily(v);
            v.go_online();
            v.window->show();
            QTest::mousePress(v.window->dashboard_ui.ptt_button, Qt::LeftButton);
            QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("ptt_start")));
            QVERIFY(test::server_sends(*v.window, "ptt_ack", {{"state", QStringLiteral("transmitting")}}));
            QVERIFY(v.wire.voice.wait_for_message(QStringLiteral("voice"), 3));
            capture = v.audio.last_capture();
            QVERIFY(capture);
            QThread* thread = v.window->transmit_thread.get();
            QCOMPARE(capture->thread(), thread);
            v.window.reset();
            QVERIFY(!capture);
        }
    }
};

TARVEX_TEST_MAIN(TestVoiceTransmitThread)
#include "tst_voice_transmit_thread.moc"
