// The sound-server fault goal, measured and printed (not a test): the real window on the
// real audio back-end, signed in to the development server through the sign-in dialog,
// on a PulseAudio server of this program's own that is restarted, or has the chosen
// microphone (ci_mic) unplugged, N times in each of four situations: PTT held on the
// Audio Test channel, the loopback test, VOX monitoring, and another station heard on
// the joined channel. Each row prints as it completes (a crash ends the program):
//   - the rounds done;
//   - the worst and median time from the fault to the window's text in the status bar
//     (for the station heard: from the server answering again, or from the unplug, to
//     its voice on the speaker, read from ci_speaker's monitor);
//   - the station's voice packets that reached the server after the fault (until the
//     release, the test stopped, VOX stopped or the round's end) and, the goal, after
//     the window's text; frames in flight at the fault are the chosen microphone's. Of
//     all it sent, those with the other microphone's tone (ci_mic2's 700 Hz, not ci_mic's
//     440 Hz);
//   - capture streams of the program seen on the sound server where there must be none
//     (after the fault; after the restore, any but VOX's on the chosen microphone);
//   - the most times one log line (Qt's messages and what the libraries print to
//     standard error) came within any one second, from the row's first fault on.
// Then "all goals met", or each miss; the exit status is 1 on a miss. A round whose
// measure misses says why beneath its row.
//
//   bench_sound_server_faults [--rounds N] [--only TEXT] [--log]
// --only runs the rows whose name holds TEXT; --log also prints each log line, timed.

#include "fault_bench_tools.h"
#include "sound_server_probe.h"

#include "channels/ui/channel_join_toggle.h"
#include "gateway/ui/detection_method_selector.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/login_dialog.h"
#include "session/wire_senders.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "support/memory_credential_store.h"
#include "support/private_pulse.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/dev_sign_in.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/join_switch.h"
#include "support/ui/test_window_services.h"
#include "voice/opus_codec.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;
using bench_faults::beside_events;
using bench_faults::now_ms;
using bench_faults::Poller;
using bench_faults::SoundServerProbe;
using bench_faults::StderrTap;
using bench_faults::TimedLog;

namespace {

const QString PTT_LOST_TEXT = QStringLiteral("Microphone was disconnected or changed. PTT was released safely.");
const QString TEST_LOST_TEXT = QStringLiteral("Audio-test microphone was disconnected or changed.");
const QString VOX_LOST_TEXT = QStringLiteral("Microphone was disconnected or changed. Select it again to restart VOX.");

const QString CHOSEN_MIC = QStringLiteral("ci_mic");
const QString CHOSEN_MIC_NAME = QStringLiteral("CI-Mic");
const QString SPEAKER = QStringLiteral("ci_speaker");
const QString SPEAKER_MONITOR = QStringLiteral("ci_speaker.monitor");
constexpr double CHOSEN_TONE_HZ = 440.0;
constexpr double OTHER_TONE_HZ = 700.0;
constexpr double TALKER_TONE_HZ = 600.0;
constexpr int HEARD_LEVEL = 3000;

// The goals.
constexpr double WITHIN_MS = 1000.0;
constexpr int SAME_LINE_PER_SECOND = 1;

// How long a wait for the window gives up: far beyond the goal, so a late text is
// measured rather than lost.
constexpr int TEXT_WAIT_MS = 5000;
// The feeds play a minute of tone: they are started again before they run out.
constexpr double FEED_REFRESH_MS = 40000.0;

// The sources that hold a capture of a client (a remap source's own stream has none),
// by name.
QStringList capture_sources(const PrivatePulse& pulse)
{
    QHash<QString, QString> names;
    const QString sources = pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    for (const QString& row : sources.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() > 1) {
            names.insert(fields[0], fields[1]);
        }
    }
    QStringList held;
    const QString outputs =
        pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    for (const QString& row : outputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() > 2 && fields[2] != QLatin1String("-")) {
            held << names.value(fields[1], fields[1]);
        }
    }
    return held;
}

// The program's captures: every client capture but this program's reader of the speaker.
QStringList program_captures(const PrivatePulse& pulse)
{
    QStringList held = capture_sources(pulse);
    held.removeAll(SPEAKER_MONITOR);
    return held;
}

// The index of the module that made a device; empty when none did.
QString module_of(const PrivatePulse& pulse, const QString& device)
{
    const QString modules = pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    for (const QString& row : modules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() < 3) {
            continue;
        }
        const QStringList arguments = fields[2].split(QLatin1Char(' '));
        if (arguments.contains(QStringLiteral("source_name=") + device)
            || arguments.contains(QStringLiteral("sink_name=") + device)) {
            return fields[0];
        }
    }
    return QString();
}

// The amplitude of one frequency in 16-bit PCM (a single DFT bin).
double tone_level(const QByteArray& pcm, double frequency_hz)
{
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0) {
        return 0.0;
    }
    const auto* data = reinterpret_cast<const qint16*>(pcm.constData());
    double re = 0.0;
    double im = 0.0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / 48000.0;
        re += data[i] * std::cos(phase);
        im += data[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(samples);
}

// The two microphones' tones in each voice packet, decoded in order.
struct PacketTones {
    double chosen = 0.0;
    double other = 0.0;
    bool from_other() const { return other > 500.0 && other > 4.0 * chosen; }
};

std::vector<PacketTones> packet_tones(const QList<QJsonObject>& packets)
{
    std::unique_ptr<OpusFrameDecoder> decoder = OpusFrameDecoder::create();
    std::vector<PacketTones> tones;
    for (const QJsonObject& packet : packets) {
        const QByteArray audio = QByteArray::fromBase64(packet.value(QLatin1String("audio")).toString().toLatin1());
        const bool opus = packet.value(QLatin1String("codec")).toString() == VOICE_CODEC_OPUS;
        const QByteArray pcm = opus ? (decoder ? decoder->decode(audio) : QByteArray()) : audio;
        tones.push_back({tone_level(pcm, CHOSEN_TONE_HZ), tone_level(pcm, OTHER_TONE_HZ)});
    }
    return tones;
}

// One station: K1ALF signed in through the dialog, its window on the real audio
// back-end, connected and joined to one channel with the JOIN switch.
struct OnAir {
    TempSettings temp;
    FakePrompts prompts;
    std::unique_ptr<TarvexWindow> window;

    bool sign_in_and_join(DevServerThread& server, const QString& channel_id)
    {
        // The overlay's first show would take the focus from a held PTT button.
        temp.settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        const std::optional<DevSignIn> signed_in = sign_in_through_dialog(server, prompts, QStringLiteral("k1alf"), 15000);
        if (!signed_in) {
            return false;
        }
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = true;
        window = std::make_unique<TarvexWindow>(signed_in->account, signed_in->session_token, services);
        window->show();
        return join_with_switch(*window, channel_id, 15000);
    }

    ~OnAir()
    {
        if (window) {
            window->_force_quit = true;
            window->close();
        }
    }

    // Chooses the microphone on the Audio page, as the user does.
    bool choose_microphone(const QString& description)
    {
        QComboBox* combo = window->audio_ui.input_device_combo;
        const int index = combo->findText(description);
        if (index < 0) {
            return false;
        }
        combo->setCurrentIndex(index);
        return true;
    }
};

enum class Situation { PttOnAudioTest, LoopbackTest, VoxMonitoring, Receiving };
enum class Fault { Restart, Unplug };

QString situation_name(Situation situation)
{
    switch (situation) {
    case Situation::PttOnAudioTest:
        return QStringLiteral("PTT on Audio Test");
    case Situation::LoopbackTest:
        return QStringLiteral("loopback test");
    case Situation::VoxMonitoring:
        return QStringLiteral("VOX monitoring");
    case Situation::Receiving:
        return QStringLiteral("receiving");
    }
    return QString();
}

QString fault_name(Fault fault)
{
    return fault == Fault::Restart ? QStringLiteral("server restart") : QStringLiteral("mic unplug");
}

struct RowResult {
    int rounds_done = 0;
    std::vector<double> times;  // one a round that got its text (or its voice heard)
    int packets_after_fault = 0;  // in flight at the fault: the chosen microphone's, sent before the loss was seen
    int packets_after_text = 0;   // sent after the window said what happened (or after the fault, with no text)
    int other_microphone_packets = 0;
    int wrong_captures = 0;
    TimedLog::Worst log;
    int boxes = 0;
    double seconds = 0.0;
    QStringList notes;

    void note(int round, const QString& what) { notes << QStringLiteral("round %1: %2").arg(round).arg(what); }
};

// The station's packet count each time it changed, with the time.
using Arrivals = std::shared_ptr<std::pair<std::mutex, std::vector<std::pair<double, int>>>>;

// One row: a station in one situation through `rounds` faults of one kind.
class Row {
public:
    Row(Situation situation, Fault fault, PrivatePulse& pulse, TimedLog& log)
        : situation_(situation), fault_(fault), pulse_(pulse), log_(log)
    {
    }

    RowResult run(int rounds)
    {
        const double began = now_ms();
        if (!prepare_server()) {
            result_.notes << QStringLiteral("the sound server did not start with its devices, or did not answer");
            return result_;
        }
        DevServerThread server;
        if (!server.listening()) {
            result_.notes << QStringLiteral("the development server did not start");
            return result_;
        }
        traffic_ = &server.traffic();
        // Another station talks on Worldwide in paced 20 ms frames while this one listens.
        std::unique_ptr<DevClient> talker;
        std::atomic<bool> talking{false};
        std::thread sender;
        const auto stop_talking = qScopeGuard([&talking, &sender] {
            talking = false;
            if (sender.joinable()) {
                sender.join();
            }
        });
        if (situation_ == Situation::Receiving) {
            talker = std::make_unique<DevClient>(server, QStringLiteral("W2BRV"));
            if (!talker->start() || !talker->join(WORLDWIDE_CHANNEL_ID)) {
                result_.notes << QStringLiteral("the talking station did not join");
                return result_;
            }
            talker->wire().send_ptt(true);
            if (!talker->wait_for(QStringLiteral("ptt_ack"))) {
                result_.notes << QStringLiteral("the talking station got no floor");
                return result_;
            }
            talking = true;
            sender = std::thread([client = talker.get(), &talking] {
                std::unique_ptr<OpusFrameEncoder> encoder = OpusFrameEncoder::create();
                const QByteArray tone = sine_pcm(OPUS_FRAME_SAMPLES * 50, TALKER_TONE_HZ, 12000.0);
                const auto start = std::chrono::steady_clock::now();
                for (qint64 n = 1; talking.load(); ++n) {
                    const qsizetype at = ((n - 1) % 50) * OPUS_PCM_FRAME_BYTES;
                    client->wire().send_voice_packet(encoder->encode(tone.mid(at, OPUS_PCM_FRAME_BYTES)), n);
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * n));
                }
            });
        }
        OnAir station;
        const QString channel =
            situation_ == Situation::PttOnAudioTest ? AUDIO_TEST_CHANNEL_ID : WORLDWIDE_CHANNEL_ID;
        if (!station.sign_in_and_join(server, channel)) {
            result_.notes << QStringLiteral("the station did not sign in and join");
            return result_;
        }
        station_ = &station;
        QObject::connect(station.window->statusBar(), &QStatusBar::messageChanged, station.window.get(),
                         [this](const QString& text) { shown_.emplace_back(now_ms(), text); });
        if (!station.choose_microphone(CHOSEN_MIC_NAME)) {
            result_.notes << QStringLiteral("the Audio page lists no CI-Mic");
            return result_;
        }
        // What the Audio page shows as the speaker, as it changes.
        QTimer speaker_shown;
        if (situation_ == Situation::Receiving) {
            QObject::connect(&speaker_shown, &QTimer::timeout, station.window.get(), [this] {
                const QString text = window().audio_ui.output_device_combo->currentText();
                if (speakers_shown_.empty() || speakers_shown_.back().second != text) {
                    speakers_shown_.emplace_back(now_ms(), text);
                }
                // And the speaker the receive thread is told to open.
                const std::optional<AudioDevice> told = window().rx.published_settings->read().output;
                const QString named = told ? told->description : QString();
                if (speakers_told_.empty() || speakers_told_.back().second != named) {
                    speakers_told_.emplace_back(now_ms(), named);
                }
            });
            speaker_shown.start(5);
        }
        if (situation_ == Situation::VoxMonitoring && !select_vox()) {
            result_.notes << QStringLiteral("VOX did not arm on the chosen microphone");
            return result_;
        }

        for (int round = 1; round <= rounds; ++round) {
            if (run_round(round)) {
                ++result_.rounds_done;
            }
            // Whatever the round left, the next starts from the server and devices up.
            if (!pulse_.running() && !restore_server(round)) {
                break;
            }
        }
        const QList<QJsonObject> sent = traffic_->messages(QStringLiteral("voice"), QStringLiteral("K1ALF"));
        for (const PacketTones& tones : packet_tones(sent)) {
            result_.other_microphone_packets += tones.from_other() ? 1 : 0;
        }
        result_.boxes = station.prompts.count(QStringLiteral("critical")) + station.prompts.count(QStringLiteral("warning"));
        station_ = nullptr;
        // From the first fault on: the platform's own lines at the window's first show are no fault's.
        result_.log = log_.worst_since(first_fault_at_ < 0 ? began : first_fault_at_);
        result_.seconds = (now_ms() - began) / 1000.0;
        return result_;
    }

private:
    TarvexWindow& window() { return *station_->window; }
    int station_packets() const { return traffic_->count(QStringLiteral("voice"), QStringLiteral("K1ALF")); }

    bool prepare_server()
    {
        if (!pulse_.start()) {
            return false;
        }
        pulse_.plug(CHOSEN_MIC);
        pulse_.pactl({QStringLiteral("set-default-source"), CHOSEN_MIC});
        return beside_events([this] { return connect_probe(); }) && start_feeds();
    }

    // A connection of this program's own to the server (listening to the speaker while
    // another station is heard); on the thread that started the server, at once.
    bool connect_probe()
    {
        probe_ = std::make_unique<SoundServerProbe>(pulse_.socket());
        return probe_->ready() && (situation_ != Situation::Receiving || probe_->listen(SPEAKER, HEARD_LEVEL));
    }

    bool start_feeds()
    {
        pulse_.stop_feed();
        fed_at_ = now_ms();
        return pulse_.feed(QStringLiteral("ci_micfeed"), CHOSEN_TONE_HZ)
               && pulse_.feed(QStringLiteral("ci_micfeed2"), OTHER_TONE_HZ);
    }

    bool restore_server(int round)
    {
        const bool started = beside_events([this] {
            if (!pulse_.start()) {
                return false;
            }
            back_at_ = now_ms();
            return connect_probe();
        });
        if (!started || !start_feeds()) {
            result_.note(round, QStringLiteral("the sound server did not start again, or did not answer"));
            return false;
        }
        return true;
    }

    // When the speaker was named again at or after `since_ms` (`since_ms` when it still
    // was); negative when it has not been.
    static double speaker_named_since(const std::vector<std::pair<double, QString>>& named, double since_ms)
    {
        double listed = -1.0;
        for (const auto& [at, text] : named) {
            const bool speaker = text == QLatin1String("CI-Speaker");
            if (at <= since_ms) {
                listed = speaker ? since_ms : -1.0;
            } else if (listed < 0 && speaker) {
                listed = at;
            }
        }
        return listed;
    }

    // The text's first showing at or after `since_ms`; negative when it has not shown.
    double shown_since(const QString& text, double since_ms) const
    {
        for (const auto& [at, shown] : shown_) {
            if (at >= since_ms && shown == text) {
                return at;
            }
        }
        return -1.0;
    }

    // Counts a look at the program's captures where it must have none (or, with
    // `allowed`, none but on that source).
    void check_captures(int round, const QString& when, const QString& allowed = QString())
    {
        QStringList held = captures();
        if (!allowed.isEmpty()) {
            held.removeAll(allowed);
        }
        if (!held.isEmpty()) {
            result_.wrong_captures += static_cast<int>(held.size());
            result_.note(round, QStringLiteral("capture on %1 %2").arg(held.join(QStringLiteral(", ")), when));
        }
    }

    // Looks at the captures for `ms` while the events go on.
    void watch_captures(int round, int ms, const QString& when, const QString& allowed = QString())
    {
        const double until = now_ms() + ms;
        while (now_ms() < until) {
            check_captures(round, when, allowed);
            QTest::qWait(100);
        }
    }

    // The program's captures, read without holding up its events.
    QStringList captures() { return beside_events([this] { return program_captures(pulse_); }); }
    bool vox_armed() { return captures().contains(CHOSEN_MIC); }

    // Chooses VOX on the Link page, as the user does (Manual first when it is chosen already).
    bool select_vox()
    {
        auto* selector = window().findChild<DetectionMethodSelector*>();
        if (!selector) {
            return false;
        }
        const int vox = selector->findText(QStringLiteral("VOX"));
        const int manual = selector->findText(QStringLiteral("Manual"));
        if (vox < 0 || manual < 0) {
            return false;
        }
        if (selector->currentIndex() == vox) {
            QTest::mouseClick(selector->cards().at(manual), Qt::LeftButton);
        }
        QTest::mouseClick(selector->cards().at(vox), Qt::LeftButton);
        return QTest::qWaitFor([this] { return vox_armed(); }, 10000);
    }

    // Puts the station in its situation; false (with a note) when it would not.
    bool arm(int round)
    {
        TarvexWindow& w = window();
        switch (situation_) {
        case Situation::PttOnAudioTest: {
            QPushButton* ptt = w.dashboard_ui.ptt_button;
            // After a release the server plays the over back; the button is free again after it.
            if (!QTest::qWaitFor(
                    [ptt] { return ptt->isEnabled() && ptt->property("pttState").toString() == QLatin1String("idle"); },
                    15000)) {
                result_.note(round, QStringLiteral("the PTT button did not come back to idle"));
                return false;
            }
            const int before = station_packets();
            QTest::mousePress(ptt, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return station_packets() >= before + 10; }, 10000)) {
                QTest::mouseRelease(ptt, Qt::LeftButton);
                result_.note(round, QStringLiteral("PTT did not go on air"));
                return false;
            }
            return true;
        }
        case Situation::LoopbackTest:
            if (!w.audio_test.audio_test_running) {
                QTest::mouseClick(w.audio_ui.audio_test_button, Qt::LeftButton);
            }
            if (!QTest::qWaitFor([&] { return w.audio_test.audio_test_running && w.audio_test.opus_packet_count > 5; },
                                 10000)) {
                result_.note(round, QStringLiteral("the loopback test did not run"));
                return false;
            }
            return true;
        case Situation::VoxMonitoring:
            if (QTest::qWaitFor([this] { return vox_armed(); }, 6000)) {
                return true;
            }
            // The text asks the user to select it again.
            result_.note(round, QStringLiteral("VOX was selected again by hand"));
            if (!select_vox()) {
                result_.note(round, QStringLiteral("VOX did not arm"));
                return false;
            }
            return true;
        case Situation::Receiving: {
            const double from = now_ms();
            if (!QTest::qWaitFor([&] { return probe_->heard_since(from) >= 0; }, 10000)) {
                result_.note(round, QStringLiteral("the other station was not heard"));
                return false;
            }
            return true;
        }
        }
        return false;
    }

    // Makes the fault: the times between which it happened; false when it could not be made.
    bool make_fault(const QString& module, double& from, double& to)
    {
        if (fault_ == Fault::Restart) {
            // The signal goes at once; the server closes its connections as it ends.
            from = beside_events([this] {
                const double at = now_ms();
                pulse_.stop();
                probe_.reset();
                return at;
            });
            to = from;
            return true;
        }
        return beside_events([&] { return probe_->unload_module(module.toUInt(), from, to); });
    }

    QString expected_text() const
    {
        switch (situation_) {
        case Situation::PttOnAudioTest:
            return PTT_LOST_TEXT;
        case Situation::LoopbackTest:
            return TEST_LOST_TEXT;
        case Situation::VoxMonitoring:
            return VOX_LOST_TEXT;
        case Situation::Receiving:
            break;
        }
        return QString();
    }

    // Adds the station's packets that came after the fault and after the window's text
    // (`said_at`); when there are some, notes when each came after the fault and which
    // microphone's tone it carries.
    void count_packets_after(int round, double gone_at, double said_at, const Arrivals& arrivals)
    {
        std::vector<std::pair<double, int>> seen;
        {
            std::lock_guard lock(arrivals->first);
            seen = arrivals->second;
        }
        // The count at a time: the last look at or before it.
        const auto count_at = [&seen](double time) {
            int count = seen.empty() ? 0 : seen.front().second;
            for (const auto& [at, counted] : seen) {
                if (at <= time) {
                    count = counted;
                }
            }
            return count;
        };
        const int before = count_at(gone_at);
        const QList<QJsonObject> sent = traffic_->messages(QStringLiteral("voice"), QStringLiteral("K1ALF"));
        const int after = static_cast<int>(sent.size()) - before;
        result_.packets_after_fault += after;
        result_.packets_after_text += static_cast<int>(sent.size()) - count_at(std::max(gone_at, said_at));
        if (after <= 0) {
            return;
        }
        // The decoder hears a few packets of the over before them first.
        const int from = std::max(0, before - 3);
        const std::vector<PacketTones> tones = packet_tones(sent.mid(from));
        QStringList each;
        for (int k = 0; k < after && k < 6; ++k) {
            const auto came = std::find_if(seen.begin(), seen.end(),
                                           [&](const auto& look) { return look.second > before + k; });
            const PacketTones& tone = tones[static_cast<std::size_t>(before - from + k)];
            each << QStringLiteral("%1 (440 Hz %2, 700 Hz %3)")
                        .arg(came == seen.end() ? QStringLiteral("?")
                                                : QStringLiteral("+%1 ms").arg(std::lround(came->first - gone_at)))
                        .arg(std::lround(tone.chosen))
                        .arg(std::lround(tone.other));
        }
        result_.note(round, QStringLiteral("%1 after the fault (the text at +%2 ms): %3")
                                .arg(after == 1 ? QStringLiteral("1 packet") : QStringLiteral("%1 packets").arg(after))
                                .arg(std::lround(said_at - gone_at))
                                .arg(each.join(QStringLiteral(", "))));
    }

    bool run_round(int round)
    {
        TarvexWindow& w = window();
        if (now_ms() - fed_at_ > FEED_REFRESH_MS && !start_feeds()) {
            result_.note(round, QStringLiteral("the microphone feeds did not start"));
            return false;
        }
        if (w.audio_ui.input_device_combo->currentText() != CHOSEN_MIC_NAME) {
            result_.note(round, QStringLiteral("the Audio page showed %1; CI-Mic chosen again")
                                    .arg(w.audio_ui.input_device_combo->currentText()));
            station_->choose_microphone(CHOSEN_MIC_NAME);
        }
        if (!arm(round)) {
            return false;
        }
        // An earlier round's text may still stand: the status bar would not say it again.
        w.statusBar()->clearMessage();
        // Everything that takes a while is made ready beside the window's events: a
        // capture that waits for them would send its backlog just after the fault.
        const QString module =
            fault_ == Fault::Unplug ? beside_events([this] { return module_of(pulse_, CHOSEN_MIC); }) : QString();
        if (fault_ == Fault::Unplug && module.isEmpty()) {
            result_.note(round, QStringLiteral("ci_mic is not there to unplug"));
            return false;
        }
        const int stops_before = traffic_->count(QStringLiteral("ptt_stop"), QStringLiteral("K1ALF"));
        // When each of the station's packets came, from before the fault.
        const Arrivals arrivals = std::make_shared<Arrivals::element_type>();
        auto arrival_watch = std::make_unique<Poller>(
            [traffic = traffic_, arrivals] {
                const int count = traffic->count(QStringLiteral("voice"), QStringLiteral("K1ALF"));
                std::lock_guard lock(arrivals->first);
                if (arrivals->second.empty() || arrivals->second.back().second != count) {
                    arrivals->second.emplace_back(now_ms(), count);
                }
            },
            1);
        if (!QTest::qWaitFor(
                [&] {
                    std::lock_guard lock(arrivals->first);
                    return !arrivals->second.empty();
                },
                5000)) {
            result_.note(round, QStringLiteral("the packet count was not read"));
            return false;
        }
        // The text is timed from the request, conservatively; packets count from the
        // server's answer, by when the device was gone.
        double fault_at = 0.0;
        double gone_at = 0.0;
        if (!make_fault(module, fault_at, gone_at)) {
            result_.note(round, QStringLiteral("the fault could not be made"));
            return false;
        }
        if (first_fault_at_ < 0) {
            first_fault_at_ = fault_at;
        }
        const bool unplugged = fault_ == Fault::Unplug;
        bool done = true;
        // When the window said what happened: nothing may go on air from then on.
        double said_at = gone_at;

        if (situation_ == Situation::Receiving) {
            double from = fault_at;
            if (!unplugged) {
                // Down for half a second, as a sound server update or crash would be.
                QTest::qWait(500);
                if (!restore_server(round)) {
                    return false;
                }
                from = back_at_;
            }
            if (QTest::qWaitFor([&] { return probe_->heard_since(from) >= 0; }, 10000)) {
                const double heard = probe_->heard_since(from) - from;
                result_.times.push_back(heard);
                if (heard > WITHIN_MS) {
                    const double stream_at = probe_->stream_since(from);
                    const auto after = [from](double at) {
                        return at < 0 ? QStringLiteral("?") : QString::number(std::lround(at - from));
                    };
                    result_.note(round, QStringLiteral("heard %1 ms after the server answered; the Audio page listed "
                                                       "the speaker after %2 ms, the receive thread was given it after "
                                                       "%3 ms, its stream came after %4 ms (clients connected after %5 ms)")
                                            .arg(std::lround(heard))
                                            .arg(after(speaker_named_since(speakers_shown_, from)),
                                                 after(speaker_named_since(speakers_told_, from)), after(stream_at),
                                                 probe_->clients_since(from).join(QStringLiteral(", "))));
                }
            } else {
                result_.note(round, QStringLiteral("the other station was not heard again within 10 s"));
                done = false;
            }
            if (unplugged) {
                watch_captures(round, 1000, QStringLiteral("after the unplug"));
            }
        } else {
            const QString text = expected_text();
            if (QTest::qWaitFor([&] { return shown_since(text, fault_at) >= 0; }, TEXT_WAIT_MS)) {
                said_at = shown_since(text, fault_at);
                result_.times.push_back(said_at - fault_at);
            } else {
                result_.note(round, QStringLiteral("no text within %1 s (status: \"%2\")")
                                        .arg(TEXT_WAIT_MS / 1000)
                                        .arg(w.statusBar()->currentMessage()));
                done = false;
            }
            if (situation_ == Situation::PttOnAudioTest) {
                QPushButton* ptt = w.dashboard_ui.ptt_button;
                if (!QTest::qWaitFor(
                        [&] { return traffic_->count(QStringLiteral("ptt_stop"), QStringLiteral("K1ALF")) > stops_before; },
                        TEXT_WAIT_MS)) {
                    result_.note(round, QStringLiteral("no ptt_stop reached the server"));
                    done = false;
                }
                // The button is still held: nothing more may go on air.
                if (unplugged) {
                    watch_captures(round, 500, QStringLiteral("with PTT held after the unplug"));
                } else {
                    QTest::qWait(500);
                }
                if (ptt->property("pttState").toString() != QLatin1String("idle")) {
                    result_.note(round, QStringLiteral("the PTT button shows %1").arg(ptt->property("pttState").toString()));
                    done = false;
                }
                arrival_watch.reset();
                count_packets_after(round, gone_at, said_at, arrivals);
                QTest::mouseRelease(ptt, Qt::LeftButton);
            } else {
                if (situation_ == Situation::LoopbackTest
                    && w.audio_ui.audio_test_button->text() != QLatin1String("Start Local Audio Test")) {
                    result_.note(round, QStringLiteral("the loopback test button shows \"%1\"")
                                            .arg(w.audio_ui.audio_test_button->text()));
                    done = false;
                }
                // VOX tries to arm again meanwhile, and must not on another microphone.
                if (unplugged) {
                    watch_captures(round, 1500, QStringLiteral("after the unplug"));
                } else {
                    QTest::qWait(500);
                }
                arrival_watch.reset();
                count_packets_after(round, gone_at, said_at, arrivals);
            }
        }

        // The server or the microphone comes back.
        if (unplugged) {
            if (!pulse_.plug(CHOSEN_MIC)) {
                result_.note(round, QStringLiteral("ci_mic could not be plugged back"));
                return false;
            }
            pulse_.pactl({QStringLiteral("set-default-source"), CHOSEN_MIC});
        } else if (!pulse_.running() && !restore_server(round)) {
            return false;
        }
        if (situation_ == Situation::Receiving) {
            arrival_watch.reset();
            count_packets_after(round, gone_at, said_at, arrivals);
        }
        // Nothing opens a capture by itself but VOX, and VOX only on the chosen microphone.
        const QString allowed = situation_ == Situation::VoxMonitoring ? CHOSEN_MIC : QString();
        watch_captures(round, 1000, QStringLiteral("after the restore"), allowed);
        return done;
    }

    Situation situation_;
    Fault fault_;
    PrivatePulse& pulse_;
    TimedLog& log_;
    std::unique_ptr<SoundServerProbe> probe_;
    OnAir* station_ = nullptr;
    DevTraffic* traffic_ = nullptr;
    std::vector<std::pair<double, QString>> shown_;
    std::vector<std::pair<double, QString>> speakers_shown_;
    std::vector<std::pair<double, QString>> speakers_told_;
    double fed_at_ = 0.0;
    double back_at_ = 0.0;  // when the server last answered again
    double first_fault_at_ = -1.0;
    RowResult result_;
};

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QString load_average()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

}  // namespace

int main(int argc, char** argv)
{
    now_ms();
    int rounds = 20;
    QString only;
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (argument == "--only" && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]);
        } else if (argument == "--log") {
            echo = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--only TEXT] [--log]\n", argv[0]);
            return 2;
        }
    }
    TimedLog timed_log;
    // Both live until the program leaves: leave_test() runs no destructors.
    auto* tap = new StderrTap(timed_log);
    FILE* terminal = tap->terminal();
    if (echo) {
        timed_log.echo_to(terminal);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Before anything opens audio: the process's sound server is this one.
    auto pulse = std::make_unique<PrivatePulse>();
    if (!pulse->running()) {
        std::fprintf(terminal, "pulseaudio did not start\n");
        tarvex::test::leave_test(1);
    }
    set_credential_store(std::make_shared<MemoryCredentialStore>());

    std::printf("sound-server faults: %d rounds a row, load %s\n", rounds, qPrintable(load_average()));
    std::printf("%-18s %-15s %7s %16s %17s %9s %8s %7s %5s\n", "situation", "fault", "rounds", "worst/median ms",
                "pkts fault/text", "other mic", "captures", "log/1 s", "secs");
    std::fflush(stdout);
    QStringList misses;
    const double began = now_ms();
    for (const Situation situation : {Situation::PttOnAudioTest, Situation::LoopbackTest, Situation::VoxMonitoring,
                                      Situation::Receiving}) {
        for (const Fault fault : {Fault::Restart, Fault::Unplug}) {
            const QString name = situation_name(situation) + QStringLiteral(", ") + fault_name(fault);
            if (!only.isEmpty() && !name.contains(only, Qt::CaseInsensitive)) {
                continue;
            }
            const RowResult row = Row(situation, fault, *pulse, timed_log).run(rounds);
            const double worst = row.times.empty() ? 0.0 : *std::max_element(row.times.begin(), row.times.end());
            std::printf("%-18s %-15s %3d/%-3d %16s %17s %9d %8d %7d %5.0f\n", qPrintable(situation_name(situation)),
                        qPrintable(fault_name(fault)), row.rounds_done, rounds,
                        qPrintable(row.times.empty() ? QStringLiteral("-")
                                                     : QStringLiteral("%1 / %2")
                                                           .arg(std::lround(worst))
                                                           .arg(std::lround(median_of(row.times)))),
                        qPrintable(QStringLiteral("%1 / %2").arg(row.packets_after_fault).arg(row.packets_after_text)),
                        row.other_microphone_packets, row.wrong_captures, row.log.count, row.seconds);
            QStringList missed;
            if (row.rounds_done < rounds) {
                missed << QStringLiteral("%1 of %2 rounds done").arg(row.rounds_done).arg(rounds);
            }
            if (worst > WITHIN_MS) {
                missed << QStringLiteral("%1 ms > %2 ms").arg(std::lround(worst)).arg(WITHIN_MS);
            }
            if (row.packets_after_text > 0) {
                missed << QStringLiteral("%1 packets after the window's text").arg(row.packets_after_text);
            }
            if (row.other_microphone_packets > 0) {
                missed << QStringLiteral("%1 packets from the other microphone").arg(row.other_microphone_packets);
            }
            if (row.wrong_captures > 0) {
                missed << QStringLiteral("%1 captures where none may be").arg(row.wrong_captures);
            }
            if (row.log.count > SAME_LINE_PER_SECOND) {
                missed << QStringLiteral("a line logged %1 times in a second: \"%2\"").arg(row.log.count).arg(row.log.line);
            }
            if (row.boxes > 0) {
                std::printf("    %d message boxes shown\n", row.boxes);
            }
            for (qsizetype i = 0; i < row.notes.size() && i < 8; ++i) {
                std::printf("    %s\n", qPrintable(row.notes.at(i)));
            }
            if (row.notes.size() > 8) {
                std::printf("    (%lld notes more)\n", static_cast<long long>(row.notes.size() - 8));
            }
            for (const QString& miss : missed) {
                misses << name + QStringLiteral(": ") + miss;
            }
            std::fflush(stdout);
        }
    }
    std::printf("%.0f s in all, load %s\n", (now_ms() - began) / 1000.0, qPrintable(load_average()));
    if (misses.isEmpty()) {
        std::printf("all goals met\n");
    } else {
        std::printf("goals missed:\n");
        for (const QString& miss : misses) {
            std::printf("  %s\n", qPrintable(miss));
        }
    }
    set_credential_store(nullptr);
    pulse.reset();
    tarvex::test::leave_test(misses.isEmpty() ? 0 : 1);
}
