// The own presence: the stored status and the busy probe give the effective status, the
// identity gives the transmission type, and both reach the own row and, while
// connected, the server; the consent-store scan behind the probe runs on a memory tree.

#include "session/identity.h"
#include "session/session_keys.h"
#include "social/presence_platform.h"
#include "social/social_settings.h"
#include "social/ui/profile_popup.h"
#include "support/fake_microphone_probe.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace tarvex;

namespace {

// One key of an in-memory consent store; a null child is listed but cannot be opened.
struct MemoryKey final : ConsentKey {
    QVariantMap values;
    // A list and not a map, so that subkey_name() can number the children in the order a test
    // gives them.
    QList<QPair<QString, std::shared_ptr<MemoryKey>>> children;

    QVariant value(const QString& name) const override { return values.value(name); }
    // The end of the list is told by nullopt: with two children, index 2 gives it.
    std::optional<QString> subkey_name(int index) const override
    {
        if (index < 0 || index >= children.size()) {
            return std::nullopt;
        }
        return children.at(index).first;
    }
    // The caller owns the key it opens, so this hands out a copy. The copy is shallow, since the
    // children are shared pointers. An unknown name and a null child both give nullptr.
    std::unique_ptr<ConsentKey> open_subkey(const QString& name) const override
    {
        for (const auto& [child_name, child] : children) {
            if (child_name == name) {
                return child ? std::make_unique<MemoryKey>(*child) : nullptr;
            }
        }
        return nullptr;
    }
};
using Key = std::shared_ptr<MemoryKey>;

Key key(const QVariantMap& values = {}, const QList<QPair<QString, Key>>& children = {})
{
    auto made = std::make_shared<MemoryKey>();
    made->values = values;
    made->children = children;
    return made;
}

// An invalid argument leaves its value out of the key, which differs from storing 0: the scan
// takes an absent stop as not in use, but a stop of 0 as in use when the start is larger.
QVariantMap times(const QVariant& start, const QVariant& stop)
{
    QVariantMap values;
    if (start.isValid()) {
        values.insert("LastUsedTimeStart", start);
    }
    if (stop.isValid()) {
        values.insert("LastUsedTimeStop", stop);
    }
    return values;
}

// A key counts as in use when its start is greater than its stop. Here the stop is 0; in DONE it
// lies 100 above the start.
const QVariantMap IN_USE = times(QVariant::fromValue<qulonglong>(133500000000000000ULL), 0);
const QVariantMap DONE = times(QVariant::fromValue<qulonglong>(133500000000000000ULL),
                               QVariant::fromValue<qulonglong>(133500000000000100ULL));

}  // namespace

// Lets a Key serve as a column type in consent_scan_data(). The macro has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(Key)

class PresenceTest : public QObject {
    Q_OBJECT

private:
    // The windows are local to the tests, so they are gone before cleanup() takes down the harness
    // and then the settings.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    test::HarnessWindowServices services;
    test::FakeMicrophoneProbe probe;

    std::unique_ptr<TarvexWindow> make_window(bool with_probe = false)
    {
        // Set on every call, because services outlives a single test: the null also clears a probe
        // that an earlier test left in it.
        services.microphone_probe = with_probe ? &probe : nullptr;
        return test::make_harness_window(services, *harness);
    }

    static void log_in(TarvexWindow& window)
    {
        // The window handles its events from this timer while the wait below runs the event loop.
        // The login is complete once is_connected is set, for which it has five seconds.
        window.server.event_timer->start();
        window._toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(window.connection.is_connected, 5000);
    }

    // Picks the presence lines out of whatever else the voice server has received, so the sizes
    // compared in the tests are numbers of presence updates.
    QList<QByteArray> presence_lines() const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : harness->voice.lines()) {
            if (line.contains("\"presence_update\"")) {
                found << line;
            }
        }
        return found;
    }

    // Spelled out as text, so the order of the keys and the absence of blanks are part of what the
    // tests check.
    static QByteArray presence_line(const QString& type, const QString& status)
    {
        return QStringLiteral("{\"type\":\"presence_update\",\"station_type\":\"%1\",\"status\":\"%2\"}")
            .arg(type, status)
            .toUtf8();
    }

    // Rows are keyed by the case-folded station name. A missing row gives an empty map, whose
    // fields then read as empty strings.
    static QVariantMap own_row(const TarvexWindow& window)
    {
        return window.channels.station_profiles.value(window._current_station_name().toCaseFolded());
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        services.prompts = test::FakePrompts();
        // A new probe starts its poll count afresh, which a test below compares with an exact
        // number.
        probe = test::FakeMicrophoneProbe();
    }

    void cleanup()
    {
        harness.reset();
        temp.reset();
    }

    void stored_status_folds_to_busy_or_available_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("effective");
        // The stored text is compared without regard to case but is not trimmed: "BUSY" gives
        // Busy, " busy" gives Available. Other words, and no value, give Available too.
        QTest::newRow("busy") << QVariant("busy") << "Busy";
        QTest::newRow("BUSY") << QVariant("BUSY") << "Busy";
        QTest::newRow("Busy") << QVariant("Busy") << "Busy";
        QTest::newRow("empty") << QVariant("") << "Available";
        QTest::newRow("away") << QVariant("away") << "Available";
        QTest::newRow(" busy with a space") << QVariant(" busy") << "Available";
        QTest::newRow("nothing stored") << QVariant() << "Available";
    }

    void stored_status_folds_to_busy_or_available()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, effective);
        auto window = make_window();
        if (stored.isValid()) {
            // Written after the window is built, so the status has to come from the settings at
            // the time of the call.
            window->settings->setValue(keys::PRESENCE_STATUS, stored);
        }
        QCOMPARE(window->_effective_presence_status(), effective);
        window->_apply_local_presence();
        // The own row holds the status in lower case, as the wire does, while the effective status
        // has a capital: "Busy" becomes "busy".
        QCOMPARE(own_row(*window).value("status").toString(), effective.toLower());
        // The poll never runs here, whatever is stored.
        QVERIFY(!window->social.external_call_timer->isActive());
    }

    void transmission_type_follows_the_identity_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        // The default depends on the device, so the expected value comes from the same function
        // and not from a literal.
        const QString fallback = device_default_transmission_type();
        // The role decides first: a link is a gateway and a repeater is a repeater, whatever is
        // stored. A personal station uses the stored type, folded to lower case, or the device
        // default when that is no type key.
        QTest::newRow("link") << "link" << QVariant("mobile") << "gateway";
        QTest::newRow("repeater") << "repeater" << QVariant("base") << "repeater";
        QTest::newRow("personal, mobile") << "user" << QVariant("mobile") << "mobile";
        QTest::newRow("personal, MOBILE") << "user" << QVariant("MOBILE") << "mobile";
        QTest::newRow("personal, no type key") << "user" << QVariant("x") << fallback;
        QTest::newRow("personal, nothing stored") << "user" << QVariant() << fallback;
    }

    void transmission_type_follows_the_identity()
    {
        QFETCH(QString, role);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // The role has to be in the settings before the window is built, because the window takes
        // its identity from there; the check below confirms it did.
        temp->settings()->setValue(keys::IDENTITY_ACTIVE_ROLE, role);
        auto window = make_window();
        QCOMPARE(window->identity.active_station_role, role);
        if (stored.isValid()) {
            window->settings->setValue(keys::PRESENCE_TRANSMISSION_TYPE, stored);
        } else {
            // Removing the key makes the row test an absent value, even if one was stored while
            // the window was built.
            window->settings->remove(keys::PRESENCE_TRANSMISSION_TYPE);
        }
        QCOMPARE(window->current_transmission_type(), expected);
        window->_apply_local_presence();
        const QVariantMap own = own_row(*window);
        QCOMPARE(own.value("station_type").toString(), expected);
        QCOMPARE(own.value("station_role").toString(), role);
        QCOMPARE(own.value("display_name").toString(), window->identity.active_station_display_name);
        // A given type that is no type key becomes the device default.
        window->_apply_local_presence("Spaceship");
        QCOMPARE(own_row(*window).value("station_type").toString(), device_default_transmission_type());
    }

    void a_login_sends_two_equal_presence_updates_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("type");
        QTest::newRow("link") << "link" << "gateway";
        QTest::newRow("repeater") << "repeater" << "repeater";
        QTest::newRow("personal") << "user" << "mobile";
    }

    void a_login_sends_two_equal_presence_updates()
    {
        QFETCH(QString, role);
        QFETCH(QString, type);
        temp->settings()->setValue(keys::IDENTITY_ACTIVE_ROLE, role);
        // The same type is stored for the three roles, so "gateway" and "repeater" on the wire can
        // come only from the role.
        temp->settings()->setValue(keys::PRESENCE_TRANSMISSION_TYPE, "mobile");
        auto window = make_window();
        log_in(*window);
        QTRY_COMPARE_WITH_TIMEOUT(presence_lines().size(), 2, 5000);
        // Two lines are there by now; the extra 100 ms let an unwanted third one arrive before the
        // exact comparison.
        QTest::qWait(100);
        QCOMPARE(presence_lines(), (QList<QByteArray>{presence_line(type, "available"), presence_line(type, "available")}));
        // The own row sits under the operating station name, created when it was missing.
        window->channels.station_profiles.clear();
        window->_apply_local_presence();
        const QVariantMap own = own_row(*window);
        QCOMPARE(own.value("callsign").toString(), window->_current_station_name());
        QCOMPARE(own.value("base_callsign").toString(), QString("K1ABC"));
        QCOMPARE(own.value("station_type").toString(), type);
        // Applying the presence while connected also sends it, hence a third line after the two of
        // the login.
        QTRY_COMPARE(presence_lines().size(), 3);
    }

    void busy_offline_sends_nothing_and_the_next_login_sends_busy()
    {
        auto window = make_window();
        window->settings->setValue(keys::PRESENCE_TRANSMISSION_TYPE, "base");
        // Renders the icon to pixels, because two QIcon objects cannot be compared for how they
        // look.
        const auto icon_picture = [&window] {
            return window->shell_ui.profile_button->icon().pixmap(QSize(64, 64)).toImage();
        };
        const QImage offline_icon = icon_picture();
        window->_set_avatar_status("Busy");
        QCOMPARE(temp->settings()->value(keys::PRESENCE_STATUS).toString(), QString("Busy"));
        QCOMPARE(own_row(*window).value("status").toString(), QString("busy"));
        // Offline the button keeps its grey dot: the same icon as before.
        QCOMPARE(icon_picture(), offline_icon);
        // Choosing a status offline must not open a connection to the server.
        QCOMPARE(harness->voice.connection_count(), 0);

        log_in(*window);
        QTRY_COMPARE_WITH_TIMEOUT(presence_lines().size(), 2, 5000);
        QCOMPARE(presence_lines().first(), presence_line("base", "busy"));
        QCOMPARE(presence_lines().last(), presence_line("base", "busy"));
        // Connected, a choice goes out at once.
        window->_set_avatar_status("Available");
        QTRY_COMPARE(presence_lines().size(), 3);
        QCOMPARE(presence_lines().last(), presence_line("base", "available"));
    }

    void the_probe_makes_the_station_busy_while_it_reports_use()
    {
        auto window = make_window(true);
        QVERIFY(window->social.external_call_timer->isActive());
        QCOMPARE(window->social.external_call_timer->interval(), 1500);
        // The poll itself is driven by hand below.
        window->social.external_call_timer->stop();
        window->settings->setValue(keys::PRESENCE_TRANSMISSION_TYPE, "base");
        log_in(*window);
        QTRY_COMPARE_WITH_TIMEOUT(presence_lines().size(), 2, 5000);
        // The popup stays open during the changes, so its status dot has to follow them live:
        // "#22c55e" while available, "#f59e0b" while busy.
        window->profile_ui.profile_popup->popup();
        QVERIFY(window->profile_ui.profile_popup->header_status_dot->styleSheet().contains("#22c55e"));

        probe.other_program_uses_microphone = true;
        // First poll: the probe now reports use, so the flag goes up, the effective status turns
        // to Busy, and one line follows the two of the login.
        window->_poll_external_call_state();
        QVERIFY(window->social._external_call_active);
        QCOMPARE(window->_effective_presence_status(), QString("Busy"));
        QTRY_COMPARE(presence_lines().size(), 3);
        QCOMPARE(presence_lines().last(), presence_line("base", "busy"));
        QCOMPARE(own_row(*window).value("status").toString(), QString("busy"));
        QVERIFY(window->profile_ui.profile_popup->header_status_dot->styleSheet().contains("#f59e0b"));
        // The stored choice stays what the user chose.
        QCOMPARE(window->settings->value(keys::PRESENCE_STATUS, "Available").toString(), QString("Available"));

        // No change: nothing sent, nothing redrawn.
        const qint64 icon = window->shell_ui.profile_button->icon().cacheKey();
        window->_poll_external_call_state();
        QTest::qWait(100);
        QCOMPARE(presence_lines().size(), 3);
        QCOMPARE(window->shell_ui.profile_button->icon().cacheKey(), icon);

        probe.other_program_uses_microphone = false;
        window->_poll_external_call_state();
        QTRY_COMPARE(presence_lines().size(), 4);
        QCOMPARE(presence_lines().last(), presence_line("base", "available"));
        QVERIFY(window->profile_ui.profile_popup->header_status_dot->styleSheet().contains("#22c55e"));
        // One poll for each of the three calls by hand; a timer still running would have added
        // more.
        QCOMPARE(probe.polls, 3);
    }

    void a_probe_that_cannot_tell_never_polls()
    {
        // The probe is still handed to the window, so it is its answer, not its absence, that
        // keeps the timer stopped.
        probe.can_tell = false;
        auto window = make_window(true);
        QVERIFY(!window->social.external_call_timer->isActive());
#ifndef Q_OS_WIN
        // Away from Windows the real probe has to report that it is unavailable and that it sees
        // no use, so it cannot make a station busy.
        const auto platform = make_platform_microphone_probe();
        QVERIFY(!platform->available());
        QVERIFY(!platform->in_use());
        QVERIFY(!windows_external_microphone_in_use());
#endif
    }

    void consent_scan_data()
    {
        QTest::addColumn<Key>("root");
        QTest::addColumn<bool>("in_use");
        const auto app = [](const QString& name, const QVariantMap& values) { return qMakePair(name, key(values)); };
        QTest::newRow("nothing in use") << key({}, {app("one", DONE), app("two", DONE)}) << false;
        QTest::newRow("the root key in use") << key(IN_USE) << true;
        // Read as 0, the absent stop would be smaller than the start of 5 and the key would count
        // as in use. Absence is therefore told apart from an empty value, which does count as 0
        // below.
        QTest::newRow("missing LastUsedTimeStop")
            << key({}, {app("one", times(QVariant::fromValue<qulonglong>(5), QVariant()))}) << false;
        QTest::newRow("missing LastUsedTimeStart") << key({}, {app("one", times(QVariant(), 0))}) << false;
        QTest::newRow("a stop that is no number") << key({}, {app("one", times(5, "soon"))}) << false;
        QTest::newRow("an empty stop counts as 0") << key({}, {app("one", times(5, ""))}) << true;
        QTest::newRow("empty bytes count as 0") << key({}, {app("one", times(5, QByteArray()))}) << true;
        // Text is turned into numbers before the comparison, and 20 is greater than 10. Text that
        // is no number, such as "soon" above, means not in use.
        QTest::newRow("numbers as text") << key({}, {app("one", times("20", "10"))}) << true;
        QTest::newRow("start equal to stop") << key({}, {app("one", times(7, 7))}) << false;
        // NonPackaged is itself done, but the scan still goes down to its children. The names
        // there spell a program's path with "#" between the folders.
        QTest::newRow("a nested key in use")
            << key({}, {app("Chat", DONE), {"NonPackaged", key(DONE, {app("C:#Apps#Other#other.exe", IN_USE)})}})
            << true;
        // The path is matched without regard to case: TARVEX.EXE is taken for the "tarvex.exe"
        // that consent_scan() passes as a name to ignore.
        QTest::newRow("a path with the program's name")
            << key({}, {{"NonPackaged", key({}, {app("C:#Program Files#Tarvex#TARVEX.EXE", IN_USE)})}}) << false;
        // Passing over the program's own key must not end the scan, or other.exe behind it would
        // be missed.
        QTest::newRow("the program's own and another in use")
            << key({}, {{"NonPackaged", key({}, {app("C:#Program Files#Tarvex#Tarvex.exe", IN_USE),
                                                 app("C:#Apps#other.exe", IN_USE)})}})
            << true;
        // Opening "Locked" gives nullptr, and the scan has to go on to the next key instead of
        // stopping there.
        QTest::newRow("an unopenable key is skipped")
            << key({}, {{"Locked", nullptr}, app("Open", IN_USE)}) << true;
        QTest::newRow("only an unopenable key") << key({}, {{"Locked", nullptr}}) << false;
    }

    void consent_scan()
    {
        QFETCH(Key, root);
        QFETCH(bool, in_use);
        QCOMPARE(consent_key_in_use(*root, MICROPHONE_CONSENT_KEY_PATH, {"tarvex.exe"}), in_use);
    }

    void the_programs_own_names()
    {
        // The list holds a fixed name and the name of the running file, both in folded case; here
        // the running file is the test program.
        const QStringList names = own_program_names();
        QVERIFY(names.contains("tarvex.exe"));
        QVERIFY(names.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toCaseFolded()));
        QVERIFY(!names.contains(QString()));
        // An empty name would match every path and hide every other program.
        QVERIFY(consent_key_in_use(*key(IN_USE), MICROPHONE_CONSENT_KEY_PATH, {QString()}));
    }
};

TARVEX_TEST_MAIN(PresenceTest)
#include "tst_presence.moc"
