// The channel browser's rows: what it offers, what the filter keeps, the order with the
// system channels on top, and the cell texts with their fallbacks.
#include "channels/channel_browser_rows.h"
#include "channels/dashboard_rows.h"
#include "session/constants.h"

#include <QtTest>

using namespace tarvex;

namespace {
// Builds a small record with an id and a name made from it. Fields in extra win, because insert
// replaces a key already there, so a test can set its own name.
QVariantMap channel(const QString& id, const QVariantMap& extra = {})
{
    QVariantMap record{{"channel_id", id}, {"name", "Name " + id}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    return record;
}

QStringList ids_of(const QVariantList& rows)
{
    QStringList ids;
    for (const QVariant& row : rows) {
        ids << row.toMap().value("channel_id").toString();
    }
    return ids;
}

// Turns a list of indices into ids. filtered() and ordered() leave the rows where they are and
// return indices into them, which is what the tests compare.
QStringList ids_in_order(const ChannelBrowserRows& rows, const QList<int>& order)
{
    QStringList ids;
    for (int index : order) {
        ids << rows.at(index).record.value("channel_id").toString();
    }
    return ids;
}

// An empty filter keeps every row, in list order, which makes it the plain input for ordered().
QList<int> all(const ChannelBrowserRows& rows)
{
    return rows.filtered(QString());
}
}  // namespace

// Works on plain records and index lists, with no model or view. Most cases run on small tables
// whose expected order or texts are written out in full.
class ChannelBrowserRowsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is one channel, the ids on the dashboard and whether the channel is offered to the
    // account K1ABC, which the test itself fixes.
    void offered_set_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QStringList>("dashboard");
        QTest::addColumn<bool>("offered");
        QTest::newRow("plain") << channel("c1") << QStringList{} << true;
        QTest::newRow("on the dashboard") << channel("c1") << QStringList{"c1"} << false;
        // The set holds the id in lower case and the record in mixed case; they must still count
        // as one channel.
        QTest::newRow("dashboard id in another case") << channel("Chn_Net") << QStringList{"chn_net"} << false;
        QTest::newRow("another channel on the dashboard") << channel("c1") << QStringList{"c2"} << true;
        QTest::newRow("owned") << channel("c1", {{"owner_callsign", "K1ABC"}}) << QStringList{} << false;
        // Callsigns are compared trimmed and without case, so this is the account's own channel.
        QTest::newRow("owned, other case and blanks") << channel("c1", {{"owner_callsign", " k1Abc "}}) << QStringList{}
                                                     << false;
        // The whole callsign must match: K1ABC is only the beginning of this owner's.
        QTest::newRow("owned by another") << channel("c1", {{"owner_callsign", "K1ABCD"}}) << QStringList{} << true;
        // Being one of the administrators is enough to leave the channel out, wherever the
        // callsign stands in the list.
        QTest::newRow("administered") << channel("c1", {{"admin_callsigns", QVariantList{"W9X", "k1abc"}}})
                                      << QStringList{} << false;
        QTest::newRow("administered by others") << channel("c1", {{"admin_callsigns", QVariantList{"W9X"}}})
                                                << QStringList{} << true;
        QTest::newRow("Worldwide off the dashboard") << channel(WORLDWIDE_CHANNEL_ID) << QStringList{} << true;
    }

    void offered_set()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QStringList, dashboard);
        QFETCH(bool, offered);
        // As the window gives them: channel display rows.
        const QVariantList rows{channel_display_row(record, 0, {})};
        const QSet<QString> ids(dashboard.cbegin(), dashboard.cend());
        // One row goes in, so the size says whether it was offered.
        QCOMPARE(channel_browser_offered(rows, ids, "K1ABC").size(), offered ? 1 : 0);
    }

    void offered_keeps_list_order_and_no_account_owns_nothing()
    {
        const QVariantList rows{channel_display_row(channel("b"), 0, {}), channel_display_row(channel("a"), 0, {}),
                                channel_display_row(channel("c", {{"owner_callsign", ""}}), 0, {})};
        QCOMPARE(ids_of(channel_browser_offered(rows, {}, "K1ABC")), (QStringList{"b", "a", "c"}));
        // Without an account the empty callsign must not match the empty owner of "c", or that
        // channel would vanish as owned.
        QCOMPARE(ids_of(channel_browser_offered(rows, {}, QString())), (QStringList{"b", "a", "c"}));
    }

    void system_channels_stay_on_top_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        for (int column = 0; column < BROWSER_COLUMN_COUNT; ++column) {
            for (bool descending : {false, true}) {
                // Makes one case for each column and direction, named after the column's header so
                // that a failure tells which order broke.
                QTest::addRow("%s %s", qPrintable(channel_browser_headers().at(column)),
                              descending ? "descending" : "ascending")
                    << column << descending;
            }
        }
    }

    void system_channels_stay_on_top()
    {
        QFETCH(int, column);
        QFETCH(bool, descending);
        // The system channels last in the list, with keys that would sort them anywhere.
        const ChannelBrowserRows rows({channel("m", {{"channel_number", 5}, {"owner", "M"}, {"users", "5/50"}}),
                                       channel("a", {{"channel_number", 1}, {"owner", "A"}, {"users", "1/50"}}),
                                       channel("z", {{"channel_number", 900}, {"owner", "Z"}, {"users", "9/50"}}),
                                       channel(AUDIO_TEST_CHANNEL_ID, {{"channel_number", 100001}, {"name", "Audio Test"}}),
                                       channel(WORLDWIDE_CHANNEL_ID, {{"channel_number", 100000}, {"name", "Worldwide Channel"}})});
        const QStringList order = ids_in_order(rows, rows.ordered(all(rows), column, descending));
        // Worldwide comes before Audio Test in both directions, although descending numbers alone
        // would put 100001 ahead of 100000.
        QCOMPARE(order.mid(0, 2), (QStringList{WORLDWIDE_CHANNEL_ID, AUDIO_TEST_CHANNEL_ID}));
        // Pinning moves rows and must neither drop nor repeat one.
        QCOMPARE(order.size(), 5);
        // Only the Audio Test offered: it alone is on top.
        const QList<int> without_worldwide{0, 1, 2, 3};
        // Index 4, Worldwide, is left out of the input, so ordered() must pin what it is given and
        // not add the missing row.
        QCOMPARE(ids_in_order(rows, rows.ordered(without_worldwide, column, descending)).first(), AUDIO_TEST_CHANNEL_ID);
    }

    void name_only_system_rows_are_pinned_too()
    {
        // The second row has no id, just the system channel's name, and must still be recognised
        // and put first.
        const ChannelBrowserRows rows({channel("a"), QVariantMap{{"name", "Worldwide Channel"}}});
        QCOMPARE(rows.ordered(all(rows), 1, false), (QList<int>{1, 0}));
        QCOMPARE(channel_browser_row_id(QVariantMap{{"name", "Audio Test"}}), AUDIO_TEST_CHANNEL_ID);
        // The name has to match exactly, case included; otherwise an ordinary channel gets no id
        // from its name.
        QCOMPARE(channel_browser_row_id(QVariantMap{{"name", "audio test"}}), QString());
    }

    void keys_compare_as_text_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariantList>("values");  // one per channel c0, c1, ...
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        // Keys are compared character by character and without the zeros shown in the cell:
        // "100000" < "5" < "99".
        QTest::newRow("numbers as text") << 0 << QVariantList{99, 100000, 5}
                                         << QStringList{"c1", "c2", "c0"} << QStringList{"c0", "c2", "c1"};
        QTest::newRow("numbers given as text") << 0 << QVariantList{"99", "100000"} << QStringList{"c1", "c0"}
                                               << QStringList{"c0", "c1"};
        // A missing number sorts as empty text and so comes first when ascending, not by the dash
        // its cell shows; "7" comes before "abc".
        QTest::newRow("not a number sorts by its text") << 0 << QVariantList{"abc", 7, QVariant()}
                                                        << QStringList{"c2", "c1", "c0"} << QStringList{"c0", "c1", "c2"};
        QTest::newRow("names ignore case") << 1 << QVariantList{"bravo", "Alpha", "charlie"}
                                           << QStringList{"c1", "c0", "c2"} << QStringList{"c2", "c0", "c1"};
        // Descending is not the ascending list turned round: c0 stays before c1 in both, because
        // equal keys keep their list order.
        QTest::newRow("equal keys keep list order both ways") << 1 << QVariantList{"Same", "same", "A"}
                                                              << QStringList{"c2", "c0", "c1"}
                                                              << QStringList{"c0", "c1", "c2"};
        // In "10/50" and "100/100" the third character decides, and the slash comes before the
        // zero, so c0 is ahead of c2.
        QTest::newRow("count text") << 3 << QVariantList{"10/50", "9/50", "100/100"}
                                    << QStringList{"c0", "c2", "c1"} << QStringList{"c1", "c2", "c0"};
    }

    void keys_compare_as_text()
    {
        QFETCH(int, column);
        QFETCH(QVariantList, values);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        // Indexed by column number, so the order must be that of the browser's columns.
        static const QStringList fields = {"channel_number", "name", "location", "users", "primary_language", "owner"};
        QVariantList list;
        for (int i = 0; i < values.size(); ++i) {
            QVariantMap record = channel(QStringLiteral("c%1").arg(i));
            // channel() always sets a name, so the field is removed first; otherwise a missing
            // value would be tested with the default one.
            record.remove(fields.at(column));
            // An invalid value in the table means that the record lacks the field altogether.
            if (values.at(i).isValid()) {
                record.insert(fields.at(column), values.at(i));
            }
            list << record;
        }
        const ChannelBrowserRows rows(list);
        QCOMPARE(ids_in_order(rows, rows.ordered(all(rows), column, false)), ascending);
        QCOMPARE(ids_in_order(rows, rows.ordered(all(rows), column, true)), descending);
    }

    // Every text is looked for in the same three channels; kept lists the ids expected, in list
    // order.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("empty keeps all") << "" << QStringList{"chn_a", "chn_b", "chn_c"};
        QTest::newRow("blank keeps all") << "   " << QStringList{"chn_a", "chn_b", "chn_c"};
        QTest::newRow("number") << "1234" << QStringList{"chn_a"};
        // The text is trimmed and its case ignored before it is compared, so this finds "SkyWarn
        // Net".
        QTest::newRow("name, any case, trimmed") << "  SKYWARN " << QStringList{"chn_a"};
        QTest::newRow("location") << "austin" << QStringList{"chn_b"};
        QTest::newRow("country") << "germany" << QStringList{"chn_c"};
        // The record says "DE", so the code is found in any case, like the names.
        QTest::newRow("country code") << "de" << QStringList{"chn_c"};
        QTest::newRow("category") << "emergency" << QStringList{"chn_a"};
        QTest::newRow("type") << "community" << QStringList{"chn_b", "chn_c"};
        QTest::newRow("owner") << "w9xyz" << QStringList{"chn_b"};
        QTest::newRow("id") << "chn_c" << QStringList{"chn_c"};
        QTest::newRow("an invite code is plain text") << "inv-7f3k" << QStringList{};
        // chn_b has "Ragchew" as its short description, and that field must not bring it up.
        QTest::newRow("the description is not searched") << "ragchew" << QStringList{};
        QTest::newRow("markup is plain text") << "<b>" << QStringList{"chn_b"};
    }

    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, kept);
        // Each channel fills other fields, so a match points to the one field that was searched.
        const ChannelBrowserRows rows(
            {channel("chn_a", {{"channel_number", 1234}, {"name", "SkyWarn Net"}, {"category", "Emergency"}, {"type", "public"}}),
             channel("chn_b", {{"name", "<b>Texas</b>"}, {"location", "Austin, TX"}, {"owner", "W9XYZ"},
                               {"type", "community"}, {"short_description", "Ragchew"}}),
             channel("chn_c", {{"country", "Germany"}, {"country_code", "DE"}, {"type", "community"}})});
        QCOMPARE(ids_in_order(rows, rows.filtered(text)), kept);
    }

    void cells_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("worldwide");
        QTest::addColumn<QString>("flag");
        // Shown for a missing number, location or owner. A missing name stays empty, the count
        // falls back to 0/50 and the language to English.
        const QString dash = QStringLiteral("\u2014");
        // The number is padded to six digits, and the country code is lower-cased to give the
        // flag's file name.
        QTest::newRow("full row")
            << QVariantMap{{"channel_id", "c"}, {"channel_number", 42}, {"name", "Net"}, {"location", "Austin, TX"},
                           {"country_code", "US"}, {"users", "3/50"}, {"primary_language", "Spanish"}, {"owner", "W9XYZ"}}
            << QStringList{"000042", "Net", "Austin, TX", "3/50", "Spanish", "W9XYZ"} << false << "us.svg";
        QTest::newRow("nothing but an id")
            << QVariantMap{{"channel_id", "c"}} << QStringList{dash, "", dash, "0/50", "English", dash} << false << "";
        // The text must be a number as a whole: "12b" gives the dash, not 12.
        QTest::newRow("number not a number")
            << QVariantMap{{"channel_id", "c"}, {"channel_number", "12b"}}
            << QStringList{dash, "", dash, "0/50", "English", dash} << false << "";
        QTest::newRow("number given as text")
            << QVariantMap{{"channel_id", "c"}, {"channel_number", "7"}}
            << QStringList{"000007", "", dash, "0/50", "English", dash} << false << "";
        // The connected count wins over the member list, which has one entry, and the channel's
        // own limit replaces the default of 50.
        QTest::newRow("count from connected and limit")
            << QVariantMap{{"channel_id", "c"}, {"connected_count", 4}, {"connection_limit", 20}, {"members", QStringList{"A"}}}
            << QStringList{dash, "", dash, "4/20", "English", dash} << false << "";
        // With no connected count the members are counted.
        QTest::newRow("count from members")
            << QVariantMap{{"channel_id", "c"}, {"members", QStringList{"A", "B"}}}
            << QStringList{dash, "", dash, "2/50", "English", dash} << false << "";
        // Worldwide has a default limit of 100. Its location is shown just as it was given, blanks
        // and case included, while the worldwide mark is still set.
        QTest::newRow("Worldwide's default limit")
            << QVariantMap{{"channel_id", WORLDWIDE_CHANNEL_ID}, {"location", " WorldWide "}}
            << QStringList{dash, "", " WorldWide ", "0/100", "English", dash} << true << "";
        // An empty primary_language counts as missing, so language comes next and English last.
        QTest::newRow("language, then English")
            << QVariantMap{{"channel_id", "c"}, {"primary_language", ""}, {"language", "German"}}
            << QStringList{dash, "", dash, "0/50", "German", dash} << false << "";
        QTest::newRow("markup stays text")
            << QVariantMap{{"channel_id", "c"}, {"name", "<b>x</b>"}, {"owner", "<i>o</i>"}}
            << QStringList{dash, "<b>x</b>", dash, "0/50", "English", "<i>o</i>"} << false << "";
        // The code ends up in a file name, so text that is no country code gives no flag instead
        // of a path.
        QTest::newRow("a code that is no flag")
            << QVariantMap{{"channel_id", "c"}, {"country_code", "../x"}}
            << QStringList{dash, "", dash, "0/50", "English", dash} << false << "";
    }

    void cells()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QStringList, texts);
        QFETCH(bool, worldwide);
        QFETCH(QString, flag);
        const ChannelBrowserCells cells = channel_browser_cells(record);
        QCOMPARE(cells.texts, texts);
        QCOMPARE(cells.worldwide, worldwide);
        QCOMPARE(cells.flag_file, flag);
    }

    // A visit after an earlier one takes over the earlier rows' prepared texts for the
    // channels unchanged at their place, and prepares the others afresh: every row
    // equals one prepared from nothing.
    void rows_of_an_earlier_visit_are_taken_over()
    {
        QVariantList channels;
        for (int i = 0; i < 5; ++i) {
            channels << channel_display_row(channel(QString("chn_%1").arg(i), {{"name", QString("Net %1").arg(i)}}), 0, {});
        }
        const ChannelBrowserRows first(channels);
        // Filtering prepares the search texts on first use. It has to happen before the second
        // visit is built, or there would be none to take over.
        QCOMPARE(first.filtered("net 3"), (QList<int>{3}));  // the filter texts are made
        QVariantList later = channels;
        // toMap() gives a copy, so the edited record has to be put back into the list.
        QVariantMap changed = later.at(1).toMap();
        changed.insert("name", "Renamed");
        changed.insert("owner", "W9XYZ");
        later[1] = changed;
        // From here chn_4 is at index 3, where chn_3 was, and the new channel follows at index 4.
        later.removeAt(3);
        later << channel_display_row(channel("chn_new", {{"name", "Net new"}}), 0, {});
        const ChannelBrowserRows next(later, first);
        const ChannelBrowserRows fresh(later);
        QCOMPARE(next.size(), fresh.size());
        for (int i = 0; i < fresh.size(); ++i) {
            QCOMPARE(next.at(i).record, fresh.at(i).record);
            QCOMPARE(next.at(i).cells.texts, fresh.at(i).cells.texts);
            QCOMPARE(next.at(i).system_rank, fresh.at(i).system_rank);
        }
        // Both flags must be read before next is filtered for the first time, since filtering
        // makes the missing texts.
        QVERIFY(next.at(0).haystack_made);    // taken over
        QVERIFY(!next.at(1).haystack_made);   // changed: made again when needed
        QCOMPARE(next.filtered("renamed"), (QList<int>{1}));
        // chn_3 is gone. Its old text must not be carried over to chn_4, which now has its index.
        QCOMPARE(next.filtered("net 3"), QList<int>{});
        QCOMPARE(next.filtered("net 4"), (QList<int>{3}));
        QCOMPARE(next.filtered("net new"), (QList<int>{4}));
        // The changed owner must count in the sort as well, so the order is compared with that of
        // rows prepared from nothing.
        QCOMPARE(next.ordered(next.filtered(QString()), BROWSER_OWNER_COLUMN, false),
                 fresh.ordered(fresh.filtered(QString()), BROWSER_OWNER_COLUMN, false));
    }

    void display_rows_show_their_own_texts()
    {
        // What the window hands over: a display row of a server record.
        const QVariantMap row = channel_display_row(
            QVariantMap{{"channel_id", "chn_x"}, {"channel_number", 100002}, {"name", "Net"}, {"connected_count", 3}}, 0, {});
        // channel_display_row has filled in location and owner, so the cells show "Worldwide" and
        // APP_NAME where a bare record would show dashes.
        QCOMPARE(channel_browser_cells(row).texts,
                 (QStringList{"100002", "Net", "Worldwide", "3/50", "English", APP_NAME}));
        // The filled-in location is enough for the worldwide mark; the id is an ordinary one.
        QVERIFY(channel_browser_cells(row).worldwide);
    }
};

// Rows and cells are plain data, with the flag held as a file name, so no GUI application is
// needed.
QTEST_GUILESS_MAIN(ChannelBrowserRowsTest)
#include "tst_channel_browser_rows.moc"
