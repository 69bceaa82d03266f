/*
 * Checks how channel and friend records turn into the dashboard's rows, card texts, stored id
 * lists and table cells. Most cases are table-driven: a slot ending in _data adds named rows, and
 * Qt Test runs the slot of the same name once for each row. For the tabs, records from channel()
 * pass through channel_display_row() into a DashboardInputs, dashboard_rows_for_tab() selects and
 * orders them, and ids_of() flattens the result into strings that one QCOMPARE can check. The
 * class has no data members, so every slot builds its own inputs.
 */
#include "channels/channel_settings.h"
#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "support/temp_settings.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tarvex;

namespace {
// channel("plain") gives channel_id "plain" and name "Name plain". Extra fields are laid over
// these two.
QVariantMap channel(const QString& id, const QVariantMap& extra = {})
{
    QVariantMap record{{"channel_id", id}, {"name", "Name " + id}};
    // insert() replaces the value of a key already present, so an extra "name" or "channel_id"
    // wins over the default.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    return record;
}

// Turns rows into short marks that keep their order: "[...]" for a section heading, "(...)" for
// the note of an empty section, the bare id for a channel and "friend:NAME" for anything else. The
// section keys are looked for first, so a row carrying one is never read as a channel.
QStringList ids_of(const QVariantList& rows)
{
    QStringList ids;
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        if (map.contains("_section_header")) {
            ids << "[" + map.value("_section_header").toString() + "]";
        } else if (map.contains("_section_empty")) {
            ids << "(" + map.value("_section_empty").toString() + ")";
        } else if (map.contains("channel_id")) {
            ids << map.value("channel_id").toString();
        } else {
            ids << "friend:" + map.value("name").toString();
        }
    }
    return ids;
}

// Channels of every kind the tabs tell apart, signed in as K1ABC.
DashboardInputs fixture()
{
    // The callsigns differ in case from the signed-in K1ABC ("k1abc" as owner, "K1abc" as admin),
    // so the tabs give the expected rows only if the comparison ignores case. "owned_admin" names
    // K1ABC in both roles.
    DashboardInputs inputs;
    inputs.signed_in_username = "K1ABC";
    for (const QVariantMap& record :
         {channel("plain"), channel("dash"), channel("fav"), channel("both"),
          channel("owned_removed", {{"owner_callsign", "k1abc"}}), channel("admin", {{"admin_callsigns", QVariantList{"X1", "K1abc"}}}),
          channel("removed_dash"), channel("owned_admin", {{"owner_callsign", "K1ABC"}, {"admin_callsigns", QVariantList{"K1ABC"}}})}) {
        inputs.channel_rows << channel_display_row(record, 0, {});
    }
    // The lists overlap: "both" is a dashboard channel and a favorite, while "removed_dash" is on
    // those two lists and on the removed one, so it shows which list wins.
    inputs.dashboard_ids = {"dash", "both", "removed_dash"};
    inputs.favorite_ids = {"fav", "both", "removed_dash"};
    inputs.removed_ids = {"owned_removed", "removed_dash"};
    return inputs;
}
}  // namespace

// Qt Test finds the cases through the meta-object: a private slot without parameters is run as a
// test, so helpers belong outside this section.
class DashboardRowsTest : public QObject {
    Q_OBJECT

private slots:
    // The kept display rows after each change of their inputs equal rows made afresh,
    // and unchanged inputs give the rows made before (the same data, nothing made).
    void kept_display_rows_follow_their_inputs_data()
    {
        QTest::addColumn<QString>("change");
        // The row name is also the value the test branches on. "none" has no branch by intent of
        // the table, and any other name must match its branch exactly, or the case would run with
        // unchanged inputs.
        for (const char* change : {"none", "list detached", "record changed", "record appended", "record removed",
                                   "id removed", "id added", "stations changed", "count changed", "list replaced"}) {
            QTest::newRow(change) << QString(change);
        }
    }

    void kept_display_rows_follow_their_inputs()
    {
        QFETCH(QString, change);
        QVariantList records;
        // Records 0 to 5 are chn_0 to chn_5, each with its index as the server count. Record 6 has
        // no id and record 7 is chn_m. The branches below address records by these positions, so a
        // new record has to go at the end.
        for (int i = 0; i < 6; ++i) {
            records << channel(QString("chn_%1").arg(i), {{"connected_count", i}});
        }
        // A record without an id yields no row, so these eight records give seven rows and row
        // positions differ from record positions after this one.
        records << QVariantMap{{"name", "no id"}};
        records << channel("chn_m");  // no count from the server: its cached members count
        QStringList stations{"K1AAA", "K2BBB"};
        QHash<QString, int> counts{{"chn_1", 3}, {"chn_m", 2}};
        // Captures counts by reference, so a later change to the hash is seen by the next rows()
        // call. An id that is not in the hash counts as 0.
        const auto count_of = [&counts](const QString& id) { return counts.value(id); };
        // The reference result: every row is built anew from the current records, counts and
        // stations, with nothing kept between calls.
        const auto fresh = [&]() {
            QVariantList rows;
            // A range-for over a non-const Qt list detaches it when its data is shared.
            // std::as_const prevents that, so computing the reference leaves the storage of
            // records as it was.
            for (const QVariant& item : std::as_const(records)) {
                const QVariantMap record = item.toMap();
                if (!record.value("channel_id").toString().isEmpty()) {
                    rows << channel_display_row(record, count_of(record.value("channel_id").toString()), stations);
                }
            }
            return rows;
        };
        ChannelDisplayRows kept;
        // Keeping this copy alive matters for the identity check below: its buffer cannot be freed
        // and reused, so isSharedWith() can only be true for the very same data.
        const QVariantList before = kept.rows(records, stations, count_of);
        QCOMPARE(before, fresh());

        if (change == "list detached") {
            // Gives records its own buffer if it is shared at this point, with equal contents. The
            // kept rows must therefore not depend on the list's address alone.
            records.detach();
        } else if (change == "record changed") {
            // toMap() returns a copy, so the edited map has to be written back to the list. The
            // count goes from 2 to 40.
            QVariantMap record = records.at(2).toMap();
            record.insert("connected_count", 40);
            record.insert("name", "Renamed");
            records[2] = record;
        } else if (change == "record appended") {
            records << channel("chn_new");
        } else if (change == "record removed") {
            // Takes out chn_1 and moves every later record up one place, so a row kept by position
            // alone would belong to the wrong channel.
            records.removeAt(1);
        } else if (change == "id removed") {
            // The list still has eight records but now yields six rows, so the number of records
            // does not reveal this change.
            QVariantMap record = records.at(3).toMap();
            record.remove("channel_id");
            records[3] = record;
        } else if (change == "id added") {
            // Position 6 held the record without an id, so a new row appears between chn_5 and
            // chn_m rather than at the end.
            records[6] = channel("chn_6");
        } else if (change == "stations changed") {
            // The stations go into the members of every row, so all rows change although no record
            // does.
            stations << "K3CCC";
        } else if (change == "count changed") {
            // chn_m has no server count, so its users text follows the hash: from "2/50" to
            // "7/50". No record changes here either.
            counts.insert("chn_m", 7);
        } else if (change == "list replaced") {
            // The same first six ids with counts 10 to 15, in a wholly new list. The record
            // without an id and chn_m are gone.
            QVariantList other;
            for (int i = 0; i < 6; ++i) {
                other << channel(QString("chn_%1").arg(i), {{"connected_count", 10 + i}});
            }
            records = other;
        }
        const QVariantList after = kept.rows(records, stations, count_of);
        QCOMPARE(after, fresh());
        // Identity is required only where the inputs are equal in value. The other cases compare
        // contents.
        if (change == "none" || change == "list detached") {
            QVERIFY(after.isSharedWith(before));
        }
        // Asked again without a change: the same rows.
        QVERIFY(kept.rows(records, stations, count_of).isSharedWith(after));
    }

    void display_row_defaults_data()
    {
        // Each case reads one key of the finished row. "cached" is the member count handed in
        // beside the record, used when the record has no connected_count.
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<int>("cached");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name falls back to the id") << QVariantMap{{"channel_id", "chn_x"}} << 0 << "name" << "chn_x";
        QTest::newRow("location default") << QVariantMap{{"channel_id", "chn_x"}} << 0 << "location" << "Worldwide";
        QTest::newRow("owner default") << QVariantMap{{"channel_id", "chn_x"}} << 0 << "owner" << "Tarvex";
        QTest::newRow("description default")
            << QVariantMap{{"channel_id", "chn_x"}} << 0 << "description" << "Amateur radio channel.";
        QTest::newRow("language default") << QVariantMap{{"channel_id", "chn_x"}} << 0 << "language" << "English";
        QTest::newRow("cached members over 50") << QVariantMap{{"channel_id", "chn_x"}} << 3 << "users" << "3/50";
        // The record gives no connection_limit, so the limit of 100 instead of 50 comes from the
        // id alone.
        QTest::newRow("cached members over 100 on worldwide")
            << QVariantMap{{"channel_id", "chn_worldwide"}} << 2 << "users" << "2/100";
        // Both numbers come from the record: 7 connected out of 20, and the cached 3 is ignored.
        QTest::newRow("server counts win")
            << QVariantMap{{"channel_id", "chn_x"}, {"connected_count", 7}, {"connection_limit", 20}} << 3 << "users"
            << "7/20";
        QTest::newRow("category is empty") << QVariantMap{{"channel_id", "chn_x"}, {"category", "old"}} << 0 << "category"
                                           << "";
    }

    void display_row_defaults()
    {
        QFETCH(QVariantMap, record);
        QFETCH(int, cached);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QVariantMap row = channel_display_row(record, cached, {"A", "B"});
        QCOMPARE(row.value(key).toString(), expected);
        QCOMPARE(row.value("members").toStringList(), QStringList({"A", "B"}));
    }

    void tabs_list_their_channels_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("can_manage");
        QTest::addColumn<QStringList>("expected");
        // Owned and administered channels stay listed even when removed; a removed
        // channel that is only on the lists is not; the order is that of the channels.
        QTest::newRow("dashboard") << TAB_CHANNEL << true
                                   << QStringList{"dash", "both", "owned_removed", "admin", "owned_admin"};
        // Of the three favorite ids, "removed_dash" drops out because it is also removed.
        QTest::newRow("favorites") << TAB_FAVORITES << true << QStringList{"fav", "both"};
        // "owned_admin" is listed once, under the owned channels, although K1ABC also administers
        // it.
        QTest::newRow("my channels")
            << TAB_MY_CHANNELS << true
            << QStringList{"[CHANNELS YOU OWN]", "owned_removed", "owned_admin", "[CHANNELS YOU ADMINISTER]", "admin"};
        // Without the right to manage, even the headings and the empty notes are absent, unlike
        // the case of a user who simply has no channels.
        QTest::newRow("my channels from a link identity") << TAB_MY_CHANNELS << false << QStringList{};
    }

    void tabs_list_their_channels()
    {
        QFETCH(QString, tab);
        QFETCH(bool, can_manage);
        QFETCH(QStringList, expected);
        DashboardInputs inputs = fixture();
        inputs.can_manage_resources = can_manage;
        QCOMPARE(ids_of(dashboard_rows_for_tab(tab, inputs)), expected);
    }

    void my_channels_sections_when_empty()
    {
        // can_manage_resources keeps its default here. The expected headings need that default to
        // be true, since false gives an empty tab.
        DashboardInputs inputs;
        inputs.signed_in_username = "K1ABC";
        // A channel of another owner and without admins fits neither section, so each heading is
        // followed by its note.
        inputs.channel_rows << channel_display_row(channel("other", {{"owner_callsign", "W9XYZ"}}), 0, {});
        QCOMPARE(ids_of(dashboard_rows_for_tab(TAB_MY_CHANNELS, inputs)),
                 QStringList({"[CHANNELS YOU OWN]", "(You do not own any channels.)", "[CHANNELS YOU ADMINISTER]",
                              "(You do not administer any channels.)"}));
    }

    void friends_tab_rows()
    {
        DashboardInputs inputs;
        // A stand-alone lookup that knows one country. Any other name gives an empty code.
        inputs.country_code_of = [](const QString& country) { return country == "Canada" ? QString("CA") : QString(); };
        // Only the first request yields a row: the second name is blank once trimmed, and the
        // third equals K2OLD after trimming and ignoring case.
        inputs.pending_friend_requests = {
            QVariantMap{{"name", "W1NEW"}, {"request_id", "r1"}, {"country", "Canada"}},
            QVariantMap{{"name", "  "}, {"request_id", "r2"}},
            QVariantMap{{"name", " k2old "}, {"request_id", "r3"}},  // already a friend
        };
        // For a repeated callsign the first entry is kept, with its "busy" status. The last entry
        // has no name, so its callsign is used instead.
        inputs.approved_friends = {
            QVariantMap{{"name", "K2OLD"}, {"display_name", "Old Friend"}, {"status", "busy"}},
            QVariantMap{{"name", "k2old"}},  // the same callsign again
            QVariantMap{{"callsign", "N3CAL"}},
        };
        // Pending requests come before approved friends, which the row indexes below rely on.
        const QVariantList rows = dashboard_rows_for_tab(TAB_FRIENDS, inputs);
        QCOMPARE(ids_of(rows), QStringList({"friend:W1NEW", "friend:K2OLD", "friend:N3CAL"}));
        const QVariantMap pending = rows.at(0).toMap();
        QCOMPARE(pending.value("friend_request_id").toString(), QString("r1"));
        QCOMPARE(pending.value("country_code").toString(), QString("CA"));
        QCOMPARE(pending.value("display_name").toString(), QString("\u2014"));
        QCOMPARE(pending.value("description").toString(), QString("Pending friend request \u2014 accept or deny"));
        // The two kinds of row are told apart by their keys: a pending row has friend_request_id
        // and no status, an approved one the reverse.
        QVERIFY(!pending.contains("status"));
        const QVariantMap friend_row = rows.at(1).toMap();
        QCOMPARE(friend_row.value("description").toString(), QString("Approved friend \u2022 busy"));
        QCOMPARE(friend_row.value("status").toString(), QString("busy"));
        QVERIFY(!friend_row.contains("friend_request_id"));
        const QVariantMap without_status = rows.at(2).toMap();
        // A missing status has two defaults: "Unknown" in the text people read and "offline" in
        // the status field.
        QCOMPARE(without_status.value("description").toString(), QString("Approved friend \u2022 Unknown"));
        QCOMPARE(without_status.value("status").toString(), QString("offline"));
    }

    void card_texts_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("notes");
        QTest::newRow("worldwide, no language")
            << QVariantMap{{"location_scope", "worldwide"}} << "\U0001F30E Worldwide \u00B7 English" << "Owner: Tarvex";
        // The channel number is padded with zeros to six digits, so 42 reads 000042.
        QTest::newRow("no scope counts as worldwide")
            << QVariantMap{{"primary_language", "Deutsch"}, {"channel_number", 42}, {"owner_callsign", "K1ABC"}}
            << "\U0001F30E Worldwide \u00B7 Deutsch" << "Owner: K1ABC \u00B7 ID: 000042";
        // The blank before the empty country stays.
        QTest::newRow("city, region none, code only")
            << QVariantMap{{"location_scope", "local"}, {"city", " Austin "}, {"region", "None"}, {"country_code", "us"}}
            << "\U0001F4CD Austin\U0001F1FA\U0001F1F8  \u00B7 English" << "Owner: Tarvex";
        // "language" and "owner" stand in for the missing primary_language and owner_callsign.
        // "abc" is not a number, so the notes have no ID part.
        QTest::newRow("city, region and country")
            << QVariantMap{{"location_scope", "local"}, {"city", "Lyon"}, {"region", "Rhone"}, {"country", "France"},
                           {"country_code", "FRA"}, {"language", "French"}, {"owner", "F4AB"}, {"channel_number", "abc"}}
            << "\U0001F4CD Lyon, Rhone,  France \u00B7 French" << "Owner: F4AB";  // no flag: its blank stays
        // The text "null" counts as no city, which leaves the pin and the blanks around the empty
        // parts.
        QTest::newRow("nothing but a scope") << QVariantMap{{"location_scope", "local"}, {"city", "null"}}
                                             << "\U0001F4CD   \u00B7 English" << "Owner: Tarvex";
    }

    void card_texts()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, detail);
        QFETCH(QString, notes);
        QCOMPARE(channel_card_detail(record), detail);
        QCOMPARE(channel_card_notes(record), notes);
    }

    void card_title_and_meta_fall_back()
    {
        QCOMPARE(channel_card_title({}), QString("Channel"));
        QCOMPARE(channel_card_meta({}), QString("\u2014"));
        QCOMPARE(channel_card_meta(QVariantMap{{"description", "Desc"}}), QString("Desc"));
        // With both texts present, the short one is shown.
        QCOMPARE(channel_card_meta(QVariantMap{{"description", "Desc"}, {"short_description", "Short"}}), QString("Short"));
    }

    void only_two_letter_codes_name_a_flag_file_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("file");
        QTest::newRow("lower") << "us" << "us.svg";
        QTest::newRow("upper") << "DE" << "de.svg";
        QTest::newRow("three letters") << "USA" << "";
        QTest::newRow("digit") << "u1" << "";
        // Having two characters is not enough: this code and "a/" both have that length and still
        // give no file name.
        QTest::newRow("path") << ".." << "";
        QTest::newRow("slash") << "a/" << "";
        QTest::newRow("non-ASCII letter") << "\u00C4B" << "";
        QTest::newRow("empty") << "" << "";
    }

    void only_two_letter_codes_name_a_flag_file()
    {
        QFETCH(QString, code);
        QFETCH(QString, file);
        QCOMPARE(flag_file_name(code), file);
    }

    void worldwide_rows()
    {
        // Case and outer blanks are ignored, but the whole value has to match, which is why
        // "Worldwide Plaza" below does not count.
        QVERIFY(is_worldwide_row(QVariantMap{{"location_scope", " WorldWide "}}));
        QVERIFY(is_worldwide_row(QVariantMap{{"display_location", "worldwide"}}));
        QVERIFY(!is_worldwide_row(QVariantMap{{"location", "Worldwide Plaza"}}));
    }

    void stored_lists_are_sorted_with_a_blank_after_each_comma()
    {
        QCOMPARE(channel_ids_json_text({}), QString("[]"));
        // The order is by character code, not alphabetical without case: capital C (0x43) sorts
        // before small c (0x63), so "Chn_c" comes first.
        QCOMPARE(channel_ids_json_text({"chn_b", "chn_a", "Chn_c"}), QString("[\"Chn_c\", \"chn_a\", \"chn_b\"]"));
        QCOMPARE(channel_ids_json_text({"caf\u00e9\"x"}), QString("[\"caf\\u00e9\\\"x\"]"));
        // This JSON is compact, with no blank after the commas, unlike the stored list text above.
        // The ids are sorted in both.
        QCOMPARE(channel_preferences_values({"b", "a"}, {}).to_json(),
                 QByteArray("{\"dashboard_channel_ids\":[\"a\",\"b\"],"
                            "\"favorite_channel_ids\":[]}"));
    }

    void stored_lists_round_trip_through_the_loader()
    {
        // Declared before settings, so it is destroyed after it.
        test::TempSettings temp;
        auto settings = temp.settings();
        // The loaded set holds "padded" without its blanks, so a round trip trims ids.
        write_channel_id_list(*settings, "channels/favorites/k1abc", {" padded ", "chn_a"});
        // Only chn_gone comes back: the loader's result leaves out the other two ids even though
        // they were written as removed.
        write_channel_id_list(*settings, "channels/removed/k1abc", {"chn_worldwide", "chn_audio_test", "chn_gone"});
        settings->setValue("channels/dashboard/k1abc", "[\"chn_old\"]");
        // Loading also writes: it sets the version to 1 and deletes the old dashboard key. The old
        // list must be in place before this first call, and the settings are checked after it.
        const ChannelLists first = load_channel_lists(*settings, "K1ABC");
        QCOMPARE(first.favorite, QSet<QString>({"padded", "chn_a"}));
        QCOMPARE(first.removed, QSet<QString>({"chn_gone"}));
        QVERIFY(first.dashboard.isEmpty());  // no version yet: the old list is dropped once
        QCOMPARE(settings->value("channels/dashboard_state_version/k1abc").toInt(), 1);
        QVERIFY(!settings->contains("channels/dashboard/k1abc"));
        // The same key as the dropped list, but the version is now 1, so the second load keeps it.
        write_channel_id_list(*settings, "channels/dashboard/k1abc", {"chn_new"});
        QCOMPARE(load_channel_lists(*settings, "K1ABC").dashboard, QSet<QString>({"chn_new"}));
    }

    void preference_merge_keeps_local_ids_only_the_first_time_data()
    {
        QTest::addColumn<bool>("first");
        QTest::addColumn<QVariantMap>("server");
        QTest::addColumn<QSet<QString>>("dashboard");
        QTest::addColumn<QSet<QString>>("favorite");
        QTest::addColumn<bool>("send_back");
        // Untidy on purpose of the cases below: " s1 " is trimmed, the empty id is dropped, and
        // local_d is also in the local list, so it must appear once in the union.
        const QVariantMap server{{"dashboard_channel_ids", QVariantList{" s1 ", "", "local_d"}},
                                 {"favorite_channel_ids", QVariantList{"sf"}}};
        // The result is the union of both sides. local_d2 and local_f are unknown to the server,
        // which is why send_back is true.
        QTest::newRow("first merge adds local ids and sends them back")
            << true << server << QSet<QString>{"s1", "local_d", "local_d2"} << QSet<QString>{"sf", "local_f"} << true;
        // local_d survives only because the server lists it too. local_d2 and local_f are gone,
        // and there is nothing to send.
        QTest::newRow("later merges take the server's lists")
            << false << server << QSet<QString>{"s1", "local_d"} << QSet<QString>{"sf"} << false;
        // Also a first merge, but the union equals the server's lists, so nothing is sent back.
        // The extra server id "x" makes no difference.
        QTest::newRow("server already holds every local id")
            << true
            << QVariantMap{{"dashboard_channel_ids", QVariantList{"local_d", "local_d2"}},
                           {"favorite_channel_ids", QVariantList{"local_f", "x"}}}
            << QSet<QString>{"local_d", "local_d2"} << QSet<QString>{"local_f", "x"} << false;
        // A plain string and a missing key both read as an empty list, and the local ids do not
        // fill the gap.
        QTest::newRow("lists that are not lists") << false << QVariantMap{{"dashboard_channel_ids", "s1"}}
                                                  << QSet<QString>{} << QSet<QString>{} << false;
    }

    void preference_merge_keeps_local_ids_only_the_first_time()
    {
        QFETCH(bool, first);
        QFETCH(QVariantMap, server);
        QFETCH(QSet<QString>, dashboard);
        QFETCH(QSet<QString>, favorite);
        QFETCH(bool, send_back);
        ChannelLists local;
        local.dashboard = {"local_d", "local_d2"};
        local.favorite = {"local_f"};
        const ChannelPreferenceMerge merge = merge_channel_preferences(server, local, first);
        QCOMPARE(merge.dashboard, dashboard);
        QCOMPARE(merge.favorite, favorite);
        QCOMPARE(merge.send_back, send_back);
    }

    void account_keys_are_case_folded()
    {
        // The name is trimmed and lowercased before it joins the prefix, so one account has one
        // key however it is typed. A blank name uses "anonymous".
        QCOMPARE(account_channel_key(keys::FAVORITE_CHANNELS_PREFIX, " K1ABC "), QString("channels/favorites/k1abc"));
        QCOMPARE(account_channel_key(keys::DASHBOARD_CHANNELS_PREFIX, "  "), QString("channels/dashboard/anonymous"));
    }

    void model_updates_rows_in_place_when_they_stay_the_same()
    {
        ChannelTableModel model;
        const QStringList headers = dashboard_tab(TAB_CHANNEL).headers;
        QVariantList rows{channel_display_row(channel("a", {{"channel_number", 7}}), 0, {}),
                          channel_display_row(channel("b"), 0, {})};
        // Both spies are connected before the first set_rows(), and their counts add up over the
        // whole test: a reset count still at 1 later means no further reset.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // set_rows() returns true when the table was reset and false when the rows could be
        // updated in place.
        QVERIFY(model.set_rows(rows, false, headers));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QString("JOIN"));
        QCOMPARE(model.cell_text(0, 0), QString("000007"));
        QCOMPARE(model.cell_text(1, 0), QString("\u2014"));
        QCOMPARE(model.cell_text(1, 3), QString("0/50"));

        // New counts for the second channel only: no reset, one changed row.
        QVariantMap counted = channel("b");
        counted.insert("connected_count", 4);
        rows[1] = channel_display_row(counted, 0, {});
        // The same ids in the same order keep the table. Only row 1 differs, so there is one
        // dataChanged, whose first argument is the top left index of the changed area.
        QVERIFY(!model.set_rows(rows, false, headers));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(model.cell_text(1, 3), QString("4/50"));

        // Another order is another table.
        std::swap(rows[0], rows[1]);
        QVERIFY(model.set_rows(rows, false, headers));
        QCOMPARE(resets.count(), 2);
        // The same rows on the FRIENDS tab are read differently.
        QVERIFY(model.set_rows(rows, true, dashboard_tab(TAB_FRIENDS).headers));
    }

    void model_section_and_friend_cells()
    {
        ChannelTableModel model;
        const QVariantList rows{QVariantMap{{"_section_header", "CHANNELS YOU OWN"}},
                                QVariantMap{{"name", "K2OLD"}, {"display_name", ""}, {"location", "Ottawa"},
                                            {"status", "on AIR"}}};
        // The section row has no "location", so its lookup gives an invalid QVariant and the
        // predicate is true only for the friend in row 1.
        model.set_rows(rows, true, dashboard_tab(TAB_FRIENDS).headers,
                       [](const QVariantMap& row) { return row.value("location") == "Ottawa"; });
        QCOMPARE(model.cell_text(0, 0), QString("CHANNELS YOU OWN"));
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable));
        QVERIFY(model.flags(model.index(1, 0)) & Qt::ItemIsSelectable);
        QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor("#1e3a5f"));
        // The display name is present but empty, and it reads as a dash just like a missing value.
        QCOMPARE(model.cell_text(1, 1), QString("\u2014"));
        QCOMPARE(model.cell_text(1, 2), QString());  // shown by the cell widget
        QCOMPARE(model.data(model.index(1, 0), Qt::ToolTipRole).toString(), QString("K2OLD - On Air"));

        // A delegate's several roles at once read as each alone.
        const QList<int> roles{Qt::DisplayRole, Qt::ForegroundRole, Qt::BackgroundRole, Qt::FontRole,
                               Qt::ToolTipRole, Qt::DecorationRole, Qt::TextAlignmentRole};
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < ChannelTableModel::COLUMN_COUNT; ++column) {
                std::vector<QModelRoleData> asked;
                for (int role : roles) {
                    // QModelRoleData is built from the role number and starts with an invalid
                    // value, which multiData() then fills in place.
                    asked.emplace_back(role);
                }
                const QModelIndex index = model.index(row, column);
                model.multiData(index, asked);
                for (const QModelRoleData& entry : asked) {
                    // Every role of every cell in both rows is compared, so a change to data() has
                    // to be matched in multiData(), for section rows as well.
                    QCOMPARE(entry.data(), model.data(index, entry.role()));
                }
            }
        }
        // A row changed in place into a section is read as one.
        QVERIFY(model.update_row(1, QVariantMap{{"_section_header", "FRIENDS"}}));
        QVERIFY(!(model.flags(model.index(1, 0)) & Qt::ItemIsSelectable));
        QCOMPARE(model.cell_text(1, 0), QString("FRIENDS"));
        // This cell showed a dash while the row was a friend. In a section row the columns after
        // the first are empty.
        QCOMPARE(model.cell_text(1, 1), QString());
    }
};

// Creates a QCoreApplication, so the tests run without a display but cannot create widgets. The
// .moc file is included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(DashboardRowsTest)
#include "tst_dashboard_rows.moc"
