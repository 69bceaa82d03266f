// The desktop settings page: its controls, the save and restore round trip in a
// private settings store, the legacy keys, the rejoin target read at start and the
// start-with-system entry through a fake platform entry.
#include "session/constants.h"
#include "session/session_keys.h"
#include "support/fake_audio.h"
#include "support/fake_startup_entry.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/font_coverage.h"
#include "support/ui/test_window_services.h"
#include "voice/audio_devices.h"
#include "voice/voice_settings.h"
#include "window/desktop_settings.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

using namespace tarvex;
using test::FakeAudioBackend;

namespace {
// A distinctive value, so the substring search in save_never_stores_the_session_token cannot hit
// some other stored setting by chance.
const QString kToken = QStringLiteral("s3cret-session-token-9f2");

QVariantMap account()
{
    return {{"callsign", "k1abc"}, {"account_id", "42"}};
}
}  // namespace

// Windows here talk to each other only through the settings store. A test builds one, saves,
// destroys it and builds another to see what a new start restores. The store, the prompts and the
// entry's call log are renewed by init(), while the audio devices are set up once and shared by
// all tests.
class SettingsPageTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() can swap in a new store. The tests keep their windows in
    // local variables, so these are gone before cleanup() drops the store.
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    FakeAudioBackend backend;
    test::FakeStartupEntry unavailable_entry{false};
    // UI_SCALE is a global that geometry_follows_the_scale overwrites. The value is taken when the
    // test object is built, before any test runs, and put back both before and after each test, so
    // a test that stops early cannot pass its scale on.
    double saved_scale_ = UI_SCALE;

    // The services carry plain pointers to members of this object and to the caller's entry, so
    // these must outlive the window. A test that passes its own entry declares it before the
    // window, because locals are destroyed in reverse order. With the first connection left
    // unscheduled, the window does not start connecting while a test looks at it.
    std::unique_ptr<TarvexWindow> make_window(StartupEntry* entry = nullptr)
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = false;
        services.audio = &backend;
        services.startup_entry = entry ? entry : &unavailable_entry;
        return std::make_unique<TarvexWindow>(account(), kToken, services);
    }

    // Used before make_window(), as the window reads its settings while it is built. The sync()
    // writes the value out at once instead of leaving that to the event loop.
    void store(const QString& key, const QVariant& value)
    {
        auto s = temp->settings();
        s->setValue(key, value);
        s->sync();
    }

private slots:
    void initTestCase()
    {
        // Two inputs are needed: picking the second one in the round trip gives a result that
        // differs from the first entry of the list.
        backend.set_inputs({FakeAudioBackend::input("mic1", "Mic One"), FakeAudioBackend::input("mic2", "Mic Two")});
        backend.set_outputs({FakeAudioBackend::output("spk1", "Speaker One")});
    }

    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
        unavailable_entry.calls.clear();
        UI_SCALE = saved_scale_;
    }

    void cleanup()
    {
        temp.reset();
        UI_SCALE = saved_scale_;
    }

    void page_controls()
    {
        auto window = make_window();
        const SettingsPageWidgets& w = window->settings_ui;
        QCOMPARE(w.settings_tabs->count(), 3);
        QCOMPARE(w.settings_tabs->tabText(0), QString("Behavior"));
        QCOMPARE(w.settings_tabs->tabText(1), QString("Notifications"));
        QCOMPARE(w.settings_tabs->tabText(2), QString("Server"));
        // Ticked and disabled together: the page shows automatic connection as a fixed fact, not
        // as a choice.
        QVERIFY(w.auto_connect_checkbox->isChecked());
        QVERIFY(!w.auto_connect_checkbox->isEnabled());
        // No start-with-system entry on this platform: shown, but not to be ticked.
        QVERIFY(!w.start_with_windows_checkbox->isEnabled());
        // The window is not shown in this test, so isVisible() would be false for everything.
        // isVisibleTo() asks whether the box would appear once its tab page does.
        QVERIFY(w.start_with_windows_checkbox->isVisibleTo(w.settings_tabs->widget(0)));

        // QCOMPARE needs the same type on both sides, hence the cast of the profile count.
        QCOMPARE(w.server_profile_buttons.size(), static_cast<qsizetype>(SERVER_PROFILES().size()));
        for (const ServerProfile& profile : SERVER_PROFILES()) {
            QAbstractButton* button = w.server_profile_buttons.value(profile.key);
            QVERIFY(button);
            QCOMPARE(button->text(), profile.label);
            QVERIFY(button->isCheckable());
            QCOMPARE(button->group(), w.server_profile_group);
        }
        // One exclusive group holds all the profile buttons, so choosing a profile unticks the
        // previous one.
        QVERIFY(w.server_profile_group->exclusive());
        // The working fields are never placed on the page.
        QVERIFY(w.server_input->isHidden());
        QVERIFY(w.port_input->isHidden());
        QVERIFY(w.channel_combo->isHidden());
        // The list starts with two channels and the audio test at index 1. The round trip below
        // relies on that index.
        QCOMPARE(w.channel_combo->count(), 2);
        QCOMPARE(w.channel_combo->itemData(1).toString(), AUDIO_TEST_CHANNEL_ID);
    }

    // The first window lives in an inner block, so it is destroyed before the stored values are
    // read and before the second window restores them. The values differ from what a new window
    // shows, for example volume 35 instead of 70, so a restore that did nothing would be noticed.
    void save_then_restore_round_trip()
    {
        {
            auto window = make_window();
            SettingsPageWidgets& w = window->settings_ui;
            window->audio_ui.volume_slider->setValue(35);
            w.remember_connection->setChecked(false);
            w.start_with_windows_checkbox->setChecked(true);
            w.auto_reconnect_checkbox->setChecked(false);
            w.allow_multiple_app_instances_checkbox->setChecked(true);
            {
                // With its signals blocked the combo changes without running the slots connected
                // to it. The stored channel therefore cannot come from a change handler; the save
                // has to take it from the combo itself. The input device below is handled the same
                // way.
                const QSignalBlocker block(w.channel_combo);
                w.channel_combo->setCurrentIndex(1);
            }
            {
                const QSignalBlocker block(window->audio_ui.input_device_combo);
                window->audio_ui.input_device_combo->setCurrentIndex(1);
            }
            window->_save_settings();
        }
        auto s = temp->settings();
        QCOMPARE(s->value(keys::VOLUME).toInt(), 35);
        // The test does not touch the microphone strength, yet the save writes it: untouched
        // controls are stored with their present value.
        QCOMPARE(s->value(keys::MICROPHONE_INPUT_STRENGTH).toInt(), MICROPHONE_INPUT_STRENGTH_DEFAULT);
        QCOMPARE(s->value(keys::REMEMBER_SERVER).toBool(), false);
        QCOMPARE(s->value(keys::CHANNEL_ID).toString(), AUDIO_TEST_CHANNEL_ID);
        QCOMPARE(s->value(keys::AUDIO_INPUT_DEVICE).toString(), QString("Mic Two"));
        // The device id is stored as the hex digits of its bytes: "mic2" is 6d 69 63 32.
        QCOMPARE(s->value(keys::AUDIO_INPUT_DEVICE_ID).toString(), QString("6d696332"));
        // The scale is saved along with the geometry, because a later start uses the geometry only
        // if the scales agree; see geometry_follows_the_scale.
        QCOMPARE(s->value(keys::STORED_UI_SCALE).toDouble(), UI_SCALE);
        QVERIFY(!s->value(keys::GEOMETRY).toByteArray().isEmpty());
        // Unticked "remember": only the profile applied at restore is stored, the save adds nothing.
        QCOMPARE(s->value(keys::SERVER_PROFILE).toString(), DEFAULT_SERVER_PROFILE);

        auto window = make_window();
        const SettingsPageWidgets& w = window->settings_ui;
        QCOMPARE(window->audio_ui.volume_slider->value(), 35);
        // The dashboard's speaker slider and the audio page's volume slider show the same setting,
        // so both must come back as 35.
        QCOMPARE(window->dashboard_ui.dashboard_speaker_level->value(), 35);
        QVERIFY(!w.remember_connection->isChecked());
        QVERIFY(w.start_with_windows_checkbox->isChecked());
        QVERIFY(!w.auto_reconnect_checkbox->isChecked());
        QVERIFY(w.allow_multiple_app_instances_checkbox->isChecked());
        QVERIFY(w.auto_connect_checkbox->isChecked());
        // The restored channel has to arrive in three places: the hidden list, the window's own
        // server state and the client. If one were missed, the window and the client would
        // disagree about the channel.
        QCOMPARE(w.channel_combo->currentData().toString(), AUDIO_TEST_CHANNEL_ID);
        QCOMPARE(window->server.current_channel_id, AUDIO_TEST_CHANNEL_ID);
        QCOMPARE(window->client->current_channel_id(), AUDIO_TEST_CHANNEL_ID);
        QCOMPARE(window->audio_ui.input_device_combo->currentText(), QString("Mic Two"));
    }

    void save_removes_legacy_keys_data()
    {
        QTest::addColumn<QString>("key");
        for (const QString& key : {keys::LEGACY_SERVER, keys::LEGACY_PORT, keys::LEGACY_MINIMIZE_TO_TRAY,
                                   keys::LEGACY_START_MINIMIZED, keys::LEGACY_ALLOW_MULTI_CHANNEL,
                                   keys::LEGACY_MAX_MULTI_CHANNEL, keys::LEGACY_MULTI_CHANNEL_RECEIVE_MODE}) {
            QTest::newRow(qPrintable(key)) << key;
        }
    }

    void save_removes_legacy_keys()
    {
        QFETCH(QString, key);
        // The same text goes under each key, even those whose names suggest a switch or a number.
        // Its presence is what counts, and the window must also start with a value of an
        // unexpected kind.
        store(key, QStringLiteral("localhost"));
        auto window = make_window();
        QVERIFY(temp->settings()->contains(key));  // the restore reads, it does not clean
        window->_save_settings();
        QVERIFY(!temp->settings()->contains(key));
    }

    void save_never_stores_the_session_token()
    {
        auto window = make_window();
        window->_save_settings_with_notice();
        QCOMPARE(prompts.count("information"), 1);
        QCOMPARE(prompts.last("information")->title, QString("Tarvex"));
        QCOMPARE(prompts.last("information")->text, QString("Desktop settings were saved."));
        auto s = temp->settings();
        // Shows that settings did reach this store, so the loop below has real values to search.
        QVERIFY(s->contains(keys::AUTO_RECONNECT));
        for (const QString& key : s->allKeys()) {
            QVERIFY2(!s->value(key).toString().contains(kToken), qPrintable(key));
        }
    }

    void rejoin_target_at_start_data()
    {
        QTest::addColumn<bool>("auto_reconnect");
        QTest::addColumn<QString>("last_joined");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("current");
        // The blanks around the stored id are trimmed: " chn_ragchew " becomes the target
        // "chn_ragchew", which also replaces the stored channel as the current one. In the other
        // two rows the target stays empty and the stored channel is current.
        QTest::newRow("last joined channel") << true << " chn_ragchew " << "chn_ragchew" << "chn_ragchew";
        QTest::newRow("auto-reconnect off") << false << "chn_ragchew" << "" << "chn_stored";
        QTest::newRow("the audio test is never rejoined") << true << AUDIO_TEST_CHANNEL_ID << "" << "chn_stored";
    }

    void rejoin_target_at_start()
    {
        QFETCH(bool, auto_reconnect);
        QFETCH(QString, last_joined);
        QFETCH(QString, target);
        QFETCH(QString, current);
        store(keys::AUTO_RECONNECT, auto_reconnect);
        store(keys::PRESENCE_LAST_JOINED_CHANNEL_ID, last_joined);
        // Differs from the last joined channel, so the current id shows which of the two settings
        // won.
        store(keys::CHANNEL_ID, QStringLiteral("chn_stored"));
        auto window = make_window();
        QCOMPARE(window->connection._rejoin_channel_after_reconnect, target);
        QCOMPARE(window->connection._reconnect_active_channel_id, target);
        // A channel the hidden list cannot show yet still becomes the current one.
        QCOMPARE(window->server.current_channel_id, current);
        QCOMPARE(window->client->current_channel_id(), current);
        // The list holds just its two starting channels, and neither of these ids is among them
        // with this outcome, so the selection stays on the first entry.
        QCOMPARE(window->settings_ui.channel_combo->currentIndex(), 0);
    }

    void geometry_follows_the_scale_data()
    {
        QTest::addColumn<double>("current_scale");
        QTest::addColumn<bool>("restored");
        // The test puts 0.75 in the store as the saved scale. Against it 0.7505 is off by 0.0005,
        // which is within a thousandth, and 0.76 is off by 0.01, so the geometry is dropped.
        QTest::newRow("same scale within a thousandth") << 0.7505 << true;
        QTest::newRow("another scale") << 0.76 << false;
    }

    void geometry_follows_the_scale()
    {
        QFETCH(double, current_scale);
        QFETCH(bool, restored);
        // Set before either window is built, so both are laid out at the same scale and have the
        // same default size. A window that ignores the stored geometry must then come out exactly
        // as large as "built".
        UI_SCALE = current_scale;
        QSize built;
        {
            auto window = make_window();
            built = window->size();
            // An odd offset, so the restored size cannot be mistaken for the default one.
            window->resize(built + QSize(37, 23));
            window->_save_settings();
        }
        // The save above stored the current scale. Overwriting it makes the geometry look as if it
        // had been saved at 0.75; doing this before the save would be undone by it.
        store(keys::STORED_UI_SCALE, 0.75);
        auto window = make_window();
        QCOMPARE(window->size(), restored ? built + QSize(37, 23) : built);
    }

    void start_with_system_entry_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QStringList>("calls");
        // The expected command is built with the same helper and this program's own path, since
        // the path depends on where the test was built.
        const QString command = startup_command(QCoreApplication::applicationFilePath());
        QTest::newRow("ticked") << true << true << QStringList{"set " + command};
        QTest::newRow("unticked removes") << true << false << QStringList{"remove"};
        QTest::newRow("not available: untouched") << false << true << QStringList{};
    }

    void start_with_system_entry()
    {
        QFETCH(bool, available);
        QFETCH(bool, ticked);
        QFETCH(QStringList, calls);
        test::FakeStartupEntry entry(available);
        auto window = make_window(&entry);
        QCOMPARE(window->settings_ui.start_with_windows_checkbox->isEnabled(), available);
        // A disabled box can still be ticked from code. That makes the third row possible: the
        // setting is stored as ticked while the entry receives no call.
        window->settings_ui.start_with_windows_checkbox->setChecked(ticked);
        QVERIFY(entry.calls.isEmpty());  // only a save touches the entry
        window->_save_settings();
        QCOMPARE(entry.calls, calls);
        QCOMPARE(temp->settings()->value(keys::START_WITH_WINDOWS).toBool(), ticked);
    }

    // Where the platform has no start-with-system entry, the greyed box says why, beside it;
    // where it has one, no such note.
    void windows_only_option_says_so_data()
    {
        QTest::addColumn<bool>("available");
        QTest::newRow("not available") << false;
        QTest::newRow("available") << true;
    }

    void windows_only_option_says_so()
    {
        QFETCH(bool, available);
        test::FakeStartupEntry entry(available);
        auto window = make_window(&entry);
        const SettingsPageWidgets& w = window->settings_ui;
        // Visibility and positions mean something only once the window is on screen with this page
        // and tab in front. The size, the page and the tab are therefore set first, then the
        // exposure is awaited, then the note is measured.
        window->resize(1280, 800);
        window->show();
        window->_select_page(PAGE_SETTINGS);
        w.settings_tabs->setCurrentIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(w.start_with_windows_checkbox->isEnabled(), available);
        QCOMPARE(w.start_with_windows_note->isVisible(), !available);
        QCOMPARE(w.start_with_windows_note->text(), QString("Available on Windows only"));
        // The 24/7 advice names only what this platform has: the sign-in entry where it exists.
        const QString advice = w.always_on_note->text();
        QVERIFY2(advice.startsWith(QLatin1String("24/7 operation: ")), qPrintable(advice));
        QCOMPARE(advice.contains(QLatin1String("all four options")), available);
        QCOMPARE(advice.contains(QLatin1String("Windows")), available);
        QVERIFY2(advice.contains(QLatin1String("sign in automatically")), qPrintable(advice));
        QVERIFY2(advice.contains(QLatin1String("power on after a power loss")), qPrintable(advice));
        if (!available) {
            // On the box's own line, after its text.
            const QRect box(w.start_with_windows_checkbox->mapTo(window.get(), QPoint(0, 0)),
                            w.start_with_windows_checkbox->size());
            const QRect note(w.start_with_windows_note->mapTo(window.get(), QPoint(0, 0)),
                             w.start_with_windows_note->size());
            QVERIFY(note.left() >= box.right());
            // The two vertical ranges need only overlap; the box and its note may differ in height
            // and still share a line.
            QVERIFY(note.top() < box.bottom() && note.bottom() > box.top());
            // Greyed as a disabled box, unlike the boxes around it.
            const QImage picture = window->grab().toImage();
            // Returns the lowest brightness, from 0 for black to 255, found in a widget's area of
            // the picture. Dark text on a lighter ground decides the result, so faded text gives a
            // higher number.
            const auto darkest = [&picture](QWidget* widget, QWidget* top) {
                const QRect area(widget->mapTo(top, QPoint(0, 0)), widget->size());
                int value = 255;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    // Skips the left quarter, where the box's indicator is drawn, so that its
                    // frame or tick does not count as text. A widget 200 wide is read from 50
                    // pixels in.
                    for (int x = area.left() + area.width() / 4; x <= area.right(); ++x) {
                        // Widget positions are in logical pixels and the grabbed picture is in
                        // device pixels. At a ratio of 2 the point (10, 20) is read at (20, 40).
                        const QPoint at = QPoint(x, y) * picture.devicePixelRatio();
                        value = std::min(value, picture.pixelColor(at).value());
                    }
                }
                return value;
            };
            QVERIFY(darkest(w.start_with_windows_checkbox, window.get())
                    > darkest(w.auto_reconnect_checkbox, window.get()) + 40);
        }
        window->hide();
    }

    // The notes' texts draw in every desktop family; the 24/7 note's mark is painted.
    void notes_need_no_fallback_font()
    {
        auto window = make_window();
        const SettingsPageWidgets& w = window->settings_ui;
        const QStringList faults = test::texts_missing_glyphs(w.settings_tabs->widget(0));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // The note is found by its text among the page's icon labels. As that text begins with the
        // words themselves, the mark is not a character in it but a separate icon kind, checked
        // below.
        IconLabel* note = nullptr;
        for (IconLabel* label : w.settings_tabs->widget(0)->findChildren<IconLabel*>()) {
            if (label->text().startsWith("24/7 operation:")) note = label;
        }
        QVERIFY(note);
        QCOMPARE(note->icon_kind(), QString("info"));
    }
};

TARVEX_TEST_MAIN(SettingsPageTest)
#include "tst_settings_page.moc"
