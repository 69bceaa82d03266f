// The audio page through the fake audio backend: which devices the lists hold and
// select again, what a device choice stores, the shared speaker volume and the local
// loopback test with and without Opus.
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/fake_startup_entry.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "voice/audio_devices.h"
#include "window/desktop_settings.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using namespace tarvex;
using test::FakeAudioBackend;
using test::sine_pcm;

namespace {
QVariantMap account()
{
    return {{"callsign", "k1abc"}, {"account_id", "42"}};
}

// Copies the texts in list order, so that a single comparison covers the entries, their order and
// their count, and a failure prints both lists.
QStringList combo_texts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

// Builds the device list of a data row from text. "cd02=Headset" becomes the two id bytes CD 02
// with the description "Headset"; "01=" gives an id with an empty description, which is how the
// rows express an unnamed device.
QList<AudioDevice> make_inputs(const QStringList& specs)
{
    // "hex id=description"
    QList<AudioDevice> devices;
    for (const QString& spec : specs) {
        const QStringList parts = spec.split(QLatin1Char('='));
        // value(1) yields an empty string when a spec has no "=", where parts[1] would be out of
        // range. A second "=" would cut the description short.
        devices << FakeAudioBackend::input(QByteArray::fromHex(parts[0].toLatin1()), parts.value(1));
    }
    return devices;
}

// Works on its own copy, so the caller's microphones keep their mode while the speakers get the
// same ids and descriptions.
QList<AudioDevice> as_outputs(QList<AudioDevice> devices)
{
    for (AudioDevice& device : devices) {
        device.mode = QAudioDevice::Output;
    }
    return devices;
}

// Turns the texts expected of the microphone list into those of the speaker list, so one data row
// checks both. Other descriptions, such as "Headset", pass through unchanged.
QStringList speaker_texts(QStringList texts)
{
    texts.replaceInStrings(QStringLiteral("Default microphone"), QStringLiteral("Default speaker"));
    texts.replaceInStrings(QStringLiteral("No microphone detected"), QStringLiteral("No speaker detected"));
    return texts;
}

// deleteLater() waits for the event loop, which a test function may never return to while it runs.
// This delivers the pending deletions at once, for every object, so that guarded pointers can be
// checked for null.
void drop_deleted_objects()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

// Drives a real window over a fake audio backend and checks its widgets, the stored settings and
// the bytes played. init() gives each run, meaning each row of a data function, its own settings,
// prompts and backend. A test sets devices and stored values first and calls make_window() after
// that, because the window fills its lists and restores its choices while it is made. From then on
// the test acts through widgets, the backend's change notice or bytes fed to the capture. The
// window is a local of the test, so it is gone before cleanup() drops the backend.
class AudioPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    // Owned here and lent to the window as a plain pointer, so it must outlive each window made
    // from it.
    std::unique_ptr<FakeAudioBackend> backend;
    test::FakeStartupEntry startup{false};

    // Can be called more than once in a test: the settings and the backend stay, so a second
    // window acts as the next run of the program.
    std::unique_ptr<TarvexWindow> make_window()
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = false;
        services.audio = backend.get();
        services.startup_entry = &startup;
        return std::make_unique<TarvexWindow>(account(), QStringLiteral("token"), services);
    }

    // Gives both lists two entries, with no default named, so index 0 is selected unless a saved
    // choice says otherwise. The ids are plain bytes; settings hold them as hex, "mic1" as
    // 6d696331.
    void two_devices_each()
    {
        backend->set_inputs({FakeAudioBackend::input("mic1", "Mic One"), FakeAudioBackend::input("mic2", "Mic Two")});
        backend->set_outputs(
            {FakeAudioBackend::output("spk1", "Speaker One"), FakeAudioBackend::output("spk2", "Speaker Two")});
    }

    // Puts a value in the settings as if an earlier run had saved it. Call it before
    // make_window(); sync() writes the value out, so that another settings object can read it.
    void store(const QString& key, const QVariant& value)
    {
        auto s = temp->settings();
        s->setValue(key, value);
        s->sync();
    }

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees what the one before it stored or prompted.
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
        backend = std::make_unique<FakeAudioBackend>();
        // The flag is shared by the whole process. A test that wants the raw path clears it after
        // this point and before it starts the audio test.
        optional_libraries().opus = true;
    }

    // Runs after a failed check too, since a failing QVERIFY or QCOMPARE only returns from the
    // test function.
    void cleanup()
    {
        // Must come first: objects still waiting for deletion go while the backend and the
        // settings they may use exist.
        drop_deleted_objects();
        backend.reset();
        temp.reset();
        optional_libraries().opus = true;
    }

    // ---- device lists

    void lists_select_the_saved_device_data()
    {
        QTest::addColumn<QStringList>("devices");  // "hex-id=description"; ids are hex bytes
        QTest::addColumn<QString>("default_device");  // "" none, else "id=description"
        QTest::addColumn<QString>("saved_id");
        QTest::addColumn<QString>("saved_description");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("selected");

        // Two entries share the description "Headset" and differ by id alone, so index 1 or 2
        // tells whether the id or the description decided.
        const QStringList three{"ab01=Built-in", "cd02=Headset", "ef03=Headset"};
        const QStringList built_in_two_headsets{"Built-in", "Headset", "Headset"};
        // The saved id is compared without its outer blanks and regardless of case: "  CD02 "
        // finds cd02 at index 1.
        QTest::newRow("upper-case saved id, blanks around") << three << "" << "  CD02 " << "" << built_in_two_headsets << 1;
        QTest::newRow("id beats description") << three << "" << "ef03" << "Built-in" << built_in_two_headsets << 2;
        // An id that matches nothing does not end the search; the description is tried next and
        // takes the first hit, index 1 and not 2.
        QTest::newRow("unknown id, description matches, first of two") << three << "" << "ffff" << "Headset" << built_in_two_headsets << 1;
        QTest::newRow("description is case-sensitive") << three << "" << "" << "headset" << built_in_two_headsets << 0;
        QTest::newRow("nothing saved") << three << "" << "" << "" << built_in_two_headsets << 0;
        // With no device listed but a default known, the list gets an entry for that default,
        // followed by the placeholder, and the default is selected.
        QTest::newRow("none listed, named default") << QStringList{} << "01=Pulse Default" << "" << "" << QStringList{"Pulse Default", "No microphone detected"} << 0;
        QTest::newRow("none listed, unnamed default") << QStringList{} << "01=" << "" << "" << QStringList{"Default microphone", "No microphone detected"} << 0;
        // An id of blanks counts as none saved, so the description decides.
        QTest::newRow("blank saved id, description matches") << three << "" << "   " << "Headset" << built_in_two_headsets << 1;
        // The saved description equals the placeholder's own text. The placeholder is selected
        // because it is the sole entry, and it still has to count as no device.
        QTest::newRow("none listed, no default") << QStringList{} << "" << "01" << "No microphone detected" << QStringList{"No microphone detected"} << 0;
        // The system's default need not be listed first; it is found by its id.
        QTest::newRow("nothing saved, default listed last") << three << "ef03=Headset" << "" << "" << built_in_two_headsets << 2;
        // The order of the search shows in this row and the next two: saved id, then saved
        // description, then the system's default, then index 0.
        QTest::newRow("saved device gone, default") << three << "cd02=Headset" << "ffff" << "Gone Mic" << built_in_two_headsets << 1;
        QTest::newRow("saved description beats default") << three << "ef03=Headset" << "" << "Headset" << built_in_two_headsets << 1;
        QTest::newRow("saved id beats default") << three << "ef03=Headset" << "ab01" << "" << built_in_two_headsets << 0;
        // A default missing from a list that has other devices is not added to it; the choice
        // falls to index 0.
        QTest::newRow("default not listed") << three << "9999=Elsewhere" << "" << "" << built_in_two_headsets << 0;
    }

    // Runs each row on both lists at once: the speakers are the same devices in output mode, so
    // both must show matching texts and the same index.
    void lists_select_the_saved_device()
    {
        QFETCH(QStringList, devices);
        QFETCH(QString, default_device);
        QFETCH(QString, saved_id);
        QFETCH(QString, saved_description);
        QFETCH(QStringList, texts);
        QFETCH(int, selected);

        const QList<AudioDevice> inputs = make_inputs(devices);
        // An empty text means no default, a null device. "01=" is not empty and so gives a real
        // default that merely lacks a name.
        const AudioDevice input_default =
            default_device.isEmpty() ? AudioDevice{} : make_inputs({default_device}).first();
        AudioDevice output_default = input_default;
        // A null default stays exactly as constructed; only a real one is turned into an output.
        if (!output_default.is_null()) {
            output_default.mode = QAudioDevice::Output;
        }
        backend->set_inputs(inputs, input_default);
        backend->set_outputs(as_outputs(inputs), output_default);
        store(keys::AUDIO_INPUT_DEVICE_ID, saved_id);
        store(keys::AUDIO_OUTPUT_DEVICE_ID, saved_id);
        store(keys::AUDIO_INPUT_DEVICE, saved_description);
        // The description needs the speaker wording only in the row that saves the placeholder's
        // text; elsewhere this changes nothing.
        store(keys::AUDIO_OUTPUT_DEVICE, speaker_texts({saved_description}).first());

        auto window = make_window();
        QComboBox* mic = window->audio_ui.input_device_combo;
        QComboBox* speaker = window->audio_ui.output_device_combo;
        QCOMPARE(combo_texts(mic), texts);
        QCOMPARE(combo_texts(speaker), speaker_texts(texts));
        QCOMPARE(mic->currentIndex(), selected);
        QCOMPARE(speaker->currentIndex(), selected);
        // The placeholder carries no device, and is no valid choice.
        const bool placeholder = texts.value(selected) == QLatin1String("No microphone detected");
        // Only the row without devices and without a default expects false. The entry that stands
        // for an unlisted default, named or not, is a valid choice.
        QCOMPARE(TarvexWindow::_is_valid_audio_device(TarvexWindow::_combo_device(mic)), !placeholder);
    }

    // Refills keep the saved choice, follow the system's device changes, and neither
    // save nor run a device-change handler.
    void refill_follows_device_changes_and_saves_nothing()
    {
        two_devices_each();
        store(keys::AUDIO_INPUT_DEVICE_ID, "6d696332");  // "mic2"
        auto window = make_window();
        QComboBox* mic = window->audio_ui.input_device_combo;
        QCOMPARE(mic->currentText(), QString("Mic Two"));
        // The test takes this key as its sign of a save: it is absent now and must still be absent
        // after all the refills below.
        QVERIFY(!temp->settings()->contains(keys::CHANNEL_ID));  // nothing saved so far

        // Unplugged: the first device stands in; the saved id is kept.
        backend->set_inputs({FakeAudioBackend::input("mic1", "Mic One")});
        // The list is checked right after this call with no event loop in between, so the refill
        // has to happen within it.
        backend->announce_change();
        QCOMPARE(combo_texts(mic), QStringList{"Mic One"});
        // Plugged in again: found by its saved id without a restart.
        backend->set_inputs({FakeAudioBackend::input("mic1", "Mic One"), FakeAudioBackend::input("mic2", "Mic Two")});
        backend->announce_change();
        QCOMPARE(mic->currentText(), QString("Mic Two"));
        // The button refills too.
        backend->set_inputs({FakeAudioBackend::input("mic3", "Mic Three")});
        QPushButton* refresh = nullptr;
        for (QPushButton* button : window->shell_ui.audio_page->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Refresh Devices")) {
                refresh = button;
            }
        }
        // Without this check a renamed button would crash the test at click() instead of failing
        // it.
        QVERIFY(refresh);
        refresh->click();
        // The saved id, mic2, is not in the list, so the only entry is selected.
        QCOMPARE(mic->currentText(), QString("Mic Three"));

        auto s = temp->settings();
        // Mic One and Mic Three were each shown in place of the saved device, yet the id is still
        // that of mic2. This is what lets a device be found again when it returns.
        QCOMPARE(s->value(keys::AUDIO_INPUT_DEVICE_ID).toString(), QString("6d696332"));
        QVERIFY(!s->contains(keys::CHANNEL_ID));
        // The speaker list selected an entry when it was filled, but filling is not choosing, so
        // no id was stored for it.
        QVERIFY(!s->contains(keys::AUDIO_OUTPUT_DEVICE_ID));
    }

    void choosing_a_device_stores_both_choices()
    {
        two_devices_each();
        auto window = make_window();
        // Changing the index from code emits the same signal as a pick by the user, so the handler
        // runs and saves. The speaker was not touched, yet its current entry is stored along with
        // the microphone.
        window->audio_ui.input_device_combo->setCurrentIndex(1);
        auto s = temp->settings();
        QCOMPARE(s->value(keys::AUDIO_INPUT_DEVICE).toString(), QString("Mic Two"));
        QCOMPARE(s->value(keys::AUDIO_INPUT_DEVICE_ID).toString(), QString("6d696332"));
        QCOMPARE(s->value(keys::AUDIO_OUTPUT_DEVICE).toString(), QString("Speaker One"));
        QCOMPARE(s->value(keys::AUDIO_OUTPUT_DEVICE_ID).toString(), QString("73706b31"));

        window->audio_ui.output_device_combo->setCurrentIndex(1);
        s = temp->settings();
        QCOMPARE(s->value(keys::AUDIO_OUTPUT_DEVICE).toString(), QString("Speaker Two"));
        // Found again by the next run.
        backend->set_outputs(
            {FakeAudioBackend::output("spk2", "Speaker Two"), FakeAudioBackend::output("spk1", "Speaker One")});
        // The first window goes before the second is made, so the two never share the settings and
        // the backend. The speakers now come in reverse order: spk2 was chosen at index 1 and must
        // be found at index 0, which a saved position would miss.
        window.reset();
        auto again = make_window();
        QCOMPARE(again->audio_ui.input_device_combo->currentText(), QString("Mic Two"));
        QCOMPARE(again->audio_ui.output_device_combo->currentIndex(), 0);
    }

    // ---- speaker volume

    void volume_sliders_move_together_data()
    {
        QTest::addColumn<bool>("from_dashboard");
        QTest::addColumn<int>("value");
        QTest::newRow("audio page") << false << 35;
        QTest::newRow("console") << true << 12;
        QTest::newRow("console to zero") << true << 0;
        QTest::newRow("audio page to full") << false << 100;
    }

    void volume_sliders_move_together()
    {
        QFETCH(bool, from_dashboard);
        QFETCH(int, value);
        two_devices_each();
        auto window = make_window();
        // An output exists only while the test runs, and its volume is checked below.
        window->_start_audio_test();
        QVERIFY(window->audio_test.audio_test_running);

        QSlider* page = window->audio_ui.volume_slider;
        QSlider* console = window->dashboard_ui.dashboard_speaker_level;
        (from_dashboard ? console : page)->setValue(value);
        // Both sliders are read whichever one was moved. setValue() signals only a real change, so
        // a row whose value equals the starting volume would prove nothing.
        QCOMPARE(page->value(), value);
        QCOMPARE(console->value(), value);
        const QString text = QString::number(value) + "%";
        QCOMPARE(window->audio_ui.volume_percentage->text(), text);
        QCOMPARE(window->dashboard_ui.dashboard_speaker_percentage->text(), text);
        // The output takes a factor from 0 to 1: a slider at 35 gives 0.35.
        QCOMPARE(backend->last_output()->volume(), value / 100.0);
        QCOMPARE(temp->settings()->value(keys::VOLUME).toInt(), value);
    }

    void volume_is_clamped_and_restored()
    {
        store(keys::VOLUME, 40);
        auto window = make_window();
        QCOMPARE(window->audio_ui.volume_slider->value(), 40);
        QCOMPARE(window->dashboard_ui.dashboard_speaker_level->value(), 40);
        // Called directly, since a slider limits a value to its own range before it reports it.
        // 250 ends as 100 and -5 as 0.
        window->_speaker_level_changed(250);
        QCOMPARE(window->audio_ui.volume_slider->value(), 100);
        QCOMPARE(temp->settings()->value(keys::VOLUME).toInt(), 100);
        window->_speaker_level_changed(-5);
        QCOMPARE(window->dashboard_ui.dashboard_speaker_percentage->text(), QString("0%"));
    }

    // ---- loopback test

    void test_refuses_without_usable_devices_data()
    {
        QTest::addColumn<bool>("with_mic");
        QTest::addColumn<bool>("with_speaker");
        QTest::addColumn<QByteArray>("unsupported");
        QTest::addColumn<QString>("warning");
        const QString format_text = "This Opus test requires a microphone and speaker that both support 48,000 Hz "
                                    "mono signed 16-bit PCM.\n\nTry another microphone or speaker device.";
        QTest::newRow("no microphone") << false << true << QByteArray() << "Select a valid microphone device.";
        QTest::newRow("no speaker") << true << false << QByteArray() << "Select a valid speaker or headphone device.";
        // With both missing, just one box appears, and it names the microphone.
        QTest::newRow("neither: the microphone first") << false << false << QByteArray()
                                                        << "Select a valid microphone device.";
        QTest::newRow("microphone without the format") << true << true << QByteArray("mic1") << format_text;
        QTest::newRow("speaker without the format") << true << true << QByteArray("spk1") << format_text;
    }

    void test_refuses_without_usable_devices()
    {
        QFETCH(bool, with_mic);
        QFETCH(bool, with_speaker);
        QFETCH(QByteArray, unsupported);
        QFETCH(QString, warning);
        if (with_mic) {
            backend->set_inputs({FakeAudioBackend::input("mic1", "Mic One")});
        }
        if (with_speaker) {
            backend->set_outputs({FakeAudioBackend::output("spk1", "Speaker One")});
        }
        // The device stays in its list and can be selected; only the format check made at the
        // start of the test turns it down.
        if (!unsupported.isEmpty()) {
            backend->set_unsupported(unsupported);
        }
        auto window = make_window();
        window->audio_ui.audio_test_button->click();
        QCOMPARE(prompts.count("warning"), 1);
        QCOMPARE(prompts.last("warning")->title, QString("Tarvex"));
        QCOMPARE(prompts.last("warning")->text, warning);
        QVERIFY(!window->audio_test.audio_test_running);
        // The refusal comes before a capture is made, so there is nothing to close again.
        QVERIFY(backend->captures().isEmpty());
        QCOMPARE(window->audio_ui.audio_test_button->text(), QString("Start Local Audio Test"));
    }

    // Follows one loopback run from start to stop: captured bytes are gathered into frames of 960
    // samples (1920 bytes, 20 ms), encoded, decoded and written to the output.
    void opus_loopback_frames_encodes_and_plays()
    {
        two_devices_each();
        store(keys::VOLUME, 60);
        auto window = make_window();
        window->audio_ui.input_device_combo->setCurrentIndex(1);
        window->audio_ui.audio_test_button->click();
        QVERIFY(window->audio_test.audio_test_running);
        QCOMPARE(prompts.calls.size(), 0);

        const AudioPageWidgets& w = window->audio_ui;
        QCOMPARE(w.audio_test_button->text(), QString("Stop Local Audio Test"));
        QCOMPARE(w.audio_test_button->objectName(), QString("DangerButton"));
        QVERIFY(!w.input_device_combo->isEnabled());
        QVERIFY(!w.output_device_combo->isEnabled());
        QCOMPARE(w.audio_test_status->text(), QString("Local audio test active."));
        QVERIFY(window->audio_test.audio_poll_timer->isActive());
        QCOMPARE(window->audio_test.audio_poll_timer->interval(), 15);

        test::FakeAudioCapture* capture = backend->last_capture();
        test::FakeAudioOutput* output = backend->last_output();
        QCOMPARE(capture->device().id, QByteArray("mic2"));
        QCOMPARE(output->device().id, QByteArray("spk1"));
        QCOMPARE(capture->format(), voice_audio_format());
        // At 96,000 bytes a second, 9600 bytes hold 100 ms or five frames, and 11520 bytes hold
        // 120 ms or six.
        QCOMPARE(capture->buffer_size(), 9600);
        QCOMPARE(output->buffer_size(), 11520);
        // The stored volume of 60 applies to the speaker alone; the microphone stays at full
        // level.
        QCOMPARE(capture->volume(), 1.0);
        QCOMPARE(output->volume(), 0.6);

        // Short of a frame: nothing is played yet.
        const QByteArray tone = sine_pcm(960 * 3, 440.0, 12000.0);
        capture->feed(tone.left(1000));
        QCOMPARE(output->written().size(), 0);
        // Two whole frames played, the rest waits.
        capture->feed(tone.mid(1000, 2 * 1920 + 100 - 1000));
        // 3940 bytes have been fed so far: two frames of 1920 are played and 100 bytes are kept
        // for the next one.
        QCOMPARE(output->written().size(), 2 * 1920);
        // The last 1820 bytes join the 100 kept ones to make the third frame.
        capture->feed(tone.mid(2 * 1920 + 100));
        const QByteArray played = output->written();
        QCOMPARE(played.size(), 3 * 1920);
        QCOMPARE(window->audio_test.opus_packet_count, 3);
        // Decoded voice, not the raw input passed through.
        QVERIFY(played != tone);
        // The first frame is left out, because a codec's delay makes its start quieter than the
        // tone.
        QVERIFY(pcm_level(played.mid(1920)) > 15);

        w.audio_test_button->click();
        QVERIFY(!window->audio_test.audio_test_running);
        QCOMPARE(w.audio_test_button->text(), QString("Start Local Audio Test"));
        QCOMPARE(w.audio_test_button->objectName(), QString("PrimaryButton"));
        QVERIFY(w.input_device_combo->isEnabled());
        QVERIFY(w.output_device_combo->isEnabled());
        QCOMPARE(w.audio_test_status->text(), QString("Use headphones before starting the loopback test."));
        QVERIFY(!window->audio_test.audio_poll_timer->isActive());
        // Stopping leaves the devices to a later deletion, so the capture can still be read here.
        // After drop_deleted_objects() below, this pointer must not be used.
        QCOMPARE(capture->state(), QAudio::StoppedState);
        QVERIFY(!window->audio_test.opus_encoder);
        // Bytes short of a frame are dropped on stop, so they cannot lead the next run.
        QCOMPARE(window->audio_test.opus_pcm_buffer.size(), 0);
        drop_deleted_objects();
        QVERIFY(backend->captures().last().isNull());
        QVERIFY(backend->outputs_made().last().isNull());
    }

    void raw_loopback_without_opus()
    {
        optional_libraries().opus = false;
        two_devices_each();
        auto window = make_window();
        window->_start_audio_test();
        QVERIFY(window->audio_test.audio_test_running);
        QVERIFY(!window->audio_test.opus_encoder);
        const QByteArray chunk = sine_pcm(333, 300.0, 9000.0);  // no framing: any length passes
        backend->last_capture()->feed(chunk);
        // The 666 bytes arrive unchanged and at once, though they are far short of a frame.
        QCOMPARE(backend->last_output()->written(), chunk);
    }

    void output_write_error_keeps_the_test_running_data()
    {
        QTest::addColumn<bool>("opus");
        QTest::newRow("opus") << true;
        QTest::newRow("raw") << false;
    }

    void output_write_error_keeps_the_test_running()
    {
        QFETCH(bool, opus);
        optional_libraries().opus = opus;
        two_devices_each();
        auto window = make_window();
        window->_start_audio_test();
        test::FakeAudioOutput* output = backend->last_output();
        output->set_write_fails(true);
        // With Opus the step ends at the first frame whose write fails: that frame is lost and two
        // stay buffered, so one more frame later gives 3 * 1920 bytes. In raw mode the whole chunk
        // is lost, and just the new 1920 bytes are played.
        backend->last_capture()->feed(sine_pcm(960 * 3, 440.0, 12000.0));
        QCOMPARE(window->audio_ui.audio_test_status->text(),
                 QString("Audio output error. Stop the test and choose another output device."));
        QVERIFY(window->audio_test.audio_test_running);
        // The status line alone reports the error; no box opens for it.
        QCOMPARE(prompts.calls.size(), 0);

        output->set_write_fails(false);
        backend->last_capture()->feed(sine_pcm(960, 440.0, 12000.0));
        // With Opus the two frames left behind by the failed step are played now.
        QCOMPARE(output->written().size(), opus ? 3 * 1920 : 1920);
    }

    void open_failure_shows_the_critical_box_data()
    {
        QTest::addColumn<bool>("capture_fails");
        QTest::newRow("microphone") << true;
        QTest::newRow("speaker") << false;
    }

    // Either device can fail to open. The box must carry that device's own error text after the
    // fixed heading, and the page must return to its idle state.
    void open_failure_shows_the_critical_box()
    {
        QFETCH(bool, capture_fails);
        two_devices_each();
        if (capture_fails) {
            backend->set_capture_start_fails(true);
        } else {
            backend->set_output_start_fails(true);
        }
        auto window = make_window();
        window->_start_audio_test();
        QVERIFY(!window->audio_test.audio_test_running);
        QCOMPARE(prompts.count("critical"), 1);
        QCOMPARE(prompts.last("critical")->text,
                 QString("Unable to start the local audio test:\n\n")
                     + (capture_fails ? test::FakeAudioCapture::START_FAILURE_TEXT
                                      : test::FakeAudioOutput::START_FAILURE_TEXT));
        QVERIFY(window->audio_ui.input_device_combo->isEnabled());
        QVERIFY(!window->audio_test.audio_poll_timer->isActive());
        // Holds in both rows: no capture is kept when it is the speaker that fails.
        QVERIFY(!window->audio_test.audio_source);
    }

    void failed_microphone_stops_the_test()
    {
        two_devices_each();
        auto window = make_window();
        window->_start_audio_test();
        test::FakeAudioCapture* capture = backend->last_capture();
        // Replaced before the failure and without announce_change(), so the new entry checked
        // below comes from the refill that the stop itself makes.
        backend->set_inputs({FakeAudioBackend::input("mic9", "Replacement Mic")});
        capture->fail();
        // Handled on the next turn of the event loop, not inside the device's signal.
        QVERIFY(window->audio_test.audio_test_running);
        // The waiting check runs the event loop, which lets the queued handler stop the test.
        QTRY_VERIFY(!window->audio_test.audio_test_running);
        QCOMPARE(window->statusBar()->currentMessage(), QString("Audio-test microphone was disconnected or changed."));
        QCOMPARE(window->audio_ui.input_device_combo->currentText(), QString("Replacement Mic"));
        QCOMPARE(window->audio_ui.audio_test_button->text(), QString("Start Local Audio Test"));
    }

    void the_poll_drains_a_quiet_capture()
    {
        // Raw mode, because 640 bytes are less than an Opus frame and would wait in the buffer.
        optional_libraries().opus = false;
        two_devices_each();
        auto window = make_window();
        window->_start_audio_test();
        // Bytes that arrive without a data-ready signal are read by the 15 ms poll.
        QIODevice* stream = window->audio_test.audio_input_io;
        // Cuts the window's direct link to the stream, which leaves the timer as the only way for
        // the bytes to be read.
        QObject::disconnect(stream, SIGNAL(readyRead()), window.get(), nullptr);
        backend->last_capture()->feed(QByteArray(640, '\x01'));
        // No event loop has run since the feed, so the poll cannot have fired yet; QTRY_COMPARE
        // below runs the loop.
        QCOMPARE(backend->last_output()->written().size(), 0);
        QTRY_COMPARE(backend->last_output()->written().size(), 640);
    }
};

// The .moc include has to follow the class, since Q_OBJECT is used in a .cpp file and the
// generated code needs the full declaration.
TARVEX_TEST_MAIN(AudioPageTest)
#include "tst_audio_page.moc"
