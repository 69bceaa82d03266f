// What the Recordings tab shows, without widgets: cell and detail texts, the waveform's
// bars, the table model's filter, order and refills, and the WAV reader beside the
// writer.

#include "session/constants.h"
#include "support/test_main.h"
#include "voice/recording_errors.h"
#include "voice/recording_list_plan.h"
#include "voice/recording_view.h"
#include "voice/recordings_reader.h"
#include "voice/recordings_table_model.h"
#include "voice/wav_file.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFont>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <QtEndian>
#include <QtTest>

using namespace tarvex;

namespace {

// Builds a row from an id and a start time, with defaults for the rest, so that a test spells out
// just the fields it is about. The defaults matter to the filter tests: the station, channel and
// notes given here do not contain "abc", and the direction is RX.
RecordingRow row(const QString& id, const QString& started_at, const QString& station = "W1XYZ",
                 const QString& direction = "RX", qint64 duration_ms = 3000, qint64 size_bytes = 4096,
                 const QString& channel = "Worldwide Channel", const QString& notes = QString())
{
    RecordingRow r;
    r.recording_id = id;
    r.started_at = started_at;
    r.station = station;
    r.direction = direction;
    r.channel_id = "chn_x";
    r.channel_name = channel;
    r.duration_ms = duration_ms;
    r.size_bytes = size_bytes;
    // The folder is the same whatever the start time, so rows of other days carry this path too.
    // The rows feed the texts and the model; the WAV tests write their own files.
    r.file_path = "2025-03-01/" + id + ".ogg";
    r.notes = notes;
    return r;
}

// Hands the model rows as the reader does: as the store's entries.
bool refill(RecordingsTableModel& model, const QList<RecordingRow>* rows, const RecordingFilter& filter,
            const QString& playing_id)
{
    // Null rows stand for "no new read": the model works again on the recordings it already holds,
    // with the new filter and playing id. The result is passed on as it is, true when the model
    // was reset and false when the view kept its rows.
    if (!rows) {
        return model.apply(nullptr, filter, playing_id);
    }
    const RecordingList entries = recording_list(*rows);
    return model.apply(&entries, filter, playing_id);
}

// Collects the ids by view row, so the list shows the outcome of filter and sort together, in the
// order a user would see.
QStringList ids(const RecordingsTableModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        out << model.row_at(i).recording_id;
    }
    return out;
}

QByteArray le32(quint32 v)
{
    // The buffer is sized first because qToLittleEndian writes straight into it. The byte order is
    // the same on any host: le32(16) gives 10 00 00 00 in hex.
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Lays out a 16-byte PCM format body behind its id and length: format at offset 0, channels at 2,
// sample rate at 4, bits at 14. Bytes 8 to 13, the byte rate and block align, stay zero, so a
// frame size read from such a file has to come from channels and bits.
QByteArray fmt_chunk(quint16 channels, quint16 bits)
{
    QByteArray f = "fmt " + le32(16);
    QByteArray body(16, '\0');
    qToLittleEndian<quint16>(1, body.data());
    qToLittleEndian<quint16>(channels, body.data() + 2);
    qToLittleEndian<quint32>(48000, body.data() + 4);
    qToLittleEndian<quint16>(bits, body.data() + 14);
    return f + body;
}

void write_file(const QString& path, const QByteArray& bytes)
{
    // The file is closed, and its bytes flushed, when f goes out of scope, so the reader may open
    // the path as soon as this returns. QVERIFY returns from the function it stands in, which
    // therefore has to be void.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// QtTest runs each private slot as a test. A slot ending in _data is not run by itself: it fills
// the table for the slot of the same name, which then runs once per row and reads the columns with
// QFETCH. The class has no fields, so every test builds its own model or folder and none depends
// on another having run.
class TestRecordingView : public QObject {
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("started_at");
        QTest::addColumn<QString>("time");
        // The clock time is shown in the offset the text carries, without conversion to the zone
        // of the machine, so these rows pass anywhere. The hour turns to a 12-hour clock: 13
        // becomes 01 PM and 00 becomes 12 AM. A text that does not parse comes back unchanged.
        QTest::newRow("morning") << "2025-03-01T11:00:00+01:00" << "2025-03-01 11:00:00 AM";
        QTest::newRow("afternoon, own offset") << "2025-03-01T13:00:05-07:00" << "2025-03-01 01:00:05 PM";
        QTest::newRow("midnight") << "2025-03-01T00:15:00+05:30" << "2025-03-01 12:15:00 AM";
        QTest::newRow("unreadable kept") << "yesterday" << "yesterday";
    }

    void texts()
    {
        QFETCH(QString, started_at);
        QFETCH(QString, time);
        QCOMPARE(recording_time_text(started_at), time);
    }

    void durations_sizes_and_details()
    {
        // Cells count whole seconds, cut and not rounded: 2999 ms is 0:02, and 725000 ms is 725 s,
        // or 12 * 60 + 5. A negative length shows as zero.
        QCOMPARE(recording_duration_text(2999), QString("0:02"));
        QCOMPARE(recording_duration_text(725000), QString("12:05"));
        QCOMPARE(recording_duration_text(-5), QString("0:00"));
        // A file below one kilobyte still shows 1 KB in the cell, never 0 KB here. 20480 / 1024 is
        // exactly 20.
        QCOMPARE(recording_size_text(500), QString("1 KB"));
        QCOMPARE(recording_size_text(20480), QString("20 KB"));
        // The same 2999 ms and 500 bytes read differently in the details: 2.999 s rounds to 3.0
        // sec, and 500 / 1024, about 0.49, to 0 KB. Changing a cell text must not change this one
        // along with it.
        const RecordingRow r = row("a", "2025-03-01T13:00:05+01:00", "K1ABC-L", "TX", 2999, 500, "Alpha");
        // The start time reads as in the table, not as the stored text.
        QCOMPARE(recording_details_text(r), QString("K1ABC-L  \u2022  Transmitted\nAlpha\n2025-03-01 01:00:05 PM\n"
                                                    "Duration: 3.0 sec  \u2022  Size: 0 KB"));
        // The start time is the third line of the details, hence value(2), which yields an empty
        // string and a plain failure if the text has fewer lines.
        RecordingRow unreadable = r;
        unreadable.started_at = "yesterday";
        QCOMPARE(recording_details_text(unreadable).split('\n').value(2), QString("yesterday"));
    }

    // A bar is the packet length as a share of the longest, with a floor of 0.08: in 100, 50, 2
    // the last would be 0.02 and is raised. With all lengths zero there is nothing to divide by,
    // and each bar gets the floor.
    void bars_data()
    {
        QTest::addColumn<QList<qsizetype>>("lengths");
        QTest::addColumn<QList<double>>("bars");
        QTest::newRow("none") << QList<qsizetype>{} << QList<double>{};
        QTest::newRow("one") << QList<qsizetype>{62} << QList<double>{1.0};
        QTest::newRow("all empty") << QList<qsizetype>{0, 0} << QList<double>{0.08, 0.08};
        QTest::newRow("floor and scale") << QList<qsizetype>{100, 50, 2} << QList<double>{1.0, 0.5, 0.08};
        QList<double> ones80(80, 1.0);
        QTest::newRow("80 equal") << QList<qsizetype>(80, 60) << ones80;
        // Past 80 packets neighbours share a bar. 81 packets go in pairs, which makes 40 full
        // buckets and one holding a single packet, 41 bars in all. The full ones add up to 120 and
        // the last to 60, hence 0.5.
        QList<double> bars81(40, 1.0);
        bars81 << 0.5;
        QTest::newRow("81 equal: the short last bucket counts half") << QList<qsizetype>(81, 60) << bars81;
    }

    void bars()
    {
        QFETCH(QList<qsizetype>, lengths);
        QFETCH(QList<double>, bars);
        QCOMPARE(waveform_bar_values(lengths), bars);
    }

    void many_packets_never_pass_80_bars()
    {
        QList<qsizetype> lengths;
        // 30000 packets over 80 bars is 375 to a bucket, with lengths running from 40 to 89.
        for (int i = 0; i < 30000; ++i) {
            lengths << 40 + i % 50;
        }
        const QList<double> bars = waveform_bar_values(lengths);
        // The size is checked before the maximum is taken: a failed QCOMPARE leaves the test, so
        // max_element is not dereferenced on an empty list.
        QCOMPARE(bars.size(), 80);
        QCOMPARE(*std::max_element(bars.begin(), bars.end()), 1.0);
    }

    void filter_lists_matching_rows_in_store_order()
    {
        RecordingsTableModel model;
        // The tester listens to the model's signals from before the first fill and fails the test
        // if they do not fit the row counts and indexes the model reports.
        QAbstractItemModelTester tester(&model);
        const QList<RecordingRow> rows{
            row("1", "2025-03-01T13:00:00+01:00", "K1ABC", "RX"),
            row("2", "2025-03-01T12:00:00+01:00", "W1XYZ", "TX", 3000, 4096, "xAbCx Net"),
            row("3", "2025-03-01T11:00:00+01:00", "W2QQQ", "RX", 3000, 4096, "Worldwide Channel", "talked to abc"),
            row("4", "2025-03-01T10:00:00+01:00", "W3ZZZ", "RX"),
        };
        QVERIFY(!refill(model, &rows, {}, {}));  // inserted into the empty table, no reset
        QCOMPARE(ids(model), (QStringList{"1", "2", "3", "4"}));
        // The search text is trimmed and compared without regard to case, and a hit in one field
        // is enough: the station in row 1, the channel name in row 2, the notes in row 3. Row 4
        // has no hit.
        refill(model, nullptr, RecordingFilter::from("  abc ", ""), {});
        QCOMPARE(ids(model), (QStringList{"1", "2", "3"}));
        // Search and direction must both hold: row 2 matches the text but is TX, so it drops out.
        refill(model, nullptr, RecordingFilter::from("ABC", "RX"), {});
        QCOMPARE(ids(model), (QStringList{"1", "3"}));
        // Each filter applies to all recordings held, not to those left by the one before: row 2,
        // hidden by the RX filter, is back. An empty search text matches everything.
        refill(model, nullptr, RecordingFilter::from("", "TX"), {});
        QCOMPARE(ids(model), (QStringList{"2"}));
    }

    void sorting_by_column_data()
    {
        // The columns used are 0 time, 1 callsign, 4 duration and 5 size. The order travels as an
        // int and is cast back to Qt::SortOrder in the test.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // Store order (newest first; "b" and "c" started in the same second): a b c d e.
        QTest::newRow("time newest first, ties in store order") << 0 << int(Qt::DescendingOrder)
                                                                << QStringList{"a", "b", "c", "d", "e"};
        // Not simply the descending list turned round: "b" stays before "c" in both directions, so
        // the sort has to be stable against the store order.
        QTest::newRow("time oldest first, ties in store order") << 0 << int(Qt::AscendingOrder)
                                                                << QStringList{"e", "d", "b", "c", "a"};
        // Sorting the shown texts would fail here: 600000 ms reads 10:00, which as text comes
        // before 2:05, yet "d" is the longest. Likewise by size, 100 KB as text would sort below 2
        // KB.
        QTest::newRow("duration by value") << 4 << int(Qt::AscendingOrder) << QStringList{"b", "c", "a", "e", "d"};
        QTest::newRow("size by value, descending") << 5 << int(Qt::DescendingOrder)
                                                   << QStringList{"a", "e", "d", "c", "b"};
        QTest::newRow("callsign by text") << 1 << int(Qt::AscendingOrder) << QStringList{"d", "e", "a", "b", "c"};
    }

    void sorting_by_column()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        RecordingsTableModel model;
        QAbstractItemModelTester tester(&model);
        // 1:00 PM lists before 11:00 AM newest first, though its shown text sorts lower.
        const QList<RecordingRow> rows{
            row("a", "2025-03-01T13:00:00+01:00", "W1", "RX", 125000, 100 * 1024),
            row("b", "2025-03-01T11:00:00+01:00", "W2", "RX", 2000, 2 * 1024),
            row("c", "2025-03-01T11:00:00+01:00", "W3", "RX", 9999, 20 * 1024),
            row("d", "2025-02-28T09:00:00+01:00", "K1", "RX", 600000, 30 * 1024),
            row("e", "2025-02-27T09:00:00+01:00", "K2", "RX", 130000, 90 * 1024),
        };
        refill(model, &rows, {}, {});
        // Before any sort call the model lists by time, newest first.
        QCOMPARE(model.data(model.index(0, 0)).toString(), QString("2025-03-01 01:00:00 PM"));
        QCOMPARE(model.data(model.index(1, 0)).toString(), QString("2025-03-01 11:00:00 AM"));
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(ids(model), expected);
        // A later refill keeps the chosen order.
        refill(model, &rows, RecordingFilter::from("", "RX"), {});
        QCOMPARE(ids(model), expected);
    }

    void sorting_moves_persistent_indexes_with_their_rows()
    {
        RecordingsTableModel model;
        const QList<RecordingRow> rows{row("a", "2025-03-03T10:00:00+01:00"), row("b", "2025-03-02T10:00:00+01:00"),
                                       row("c", "2025-03-01T10:00:00+01:00")};
        refill(model, &rows, {}, {});
        // Row "a" is at the top when held. Sorted oldest first it ends at row 2, and the index
        // must follow it and keep its column. A reset would have made the index invalid, so
        // sorting has to remap it.
        const QPersistentModelIndex held(model.index(0, 2));
        model.sort(0, Qt::AscendingOrder);
        QCOMPARE(held.row(), 2);
        QCOMPARE(held.column(), 2);
        QCOMPARE(model.row_at(held.row()).recording_id, QString("a"));
    }

    void refill_of_the_same_recordings_updates_in_place()
    {
        RecordingsTableModel model;
        QAbstractItemModelTester tester(&model);
        QList<RecordingRow> rows{row("a", "2025-03-03T10:00:00+01:00"), row("b", "2025-03-02T10:00:00+01:00"),
                                 row("c", "2025-03-01T10:00:00+01:00")};
        refill(model, &rows, {}, {});
        // The spies are made after the first fill, so their counts start from the filled table.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // Rows equal to those shown cause no signal at all, which spares the view a repaint on
        // each unchanged read.
        QVERIFY(!refill(model, &rows, {}, {}));
        QCOMPARE(changes.count(), 0);

        rows[1].notes = "new notes";
        QVERIFY(!refill(model, &rows, {}, {}));
        QCOMPARE(changes.count(), 1);
        // The first two arguments of dataChanged are the corners of the changed area. Both lie in
        // row 1, so the neighbours are not reported.
        QCOMPARE(changes.last().at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.last().at(1).toModelIndex().row(), 1);

        // The playing mark: bold on the highlight colour, the arrow before the time.
        QVERIFY(!refill(model, nullptr, {}, "c"));
        QCOMPARE(changes.last().at(0).toModelIndex().row(), 2);
        QVERIFY(model.data(model.index(2, 0)).toString().startsWith(QStringLiteral("\u25B6  2025-03-01 10:00:00")));
        QVERIFY(model.data(model.index(2, 3), Qt::FontRole).value<QFont>().bold());
        QCOMPARE(model.data(model.index(2, 5), Qt::BackgroundRole).value<QBrush>().color(), QColor("#fff0b3"));
        // Rows not playing give no font of their own, which leaves the view its default.
        QVERIFY(!model.data(model.index(1, 0), Qt::FontRole).isValid());
        // The role hands out the whole recording, so code holding an index gets at fields that
        // have no column.
        QCOMPARE(model.data(model.index(2, 0), RecordingsTableModel::RECORDING_ROW_ROLE).value<RecordingRow>(), rows[2]);
        QCOMPARE(resets.count(), 0);

        // A new recording is inserted above the others, not a reset of the view.
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        rows.prepend(row("n", "2025-03-04T10:00:00+01:00"));
        // The playing id is passed again because each refill states it anew; an empty one would
        // take the mark off "c".
        QVERIFY(!refill(model, &rows, {}, "c"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 1);
        // Argument 1 of rowsInserted is the first new row, after the parent index.
        QCOMPARE(inserts.last().at(1).toInt(), 0);
        QCOMPARE(ids(model), (QStringList{"n", "a", "b", "c"}));
    }

    // Rows read again from the store reach the view as removals, insertions and changes
    // in place, and end exactly as a fresh fill of the same rows would: every cell, the
    // playing mark, under the filter and sort order in use. The rows kept stay the same
    // rows for the view (a persistent index, as the selection holds, follows its row);
    // only kept rows that changed their order reset the model.
    void a_new_read_applies_as_a_diff_data()
    {
        QTest::addColumn<QStringList>("before");  // id:minute[:notes], newest first
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("sort_column");     // -1: the default, time newest first
        QTest::addColumn<bool>("reset");
        QTest::addColumn<bool>("planned");        // the plan worked out from the model's basis, as the reader does
        const QStringList five{"e:50", "d:40", "c:30", "b:20", "a:10"};
        struct Case {
            const char* name;
            QStringList before;
            QStringList after;
            QString search;
            int sort_column;
            bool reset;
        };
        // Row "c" is the playing one throughout, so the cases that delete it or filter it out also
        // cover losing the mark. In the search case "e" and "c" show at first; then "d" gains the
        // text and "c" loses it, so one row is inserted and another removed though all three are
        // still stored. In the last case "c" goes from minute 30 to 45 and passes "d" at 40: two
        // kept rows swap places, which is the one case expecting a reset.
        const QList<Case> cases{
            {"nothing changed", five, five, "", -1, false},
            {"insert newest", five, {"f:55", "e:50", "d:40", "c:30", "b:20", "a:10"}, "", -1, false},
            {"insert in the middle", five, {"e:50", "d:40", "x:35", "y:33", "c:30", "b:20", "a:10"}, "", -1, false},
            {"insert oldest", five, {"e:50", "d:40", "c:30", "b:20", "a:10", "z:05"}, "", -1, false},
            {"into an empty table", {}, five, "", -1, false},
            {"delete one", five, {"e:50", "d:40", "b:20", "a:10"}, "", -1, false},
            {"delete scattered", five, {"d:40", "b:20"}, "", -1, false},
            {"delete all", five, {}, "", -1, false},
            {"change notes", five, {"e:50", "d:40:net control", "c:30", "b:20", "a:10"}, "", -1, false},
            {"insert, delete and change at once", five, {"f:55", "e:50:late notes", "c:30", "x:25", "a:10"}, "", -1,
             false},
            {"notes bring a row into the search", {"e:50:abc", "d:40", "c:30:abc"}, {"e:50:abc", "d:40:abc too", "c:30"},
             "abc", -1, false},
            {"sorted by callsign", five, {"f:55", "d:40", "c:30:x", "a:10"}, "", 1, false},
            {"a kept row moves: reset", five, {"e:50", "c:45", "d:40", "b:20", "a:10"}, "", -1, true},
        };
        // Every case runs both ways, through apply and through a plan made beforehand, and must
        // end the same.
        for (const bool planned : {false, true}) {
            for (const Case& c : cases) {
                QTest::addRow("%s%s", c.name, planned ? ", planned" : "")
                    << c.before << c.after << c.search << c.sort_column << c.reset << planned;
            }
        }
    }

    void a_new_read_applies_as_a_diff()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, search);
        QFETCH(int, sort_column);
        QFETCH(bool, reset);
        QFETCH(bool, planned);
        auto rows_of = [](const QStringList& specs) {
            QList<RecordingRow> rows;
            for (const QString& spec : specs) {
                const QStringList parts = spec.split(':');
                // The digit, the letter's code modulo 7, makes the callsign order differ from the
                // time order: "a" gives W6a, "b" W0b, "c" W1c, "d" W2d, "e" W3e. Sorted by
                // callsign, the new "f" (W4f) therefore lands between "d" and "a" instead of on
                // top.
                RecordingRow r = row(parts[0], QString("2025-03-01T10:%1:00+01:00").arg(parts[1]),
                                     "W" + QString::number(parts[0].at(0).unicode() % 7) + parts[0]);
                // A spec without a third part gives empty notes, since value() tolerates a missing
                // index.
                r.notes = parts.value(2);
                rows << r;
            }
            return rows;
        };
        const QList<RecordingRow> old_rows = rows_of(before);
        const QList<RecordingRow> new_rows = rows_of(after);
        const RecordingFilter filter = RecordingFilter::from(search, "");
        // Sets the sort before the rows arrive and fills with the same filter and playing id. Both
        // the model under test and the one it is compared with start here, so they differ only in
        // how the new rows reached them.
        auto fresh_model = [&](RecordingsTableModel& model, const QList<RecordingRow>& rows) {
            if (sort_column >= 0)
                model.sort(sort_column, Qt::AscendingOrder);
            refill(model, &rows, filter, "c");
        };

        RecordingsTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fresh_model(model, old_rows);
        // A persistent index on every row, as the view's selection holds them.
        QList<QPersistentModelIndex> held;
        // The ids are noted beside the indexes because row numbers shift during the update; entry
        // i of both lists means the same recording.
        QStringList held_ids;
        for (int i = 0; i < model.rowCount(); ++i) {
            held << QPersistentModelIndex(model.index(i, 1));
            held_ids << model.row_at(i).recording_id;
        }
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        if (planned) {
            const RecordingList entries = recording_list(new_rows);
            // The plan compares the new entries with what the model held at its basis, so it has
            // to be made before anything else touches the model.
            const RecordingListPlan plan = plan_recording_list(*model.basis(), entries);
            // apply_plan answers with an optional: empty if the plan was refused, otherwise
            // whether the model was reset. Comparing with a filled optional makes a refusal fail
            // as well.
            QCOMPARE(model.apply_plan(entries, plan, filter, "c"), std::optional<bool>(reset));
        } else {
            QCOMPARE(refill(model, &new_rows, filter, "c"), reset);
        }
        QCOMPARE(resets.count(), reset ? 1 : 0);

        RecordingsTableModel expected;
        fresh_model(expected, new_rows);
        QCOMPARE(ids(model), ids(expected));
        // Going through the roles cell by cell catches what equal ids would miss, such as old
        // notes or a playing mark left on the wrong row.
        for (int r = 0; r < expected.rowCount(); ++r) {
            QCOMPARE(model.row_at(r), expected.row_at(r));
            for (int c = 0; c < RecordingsTableModel::COLUMN_COUNT; ++c) {
                for (int role : {int(Qt::DisplayRole), int(Qt::FontRole), int(Qt::BackgroundRole)}) {
                    QCOMPARE(model.data(model.index(r, c), role), expected.data(expected.index(r, c), role));
                }
            }
        }
        // A reset invalidates all persistent indexes, so following them makes sense only where the
        // rows were updated in place.
        if (!reset) {
            for (qsizetype i = 0; i < held.size(); ++i) {
                if (!ids(expected).contains(held_ids[i])) {
                    QVERIFY(!held[i].isValid());  // left the listing
                    continue;
                }
                QVERIFY(held[i].isValid());
                QCOMPARE(model.row_at(held[i].row()).recording_id, held_ids[i]);
            }
        }
    }

    // Many scattered changes cost the view more as separate signals than one reset.
    void a_read_that_changes_rows_everywhere_resets()
    {
        QList<RecordingRow> rows;
        for (int i = 0; i < 400; ++i) {
            // Each row is one second older than the one before, so the list is newest first: row 0
            // is 10:59:59 and row 61 is 10:58:58. The seconds are padded to two digits to keep the
            // time readable.
            rows << row(QString::number(i), QString("2025-03-01T10:%1:%2+01:00").arg(59 - i / 60).arg(59 - i % 60, 2, 10, QChar('0')));
        }
        RecordingsTableModel model;
        refill(model, &rows, {}, {});
        QList<RecordingRow> every_other;
        // Dropping every second row leaves 200 separate gaps with no two adjacent, so removals
        // could not be joined into ranges.
        for (int i = 0; i < rows.size(); i += 2) {
            every_other << rows[i];
        }
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        // True means reset, and the spy confirms that no removal was signalled on the way. The
        // last row is then the old row 398.
        QVERIFY(refill(model, &every_other, {}, {}));
        QCOMPARE(removes.count(), 0);
        QCOMPARE(model.rowCount(), 200);
        QCOMPARE(model.row_at(199).recording_id, QString("398"));
    }

    // A plan is for the model as it was at its basis: after any change since (another
    // read, a new filter, another playing row) it is refused, and nothing changes.
    void a_plan_from_an_older_basis_is_refused()
    {
        const QList<RecordingRow> rows{row("b", "2025-03-01T10:20:00+01:00"), row("a", "2025-03-01T10:10:00+01:00")};
        const QList<RecordingRow> more{row("c", "2025-03-01T10:30:00+01:00"), rows[0], rows[1]};
        const RecordingList entries = recording_list(more);
        RecordingsTableModel model;
        refill(model, &rows, {}, {});
        const RecordingListPlan plan = plan_recording_list(*model.basis(), entries);
        // The negation tests for an empty optional, a refusal; a plan applied without a reset
        // holds false and would fail here. "w1" matches the station of every row, so it is the
        // different filter that refuses the plan, not a different result.
        QVERIFY(!model.apply_plan(entries, plan, RecordingFilter::from("w1", ""), {}));
        QVERIFY(!model.apply_plan(entries, plan, {}, "a"));
        // Reading the very same rows again is enough to outdate the plan, although the listing
        // looks as it did.
        refill(model, &rows, {}, {});
        QVERIFY(!model.apply_plan(entries, plan, {}, {}));
        QCOMPARE(ids(model), (QStringList{"b", "a"}));
        // A plan made from the current basis goes through, and its false says "c" was inserted
        // without a reset.
        const RecordingListPlan fresh = plan_recording_list(*model.basis(), entries);
        QCOMPARE(model.apply_plan(entries, fresh, {}, {}), std::optional<bool>(false));
        QCOMPARE(ids(model), (QStringList{"c", "b", "a"}));
    }

    void wav_reader_reads_what_the_writer_wrote()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("three.wav");
        QList<QByteArray> frames;
        for (int i = 0; i < 5; ++i) {
            // Each half frame is filled with its own letter, so a swapped or lost piece would show
            // when the chunks are joined and compared.
            frames << QByteArray(OPUS_PCM_FRAME_BYTES / 2, char('a' + i));  // half frames: 2.5 chunks of 960
        }
        _write_pcm_wav(path, frames);
        const WavLayout layout = _read_wav_layout(path);
        QCOMPARE(layout.data_offset, qint64(WAV_HEADER_BYTES));
        QCOMPARE(layout.frame_bytes, 2);
        // Five pieces of 960 bytes are 4800 bytes, or 2400 frames of 2 bytes.
        QCOMPARE(layout.frames(), qint64(2400));
        const QList<QByteArray> chunks = _read_pcm_wav_chunks(path);
        // Chunks are cut at 1920 bytes whatever pieces were written: two full ones and a last of
        // 960, which is returned short and not padded.
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks[0].size(), 1920);
        QCOMPARE(chunks[2].size(), 960);
        QCOMPARE(chunks.join(), frames.join());
        // The second argument limits the number of chunks returned.
        QCOMPARE(_read_pcm_wav_chunks(path, 2).size(), 2);
    }

    void wav_reader_walks_the_chunks()
    {
        QTemporaryDir dir;
        const QByteArray samples(10, 's');
        // A list chunk of odd length (padded) before fmt, stereo 16-bit.
        const QByteArray body = "WAVE" + ("LIST" + le32(3) + QByteArray("abc\0", 4)) + fmt_chunk(2, 16) + "data"
                                + le32(quint32(samples.size())) + samples;
        write_file(dir.filePath("extra.wav"), "RIFF" + le32(quint32(body.size())) + body);
        const WavLayout layout = _read_wav_layout(dir.filePath("extra.wav"));
        // Two channels of 16 bits make 4 bytes a frame. To get here the reader must step over the
        // list chunk by 4 bytes, not the 3 it declares, since RIFF pads odd chunks to an even
        // length.
        QCOMPARE(layout.frame_bytes, 4);
        // Ten bytes of samples hold two whole frames; the last 2 bytes are left out, and the chunk
        // below is 8 bytes long.
        QCOMPARE(layout.frames(), qint64(2));
        QCOMPARE(_read_pcm_wav_chunks(dir.filePath("extra.wav")), QList<QByteArray>{QByteArray(8, 's')});

        // A header claiming more data than the file holds: what is there.
        const QByteArray short_body = "WAVE" + fmt_chunk(1, 16) + "data" + le32(19200) + QByteArray(3000, 'q');
        write_file(dir.filePath("short.wav"), "RIFF" + le32(quint32(short_body.size())) + short_body);
        const QList<QByteArray> chunks = _read_pcm_wav_chunks(dir.filePath("short.wav"));
        // The header promises 19200 bytes, ten chunks' worth, but 3000 follow. The reader returns
        // one chunk of 1920 and one of 1080 and raises no error.
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(chunks[1].size(), 3000 - 1920);
    }

    void wav_reader_refuses_other_files_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        QTest::newRow("Ogg") << QByteArray("OggS\0\2\0\0\0\0\0\0\0\0\0\0", 16);
        QTest::newRow("RIFF but not WAVE") << QByteArray("RIFF\4\0\0\0AVI ", 12);
        QTest::newRow("no data chunk") << QByteArray("RIFF\0\0\0\0WAVE") + fmt_chunk(1, 16);
        QTest::newRow("data before fmt") << QByteArray("RIFF\0\0\0\0WAVE") + "data" + le32(2) + "xx"
                                                + fmt_chunk(1, 16);
        QTest::newRow("zero channels") << QByteArray("RIFF\0\0\0\0WAVE") + fmt_chunk(0, 16) + "data" + le32(0);
    }

    void wav_reader_refuses_other_files()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        write_file(dir.filePath("bad.wav"), bytes);
        // Both entry points must raise the same error, so a caller may go straight for the chunks
        // without asking for the layout first.
        QVERIFY_THROWS_EXCEPTION(InvalidRecordingError, _read_wav_layout(dir.filePath("bad.wav")));
        QVERIFY_THROWS_EXCEPTION(InvalidRecordingError, _read_pcm_wav_chunks(dir.filePath("bad.wav")));
    }

    void wav_reader_reports_a_missing_file()
    {
        // A file that cannot be opened raises RecordingFileError, while unusable contents raise
        // InvalidRecordingError, so callers can word the two differently.
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, _read_wav_layout("/nonexistent/x.wav"));
    }
};

TARVEX_TEST_MAIN(TestRecordingView)
#include "tst_recording_view.moc"
