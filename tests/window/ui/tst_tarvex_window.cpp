/*
 * Builds complete main windows on a private settings store with fake prompts and fake audio, then
 * checks what construction leaves behind and how the window reacts to clicks, changed settings and
 * closing. Construction reads the stored settings, so tests that depend on one write it before
 * they build the window. The timer tests share one table from timer names to window fields; a name
 * missing from that table is how start-up single shots are told from the lasting timers. The last
 * tests destroy and rebuild windows to show that timers, top-level widgets and threads go away
 * with them.
 */
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"
#include "channels/ui/channel_activity_overlay.h"
#include "channels/ui/station_row_delegate.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/constants.h"
#include "session/session_keys.h"
#include "session/ui_scale.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "support/ui/chat_driver.h"
#include "support/ui/gateway_driver.h"
#include "voice/ui/active_speaker_overlay.h"
#include "window/ui/nav_button.h"
#include "window/ui/tarvex_window.h"
#include "window/window_construction.h"
#include "window/window_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

using namespace tarvex;

namespace {
// Makes an account with one identity per role. The roles "user" and "link" give K1ABC named "Ann
// user" and K1ABC-L named "Ann link". The account's own callsign is in lower case, so tests can
// see where the window turns it into K1ABC. Without roles the identities key is left out
// altogether instead of holding an empty list.
QVariantMap account_with(const QStringList& roles, const QString& account_id = "42")
{
    QVariantList identities;
    for (const QString& role : roles) {
        const QString badge = role == "link" ? "-L" : role == "repeater" ? "-R" : "";
        identities << QVariantMap{{"callsign", "K1ABC" + badge}, {"role", role}, {"display_name", "Ann " + role}};
    }
    QVariantMap account{{"callsign", "k1abc"}, {"full_name", "Ann Operator"}, {"email", "ann@example.org"}};
    // Tests for null, not for empty: QString() leaves the account without an id, while "" would
    // still insert the key.
    if (!account_id.isNull()) {
        account.insert("account_id", account_id);
    }
    if (!roles.isEmpty()) {
        account.insert("station_identities", identities);
    }
    return account;
}

// Names of this process's threads (Linux), less the idle workers of Qt's global pool,
// which Qt itself keeps for half a minute.
QStringList thread_names()
{
    QStringList names;
    // Linux lists one directory per thread here, with the thread's name in its "comm" file. On a
    // system without this directory the list is empty, so two calls compare equal.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread may end between the listing and this line. Its file can then no longer be
        // opened, and it is left out.
        if (comm.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromUtf8(comm.readAll()).trimmed();
            if (name != QLatin1String("Thread (pooled)")) {
                names << name;
            }
        }
    }
    // Sorting makes the result independent of thread ids. Equal names are kept, so one more thread
    // with a known name still shows as a difference.
    names.sort();
    return names;
}

// The window's timers by field, for checking each against its own table row.
std::function<QTimer*(TarvexWindow&)> timer_field(const QString& name)
{
    // The table is built once and holds functions instead of timers, because each test has its own
    // window. An entry looks up the field in whichever window it is given.
    static const QHash<QString, std::function<QTimer*(TarvexWindow&)>> fields = {
        {"event_timer", [](TarvexWindow& w) { return w.server.event_timer; }},
        {"reconnect_timer", [](TarvexWindow& w) { return w.connection.reconnect_timer; }},
        {"reconnect_countdown_timer", [](TarvexWindow& w) { return w.connection.reconnect_countdown_timer; }},
        {"latency_timeout_timer", [](TarvexWindow& w) { return w.server.latency_timeout_timer; }},
        {"network_tot_timer", [](TarvexWindow& w) { return w.ptt.network_tot_timer; }},
        {"talker_ripple_timer", [](TarvexWindow& w) { return w.ptt.talker_ripple_timer; }},
        {"audio_poll_timer", [](TarvexWindow& w) { return w.audio_test.audio_poll_timer; }},
        {"recording_refresh_timer", [](TarvexWindow& w) { return w.recording.recording_refresh_timer; }},
        {"channel_activity_timer", [](TarvexWindow& w) { return w.channels.channel_activity_timer; }},
        {"announcement_timer", [](TarvexWindow& w) { return w.social.announcement_timer; }},
        {"external_call_timer", [](TarvexWindow& w) { return w.social.external_call_timer; }},
        {"gateway_remote_release_timer", [](TarvexWindow& w) { return test::gateway_of(w).hang_timer(); }},
        {"gateway_tot_display_timer", [](TarvexWindow& w) { return test::gateway_of(w).tot_display_timer(); }},
        {"gateway_serial_monitor_timer", [](TarvexWindow& w) { return test::gateway_of(w).serial_monitor_timer(); }},
        {"_vox_preferences_save_timer", [](TarvexWindow& w) { return test::gateway_of(w).save_timer(); }},
    };
    // An unknown name gives an empty function, which tests as false. single_shot_names() and
    // no_unlisted_timers() use this as "not in the table"; timers() calls the result at once, so
    // the names in its rows must be listed here.
    return fields.value(name);
}

// Names of the start-up shots still waiting to fire. A single shot that has fired is no longer
// active, so it drops out of the list even before the timer object is deleted. Timers inside pages
// and panels are not direct children of the window and are not considered.
QStringList single_shot_names(const TarvexWindow& window)
{
    QStringList names;
    for (QTimer* timer : window.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        // A failed photo download's back-off, and the hold of an unreachable photo server
        // (the own photo is fetched as the profile page is built), are no start-up shots.
        if (timer->isSingleShot() && timer->isActive() && !timer_field(timer->objectName())
            && timer->objectName() != QLatin1String("profile_photo_retry_timer")
            && timer->objectName() != QLatin1String("profile_photo_resume_timer")) {
            names << timer->objectName();
        }
    }
    // findChildren() follows the order of creation; sorting lets the result be compared with a
    // sorted list of expected names.
    names.sort();
    return names;
}

// Share of the picture's opaque pixels close to a colour.
double colour_share(const QPixmap& pixmap, const QColor& colour)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    int close = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Leaves out the transparent ground and the soft edges, whose colours would lower the
            // share of a correctly drawn symbol.
            if (c.alpha() < 200) {
                continue;
            }
            ++opaque;
            // Adds up the differences of the three channels. For the blue (37, 99, 235), a pixel
            // of (40, 110, 230) is off by 3 + 11 + 5 = 19 and counts as close; the grey (55, 65,
            // 81) is off by 206 and does not.
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 40) {
                ++close;
            }
        }
    }
    // A picture without opaque pixels gives 0 instead of a division by zero, so an icon that was
    // not drawn misses the required share.
    return opaque ? double(close) / opaque : 0.0;
}
}  // namespace

// Tests receive a new store and cleared prompts from init() and build their own windows. Most
// windows are not shown, so these checks read properties and the widgets' own hidden flags instead
// of what is on screen.
class TarvexWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;

    // The window keeps pointers to this object's prompts and audio, which outlive the windows the
    // tests hold as locals. The first connection is off unless asked for, so that the usual window
    // stays offline and has no "first_connection" shot pending.
    std::unique_ptr<TarvexWindow> make_window(const QVariantMap& account, bool first_connection = false)
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = first_connection;
        return std::make_unique<TarvexWindow>(account, QStringLiteral("token"), services);
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
    }

    void cleanup() { temp.reset(); }

    void title_size_and_icon()
    {
        auto window = make_window(account_with({}));
        QCOMPARE(window->windowTitle(), QString("Tarvex 0.2.2"));
        // Stays empty when there is no screen, and the size helper accepts that. As the expected
        // sizes come from this helper, the test shows that the window applies them, not which
        // numbers they are.
        std::optional<QSize> available;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            available = screen->availableGeometry().size();
        }
        const WindowSizes sizes = compute_window_sizes(available);
        QCOMPARE(window->minimumSize(), sizes.minimum);
        QCOMPARE(window->size(), sizes.initial);
        QVERIFY(!window->windowIcon().isNull());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->logout_requested, false);
    }

    void pages_sit_at_their_indices_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("spacing");
        const QMargins console(scaled_px(18), scaled_px(14), scaled_px(18), scaled_px(14));
        // The order is left, top, right, bottom, so these pages have slightly more room below (28)
        // than above (26), while the console is symmetric.
        const QMargins other(scaled_px(30), scaled_px(26), scaled_px(30), scaled_px(28));
        // The console's first table fill puts the DASHBOARD tab's title in place.
        QTest::newRow("0") << 0 << "Dashboard" << console << scaled_px(10);
        QTest::newRow("1") << 1 << "My Profile" << other << scaled_px(20);
        QTest::newRow("2") << 2 << "Audio" << other << scaled_px(20);
        QTest::newRow("3") << 3 << "Desktop Settings" << other << scaled_px(20);
        // The page's heading differs from its sidebar button, which reads "Gateway".
        QTest::newRow("4") << 4 << "Link" << other << scaled_px(20);
    }

    void pages_sit_at_their_indices()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QMargins, margins);
        QFETCH(int, spacing);
        auto window = make_window(account_with({}));
        QStackedWidget* pages = window->shell_ui.pages;
        QCOMPARE(pages->objectName(), QString("Pages"));
        QCOMPARE(pages->count(), 5);
        QCOMPARE(pages->currentIndex(), 0);
        // The audio page is also kept as a field of its own, which must stay the same widget as
        // the one at index 2.
        QCOMPARE(window->shell_ui.audio_page, pages->widget(2));
        QWidget* page = pages->widget(index);
        QCOMPARE(page->objectName(), QString("Page"));
        QCOMPARE(page->findChild<QLabel*>("PageTitle")->text(), title);
        QCOMPARE(page->layout()->contentsMargins(), margins);
        QCOMPARE(page->layout()->spacing(), spacing);
    }

    void sidebar_starts_offline_on_home()
    {
        auto window = make_window(account_with({}));
        const ShellWidgets& s = window->shell_ui;
        const QStringList labels{" Home", " Profile", " Audio", " Settings", " Gateway"};
        QCOMPARE(s.nav_buttons.size(), 5);
        for (int i = 0; i < 5; ++i) {
            NavButton* button = s.nav_buttons.at(i);
            QCOMPARE(button->text(), labels.at(i));
            // The button's position in the list, its page number and the page's place in the stack
            // must agree. Moving a page means changing all of them together.
            QCOMPARE(button->property("pageIndex").toInt(), i);
            QCOMPARE(button->property("nav").toBool(), true);
            QVERIFY(button->isCheckable());
            QCOMPARE(button->isChecked(), i == 0);
        }
        QCOMPARE(s.gateway_nav_button, s.nav_buttons.at(4));
        QCOMPARE(s.sidebar_status_card->property("connectionState").toString(), QString("offline"));
        QCOMPARE(s.sidebar_server->text(), QString("USA Server - Offline"));
        QCOMPARE(s.sidebar_latency->text(), QString("Latency \u2014"));
        QVERIFY(window->findChild<QLabel*>("VersionLabel")->text() == "Desktop v0.2.2");
        QVERIFY(s.announcement_banner->isHidden());
        QCOMPARE(s.announcement_banner->property("severity").toString(), QString("information"));
        // Plain text, so that markup inside an announcement is shown as it was written and not
        // interpreted.
        QCOMPARE(s.announcement_text->textFormat(), Qt::PlainText);
        // The bell is a child of the stack itself, not of a page, so switching pages does not take
        // it away; bell_follows_the_page_stack checks its position.
        QCOMPARE(s.notification_bell->parentWidget(), static_cast<QWidget*>(s.pages));
        QCOMPARE(s.notification_bell->size(), QSize(scaled_px(64), scaled_px(36)));
    }

    void navigation_checks_exactly_the_shown_page()
    {
        auto window = make_window(account_with({"user", "link"}));
        window->settings->setValue(keys::IDENTITY_ACTIVE_ROLE, "user");
        // Pages 3 and 0 come twice in a row because a second click on a checkable button could
        // untick it, leaving a page shown without a marked button. The gateway, index 4, is left
        // out: under the personal identity it would raise a prompt, and
        // gateway_gate_follows_identity covers it.
        for (const int target : {1, 2, 3, 3, 0, 0, 2}) {
            window->shell_ui.nav_buttons.at(target)->click();
            QCOMPARE(window->shell_ui.pages->currentIndex(), target);
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(window->shell_ui.nav_buttons.at(i)->isChecked(), i == target);
            }
        }
        QCOMPARE(prompts.calls.size(), 0);
    }

    // The gate opens when the chosen role is "link" or "repeater" and the account holds an
    // identity with that role. The stored choice alone is not enough, as the last two rows show.
    void gateway_gate_follows_identity_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("active_role");
        QTest::addColumn<bool>("opens");
        QTest::newRow("personal") << QStringList{"user", "link", "repeater"} << "user" << false;
        QTest::newRow("link") << QStringList{"user", "link", "repeater"} << "link" << true;
        QTest::newRow("repeater") << QStringList{"user", "link", "repeater"} << "repeater" << true;
        QTest::newRow("link chosen but not held") << QStringList{"user"} << "link" << false;
        QTest::newRow("no identities") << QStringList{} << "repeater" << false;
    }

    void gateway_gate_follows_identity()
    {
        QFETCH(QStringList, roles);
        QFETCH(QString, active_role);
        QFETCH(bool, opens);
        // Stored before the window is built, since construction settles the active identity and
        // with it the look of the gateway button.
        temp->settings()->setValue(keys::IDENTITY_ACTIVE_ROLE, active_role);
        auto window = make_window(account_with(roles));
        QCOMPARE(window->shell_ui.gateway_nav_button->property("gatewayUnavailable").toBool(), !opens);

        // Starts from the audio page, so the two outcomes can be told from "nothing happened": a
        // refusal must lead from page 2 to page 0, an opening to page 4.
        window->shell_ui.nav_buttons.at(2)->click();
        window->shell_ui.gateway_nav_button->click();
        const int expected = opens ? 4 : 0;
        QCOMPARE(window->shell_ui.pages->currentIndex(), expected);
        // The click has already touched the gateway button's own check mark. After a refusal the
        // mark must sit on Home again, in step with the page shown.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(window->shell_ui.nav_buttons.at(i)->isChecked(), i == expected);
        }
        if (opens) {
            QCOMPARE(prompts.calls.size(), 0);
        } else {
            QCOMPARE(prompts.count("information"), 1);
            QCOMPARE(prompts.last("information")->title, QString("Radio Gateway"));
            QCOMPARE(prompts.last("information")->text,
                     QString("Switch to your -L Link or -R Repeater identity to operate the Radio Gateway."));
        }
        // Out-of-range requests change nothing.
        window->_select_page(7);
        window->_select_page(-1);
        QCOMPARE(window->shell_ui.pages->currentIndex(), expected);
    }

    void operating_identity_and_own_profile()
    {
        // The role is stored in upper case and the status below with a capital. The window must
        // still find the "link" identity and report "link" and "busy".
        temp->settings()->setValue(keys::IDENTITY_ACTIVE_ROLE, "LINK");
        temp->settings()->setValue("presence/status", "Busy");
        auto window = make_window(account_with({"user", "link"}));
        QCOMPARE(window->signed_in_username, QString("K1ABC"));
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC-L"));
        QCOMPARE(window->identity.active_station_role, QString("link"));
        QCOMPARE(window->identity.active_station_display_name, QString("Ann link"));
        QCOMPARE(window->_current_station_name(), QString("K1ABC-L"));
        QVERIFY(window->_is_gateway_identity());
        QVERIFY(!window->_active_identity_can_manage_resources());
        // Before any connection the station itself is the one known profile. It is filed under the
        // callsign in lower case, "k1abc-l", so lookups must use that form.
        QCOMPARE(window->channels.station_profiles.size(), 1);
        const QVariantMap own = window->channels.station_profiles.value("k1abc-l");
        QCOMPARE(own.value("station_type").toString(), QString("gateway"));
        QCOMPARE(own.value("status").toString(), QString("busy"));
        QCOMPARE(own.value("base_callsign").toString(), QString("K1ABC"));
        // The three keys are scoped differently. Gateway settings belong to the operating station,
        // K1ABC-L; channel notices to the account id, 42; favourites to the base callsign in lower
        // case, k1abc. A changed key would leave users' stored values unread.
        QCOMPARE(test::gateway_of(*window).settings_key(), QString("gateway/K1ABC-L/settings_json"));
        QCOMPARE(window->channels.channel_admin_notice_settings_key, QString("channelAdminNotices/42"));
        QCOMPARE(window->_favorite_channels_settings_key(), QString("channels/favorites/k1abc"));
        // The default transmission type and the account keys are stored at construction.
        QVERIFY(temp->settings()->contains("presence/transmission_type"));
        QCOMPARE(temp->settings()->value("account/callsign").toString(), QString("K1ABC"));
        QCOMPARE(temp->settings()->value("account/email").toString(), QString("ann@example.org"));
    }

    void initial_state_before_any_connection()
    {
        auto window = make_window(account_with({}));
        QCOMPARE(window->connection.is_connected, false);
        QCOMPARE(window->connection.connection_state, QString("offline"));
        QCOMPARE(window->server.current_channel_id, WORLDWIDE_CHANNEL_ID);
        // Two channels are known without a server, the worldwide one first and the audio test
        // second. The settings page's hidden list starts with the same two.
        QCOMPARE(window->server.available_channels.size(), 2);
        QCOMPARE(window->server.available_channels.at(0).toMap().value("channel_id").toString(), WORLDWIDE_CHANNEL_ID);
        QCOMPARE(window->server.available_channels.at(1).toMap().value("channel_id").toString(), AUDIO_TEST_CHANNEL_ID);
        QCOMPARE(window->channels.dashboard_active_tab, QString("CHANNEL"));
        QCOMPARE(window->channels._channel_activity_state, QString("IDLE"));
        QCOMPARE(test::ChatDriver(*window).view_mode(), QString("group"));
        QCOMPARE(test::ChatDriver(*window).shown_channel(), WORLDWIDE_CHANNEL_ID);
        QCOMPARE(window->tx.network_voice_codec, QString("opus"));
        // Holds no value, which stands for "no shortcut" and is distinct from any key code.
        QVERIFY(!window->ptt._manual_ptt_shortcut_key.has_value());
        QCOMPARE(window->CHANNEL_NAME_TO_ID.value("Audio Test"), AUDIO_TEST_CHANNEL_ID);
        QCOMPARE(window->settings_ui.channel_combo->currentData().toString(), WORLDWIDE_CHANNEL_ID);
        QVERIFY(window->settings_ui.server_input->isHidden());
        QCOMPARE(window->settings_ui.settings_tabs->tabText(0), QString("Behavior"));
    }

    // The first window creates and stores an id, and the second reads the same one although the
    // account differs. An unreadable value is replaced by a new id, which is written back, so the
    // id stays the same from then on.
    void device_id_survives_rebuilds_and_mends_garbage()
    {
        QString first;
        {
            auto window = make_window(account_with({}));
            first = window->device_id;
            // uuid_digits() leaves the id unchanged, so it is already in the normal form.
            // Comparing the result with the input checks this without knowing the digits.
            QVERIFY(uuid_digits(first) == first);
        }
        {
            auto window = make_window(account_with({"user"}));
            QCOMPARE(window->device_id, first);
        }
        temp->settings()->setValue(keys::CONNECTION_DEVICE_ID, "not a uuid");
        auto window = make_window(account_with({}));
        QVERIFY(window->device_id != first);
        QVERIFY(uuid_digits(window->device_id) == window->device_id);
        QCOMPARE(temp->settings()->value(keys::CONNECTION_DEVICE_ID).toString(), window->device_id);
    }

    // The rows describe an offline window straight after construction. Running by then are the
    // event drain, the latency check, the recording housekeeping, the announcements and the serial
    // monitor; the others wait for something to start them. A new lasting timer needs a row here
    // and an entry in timer_field().
    void timers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("single_shot");
        QTest::addColumn<bool>("active");
        QTest::newRow("event drain") << "event_timer" << 10 << false << true;
        QTest::newRow("reconnect") << "reconnect_timer" << AUTO_RECONNECT_DELAY_MS << true << false;
        QTest::newRow("reconnect countdown") << "reconnect_countdown_timer" << 1000 << false << false;
        QTest::newRow("latency") << "latency_timeout_timer" << 7000 << false << true;
        QTest::newRow("network time-out") << "network_tot_timer" << 600000 << true << false;
        QTest::newRow("talker ripple") << "talker_ripple_timer" << 80 << false << false;
        QTest::newRow("local audio poll") << "audio_poll_timer" << 15 << false << false;
        QTest::newRow("recording housekeeping") << "recording_refresh_timer" << 1000 << false << true;
        QTest::newRow("activity border") << "channel_activity_timer" << 33 << false << false;
        QTest::newRow("announcements") << "announcement_timer" << 300000 << false << true;
        QTest::newRow("external call (Windows only)") << "external_call_timer" << 1500 << false << false;
        // Zero is the interval a QTimer has until one is set, so the hang time is not yet in the
        // timer at this point.
        QTest::newRow("gateway hang") << "gateway_remote_release_timer" << 0 << true << false;
        QTest::newRow("gateway time-out display (while keyed)") << "gateway_tot_display_timer" << 250 << false << false;
        QTest::newRow("serial monitor") << "gateway_serial_monitor_timer" << 2000 << false << true;
        QTest::newRow("VOX preferences save") << "_vox_preferences_save_timer" << 250 << true << false;
    }

    void timers()
    {
        QFETCH(QString, name);
        QFETCH(int, interval);
        QFETCH(bool, single_shot);
        QFETCH(bool, active);
        auto window = make_window(account_with({}));
        QTimer* timer = timer_field(name)(*window);
        QVERIFY(timer);
        // The gateway's timers belong to its panel, a child of the window.
        const QStringList gateway_timers{"gateway_remote_release_timer", "gateway_tot_display_timer",
                                         "gateway_serial_monitor_timer", "_vox_preferences_save_timer"};
        // The casts give both branches and the timer's parent one common type, which the
        // conditional and QCOMPARE need.
        QObject* owner = gateway_timers.contains(name) ? static_cast<QObject*>(window->gateway_panel)
                                                       : static_cast<QObject*>(window.get());
        QCOMPARE(timer->parent(), owner);
        QCOMPARE(test::gateway_of(*window).panel().parent(), static_cast<QObject*>(window.get()));
        QCOMPARE(timer->objectName(), name);
        // Searches the whole tree below the window, so a second timer of the same name inside a
        // page or panel would also be found.
        QCOMPARE(window->findChildren<QTimer*>(name).size(), 1);
        QCOMPARE(timer->interval(), interval);
        QCOMPARE(timer->isSingleShot(), single_shot);
        QCOMPARE(timer->isActive(), active);
        // Only the drain and the gateway's hang are precise.
        const bool precise = name == "event_timer" || name == "gateway_remote_release_timer";
        // A coarse timer, Qt's default, may be off by about five per cent, which suits displays
        // and housekeeping. Precise ones wake the process more exactly at a higher cost, so the
        // test also catches a timer made precise without need.
        QCOMPARE(timer->timerType(), precise ? Qt::PreciseTimer : Qt::CoarseTimer);
    }

    void no_unlisted_timers()
    {
        auto window = make_window(account_with({}));
        QStringList unknown;
        for (QTimer* timer : window->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
            // Single shots are passed over here, because single_shots_after_construction compares
            // those by name. A repeating timer that is a direct child of the window has to be
            // known to timer_field().
            if (!timer_field(timer->objectName()) && !timer->isSingleShot()) {
                unknown << timer->objectName();
            }
        }
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(", ")));
    }

    void single_shots_after_construction_data()
    {
        QTest::addColumn<QVariantMap>("account");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("first_connection");
        QTest::addColumn<QStringList>("expected");
        const QStringList always{"arm_restored_rx_method", "first_announcements", "first_serial_check",
                                 "position_notification_bell", "first_recordings_refresh"};
        // Takes the extra names by value, adds the common ones to that copy and sorts it, to match
        // the sorted result of single_shot_names(). The "always" list itself is not changed.
        auto with = [&always](QStringList more) {
            more << always;
            more.sort();
            return more;
        };
        // The onboarding shot needs both conditions: the account has identities and its "seen"
        // flag is not set. The next two rows each take one of them away.
        QTest::newRow("identities, first time") << account_with({"user", "link"}) << false << false
                                                << with({"station_identity_onboarding"});
        QTest::newRow("identities, already seen") << account_with({"user"}) << true << false << with({});
        QTest::newRow("no identities") << account_with({}) << false << false << with({});
        QTest::newRow("no account id: keyed by callsign") << account_with({"user"}, QString()) << true << false
                                                          << with({});
        QTest::newRow("first connection") << account_with({}) << false << true << with({"first_connection"});
    }

    void single_shots_after_construction()
    {
        QFETCH(QVariantMap, account);
        QFETCH(bool, seen);
        QFETCH(bool, first_connection);
        QFETCH(QStringList, expected);
        // Repeats the window's choice of key: the account id if there is one, otherwise the
        // callsign in upper case. In the row without an id the flag is therefore stored under
        // K1ABC, and the onboarding stays away only if the window looks there too.
        const QString id = account.contains("account_id") ? account.value("account_id").toString() : "K1ABC";
        temp->settings()->setValue(keys::IDENTITY_ONBOARDING_SEEN_PREFIX + id, seen);
        auto window = make_window(account, first_connection);
        // No event loop runs between construction and this line, so even the shots with a delay of
        // 0 ms are still pending and can be listed.
        QCOMPARE(single_shot_names(*window), expected);

        // Delays in milliseconds from construction. They also fix the sequence: the restored
        // receive method is armed at 350, the serial check follows at 500, the onboarding at 700,
        // the first connection at 900 and the announcements at 1200.
        const QHash<QString, int> delays{{"position_notification_bell", 0},   {"arm_restored_rx_method", 350},
                                         {"first_serial_check", 500},         {"station_identity_onboarding", 700},
                                         {"first_connection", 900},           {"first_announcements", 1200},
                                         {"first_recordings_refresh", 0}};
        for (const QString& name : expected) {
            QCOMPARE(window->findChild<QTimer*>(name)->interval(), delays.value(name));
        }
    }

    void single_shots_fire_once_and_go()
    {
        auto window = make_window(account_with({"user"}), true);
        QVERIFY(!single_shot_names(*window).isEmpty());
        // Runs the event loop until no shot is pending. The latest is due after 1.2 seconds, so
        // five leave room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(single_shot_names(*window).isEmpty(), 5000);
        // An object released with deleteLater() remains until its delete event is handled. Sending
        // those events now makes the search below see which timers are really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window->findChildren<QTimer*>("first_connection").isEmpty());
    }

    // Only the first row is free of obstacles. The others bring in a live connection, an attempt
    // under way, a failed one, a pending reconnect or a disconnect by the user. Each must keep the
    // automatic first connection from interfering with what already happened.
    void first_connection_waits_for_an_idle_window_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("manual_disconnect");
        QTest::addColumn<bool>("countdown");
        QTest::addColumn<bool>("idle");
        QTest::newRow("fresh window") << false << "offline" << false << false << true;
        QTest::newRow("user already connected") << true << "online" << false << false << false;
        QTest::newRow("user's attempt under way") << false << "connecting" << false << false << false;
        QTest::newRow("attempt failed") << false << "error" << false << false << false;
        QTest::newRow("reconnect pending") << false << "reconnecting" << false << true << false;
        QTest::newRow("user disconnected") << false << "offline" << true << false << false;
    }

    void first_connection_waits_for_an_idle_window()
    {
        QFETCH(bool, connected);
        QFETCH(QString, state);
        QFETCH(bool, manual_disconnect);
        QFETCH(bool, countdown);
        QFETCH(bool, idle);
        auto window = make_window(account_with({}));
        // The fields are set directly and _connection_idle() is asked straight away, so the states
        // are tested without a server and without making a connection.
        window->connection.is_connected = connected;
        window->connection.connection_state = state;
        window->connection._manual_disconnect_requested = manual_disconnect;
        if (countdown) {
            // A pending reconnect is represented by the running timer itself, together with the
            // "reconnecting" state from the row.
            window->connection.reconnect_timer->start();
        }
        QCOMPARE(window->_connection_idle(), idle);
    }

    void page_widgets_are_wired()
    {
        auto window = make_window(account_with({}));
        const DashboardWidgets& d = window->dashboard_ui;
        // Built as "TX PTT"; construction ends offline, which the button then shows.
        QCOMPARE(d.ptt_button->text(), QString("DISCONNECTED"));
        QCOMPARE(d.ptt_button->property("pttState").toString(), QString("disabled"));
        QCOMPARE(d.ptt_button->objectName(), QString("PttButton"));
        QVERIFY(!d.ptt_button->isEnabled());
        QCOMPARE(d.dashboard_mic_input->objectName(), QString("MicrophoneInputSlider"));
        QCOMPARE(d.dashboard_mic_input->value(), 100);
        QCOMPARE(d.dashboard_mic_input->maximum(), 100);
        QCOMPARE(d.dashboard_speaker_level->objectName(), QString("SpeakerLevelSlider"));
        QCOMPARE(d.dashboard_speaker_level->value(), 70);
        QCOMPARE(d.dashboard_channels_table->model()->columnCount(), 5);
        // Two names for one widget, as with the ripple delegate and the hover preview below. A
        // change made through one name shows through the other.
        QCOMPARE(d.full_station_list, d.dashboard_station_list);

        QListView* list = d.dashboard_station_list;
        QCOMPARE(list->itemDelegate(), static_cast<QAbstractItemDelegate*>(d.dashboard_ripple_delegate));
        QCOMPARE(d.full_station_ripple_delegate, d.dashboard_ripple_delegate);
        QCOMPARE(d.dashboard_ripple_delegate->parent(), static_cast<QObject*>(list));
        QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(d._dashboard_avatar_hover_preview->parent(), static_cast<QObject*>(list));
        QCOMPARE(d._full_avatar_hover_preview, d._dashboard_avatar_hover_preview);
        // The overlay sits on the table's viewport, the scrolled area, so its coordinates match
        // those of the rows. It covers them and must let the mouse through, or the table could no
        // longer be clicked.
        QCOMPARE(d.dashboard_activity_overlay->parentWidget(), d.dashboard_channels_table->viewport());
        QVERIFY(!d.dashboard_activity_overlay->isHidden());
        QVERIFY(d.dashboard_activity_overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

        QCOMPARE(test::gateway_of(*window).page().gateway_rx_mode->currentText(), QString("Manual"));
        QCOMPARE(test::gateway_of(*window).page().gateway_vox_anti_trip->currentData().toInt(), 800);
        QCOMPARE(window->audio_ui.volume_slider->value(), 70);
        QVERIFY(window->active_speaker_overlay);
        // Without a parent the overlay is a top-level window of its own, so Qt does not delete it
        // along with the main window. close_and_rebuild_leaves_nothing_behind checks that it still
        // goes.
        QVERIFY(!window->active_speaker_overlay->parent());
        QVERIFY(window->active_speaker_overlay->isHidden());
    }

    void gateway_changes_schedule_one_save()
    {
        auto window = make_window(account_with({}));
        QTimer* save = test::gateway_of(*window).save_timer();
        // Restoring the gateway settings scheduled nothing.
        QVERIFY(!save->isActive());
        const GatewayPageWidgets& g = test::gateway_of(*window).page();
        // Each entry must alter what the page starts with, since Qt's widgets send no change
        // signal for a value they already hold. A new kind of gateway setting can be covered by
        // adding a line.
        const std::vector<std::function<void()>> changes = {
            [&] { g.gateway_vox_anti_trip->setCurrentIndex(0); },
            [&] { g.gateway_on_cmd->setText("RTS ON"); },
            [&] { g.gateway_description->setText("Hilltop"); },
            [&] { g.gateway_auto_reconnect->setChecked(true); },
            [&] { g.gateway_invert->setChecked(true); },
            [&] { g.gateway_vox_send_live->setChecked(true); },
            [&] { g.gateway_vox_meter->set_thresholds(-20, -30); },
        };
        for (const auto& change : changes) {
            // Stops the timer first, so that each change has to start it itself and cannot pass on
            // the strength of the one before.
            save->stop();
            change();
            QVERIFY(save->isActive());
        }
        // The gateway meter's thresholds reach the dashboard's meter, clamped.
        g.gateway_vox_meter->set_thresholds(5, -70);
        QCOMPARE(window->dashboard_ui.dashboard_vox_meter->activation_db, 0.0);
        QCOMPARE(window->dashboard_ui.dashboard_vox_meter->release_db, -60.0);
        // Here release (-58) lies above activation (-59), too close to the floor for both.
        // Activation is raised to -57 and release lowered to -60, so activation ends up 3 above
        // release.
        g.gateway_vox_meter->set_thresholds(-59, -58);
        QCOMPARE(window->dashboard_ui.dashboard_vox_meter->activation_db, -57.0);
        QCOMPARE(window->dashboard_ui.dashboard_vox_meter->release_db, -60.0);
    }

    void nav_icons_fall_back_to_painting()
    {
        auto window = make_window(account_with({}));
        const QColor blue("#2563eb");
        const QColor grey("#374151");
        // Home, Profile and Gateway are drawn in a single colour, blue when checked and grey when
        // not, so the colour share can test them. Audio and Settings are compared as whole
        // pictures further down.
        for (const int index : {0, 1, 4}) {
            NavButton* button = window->shell_ui.nav_buttons.at(index);
            QVERIFY2(colour_share(button->render_icon(true), blue) > 0.8, qPrintable(button->label()));
            QVERIFY2(colour_share(button->render_icon(false), grey) > 0.8, qPrintable(button->label()));
            // Drawn as shapes: the same picture whichever font a desktop would lend the symbol.
            const QImage before = button->render_icon(true).toImage();
            // Makes Qt answer requests for this symbol font with another family. An icon drawn
            // from a font glyph could then look different, while one drawn as shapes stays the
            // same.
            QFont::insertSubstitution(QStringLiteral("Segoe UI Symbol"), QStringLiteral("Nimbus Sans"));
            const QImage after = button->render_icon(true).toImage();
            // Substitutions hold for the whole process. This one is removed before the comparison,
            // because a failed check leaves the function at once and would carry it into later
            // tests.
            QFont::removeSubstitutions(QStringLiteral("Segoe UI Symbol"));
            QVERIFY2(before == after, qPrintable(button->label()));
        }
        for (const int index : {2, 3}) {
            NavButton* button = window->shell_ui.nav_buttons.at(index);
            const QImage checked = button->render_icon(true).toImage();
            const QImage unchecked = button->render_icon(false).toImage();
            QCOMPARE(checked.size(), QSize(scaled_px(46), scaled_px(46)));
            QVERIFY2(checked != unchecked, qPrintable(button->label()));
            QVERIFY(colour_share(button->render_icon(false), QColor("#ffffff")) < 0.01);
        }
    }

    // Puts a plain green picture where the Home button looks for its file. The picture must be
    // used as it is in both states, while Audio, which has no file there, must still be painted.
    void nav_icon_file_wins()
    {
        const QString folder = QCoreApplication::applicationDirPath() + "/assets/Logo";
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/Logo-Home.png";
        QPixmap green(40, 40);
        green.fill(QColor("#00ff00"));
        QVERIFY(green.save(path));
        NavButton home("Home", "\u25EB");
        NavButton audio("Audio", "\u266B");
        const QColor expected("#00ff00");
        // The results are collected first, then the file is removed, and only then are they
        // compared. A failed comparison returns at once, and a file left behind would change the
        // icons in other tests.
        const double checked = colour_share(home.render_icon(true), expected);
        const double unchecked = colour_share(home.render_icon(false), expected);
        const bool audio_painted = colour_share(audio.render_icon(true), expected) < 0.01;
        QFile::remove(path);
        // Removes the folder and then its parents as far as they are empty, so a folder with other
        // contents stays.
        QDir().rmpath(folder);
        QCOMPARE(checked, 1.0);
        QCOMPARE(unchecked, 1.0);
        QVERIFY(audio_painted);
    }

    void bell_follows_the_page_stack()
    {
        auto window = make_window(account_with({}));
        window->show();
        window->resize(window->minimumSize() + QSize(300, 100));
        QStackedWidget* pages = window->shell_ui.pages;
        QToolButton* bell = window->shell_ui.notification_bell;
        // Retried, because the stack receives its final width through events after show() and
        // resize(). The bell keeps a scaled 14 pixels from the right edge and 8 from the top.
        QTRY_COMPARE(bell->pos(), QPoint(pages->width() - bell->width() - scaled_px(14), scaled_px(8)));
        window->_select_page(1);
        QCOMPARE(bell->pos(), QPoint(pages->width() - bell->width() - scaled_px(14), scaled_px(8)));
        QCOMPARE(bell->text(), QString("\U0001F514"));
        QCOMPARE(bell->property("unread").toBool(), false);
    }

    void overlay_settings_bring_the_window_back()
    {
        auto window = make_window(account_with({}));
        // Puts the page on its third tab while the window is hidden, so the call has to change
        // everything checked below: the visibility, the page and the tab.
        window->settings_ui.settings_tabs->setCurrentIndex(2);
        QVERIFY(!window->isVisible());
        window->_open_overlay_settings();
        QVERIFY(window->isVisible());
        QCOMPARE(window->shell_ui.pages->currentIndex(), 3);
        QVERIFY(window->shell_ui.nav_buttons.at(3)->isChecked());
        QCOMPARE(window->settings_ui.settings_tabs->currentIndex(), 0);
    }

    void close_and_rebuild_leaves_nothing_behind()
    {
        // Multimedia back-ends may start their worker threads once per process.
        make_window(account_with({"user"}), true);
        // The baseline is taken after the window above is gone; as an unnamed temporary it is
        // destroyed at the end of its statement. What remains are the things that stay for the
        // whole process.
        const QStringList threads_before = thread_names();
        const int top_levels_before = QApplication::topLevelWidgets().size();

        auto first = make_window(account_with({"user"}), true);
        first->show();
        // A QPointer turns null when its object is deleted, so it shows which timers survive the
        // window without touching freed memory.
        QList<QPointer<QTimer>> timers;
        for (QTimer* timer : first->findChildren<QTimer*>()) {
            timers << timer;
        }
        QPointer<QWidget> overlay = first->active_speaker_overlay.get();
        // The table in timer_field() lists 15 lasting timers, so fewer would mean that the check
        // below covers too little.
        QVERIFY(timers.size() >= 15);
        // Without this flag close() is refused, as unforced_close_keeps_the_run_going shows.
        first->_force_quit = true;
        QVERIFY(first->close());
        first.reset();
        for (const QPointer<QTimer>& timer : timers) {
            QVERIFY(timer.isNull());
        }
        QVERIFY(overlay.isNull());
        QCOMPARE(QApplication::topLevelWidgets().size(), top_levels_before);

        // A second window runs its events for longer than the first one's shots would have needed.
        // A callback that survived the first window would come due during this time.
        auto second = make_window(account_with({"user"}), true);
        second->show();
        // Past every start-up single shot of the first window (the last is due after
        // 1.2 s; a busy machine runs them late).
        QTRY_VERIFY_WITH_TIMEOUT(single_shot_names(*second).isEmpty(), 60000);
        QVERIFY(second->server.event_timer->isActive());
        second->_force_quit = true;
        QVERIFY(second->close());
        second.reset();
        // Threads may end a little after the objects that started them, so the list is read again
        // until it matches the baseline or thirty seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(thread_names(), threads_before, 30000);
    }

    // A plain close is turned down: close() returns false and the event drain keeps running, so
    // the window still handles what the server sends.
    void unforced_close_keeps_the_run_going()
    {
        auto window = make_window(account_with({}));
        window->show();
        QVERIFY(!window->close());
        QVERIFY(window->server.event_timer->isActive());
    }
};

TARVEX_TEST_MAIN(TarvexWindowTest)
#include "tst_tarvex_window.moc"
