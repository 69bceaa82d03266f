/*
 * Checks the values worked out for the main window before it is used: its sizes, the device id,
 * the station identity it operates as, the profile it shows to others, and the lists and account
 * settings kept in the store. The pure functions are run through tables of input and expected
 * result. Those that read or write settings get a temporary store for the test, and results are
 * often read back through a second handle from the same TempSettings, so that a value is checked
 * in the store and not just in the handle that wrote it. UI_SCALE is the one global the tests
 * change, and it is put back after each of them.
 */
#include "channels/channel_settings.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/session_keys.h"
#include "session/settings.h"
#include "social/social_settings.h"
#include "support/temp_settings.h"
#include "window/window_construction.h"
#include "window/window_settings.h"

#include <QRegularExpression>
#include <QtTest>

using namespace tarvex;

namespace {
// Builds one identity entry as the account data carries it. A null display name leaves the key out
// altogether, so a test can tell a missing name from an empty one.
QVariantMap identity(const QString& callsign, const QString& role, const QString& display_name = QString())
{
    QVariantMap record{{"callsign", callsign}, {"role", role}};
    if (!display_name.isNull()) {
        record.insert("display_name", display_name);
    }
    return record;
}

// The callsign is in lower case so that the tests show it being raised, and full_name is the name
// used when an identity brings none.
const QVariantMap kAccount{{"callsign", "k1abc"}, {"full_name", "Ann Operator"}};
}  // namespace

class WindowConstructionTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test and each data row, so a scale set by window_sizes() does
    // not leak into the next one.
    void cleanup() { UI_SCALE = 0.75; }

    // The initial width follows the scale, 900 at 0.75 and 1080 at 0.9. A screen takes a margin
    // off what is available, which also grows with the scale: 24 across at 0.75 and 29 at 0.9.
    // Where the rest is smaller than the usual minimum of 800x500, the minimum shrinks with it, so
    // that it never exceeds the initial size.
    void window_sizes_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("screen");  // invalid: no screen
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("initial");
        QTest::newRow("no screen") << 0.75 << QSize() << QSize(800, 500) << QSize(900, 500);
        QTest::newRow("no screen, large scale") << 0.9 << QSize() << QSize(800, 500) << QSize(1080, 600);
        QTest::newRow("roomy screen") << 0.9 << QSize(1920, 1080) << QSize(800, 500) << QSize(1080, 600);
        // 700 - 29 across; 450 - 43 = 407 is raised to 420.
        QTest::newRow("small screen") << 0.9 << QSize(700, 450) << QSize(671, 420) << QSize(671, 420);
        // The floor wins over the screen: on 500x300 the window is still 640x420 and reaches past
        // the edges.
        QTest::newRow("tiny screen floors at 640x420") << 0.72 << QSize(500, 300) << QSize(640, 420) << QSize(640, 420);
        // 800 - 24 = 776 cuts the width, while the height has room to spare and keeps its 500.
        QTest::newRow("width cut only") << 0.75 << QSize(800, 800) << QSize(776, 500) << QSize(776, 500);
    }

    void window_sizes()
    {
        QFETCH(double, scale);
        QFETCH(QSize, screen);
        QFETCH(QSize, minimum);
        QFETCH(QSize, initial);
        UI_SCALE = scale;
        // A default QSize is -1 by -1 and so not valid; it stands in the table for a missing
        // screen and is passed on as an empty optional.
        const WindowSizes sizes = compute_window_sizes(screen.isValid() ? std::optional<QSize>(screen) : std::nullopt);
        QCOMPARE(sizes.minimum, minimum);
        QCOMPARE(sizes.initial, initial);
    }

    void uuid_forms_data()
    {
        QTest::addColumn<QString>("text");
        // A null string marks text that must be refused, so rows of that kind need QString() here
        // and not "", which is empty but not null.
        QTest::addColumn<QString>("digits");  // null: not a UUID
        const QString d = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("plain") << d << d;
        QTest::newRow("upper case") << d.toUpper() << d;
        QTest::newRow("hyphenated") << "01234567-89ab-cdef-0123-456789abcdef" << d;
        QTest::newRow("braces") << "{01234567-89AB-CDEF-0123-456789ABCDEF}" << d;
        QTest::newRow("urn") << "urn:uuid:01234567-89ab-cdef-0123-456789abcdef" << d;
        QTest::newRow("blanks around") << "  " + d + "\n" << d;
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("words") << "not-a-uuid" << QString();
        QTest::newRow("31 digits") << d.left(31) << QString();
        QTest::newRow("33 digits") << d + "0" << QString();
        QTest::newRow("not hex") << "g" + d.mid(1) << QString();
        // The groups are 7-5-4-4-12, which still add up to 32 digits. Removing the hyphens and
        // counting would accept this text, so their places have to be checked too.
        QTest::newRow("hyphens misplaced") << "0123456-789ab-cdef-0123-456789abcdef" << QString();
        // A brace counts only as one of a pair, even when the 32 digits beside it are right.
        QTest::newRow("one brace") << "{" + d << QString();
    }

    void uuid_forms()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        const auto parsed = uuid_digits(text);
        QCOMPARE(parsed.has_value(), !digits.isNull());
        if (parsed) {
            QCOMPARE(*parsed, digits);
        }
    }

    void new_ids_are_version_4()
    {
        const QString a = new_random_id();
        const QString b = new_random_id();
        // 12 + 1 + 3 + 1 + 15 makes 32 digits. The 13th is the version, 4, and the 17th carries
        // the variant in its top two bits, which leaves 8, 9, a or b.
        QVERIFY(QRegularExpression("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$").match(a).hasMatch());
        QVERIFY(a != b);
    }

    void device_id_is_kept_or_replaced_data()
    {
        QTest::addColumn<QVariant>("stored");  // invalid: nothing stored
        QTest::addColumn<bool>("kept");
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("hyphens and capitals") << QVariant("{01234567-89AB-CDEF-0123-456789ABCDEF}") << true;
        QTest::newRow("garbage") << QVariant("device-7") << false;
        QTest::newRow("empty") << QVariant("") << false;
    }

    // The id returned is always the plain 32-digit form, whatever form is stored. A readable
    // stored value stays as it is and is normalized on reading; a missing or unreadable one is
    // replaced by a new id, which must be stored at once or the next start would get another.
    void device_id_is_kept_or_replaced()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, kept);
        test::TempSettings temp;
        if (stored.isValid()) {
            temp.settings()->setValue(keys::CONNECTION_DEVICE_ID, stored);
        }
        auto settings = temp.settings();
        const QString first = settle_device_id(*settings);
        // True only if the id parses and is already in its normal form: lower case, no hyphens, no
        // braces.
        QVERIFY(uuid_digits(first) == first);
        // Flushed at once: a fresh handle sees the same value.
        const QString on_disk = temp.settings()->value(keys::CONNECTION_DEVICE_ID).toString();
        if (kept) {
            QCOMPARE(first, QString("0123456789abcdef0123456789abcdef"));
            QCOMPARE(on_disk, stored.toString());  // the stored text is not rewritten
        } else {
            QCOMPARE(on_disk, first);
        }
        // A second call through a new handle stands for the next start and must give the same id.
        auto again = temp.settings();
        QCOMPARE(settle_device_id(*again), first);
    }

    // The stored role picks the identity. If none has that role the personal one is used, and if
    // that is missing too the account itself supplies callsign and name, with the role "user".
    // Callsigns come out in upper case throughout.
    void operating_identity_data()
    {
        QTest::addColumn<QList<QVariantMap>>("identities");
        QTest::addColumn<QString>("stored_role");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("display_name");
        const QList<QVariantMap> all{identity("k1abc", "user", "Ann"), identity("k1abc-l", "link", "Ann Link"),
                                     identity("k1abc-r", "repeater", "Ann Rpt")};
        QTest::newRow("user") << all << "user" << "K1ABC" << "user" << "Ann";
        QTest::newRow("link") << all << "link" << "K1ABC-L" << "link" << "Ann Link";
        QTest::newRow("stored role in capitals") << all << "Repeater" << "K1ABC-R" << "repeater" << "Ann Rpt";
        QTest::newRow("link wanted, none held") << QList<QVariantMap>{identity("K1ABC", "user", "Ann")} << "link"
                                                << "K1ABC" << "user" << "Ann";
        QTest::newRow("unknown role falls to user") << all << "admin" << "K1ABC" << "user" << "Ann";
        QTest::newRow("no identities") << QList<QVariantMap>{} << "link" << "K1ABC" << "user" << "Ann Operator";
        // The link identity that is held does not stand in for the repeater that was asked for;
        // the choice goes back to the account.
        QTest::newRow("no personal identity") << QList<QVariantMap>{identity("K1ABC-L", "link")} << "repeater"
                                              << "K1ABC" << "user" << "Ann Operator";
        // The entry's role is matched without regard to case and returned in lower case. The entry
        // has no display name, so the account's full_name fills it.
        QTest::newRow("entry role in capitals") << QList<QVariantMap>{identity("k1abc-l", "LINK")} << "link"
                                                << "K1ABC-L" << "link" << "Ann Operator";
        // An entry without a callsign cannot be operated as, so the account's own callsign is
        // used.
        QTest::newRow("entry without callsign") << QList<QVariantMap>{QVariantMap{{"role", "user"}}} << "user"
                                                << "K1ABC" << "user" << "Ann Operator";
    }

    void operating_identity()
    {
        QFETCH(QList<QVariantMap>, identities);
        QFETCH(QString, stored_role);
        QFETCH(QString, callsign);
        QFETCH(QString, role);
        QFETCH(QString, display_name);
        const OperatingIdentity chosen = choose_operating_identity(kAccount, identities, stored_role);
        QCOMPARE(chosen.callsign, callsign);
        QCOMPARE(chosen.role, role);
        QCOMPARE(chosen.display_name, display_name);
    }

    void identity_records_skip_other_entries()
    {
        // Text and a number among the entries are passed over without ending the list: two of the
        // four are records, and they keep their order.
        const QVariantMap account{{"station_identities",
                                   QVariantList{identity("K1ABC", "user"), "K1ABC-L", 5, identity("K1ABC-R", "repeater")}}};
        const QList<QVariantMap> records = station_identity_records(account);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(1).value("callsign").toString(), QString("K1ABC-R"));
        QVERIFY(station_identity_records({}).isEmpty());
    }

    void own_profile_station_type_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("stored_type");
        QTest::addColumn<QString>("station_type");
        // For a link or repeater the role decides, and the stored "mobile" is ignored.
        QTest::newRow("link is a gateway") << "link" << "mobile" << "gateway";
        QTest::newRow("repeater") << "repeater" << "mobile" << "repeater";
        QTest::newRow("personal uses the stored type") << "user" << "Mobile" << "mobile";
    }

    void own_profile_station_type()
    {
        QFETCH(QString, role);
        QFETCH(QString, stored_type);
        QFETCH(QString, station_type);
        const QVariantMap account{{"callsign", "K1ABC"}, {"country", "Canada"}, {"location", "Ottawa"}};
        // The first argument is the chosen identity, given as callsign, role and display name; the
        // second is the account's own callsign, which goes out as the base.
        const QVariantMap profile =
            own_station_profile({"K1ABC-X", role, "Ann"}, "K1ABC", account, stored_type, "Busy");
        QCOMPARE(profile.value("station_type").toString(), station_type);
        QCOMPARE(profile.value("callsign").toString(), QString("K1ABC-X"));
        QCOMPARE(profile.value("base_callsign").toString(), QString("K1ABC"));
        QCOMPARE(profile.value("station_role").toString(), role);
        QCOMPARE(profile.value("status").toString(), QString("busy"));
        QCOMPARE(profile.value("country").toString(), QString("Canada"));
        QCOMPARE(profile.value("location").toString(), QString("Ottawa"));
        // The account has no such entry, and the profile then reads as empty text.
        QCOMPARE(profile.value("public_email").toString(), QString(""));
    }

    void channel_lists()
    {
        test::TempSettings temp;
        auto s = temp.settings();
        // Entries are trimmed and a number is taken as its text, so " a " gives a and 7 gives "7".
        // The empty text, the null and the object are left out.
        s->setValue("channels/favorites/k1abc", "[\" a \", \"\", \"b\", 7, null, {\"x\": 1}]");
        // The worldwide channel and the audio test cannot be removed, so they are dropped from the
        // list on reading and "c" remains.
        s->setValue("channels/removed/k1abc", "[\"chn_worldwide\", \"chn_audio_test\", \"c\"]");
        s->setValue("channels/dashboard/k1abc", "[\"d\"]");

        // First start of the account: the dashboard list goes once, version 1 is stored.
        ChannelLists first = load_channel_lists(*s, "  K1ABC ");
        QCOMPARE(first.favorite, (QSet<QString>{"a", "b", "7"}));
        QCOMPARE(first.removed, (QSet<QString>{"c"}));
        QVERIFY(first.dashboard.isEmpty());
        QVERIFY(!temp.settings()->contains("channels/dashboard/k1abc"));
        QCOMPARE(temp.settings()->value("channels/dashboard_state_version/k1abc").toInt(), 1);

        // With version 1 stored, the list is no longer cleared. It is read with its entries
        // trimmed, while the stored text keeps its blanks.
        s->setValue("channels/dashboard/k1abc", "[\"d\", \" e \"]");
        ChannelLists later = load_channel_lists(*s, "K1ABC");
        QCOMPARE(later.dashboard, (QSet<QString>{"d", "e"}));
        QCOMPARE(temp.settings()->value("channels/dashboard/k1abc").toString(), QString("[\"d\", \" e \"]"));
    }

    // Covers text that does not parse as well as valid JSON of the wrong kind, an object and a
    // bare string. All read as empty, and reading must not overwrite the stored text.
    void unreadable_lists_read_empty_and_stay()
    {
        test::TempSettings temp;
        auto s = temp.settings();
        s->setValue("channels/favorites/k1abc", "[not json");
        s->setValue("channels/removed/k1abc", "{\"a\": 1}");
        s->setValue("network/locally_muted_stations/K1ABC", "\"W1AW\"");
        s->setValue(keys::DISMISSED_ANNOUNCEMENTS, "nope");
        s->setValue("channelAdminNotices/42", "[1, 2");
        const ChannelLists lists = load_channel_lists(*s, "K1ABC");
        QVERIFY(lists.favorite.isEmpty());
        QVERIFY(lists.removed.isEmpty());
        QVERIFY(load_locally_muted_stations(*s, "K1ABC").isEmpty());
        QVERIFY(load_dismissed_announcement_ids(*s).isEmpty());
        QVERIFY(load_channel_admin_notices(*s, "channelAdminNotices/42").isEmpty());
        QCOMPARE(temp.settings()->value("channels/favorites/k1abc").toString(), QString("[not json"));
    }

    // Channel keys hold the callsign in lower case and the muted stations key in upper case, so
    // one cannot be built from the other. Without an account, the channel key ends in "anonymous"
    // and the muted key in nothing.
    void account_keys_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("channel_key");
        QTest::addColumn<QString>("muted_key");
        QTest::newRow("mixed case") << " K1abc " << "channels/favorites/k1abc" << "network/locally_muted_stations/K1ABC";
        QTest::newRow("no account") << "" << "channels/favorites/anonymous" << "network/locally_muted_stations/";
    }

    void account_keys()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, channel_key);
        QFETCH(QString, muted_key);
        QCOMPARE(account_channel_key(keys::FAVORITE_CHANNELS_PREFIX, callsign), channel_key);
        QCOMPARE(locally_muted_stations_key(callsign), muted_key);
    }

    void muted_stations_are_upper_case()
    {
        test::TempSettings temp;
        auto s = temp.settings();
        s->setValue("network/locally_muted_stations/K1ABC", "[\"w1aw\", \" n0call-l \", \"\"]");
        // The callsign is given in lower case and still finds the list under K1ABC. The entries
        // are trimmed and raised as well, and the blank one is dropped.
        QCOMPARE(load_locally_muted_stations(*s, "k1abc"), (QSet<QString>{"W1AW", "N0CALL-L"}));
    }

    void account_settings_are_written()
    {
        test::TempSettings temp;
        auto s = temp.settings();
        const QVariantMap account{{"callsign", "k1abc"},  {"email", "a@example.org"}, {"account_id", 42},
                                  {"country", "Canada"}, {"location", "Ottawa"},     {"full_name", "Ann"}};
        write_account_settings(*s, account, "K1ABC");
        auto stored = temp.settings();
        QCOMPARE(stored->value(keys::ACCOUNT_EMAIL).toString(), QString("a@example.org"));
        QCOMPARE(stored->value(keys::ACCOUNT_CALLSIGN).toString(), QString("K1ABC"));
        QCOMPARE(stored->value(keys::ACCOUNT_ID).toString(), QString("42"));
        QCOMPARE(stored->value(keys::ACCOUNT_COUNTRY).toString(), QString("Canada"));
        QCOMPARE(stored->value(keys::ACCOUNT_LOCATION).toString(), QString("Ottawa"));
        // The account brings no verification value, so empty text is expected.
        QCOMPARE(stored->value(keys::ACCOUNT_VERIFICATION).toString(), QString(""));
        QCOMPARE(stored->value(keys::PROFILE_DISPLAY_NAME).toString(), QString("Ann"));

        // A display name the user already has is kept; a blank one is filled.
        QVariantMap renamed = account;
        renamed.insert("full_name", "Someone Else");
        write_account_settings(*s, renamed, "K1ABC");
        QCOMPARE(temp.settings()->value(keys::PROFILE_DISPLAY_NAME).toString(), QString("Ann"));
        s->setValue(keys::PROFILE_DISPLAY_NAME, "   ");
        write_account_settings(*s, renamed, "K1ABC");
        QCOMPARE(temp.settings()->value(keys::PROFILE_DISPLAY_NAME).toString(), QString("Someone Else"));
    }

    void account_settings_id_data()
    {
        QTest::addColumn<QVariantMap>("account");
        QTest::addColumn<QString>("id");
        QTest::newRow("numeric id") << QVariantMap{{"account_id", 42}} << "42";
        QTest::newRow("text id") << QVariantMap{{"account_id", "acc-9"}} << "acc-9";
        QTest::newRow("no id") << QVariantMap{} << "K1ABC";
        // An id of blanks counts as none, and the callsign takes its place.
        QTest::newRow("blank id") << QVariantMap{{"account_id", "  "}} << "K1ABC";
    }

    void account_settings_id()
    {
        QFETCH(QVariantMap, account);
        QFETCH(QString, id);
        // The namespace is needed because this slot has the same name as the function and hides it
        // inside the class.
        QCOMPARE(tarvex::account_settings_id(account, "K1ABC"), id);
    }

    void channel_notices_keep_the_last_records()
    {
        test::TempSettings temp;
        auto s = temp.settings();
        QJsonArray stored;
        stored.append("not a record");
        for (int i = 0; i < 25; ++i) {
            stored.append(QJsonObject{{"channel_id", QString("c%1").arg(i)}});
        }
        write_json_setting(*s, "channelAdminNotices/42", stored);
        // Of the 26 stored entries the text is no record, and of the 25 records the newest 20 are
        // kept in their order: c0 to c4 go, c5 to c24 stay.
        const QVariantList notices = load_channel_admin_notices(*s, "channelAdminNotices/42");
        QCOMPARE(notices.size(), 20);
        QCOMPARE(notices.first().toMap().value("channel_id").toString(), QString("c5"));
        QCOMPARE(notices.last().toMap().value("channel_id").toString(), QString("c24"));
    }

    void presence_defaults()
    {
        test::TempSettings temp;
        auto s = temp.settings();
        store_default_transmission_type(*s);
        QCOMPARE(s->value(keys::PRESENCE_TRANSMISSION_TYPE).toString(), device_default_transmission_type());
        s->setValue(keys::PRESENCE_TRANSMISSION_TYPE, "mobile");
        // The default fills a missing value only, so this second call must leave "mobile" alone.
        store_default_transmission_type(*s);
        QCOMPARE(stored_transmission_type(*s), QString("mobile"));
        // Nothing was stored for the status, so this is the fallback.
        QCOMPARE(stored_presence_status(*s), QString("Available"));
    }
};

QTEST_GUILESS_MAIN(WindowConstructionTest)
#include "tst_window_construction.moc"
