// Alert tones as the window plays them (through a recording player), the floor-grant
// tone, the Notifications tab's save online and offline, the server's copy of the
// switches, previews and the custom file choice. The built-in tones lie in an assets
// folder beside this test program, which has a folder of its own.

#include "session/constants.h"
#include "support/ui/text_fit.h"
#include "support/log_capture.h"
#include "support/test_main.h"
#include "support/ui/test_window_services.h"
#include "support/ui/voice_window.h"
#include "voice/notification_tones.h"
#include "voice/voice_settings.h"
#include "voice/wav_file.h"
#include "window/ui/window_shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace tarvex;
using test::FakeTonePlayer;
using test::VoiceWindow;

// Checks which tone is played, on which player and how loudly, and how the switches travel between
// the tab, the settings store and the server. Tests build a VoiceWindow, call the window's own
// methods in place of clicks and server messages, and then read what its fakes recorded: plays,
// prompts, beeps and sent messages. The tone files are the state shared between tests:
// initTestCase writes them before the first test, and a test that takes one away puts it back.
// Choices made on the tab reach the store and the event tones only through
// _save_notification_settings, so many tests compare the state before and after that call.
Q_DECLARE_METATYPE(TonePlayer::Kind)

namespace {

QString tones_folder()
{
    return QCoreApplication::applicationDirPath() + "/assets/" + ALERT_TONES_FOLDER;
}

// The key must be one of notification_tones(), as the result of the lookup is used without a null
// check.
QString builtin(const QString& key)
{
    return QDir(tones_folder()).filePath(find_notification_tone(key)->file_name);
}

// Takes one built-in file away for the rest of a test.
struct MissingBuiltin {
    // path is declared before saved and so is initialised first, which lets saved be built from
    // it.
    explicit MissingBuiltin(const QString& key) : path(builtin(key)), saved(path + ".away")
    {
        QFile::rename(path, saved);
    }
    // Runs on an early return from a failed check too, so the tests that follow find the file in
    // its place.
    ~MissingBuiltin() { QFile::rename(saved, path); }
    QString path;
    QString saved;
};

// What is stored for each switch. No default is passed, so a switch that was never written does
// not pass for one stored as true or false.
QVariantMap switches_of(TarvexWindow& w)
{
    QVariantMap stored;
    for (const NotificationTone& tone : notification_tones()) {
        stored.insert(tone.key, w.settings->value(keys::notify_enabled_key(tone.key)));
    }
    return stored;
}

// What the tab shows for the same keys. Compared beside switches_of, it catches a change that
// reaches the store but not the boxes, or the reverse.
QVariantMap boxes_of(TarvexWindow& w)
{
    QVariantMap ticked;
    for (const NotificationTone& tone : notification_tones()) {
        ticked.insert(tone.key, w.notifications_ui.notify_checks.value(tone.key)->isChecked());
    }
    return ticked;
}

// The switches under the server's names. The first is "chat" here and "desktop_chat" in
// local_flags; the other four names are the same, and both helpers take the values in the same
// order.
QVariantMap server_flags(bool chat, bool ptt_start, bool ptt_queue, bool end_received, bool error)
{
    return {{"chat", chat}, {"ptt_start", ptt_start}, {"ptt_queue", ptt_queue}, {"end_received", end_received},
            {"error", error}};
}

QVariantMap local_flags(bool chat, bool ptt_start, bool ptt_queue, bool end_received, bool error)
{
    return {{"desktop_chat", chat}, {"ptt_start", ptt_start}, {"ptt_queue", ptt_queue},
            {"end_received", end_received}, {"error", error}};
}

// Feeds the server's answer straight to its handler, so the floor is granted at once. Pair it with
// _ptt_released before the next press.
void press_and_grant(TarvexWindow& w)
{
    w._ptt_pressed();
    w._on_ptt_ack(QVariant("transmitting"));
}

}  // namespace

class TestNotificationTones : public QObject {
    Q_OBJECT

private slots:
    // The built-in tones are real WAV files made from alert_tone_pcm. The custom ones are empty:
    // the recording player never decodes them, so only their existence and suffix matter.
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(tones_folder()));
        for (const NotificationTone& tone : notification_tones()) {
            _write_pcm_wav(builtin(tone.key), {alert_tone_pcm(tone.key)});
        }
        QVERIFY(custom_.isValid());
        for (const char* name : {"bell.mp3", "bell.WAV"}) {
            QFile file(custom_.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // Removes the whole assets folder, not just the tones in it, so nothing else may be kept
    // there.
    void cleanupTestCase() { QDir(QCoreApplication::applicationDirPath() + "/assets").removeRecursively(); }

    // Where nothing is played, the kind and volume columns are fillers, because runtime_tone
    // returns before it compares them. The path still counts then, as the end of the expected
    // warning.
    void runtime_tone_data()
    {
        QTest::addColumn<QVariantMap>("stored");  // "{custom}" in a value: the custom files' folder
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("played");
        QTest::addColumn<QString>("path");  // "builtin" for the key's built-in file
        // QTest can carry this enum in a column because of the Q_DECLARE_METATYPE above.
        QTest::addColumn<TonePlayer::Kind>("kind");
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("warned");  // "Notification tone is unavailable: <path>"
        const auto effect = TonePlayer::Kind::SoundEffect;
        const auto media = TonePlayer::Kind::Media;
        QTest::newRow("switch off") << QVariantMap{{"notifications/desktop_chat/enabled", false}} << "desktop_chat"
                                    << false << "" << effect << 0.0 << false;
        QTest::newRow("end received is off by default") << QVariantMap{} << "end_received" << false << "" << effect
                                                        << 0.0 << false;
        // The volumes fit a product of master and speaker volume: 0.8 * 0.7 = 0.56 with nothing
        // stored. The preview test shows the same 0.7, where a slider at 50 gives 0.35.
        QTest::newRow("built-in at the default volumes") << QVariantMap{} << "ptt_queue" << true << "builtin" << effect
                                                         << 0.56 << false;
        QTest::newRow("custom mp3 on the media player")
            << QVariantMap{{"notifications/error/tone", "custom"}, {"notifications/error/custom_path", "{custom}/bell.mp3"}}
            << "error" << true << "{custom}/bell.mp3" << media << 0.56 << false;
        // The suffix is compared without regard to case; otherwise this file would go to the media
        // player as the mp3 does.
        QTest::newRow("custom upper-case .WAV is a sound effect")
            << QVariantMap{{"notifications/error/tone", "custom"}, {"notifications/error/custom_path", "{custom}/bell.WAV"}}
            << "error" << true << "{custom}/bell.WAV" << effect << 0.56 << false;
        // initTestCase does not create gone.wav. The user's choice is not silently replaced by the
        // built-in tone: nothing plays and the log names the missing path.
        QTest::newRow("custom file deleted, no fall-back")
            << QVariantMap{{"notifications/error/tone", "custom"}, {"notifications/error/custom_path", "{custom}/gone.wav"}}
            << "error" << false << "{custom}/gone.wav" << effect << 0.0 << true;
        // The path is empty here, so the expected warning ends right after the colon and space.
        QTest::newRow("custom chosen without a file") << QVariantMap{{"notifications/error/tone", "custom"}} << "error"
                                                      << false << "" << effect << 0.0 << true;
        // Silence is still a play: the call returns true and the player is asked for volume 0.0.
        QTest::newRow("speaker volume 0") << QVariantMap{{"volume", 0}} << "desktop_chat" << true << "builtin" << effect
                                          << 0.0 << false;
        // Without the limit the product would be 1.5 * 1.0 = 1.5.
        QTest::newRow("master volume 150 is limited to 100")
            << QVariantMap{{"notifications/master_volume", 150}, {"volume", 100}} << "desktop_chat" << true << "builtin"
            << effect << 1.0 << false;
        // "chat" is only the server's name for desktop_chat. As a local key it is unknown and is
        // refused without a warning.
        QTest::newRow("not a notification key") << QVariantMap{} << "chat" << false << "" << effect << 0.0 << false;
    }

    void runtime_tone()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, key);
        QFETCH(bool, played);
        QFETCH(QString, path);
        QFETCH(TonePlayer::Kind, kind);
        QFETCH(double, volume);
        QFETCH(bool, warned);
        const auto expand = [this](QString text) { return text.replace("{custom}", custom_.path()); };
        VoiceWindow v([&](QSettings& s) {
            for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
                // Only texts are expanded. Switches and volumes keep their type, since toString
                // would store false as the text "false".
                s.setValue(it.key(), it.value().typeId() == QMetaType::QString ? expand(it.value().toString())
                                                                                 : it.value());
            }
        });
        // Starts after the window is built, so messages from its construction are not counted.
        test::LogCapture log;
        QCOMPARE(v.window->_play_runtime_notification(key), played);
        const QString expected_path = path == "builtin" ? builtin(key) : expand(path);
        // Checked in both directions: exactly one warning where one is due, and none in the other
        // rows.
        QCOMPARE(log.count(QtWarningMsg, "Notification tone is unavailable: " + expected_path), warned ? 1 : 0);
        if (!played) {
            QVERIFY(v.tones.plays.isEmpty());
            return;
        }
        QCOMPARE(v.tones.plays.size(), 1);
        const FakeTonePlayer::Play& play = v.tones.plays.first();
        QCOMPARE(play.player, TonePlayer::Player::Events);
        QCOMPARE(play.kind, kind);
        QCOMPARE(play.path, expected_path);
        // The volume is a computed fraction that binary floating point may not hold exactly, hence
        // the tolerance.
        QVERIFY2(qAbs(play.volume - volume) < 1e-9, qPrintable(QString::number(play.volume)));
    }

    // Until the settings have been saved once, a grant gives the plain beep and no tone. After a
    // save it plays the ptt_start file instead, and when that file is missing it falls back to the
    // beep.
    void grant_plays_the_start_tone_only_after_a_save()
    {
        VoiceWindow v;
        v.go_online();
        press_and_grant(*v.window);
        QCOMPARE(v.prompts.beeps, 1);
        QVERIFY(v.tones.plays.isEmpty());
        v.window->_ptt_released();

        v.window->_save_notification_settings();
        press_and_grant(*v.window);
        QCOMPARE(v.prompts.beeps, 1);
        QCOMPARE(v.tones.plays.size(), 1);
        QCOMPARE(v.tones.plays.first().path, builtin("ptt_start"));
        v.window->_ptt_released();

        // Stays in force to the end of the test. The third grant therefore leaves plays at 1 and
        // raises beeps from 1 to 2.
        MissingBuiltin missing("ptt_start");
        press_and_grant(*v.window);
        QCOMPARE(v.tones.plays.size(), 1);
        QCOMPARE(v.prompts.beeps, 2);
    }

    void save_online_sends_the_switches_and_stores_the_tab()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        NotificationTabWidgets& tab = w.notifications_ui;
        tab.notify_checks["error"]->setChecked(false);
        tab.notify_checks["end_received"]->setChecked(true);
        // The answer has to be queued before the browse call that takes it; with an empty queue
        // the file dialog counts as cancelled.
        v.prompts.file_answers.enqueue(custom_.filePath("bell.mp3"));
        w._browse_notification_tone("desktop_chat", "Desktop and Chat Notifications");
        tab.notification_volume_slider->setValue(35);
        w._save_notification_settings();

        const QList<QJsonObject> sent = v.sent_of("update_client_preferences");
        QCOMPARE(sent.size(), 1);
        // QJsonObject lists its keys in alphabetical order. These two are all there is: the tone
        // choice, the custom path and the volume stay on this computer.
        QCOMPARE(sent.first().keys(), QStringList({"notification_settings", "type"}));
        QCOMPARE(sent.first().value("notification_settings").toObject().toVariantMap(),
                 server_flags(true, true, true, true, false));
        QCOMPARE(v.prompts.calls.last().kind, QString("information"));
        QCOMPARE(v.prompts.calls.last().title, APP_NAME);
        QCOMPARE(v.prompts.calls.last().text, QString("Notification preferences saved."));

        auto stored = v.temp.settings();
        QCOMPARE(stored->value("notifications/error/enabled").toBool(), false);
        QCOMPARE(stored->value("notifications/end_received/enabled").toBool(), true);
        QCOMPARE(stored->value("notifications/desktop_chat/tone").toString(), QString("custom"));
        QCOMPARE(stored->value("notifications/desktop_chat/custom_path").toString(), custom_.filePath("bell.mp3"));
        // A save writes the rows nobody touched as well, so the default tone's name is stored
        // explicitly.
        QCOMPARE(stored->value("notifications/ptt_start/tone").toString(), QString("default_ptt_start"));
        QCOMPARE(stored->value("notifications/ptt_start/custom_path").toString(), QString());
        QCOMPARE(stored->value("notifications/master_volume").toInt(), 35);
        // The mark is for saves the server has not received; this one was sent at once.
        QVERIFY(!stored->contains(keys::NOTIFY_SERVER_SYNC_PENDING));
    }

    // An offline save leaves a pending mark. While it stands, the next server copy is not applied
    // but answered with the saved switches, and the mark is then cleared.
    void save_offline_survives_the_next_server_copy()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        NotificationTabWidgets& tab = w.notifications_ui;
        tab.notify_checks["desktop_chat"]->setChecked(false);
        tab.notify_checks["end_received"]->setChecked(true);
        w._save_notification_settings();
        QCOMPARE(v.prompts.calls.last().text,
                 QString("Notification preferences saved on this computer. They will be sent to the server when "
                         "Tarvex connects."));

        v.go_online();
        // Connecting alone sends nothing. The saved switches go out when the server's copy
        // arrives.
        QVERIFY(v.sent_of("update_client_preferences").isEmpty());
        const QVariantMap saved = local_flags(false, true, true, true, true);
        // This copy differs from the save in chat and end_received, so applying it would undo both
        // changes.
        w._on_client_preferences(QVariantMap{{"notification_settings", server_flags(true, true, true, false, true)}});
        QCOMPARE(switches_of(w), saved);
        QCOMPARE(boxes_of(w), saved);
        QList<QJsonObject> sent = v.sent_of("update_client_preferences");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("notification_settings").toObject().toVariantMap(),
                 server_flags(false, true, true, true, true));
        QVERIFY(!v.temp.settings()->contains(keys::NOTIFY_SERVER_SYNC_PENDING));

        // Once sent, the server's copy rules again.
        w._on_client_preferences(QVariantMap{{"notification_settings", server_flags(true, false, true, false, true)}});
        QCOMPARE(switches_of(w), local_flags(true, false, true, false, true));
        // Still the one message from before: applying a server copy does not send it back.
        QCOMPARE(v.sent_of("update_client_preferences").size(), 1);
    }

    // The window never goes online here, so the attempt to send the saved switches cannot succeed.
    void pending_save_waits_while_the_send_fails()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.notifications_ui.notify_checks["ptt_queue"]->setChecked(false);
        w._save_notification_settings();
        // Still offline: the copy is left alone and the mark stays for the next one.
        w._on_client_preferences(QVariantMap{{"notification_settings", server_flags(true, true, true, false, true)}});
        // The server's copy says true for ptt_queue, so false shows that the unsent save still
        // wins.
        QCOMPARE(switches_of(w).value("ptt_queue").toBool(), false);
        QVERIFY(v.temp.settings()->value(keys::NOTIFY_SERVER_SYNC_PENDING).toBool());
    }

    void server_copy_sets_switches_and_boxes_data()
    {
        QTest::addColumn<QVariant>("copy");
        QTest::addColumn<QVariantMap>("expected");
        // Keys missing from the copy keep their local value, here the defaults: end_received stays
        // off and the other three stay on.
        QTest::newRow("only chat false") << QVariant(QVariantMap{{"chat", false}})
                                         << local_flags(false, true, true, false, true);
        // The text "false" is not empty and so turns chat on, while the number 0 turns ptt_start
        // off. ptt_queue and error are absent and keep their default, on.
        QTest::newRow("server flags: any text is on, 0 is off")
            << QVariant(QVariantMap{{"chat", "false"}, {"ptt_start", 0}, {"end_received", "yes"}})
            << local_flags(true, false, true, true, true);
        QTest::newRow("not a record leaves the defaults") << QVariant(QVariantList{false})
                                                          << local_flags(true, true, true, false, true);
    }

    void server_copy_sets_switches_and_boxes()
    {
        QFETCH(QVariant, copy);
        QFETCH(QVariantMap, expected);
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w._on_client_preferences(QVariantMap{{"notification_settings", copy}});
        QCOMPARE(boxes_of(w), expected);
        // A record stores all five switches, including those it did not name. Anything else must
        // leave the store untouched, so the defaults go on applying.
        if (copy.typeId() == QMetaType::QVariantMap) {
            QCOMPARE(switches_of(w), expected);
        } else {
            QVERIFY(!v.temp.settings()->contains("notifications/desktop_chat/enabled"));
        }
    }

    // A preview takes its volume from the slider as it stands and goes to a player of its own,
    // while an event tone played at the same moment still uses the stored volume.
    void previews_use_the_unsaved_slider()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.notifications_ui.notification_volume_slider->setValue(50);
        QCOMPARE(w.notifications_ui.notification_volume_value->text(), QString("50%"));
        w._preview_notification_tone("ptt_queue");
        w._preview_notification_tone("ptt_start");
        // The same tone as the preview just before it, now as an event: 0.56 against the preview's
        // 0.35.
        QVERIFY(w._play_runtime_notification("ptt_start"));
        QCOMPARE(v.tones.plays.size(), 3);
        const FakeTonePlayer::Play queue = v.tones.plays[0];
        const FakeTonePlayer::Play start = v.tones.plays[1];
        QCOMPARE(queue.player, TonePlayer::Player::Previews);
        // A WAV file, as every built-in tone is: the sound effect, which starts at once.
        QCOMPARE(queue.kind, TonePlayer::Kind::SoundEffect);
        QCOMPARE(queue.path, builtin("ptt_queue"));
        QCOMPARE(start.player, TonePlayer::Player::Previews);
        QCOMPARE(start.kind, TonePlayer::Kind::SoundEffect);
        QVERIFY(qAbs(queue.volume - 0.35) < 1e-9);
        QVERIFY(qAbs(start.volume - 0.35) < 1e-9);
        // Event tones keep the stored volume until the save.
        QVERIFY(qAbs(v.tones.plays[2].volume - 0.56) < 1e-9);
        // Neither moving the slider nor previewing writes the volume.
        QVERIFY(!v.temp.settings()->contains(keys::NOTIFY_MASTER_VOLUME));
    }

    void preview_boxes_when_nothing_can_play()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        {
            // The inner block ends before the next case, which puts the file back.
            MissingBuiltin missing("ptt_queue");
            w._preview_notification_tone("ptt_queue");
        }
        QCOMPARE(v.prompts.calls.size(), 1);
        QCOMPARE(v.prompts.calls.last().kind, QString("warning"));
        QCOMPARE(v.prompts.calls.last().title, APP_NAME);
        QCOMPARE(v.prompts.calls.last().text, QString("The Default Queue tone file could not be found."));

        // Even with a file chosen, "Custom..." has no preview.
        v.prompts.file_answers.enqueue(custom_.filePath("bell.mp3"));
        // The browse succeeds and selects the custom entry, so the information box below is due to
        // that entry and not to a missing file.
        w._browse_notification_tone("error", "Error");
        w._preview_notification_tone("error");
        QCOMPARE(v.prompts.calls.last().kind, QString("information"));
        QCOMPARE(v.prompts.calls.last().text,
                 QString("Tone preview will be available when notification sounds are installed."));
        QVERIFY(v.tones.plays.isEmpty());
    }

    void browse_holds_the_choice_until_saved()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        NotificationTabWidgets& tab = w.notifications_ui;
        QComboBox* combo = tab.notify_tone_combos["ptt_start"];
        QAbstractButton* browse = tab.notify_browse_buttons["ptt_start"];
        QCOMPARE(browse->toolTip(), QString("Choose a custom WAV, MP3, or OGG file."));

        // No answer is queued, so the dialog returns nothing and the box must keep its built-in
        // tone.
        w._browse_notification_tone("ptt_start", "PTT Start");  // cancelled
        QCOMPARE(v.prompts.last("open_file_name")->title, QString("Choose PTT Start Tone"));
        QCOMPARE(combo->currentData().toString(), QString("default_ptt_start"));

        const QString chosen = custom_.filePath("bell.mp3");
        v.prompts.file_answers.enqueue(chosen);
        w._browse_notification_tone("ptt_start", "PTT Start");
        QCOMPARE(combo->currentText(), QString("Custom..."));
        QCOMPARE(combo->toolTip(), chosen);
        QCOMPARE(browse->toolTip(), chosen);
        QCOMPARE(tab.notify_tone_paths.value("ptt_start"), chosen);
        // The choice lives only in the tab's widgets and notify_tone_paths until the save.
        QVERIFY(!v.temp.settings()->contains("notifications/ptt_start/tone"));
        QVERIFY(!v.temp.settings()->contains("notifications/ptt_start/custom_path"));
        // Not saved: events still play the built-in tone.
        QVERIFY(w._play_runtime_notification("ptt_start"));
        QCOMPARE(v.tones.plays.last().path, builtin("ptt_start"));

        w._save_notification_settings();
        // The first window goes before the second is built. The temporary store belongs to v and
        // outlasts it, so the new window can know the choice only from what was saved.
        v.window.reset();
        WindowServices services = test::test_window_services();
        services.prompts = &v.prompts;
        services.clock = &v.clock;
        services.audio = &v.audio;
        services.tone_player = &v.tones;
        services.schedule_first_connection = false;
        v.window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, "token",
                                                  services);
        QComboBox* again = v.window->notifications_ui.notify_tone_combos["ptt_start"];
        QCOMPARE(again->currentData().toString(), QString("custom"));
        QCOMPARE(again->toolTip(), chosen);
        QCOMPARE(v.window->notifications_ui.notify_browse_buttons["ptt_start"]->toolTip(), chosen);
    }

    void tab_rows_follow_the_store()
    {
        VoiceWindow v([](QSettings& s) {
            s.setValue("notifications/ptt_queue/enabled", false);
            s.setValue("notifications/master_volume", 42);
            // An unknown tone name has no entry in the box, so the row must fall back to the
            // built-in tone at index 0.
            s.setValue("notifications/error/tone", "nonsense");
        });
        TarvexWindow& w = *v.window;
        QTabWidget* tabs = w.settings_ui.settings_tabs;
        QCOMPARE(tabs->tabText(1), QString("Notifications"));
        QWidget* tab = tabs->widget(1);
        const QList<QFrame*> rows = tab->findChildren<QFrame*>("NotificationRow");
        // One more than the five tones checked below.
        QCOMPARE(rows.size(), 6);
        QStringList names;
        for (const NotificationTone& tone : notification_tones()) {
            QCheckBox* check = w.notifications_ui.notify_checks.value(tone.key);
            names << check->accessibleName();
            // Two boxes are clear for different reasons: ptt_queue was stored as off above, and
            // end_received is off by default.
            QCOMPARE(check->isChecked(), tone.key != "ptt_queue" && tone.key != "end_received");
            QComboBox* combo = w.notifications_ui.notify_tone_combos.value(tone.key);
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->itemText(0), tone.tone_label);
            QCOMPARE(combo->itemData(1).toString(), QString("custom"));
            QCOMPARE(combo->currentIndex(), 0);
        }
        // The accessible names also fix the order of notification_tones().
        QCOMPARE(names, QStringList({"Desktop and Chat Notifications", "PTT Start", "End Received", "PTT On Queue",
                                     "Error"}));
        QStringList previews;
        for (QToolButton* button : tab->findChildren<QToolButton*>()) {
            previews << button->accessibleName();
        }
        QVERIFY(previews.contains("Preview PTT On Queue tone"));
        QCOMPARE(w.notifications_ui.notification_volume_slider->value(), 42);
        QCOMPARE(w.notifications_ui.notification_volume_value->text(), QString("42%"));
        auto* save = tab->findChild<QPushButton*>("PrimaryButton");
        QVERIFY(save);
        QCOMPARE(save->text(), QString("Save Notifications"));
    }

    // The tone boxes stand in one column, each as wide as the widest, whatever the length of
    // their tones' names, as the page shows them.
    void tone_boxes_line_up_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("900 x 600") << QSize(900, 600);
        QTest::newRow("1280 x 800") << QSize(1280, 800);
    }

    void tone_boxes_line_up()
    {
        QFETCH(QSize, size);
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.resize(size);
        // Positions are final only once the page is shown, selected and laid out, so the boxes are
        // measured after settle_layouts.
        w.show();
        w._select_page(PAGE_SETTINGS);
        QTabWidget* tabs = w.settings_ui.settings_tabs;
        tabs->setCurrentIndex(1);
        test::settle_layouts(&w);
        QWidget* tab = tabs->widget(1);
        QStringList edges;
        for (const NotificationTone& tone : notification_tones()) {
            QComboBox* combo = w.notifications_ui.notify_tone_combos.value(tone.key);
            QVERIFY(combo->isVisible());
            // Each box sits in its own parent, so its position is converted to the tab's
            // coordinates before the rows are compared.
            const QRect box(combo->mapTo(tab, QPoint(0, 0)), combo->size());
            edges << QStringLiteral("%1..%2").arg(box.left()).arg(box.right());
            // Lining up is not enough: boxes squeezed to one narrow width would pass that check
            // yet cut off their text.
            const int needed = combo->sizeHint().width();
            QVERIFY2(combo->width() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(combo->width()).arg(needed)));
        }
        // Left and right edges go into one text per box, so a single remaining entry means the
        // same start and the same width in each row.
        edges.removeDuplicates();
        QVERIFY2(edges.size() == 1, qPrintable(edges.join(QStringLiteral(", "))));
    }

private:
    // Created with the test object and deleted with it, so the custom files outlive every window
    // that stores their paths.
    QTemporaryDir custom_;
};

TARVEX_TEST_MAIN(TestNotificationTones)
#include "tst_notification_tones.moc"
