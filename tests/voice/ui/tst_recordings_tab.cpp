// The Recordings tab on a real window: rows written straight into the index (as
// another instance sharing the folder would) with files from the project's writers;
// what the table, the details and the waveform show; the housekeeping refresh; delete,
// notes, the folder actions and the archive settings.

#include "session/constants.h"
#include "session/ui/dialog_style.h"
#include "session/ui_scale.h"
#include "support/test_main.h"
#include "support/ui/text_fit.h"
#include "support/ui/voice_window.h"
#include "voice/ogg_opus_file.h"
#include "voice/recording_paths.h"
#include "voice/recording_settings.h"
#include "voice/recordings_table_model.h"
#include "voice/ui/elided_label.h"
#include "voice/ui/recording_waveform.h"
#include "voice/voice_settings.h"
#include "voice/wav_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <sqlite3.h>

using namespace tarvex;
using test::VoiceWindow;

namespace {

// Drives the Recordings tab of a real window by its own widgets and handlers, and compares what
// the tab shows with what the index and the files hold. Tab builds the window, puts rows into the
// index over a separate SQLite connection and waits until the reader is idle. A test that changes
// the index later calls before_a_change(), add() and then tick() or reload(), because the table is
// filled by a read off the UI thread. Questions, file dialogs and opened folders go through the
// window's prompts object, where answers are queued before the action and calls are examined after
// it.
RecordingRow make_row(const QString& id, const QString& started_at, const QString& station = "W1XYZ",
                      const QString& direction = "RX", const QString& channel = "Worldwide Channel",
                      const QString& notes = QString())
{
    RecordingRow r;
    r.recording_id = id;
    r.started_at = started_at;
    r.station = station;
    r.direction = direction;
    r.channel_id = "chn_worldwide";
    r.channel_name = channel;
    r.duration_ms = 1000;
    r.size_bytes = 2048;
    r.file_path = "2025-03-01/" + id + ".ogg";
    r.notes = notes;
    return r;
}

// Uses a connection of its own, as another process would, and waits up to 10 seconds for a lock
// the window's store may hold. The statement names no columns, so the ten values must be bound in
// the order of the table's columns.
void insert(const QString& database, const RecordingRow& r)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO recordings VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &s, nullptr);
    const QList<QByteArray> texts{r.recording_id.toUtf8(), r.started_at.toUtf8(), r.station.toUtf8(),
                                  r.direction.toUtf8(),    r.channel_id.toUtf8(), r.channel_name.toUtf8()};
    // SQLite counts parameters from 1: texts[0] goes to parameter 1 and texts[5] to parameter 6,
    // which leaves 7 to 10 for the two numbers, the path and the notes.
    for (int i = 0; i < texts.size(); ++i) {
        sqlite3_bind_text(s, i + 1, texts[i].constData(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(s, 7, r.duration_ms);
    sqlite3_bind_int64(s, 8, r.size_bytes);
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. That is needed here because the
    // temporary from toUtf8() is gone when the statement ends, before sqlite3_step reads the
    // value.
    sqlite3_bind_text(s, 9, r.file_path.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 10, r.notes.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// A window on the Audio page whose archive holds `rows`, each with an Ogg file of
// `packets` packets of 60 bytes (unless it is a WAV or lies outside the root).
struct Tab {
    // The index has to exist before add() inserts into it, and the Audio page has to be current
    // before the wait, since the housekeeping refresh passes over a window that shows another
    // page. Rows given here are in the table when the constructor returns; rows added later need a
    // tick() or reload().
    explicit Tab(const QList<RecordingRow>& rows = {}, const std::function<void(QSettings&)>& settings_before = {})
        : v(settings_before), w(*v.window), ui(w.recordings_ui)
    {
        w.recording_store->rows();  // creates the index
        for (const RecordingRow& r : rows) {
            add(r);
        }
        w.shell_ui.pages->setCurrentWidget(w.shell_ui.audio_page);
        QCoreApplication::processEvents();  // the first refresh is scheduled after building
        settle();
    }

    // Until the rows asked for are in the table: the store is read off the UI thread.
    void settle()
    {
        // The macro runs the event loop while it waits, which is what lets the reader's result
        // reach the window. With no read pending it returns at once.
        QTRY_VERIFY(!w._recordings_read_pending());
    }

    // Before the index is changed behind the window: its time stamp counts milliseconds,
    // and a read the housekeeping timer asked for meanwhile ends first (a tick made while
    // a read runs leaves what changed under it to the tick after).
    void before_a_change()
    {
        QTest::qWait(20);
        settle();
    }

    // Calls the housekeeping handler directly, so a test need not wait for its timer. Where the
    // handler decides against a read, settle() has nothing to wait for and the table is compared
    // as it stands.
    void tick()
    {
        w._recording_housekeeping();
        settle();
    }

    // For tests that add their rows after the Tab is built: without a new read the table would
    // still be empty and select() would have no row to pick.
    void reload()
    {
        w._reload_recordings_table();
        settle();
    }

    QString root() const { return w.recording_store->root(); }

    // The file is written before the row, so a read that sees the row also finds its audio. A path
    // that is not .ogg, or that starts with "..", gets a row and no file; the test then supplies
    // the file itself or does without one.
    void add(const RecordingRow& r, int packets = 10)
    {
        if (r.file_path.endsWith(".ogg") && !r.file_path.startsWith("..")) {
            _write_ogg_opus(root() + '/' + r.file_path, QList<QByteArray>(packets, QByteArray(60, 'p')));
        }
        insert(w.recording_store->database_path(), r);
    }

    // The ids in the model's order, after search and direction filter, so one comparison checks
    // both which rows are shown and how they are sorted.
    QStringList listed() const
    {
        QStringList ids;
        for (int i = 0; i < ui.recordings_model->rowCount(); ++i) {
            ids << ui.recordings_model->row_at(i).recording_id;
        }
        return ids;
    }

    QString cell(int row, int column) const
    {
        return ui.recordings_model->data(ui.recordings_model->index(row, column)).toString();
    }

    // Clears first and then adds row by row. An empty list therefore leaves nothing selected, and
    // {0, 1} leaves two rows; ClearAndSelect inside the loop would keep just the last one.
    void select(const QList<int>& rows)
    {
        ui.recordings_table->clearSelection();
        for (int row : rows) {
            ui.recordings_table->selectionModel()->select(ui.recordings_model->index(row, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Asks the window rather than the selection model, so the window's own step from selected
    // table rows to recordings is tested along with the selection.
    QStringList selected_ids() const
    {
        QStringList ids;
        for (const RecordingRow& r : w._selected_recording_rows()) {
            ids << r.recording_id;
        }
        return ids;
    }

    // Must stay ahead of the two references: members are initialised in the order declared, and
    // both references lead into the window held here.
    VoiceWindow v;
    TarvexWindow& w;
    RecordingsTabWidgets& ui;
};

}  // namespace

class TestRecordingsTab : public QObject {
    Q_OBJECT

private slots:
    void search_and_direction_filter_the_rows()
    {
        // "abc" stands in the station of a, the channel of b and, in mixed case, the notes of c,
        // and nowhere in d. Each of the three searched fields thus decides one row, and a search
        // that minds upper and lower case would lose c.
        Tab t({make_row("a", "2025-03-01T14:00:00+01:00", "K1ABC"),
               make_row("b", "2025-03-01T13:00:00+01:00", "W1XYZ", "TX", "The ABC net"),
               make_row("c", "2025-03-01T12:00:00+01:00", "W2XYZ", "RX", "Worldwide Channel", "QSO with aBc"),
               make_row("d", "2025-03-01T11:00:00+01:00", "W3XYZ", "RX")});
        QCOMPARE(t.listed(), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(t.ui.recording_selection_label->text(), QString("0 recordings selected"));
        t.ui.recording_search->setText("abc");
        QCOMPARE(t.listed(), (QStringList{"a", "b", "c"}));
        // The search text is still "abc", so both conditions must hold: b matches the text but was
        // transmitted and drops out.
        t.ui.recording_direction->setCurrentIndex(1);  // Received
        QCOMPARE(t.listed(), (QStringList{"a", "c"}));
        // Clearing the text leaves the direction filter in force: d comes back, while the
        // transmitted b stays hidden.
        t.ui.recording_search->clear();
        QCOMPARE(t.listed(), (QStringList{"a", "c", "d"}));
        t.ui.recording_direction->setCurrentIndex(2);
        QCOMPARE(t.listed(), QStringList{"b"});
        QCOMPARE(t.cell(0, 2), QString("Transmitted"));
    }

    void cells_and_details_of_one_recording()
    {
        RecordingRow r = make_row("a", "2025-03-01T13:00:00+01:00", "K1ABC-L", "TX", "Alpha");
        r.duration_ms = 2999;
        r.size_bytes = 500;
        Tab t({r, make_row("b", "2025-03-01T11:00:00+01:00")});
        // 1:00 PM lists before 11:00 AM, though its shown text sorts lower.
        QCOMPARE(t.listed(), (QStringList{"a", "b"}));
        QCOMPARE(t.cell(0, 0), QString("2025-03-01 01:00:00 PM"));
        QCOMPARE(t.cell(1, 0), QString("2025-03-01 11:00:00 AM"));
        // The table and the details round differently. 2999 ms is cut to 0:02 in the table and
        // rounded to 3.0 sec in the details; 500 bytes show as 1 KB in the table and as 0 KB in
        // the details.
        QCOMPARE(t.cell(0, 4), QString("0:02"));
        QCOMPARE(t.cell(0, 5), QString("1 KB"));
        QCOMPARE(t.ui.recordings_model->data(t.ui.recordings_model->index(0, 0), RecordingsTableModel::RECORDING_ROW_ROLE)
                     .value<RecordingRow>(),
                 r);

        QVERIFY(!t.ui.recording_notes->isEnabled());
        t.select({0});
        QCOMPARE(t.ui.recording_selection_label->text(), QString("1 recording selected"));
        QCOMPARE(t.ui.recording_details->text(), QString("K1ABC-L  \u2022  Transmitted\nAlpha\n2025-03-01 01:00:00 PM\n"
                                                         "Duration: 3.0 sec  \u2022  Size: 0 KB"));
        // Station and channel names come from other people, and as plain text any markup in them
        // is shown as typed instead of being rendered.
        QCOMPARE(t.ui.recording_details->textFormat(), Qt::PlainText);
        // The start time as the table shows it, not the stored text.
        QCOMPARE(t.ui.recording_details->text().split('\n').value(2), t.cell(0, 0));
        QVERIFY(t.ui.recording_notes->isEnabled());
        // add() wrote ten packets for this row, and so short a file gets one bar for each packet.
        QCOMPARE(t.ui.recording_waveform->values.size(), 10);
        t.select({0, 1});
        QCOMPARE(t.ui.recording_selection_label->text(), QString("2 recordings selected"));
        QCOMPARE(t.ui.recording_details->text(), QString("Multiple recordings selected."));
        // Two selected recordings have no single file to preview, so the bars of the first one
        // must be gone.
        QVERIFY(t.ui.recording_waveform->values.isEmpty());
        t.select({});
        QCOMPARE(t.ui.recording_details->text(), QString("Select one recording to view its details."));
    }

    // At the small window sizes a laptop gives, with each common desktop family, every text of
    // the tab is whole or elided with its tooltip, whatever its callsigns and folder.
    void the_tab_cuts_no_text_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QSize>("size");
        for (const char* family : {"Noto Sans", "DejaVu Sans", "Liberation Sans", "Nimbus Sans"}) {
            for (const QSize size : {QSize(864, 500), QSize(900, 600)}) {
                QTest::addRow("%s, %dx%d", family, size.width(), size.height()) << QString(family) << size;
            }
        }
    }

    void the_tab_cuts_no_text()
    {
        QFETCH(QString, family);
        QFETCH(QSize, size);
        // Qt quietly puts another font in place of a missing family, and the row would then
        // measure the wrong one; so a missing family fails the test here.
        QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + " is not installed"));
        // As a new user sees it on a 1280 x 1024 desktop, the application's sheet in that family.
        const double saved_scale = UI_SCALE;
        const QFont saved_font = QApplication::font();
        UI_SCALE = ui_scale_for_available(1280, 1024);
        // Text that asks for Segoe UI is drawn in the family under test. This, the scale and the
        // application font are set before the Tab is built, so that the window is laid out with
        // them.
        QFont::insertSubstitution("Segoe UI", family);
        QFont font(family);
        font.setPointSizeF(9.0);
        QApplication::setFont(font);
        qApp->setStyleSheet(test::with_font_family(dialog_style_sheet(), family));
        // Scale, style sheet, font and substitution belong to the whole process. A failed check
        // returns from the test early, and the guard puts them back on that way out too, so later
        // tests are not measured with this row's font.
        auto restore = qScopeGuard([&]() {
            UI_SCALE = saved_scale;
            qApp->setStyleSheet(QString());
            QApplication::setFont(saved_font);
            QFont::removeSubstitutions("Segoe UI");
        });

        RecordingRow a = make_row("a", "2025-03-01T13:00:00+01:00", "VE3LONGCALL-R", "TX",
                                  "A channel with a name far too long for its column");
        a.notes = "Net control, good signal";
        // A folder far longer than the settings line.
        Tab t({a, make_row("b", "2025-03-01T12:00:00+01:00"), make_row("c", "2025-03-01T11:00:00+01:00")},
              [](QSettings& s) {
                  // Adds to the folder already set instead of replacing it, so the archive stays
                  // beneath that folder while its path grows too long for the label.
                  s.setValue(AUDIO_HISTORY_LOCATION_KEY, s.value(AUDIO_HISTORY_LOCATION_KEY).toString()
                                                             + "/Station recordings/Shared with the whole club/"
                                                               "Tarvex Recordings of the club station");
              });
        t.w.setStyleSheet(test::with_font_family(t.w.styleSheet(), family));
        t.w.resize(size);
        t.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.w));
        auto* tabs = t.w.findChild<QTabWidget*>("AudioTabs");
        QVERIFY(tabs);
        tabs->setCurrentIndex(1);
        // One, none and three selected rows bring up the three different details texts: a
        // recording's data, the hint to select one, and the note that several are selected.
        for (const QList<int>& selection : {QList<int>{0}, QList<int>{}, QList<int>{0, 1, 2}}) {
            t.select(selection);
            QCoreApplication::processEvents();
            if (!qEnvironmentVariableIsEmpty("TARVEX_SCREENSHOTS")) {
                t.w.grab().save(QString("%1/recordings-%2-%3x%4-%5.png")
                                    .arg(qEnvironmentVariable("TARVEX_SCREENSHOTS"), QString(family).remove(' '))
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(selection.size()));
            }
            // Findings of the three checks below are gathered in one list, so a failure names
            // every squeezed text of this selection instead of stopping at the first.
            QStringList cut = test::cut_texts(tabs->currentWidget());
            // A box squeezed below its text showed as an empty square.
            for (QComboBox* box : tabs->currentWidget()->findChildren<QComboBox*>()) {
                // Boxes that would not be seen are left out, and up to 4 pixels less than the size
                // hint is allowed: with a hint of 120, a width of 116 passes and 115 is reported.
                if (box->isVisibleTo(&t.w) && box->width() < box->sizeHint().width() - 4) {
                    cut << QString("QComboBox \"%1\" %2 < %3").arg(box->currentText()).arg(box->width()).arg(box->sizeHint().width());
                }
            }
            // Texts from outside elide instead: each line within its width, the whole text its tooltip.
            for (ElidedLabel* label : tabs->currentWidget()->findChildren<ElidedLabel*>()) {
                // The shown text can hold several lines, as the details do, so each line is
                // measured by itself against the width inside the label's margins.
                const int room = label->contentsRect().width();
                for (const QString& line : label->shown_text().split('\n')) {
                    if (label->fontMetrics().horizontalAdvance(line) > room) {
                        cut << QString("ElidedLabel \"%1\" wider than %2").arg(line).arg(room);
                    }
                }
                // The tooltip has to follow the elision both ways: the whole text when something
                // was left out, and empty when the label already shows it all.
                QCOMPARE(label->toolTip(), label->is_elided() ? label->text() : QString());
            }
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        }
        // The folder that cannot show whole at this size ends in "…".
        QVERIFY(t.ui.recording_location_label->is_elided());
        // Without a label that really is elided, the checks in the loop could pass while testing
        // whole texts alone.
        QVERIFY(t.ui.recording_location_label->shown_text().endsWith(QChar(0x2026)));
    }

    // The count under the table is the number of selected rows among those shown: "Select
    // All" counts the rows the filter lists, a new filter starts from none, and the
    // housekeeping refresh keeps the count with the selection.
    void selection_count_matches_the_rows_data()
    {
        QTest::addColumn<int>("recordings");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("select_all");
        QTest::addColumn<int>("counted");
        QTest::newRow("empty archive") << 0 << "" << true << 0;
        QTest::newRow("one recording") << 1 << "" << true << 1;
        QTest::newRow("many recordings") << 7 << "" << true << 7;
        QTest::newRow("many, none selected") << 7 << "" << false << 0;
        // Of the rows r0 to r6, those with an odd number (r1, r3 and r5) carry the note "odd one",
        // which gives the count of 3.
        QTest::newRow("after a filter") << 7 << "odd" << true << 3;
        QTest::newRow("a filter that lists none") << 7 << "nothing like it" << true << 0;
    }

    void selection_count_matches_the_rows()
    {
        QFETCH(int, recordings);
        QFETCH(QString, search);
        QFETCH(bool, select_all);
        QFETCH(int, counted);
        QList<RecordingRow> rows;
        for (int i = 0; i < recordings; ++i) {
            rows << make_row(QString("r%1").arg(i), QString("2025-03-01T%1:00:00+01:00").arg(10 + i), "W1XYZ", "RX",
                             "Worldwide Channel", i % 2 == 1 ? "odd one" : QString());
        }
        Tab t(rows);
        // Just the number 1 takes the singular: 0 and 7 give "0 recordings selected" and "7
        // recordings selected".
        auto label_for = [](int n) { return QString("%1 recording%2 selected").arg(n).arg(n == 1 ? "" : "s"); };
        QCOMPARE(t.ui.recording_selection_label->text(), label_for(0));
        t.ui.recording_search->setText(search);
        if (select_all) {
            t.ui.recording_select_all_button->click();
        }
        QCOMPARE(t.ui.recordings_table->selectionModel()->selectedRows().size(), counted);
        QCOMPARE(t.ui.recording_selection_label->text(), label_for(counted));
        // After Select All the rows shown and the rows counted must be the same number, so hidden
        // rows cannot slip into the selection.
        if (select_all) {
            QCOMPARE(t.ui.recordings_model->rowCount(), counted);
        }

        // A new recording arrives: the same rows stay selected and counted.
        t.before_a_change();
        // The note matches the filter "odd" but not "nothing like it". In the "after a filter" row
        // the table therefore grows from 3 to 4 rows while the selection must stay at 3.
        t.add(make_row("new", "2025-03-02T09:00:00+01:00", "W1XYZ", "RX", "Worldwide Channel", "odd new"));
        t.tick();
        QCOMPARE(t.ui.recordings_model->rowCount(), t.listed().size());
        QCOMPARE(t.ui.recording_selection_label->text(), label_for(counted));
        // Another filter starts from no selection.
        t.ui.recording_search->setText("W1XYZ");
        // The new text matches the station of every row, yet the old selection must be dropped.
        // Select All then counts the added recording as well: 7 at the start gives 8.
        QCOMPARE(t.ui.recording_selection_label->text(), label_for(0));
        t.ui.recording_select_all_button->click();
        QCOMPARE(t.ui.recording_selection_label->text(), label_for(recordings + 1));
    }

    void housekeeping_keeps_the_selection_by_id_and_waits_for_the_notes()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00"), make_row("b", "2025-03-01T12:00:00+01:00"),
               make_row("c", "2025-03-01T11:00:00+01:00")});
        // Row 1 is b. The new recording n sorts to the top and moves b to row 2, so a selection
        // kept by row number would end on a.
        t.select({1});
        t.before_a_change();
        t.add(make_row("n", "2025-03-01T15:00:00+01:00"));
        t.tick();
        QCOMPARE(t.listed(), (QStringList{"n", "a", "b", "c"}));
        QCOMPARE(t.selected_ids(), QStringList{"b"});

        // While the notes editor has the focus the table is left alone.
        t.w.show();
        // A widget has the keyboard focus just while its window is active, so the window is
        // activated, and waited for, before the editor is given the focus that holds back the
        // refresh.
        QApplication::setActiveWindow(&t.w);
        QVERIFY(QTest::qWaitForWindowActive(&t.w));
        t.ui.recording_notes->setFocus();
        QVERIFY(t.ui.recording_notes->hasFocus());
        t.ui.recording_notes->setPlainText("typing");
        t.before_a_change();
        t.add(make_row("m", "2025-03-01T16:00:00+01:00"));
        t.tick();
        // The index already holds m, but the table keeps its four rows: a refresh now could
        // replace the text being typed.
        QCOMPARE(t.listed().size(), 4);
        QCOMPARE(t.ui.recording_notes->toPlainText(), QString("typing"));
        // Leaving the editor is enough. The next tick must pick up m although the index has not
        // changed since the tick that was held back.
        t.ui.recording_search->setFocus();
        t.tick();
        QCOMPARE(t.listed(), (QStringList{"m", "n", "a", "b", "c"}));
        QCOMPARE(t.selected_ids(), QStringList{"b"});

        // Another page shown: no refresh.
        t.w.shell_ui.pages->setCurrentIndex(0);
        t.before_a_change();
        t.add(make_row("o", "2025-03-01T17:00:00+01:00"));
        t.tick();
        // The index holds six rows by now; the table stays at the five it had when the page was
        // left.
        QCOMPARE(t.listed().size(), 5);
    }

    // A keystroke filters the rows loaded, at once and without reading the store: a
    // recording added meanwhile waits for the next tick.
    void a_keystroke_filters_what_is_loaded_without_a_read()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00", "K1ABC"), make_row("b", "2025-03-01T12:00:00+01:00", "K1XYZ"),
               make_row("c", "2025-03-01T11:00:00+01:00", "W2ABC")});
        t.add(make_row("n", "2025-03-01T15:00:00+01:00", "K1ABC"));
        // Kept as a mark: the same ticket at the end shows that neither the typing nor the
        // direction changes asked for a read. The row n added just before would match "k", so it
        // would also show up in the lists if one had run.
        const quint64 reads = t.w.recording.recordings_reader->latest_ticket();
        QTest::keyClick(t.ui.recording_search, 'k');
        // Each key narrows or widens the rows in memory: "k" leaves a and b, "k1a" leaves a, and
        // Backspace to "k1" brings b back.
        QCOMPARE(t.listed(), (QStringList{"a", "b"}));
        QTest::keyClick(t.ui.recording_search, '1');
        QTest::keyClick(t.ui.recording_search, 'a');
        QCOMPARE(t.listed(), QStringList{"a"});
        QTest::keyClick(t.ui.recording_search, Qt::Key_Backspace);
        QCOMPARE(t.listed(), (QStringList{"a", "b"}));
        t.ui.recording_direction->setCurrentIndex(2);  // Transmitted
        QVERIFY(t.listed().isEmpty());
        t.ui.recording_direction->setCurrentIndex(0);
        QCOMPARE(t.w.recording.recordings_reader->latest_ticket(), reads);
        QVERIFY(!t.w._recordings_read_pending());
        // The search text is still "k1", so the tick adds n at the top while c, whose station is
        // W2ABC, stays filtered out.
        t.tick();
        QCOMPARE(t.listed(), (QStringList{"n", "a", "b"}));
    }

    // A read that brings a new recording, loses one and changes another keeps the selected
    // row selected and current, its details shown, and the table where the user scrolled it.
    void a_read_keeps_the_selection_and_the_scroll_position()
    {
        QList<RecordingRow> rows;
        for (int i = 0; i < 200; ++i) {
            // Minutes count down within each block of 60: r000 starts at 10:59, r059 at 10:00 and
            // r060 at 11:59. Listed newest first, r180 is at the top and row 150 is r010, so row
            // numbers and ids do not run together.
            rows << make_row(QString("r%1").arg(i, 3, 10, QChar('0')),
                             QString("2025-03-01T%1:%2:00+01:00").arg(10 + i / 60).arg(59 - i % 60, 2, 10, QChar('0')));
        }
        Tab t(rows);
        t.w.resize(1200, 800);
        t.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.w));
        t.w.findChild<QTabWidget*>("AudioTabs")->setCurrentIndex(1);
        QCoreApplication::processEvents();
        QTableView* table = t.ui.recordings_table;
        table->scrollTo(t.ui.recordings_model->index(150, 0), QAbstractItemView::PositionAtCenter);
        // Chosen as a click does: selected and current, where the arrow keys go on from.
        table->selectionModel()->setCurrentIndex(t.ui.recordings_model->index(150, 1),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QString selected = t.selected_ids().value(0);
        const int scrolled = table->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        QCoreApplication::processEvents();

        // The new recording goes in above the selected one, which moves from row 150 to 151. The
        // deleted r020 was at row 160, below it, and the changed r180 was at the top. One row more
        // and one less leave the total at 200.
        t.before_a_change();
        t.add(make_row("new", "2025-03-02T09:00:00+01:00"));
        sqlite3* db = nullptr;
        sqlite3_open(t.w.recording_store->database_path().toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 10000);
        QCOMPARE(sqlite3_exec(db, "DELETE FROM recordings WHERE recording_id = 'r020'; "
                                  "UPDATE recordings SET notes = 'heard well' WHERE recording_id = 'r180'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        t.tick();
        QCOMPARE(t.ui.recordings_model->rowCount(), 200);
        QCOMPARE(t.listed().value(0), QString("new"));
        QVERIFY(!t.listed().contains("r020"));
        QCOMPARE(t.selected_ids(), QStringList{selected});
        QVERIFY(table->currentIndex().isValid());
        // The current index is compared by recording id because its row number has changed; it
        // must have moved along with the selected recording.
        QCOMPARE(t.ui.recordings_model->row_at(table->currentIndex().row()).recording_id, selected);
        QCOMPARE(table->verticalScrollBar()->value(), scrolled);
        QCOMPARE(t.ui.recording_selection_label->text(), QString("1 recording selected"));
        QVERIFY(t.ui.recording_notes->isEnabled());
    }

    // A read of the folder the store left (a folder change overtook it) is not shown.
    void a_read_of_a_folder_left_behind_is_dropped()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00")});
        RecordingListRead read;
        // The read carries the newest ticket, so it cannot be turned away as outdated. The
        // different root is what must get it dropped; otherwise x would take the place of a.
        read.ticket = t.w.recording.recordings_reader->latest_ticket();
        read.root = t.root() + "/elsewhere";
        read.entries = recording_list({make_row("x", "2025-03-01T14:00:00+01:00")});
        t.w._recordings_read_finished(read);
        QCOMPARE(t.listed(), QStringList{"a"});
    }

    void waveform_of_ogg_and_wav_files_data()
    {
        QTest::addColumn<int>("packets");
        QTest::addColumn<QList<double>>("bars");
        // 81 packets no longer fit one to a bar, so two share a bar: 40 full bars and a last one
        // with a single packet, at half height. With 80 packets each still has a bar of its own.
        QList<double> bars81(40, 1.0);
        bars81 << 0.5;
        QTest::newRow("81 equal packets") << 81 << bars81;
        QTest::newRow("80 equal packets") << 80 << QList<double>(80, 1.0);
        QTest::newRow("one packet") << 1 << QList<double>{1.0};
    }

    void waveform_of_ogg_and_wav_files()
    {
        QFETCH(int, packets);
        QFETCH(QList<double>, bars);
        Tab t;
        t.add(make_row("a", "2025-03-01T13:00:00+01:00"), packets);
        // The row was added after the Tab was built, so the table has to be read again before row
        // 0 can be selected.
        t.reload();
        t.select({0});
        QCOMPARE(t.ui.recording_waveform->values, bars);
    }

    // 11 minutes make 63,360,000 bytes, or 33000 chunks of 1920 bytes. Spread over 80 bars that is
    // 413 to a bar, with 373 left for the last; cut to 30000 it is exactly 375 each. The samples
    // are zeros and full bars are expected all the same, so bar height here does not stand for
    // loudness.
    void long_wav_previews_at_most_30000_chunks()
    {
        Tab t;
        RecordingRow r = make_row("w", "2025-03-01T13:00:00+01:00");
        r.file_path = "2025-03-01/long.wav";
        const QString path = t.root() + '/' + r.file_path;
        _write_pcm_wav(path, {QByteArray(1920, '\0')});
        // 11 minutes of frames, sparse: only the header is real.
        const qint64 data = qint64(11) * 60 * 48000 * 2;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Growing the file fills it with zeros without writing them out, which keeps a file of
        // some 63 MB quick to make.
        QVERIFY(file.resize(WAV_HEADER_BYTES + data));
        // In the plain 44-byte PCM header the size of the data chunk is the 32-bit little-endian
        // number at byte 40. It still describes the single chunk written above and must be raised
        // to match the grown file.
        file.seek(40);
        char size[4];
        qToLittleEndian(quint32(data), size);
        file.write(size, 4);
        file.close();
        t.add(r);
        t.reload();
        t.select({0});
        // 33000 whole chunks would leave a shorter last bar; 30000 fill 80 bars evenly.
        QCOMPARE(t.ui.recording_waveform->values, QList<double>(80, 1.0));

        // Broken and missing files show no preview; their rows stay.
        QFile broken(path);
        // WriteOnly truncates, so the long recording is replaced by these few bytes and no valid
        // header is left.
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a wave file");
        broken.close();
        // The file has changed but the selection has not. Clearing it and selecting the row again
        // is what makes the tab look at the file once more.
        t.select({});
        t.select({0});
        QVERIFY(t.ui.recording_waveform->values.isEmpty());
        QFile::remove(path);
        t.select({});
        t.select({0});
        QVERIFY(t.ui.recording_waveform->values.isEmpty());
        QCOMPARE(t.listed(), QStringList{"w"});
    }

    void delete_asks_then_removes_file_and_row()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00"), make_row("b", "2025-03-01T12:00:00+01:00")});
        const QString file = t.root() + "/2025-03-01/a.ogg";
        QVERIFY(QFile::exists(file));
        t.select({0});
        // The question is asked inside the delete call, so its answer has to be waiting in the
        // queue beforehand; false declines.
        t.v.prompts.question_answers.enqueue(false);
        t.w._delete_selected_recordings();
        QCOMPARE(t.v.prompts.last("question")->text,
                 QString("Delete 1 selected recording(s)? The local audio files and history entries will be "
                         "permanently removed."));
        QCOMPARE(t.v.prompts.last("question")->title, APP_NAME);
        // Longer than the 250 ms an accepted delete waits before it starts, so a deletion begun in
        // spite of the refusal would show in the list by now.
        QTest::qWait(400);
        QCOMPARE(t.listed(), (QStringList{"a", "b"}));

        t.v.prompts.question_answers.enqueue(true);
        t.w._delete_selected_recordings();
        QCOMPARE(t.listed(), (QStringList{"a", "b"}));  // 250 ms later
        QTRY_COMPARE(t.listed(), QStringList{"b"});
        QVERIFY(!QFile::exists(file));
        QCOMPARE(t.v.prompts.count("warning"), 0);
    }

    void a_file_outside_the_root_stays_after_twelve_attempts()
    {
        RecordingRow outside = make_row("x", "2025-03-01T13:00:00+01:00");
        // The path leads out of the archive folder, so the delete must leave such a file alone,
        // and add() writes none for it. The row then stands for a file that cannot be removed,
        // however often it is tried.
        outside.file_path = "../elsewhere.ogg";
        Tab t({outside});
        t.select({0});
        t.v.prompts.question_answers.enqueue(true);
        t.w._delete_selected_recordings();
        // After 2.5 seconds the attempts must still be going on without a warning; the next check
        // gives them up to 5 seconds more to end in one.
        QTest::qWait(2500);
        QCOMPARE(t.v.prompts.count("warning"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(t.v.prompts.count("warning"), 1, 5000);
        QCOMPARE(t.v.prompts.last("warning")->text,
                 QString("Some recording files remained in use after several attempts and could not be deleted. Their "
                         "history entries were kept so you can close the program using them and try again."));
        QCOMPARE(t.listed(), QStringList{"x"});
        // Once the warning is out the attempts are over: a further wait must not bring a second
        // one.
        QTest::qWait(400);
        QCOMPARE(t.v.prompts.count("warning"), 1);
    }

    void notes_are_trimmed_and_cut_to_1000_characters()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00")});
        t.select({0});
        // Trimming has to come before the cut. Cutting first would spend three of the 1000
        // characters on the leading blanks and leave 997 letters.
        t.ui.recording_notes->setPlainText("  \n" + QString(1200, 'n') + " \t");
        t.w._save_recording_notes();
        QCOMPARE(t.w.recording_store->rows().value(0).notes, QString(1000, 'n'));
        // The model's copy must change along with the index: no read is made here, and selecting
        // the row again would otherwise show the old notes.
        QCOMPARE(t.ui.recordings_model->cached_row(0).notes, QString(1000, 'n'));
    }

    void failing_index_warns()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00")});
        t.select({0});
        // The index replaced by a folder: every connection fails.
        const QString database = t.w.recording_store->database_path();
        // The write-ahead log and its shared-memory file belong to the database and are removed
        // with it; the main name has to be free for the folder made next.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(database + suffix);
        }
        QVERIFY(QDir().mkpath(database));
        t.w._save_recording_notes();
        QCOMPARE(t.v.prompts.count("warning"), 1);
        QVERIFY(t.v.prompts.last("warning")->text.startsWith("Unable to save the recording notes: "));

        t.select({0});
        t.v.prompts.question_answers.enqueue(true);
        t.w._delete_selected_recordings();
        // The deletion runs after a delay, not inside the call, so its warning is waited for; the
        // one about the notes was there as soon as the call returned.
        QTRY_COMPARE(t.v.prompts.count("warning"), 2);
        QVERIFY(t.v.prompts.last("warning")->text.startsWith("Unable to delete the selected recordings: "));
        // Longer than two of the 250 ms delays, so another attempt would have shown itself. Files
        // in use are tried again, a failing index is not.
        QTest::qWait(600);
        QCOMPARE(t.v.prompts.count("warning"), 2);  // no retries after a failure
        QVERIFY(t.listed().isEmpty());              // the index cannot be read
    }

    void right_click_selects_an_unselected_row_only()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00"), make_row("b", "2025-03-01T12:00:00+01:00"),
               make_row("c", "2025-03-01T11:00:00+01:00")});
        t.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.w));
        // The context menu runs an event loop of its own and returns when the menu closes. A timer
        // queued beforehand fires inside that loop and closes the popup; it must therefore be set
        // anew before each call, or the test would hang.
        auto close_menu = []() {
            QTimer::singleShot(0, []() {
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    popup->close();
                }
            });
        };
        auto point_of = [&](int row) { return t.ui.recordings_table->visualRect(t.ui.recordings_model->index(row, 1)).center(); };
        t.select({0, 1});
        close_menu();
        // Row 0 is part of the selection, so a right click on it keeps both rows for the menu's
        // actions. Row 2 below is not, and the click makes it the whole selection.
        t.w._recordings_context_menu(point_of(0));
        QCOMPARE(t.selected_ids(), (QStringList{"a", "b"}));
        close_menu();
        t.w._recordings_context_menu(point_of(2));
        QCOMPARE(t.selected_ids(), QStringList{"c"});

        // The window is the menu's parent, but the pointer deletes the menu first, at the end of
        // the test, and a deleted child takes itself off its parent's list, so it is freed once.
        std::unique_ptr<QMenu> menu(t.w._recordings_menu(&t.w));
        QStringList entries;
        for (QAction* action : menu->actions()) {
            // A separator has no text of its own; the dash makes its place in the menu part of the
            // comparison.
            entries << (action->isSeparator() ? QString("-") : action->text());
        }
        QCOMPARE(entries, (QStringList{"Play", "Copy Recording Files", "Export Selected\u2026",
                                       "Export as One Recording\u2026", "-", "Open File Location",
                                       "Delete Selected\u2026"}));
    }

    void open_file_location_opens_folders_inside_the_root()
    {
        RecordingRow outside = make_row("x", "2025-03-01T12:00:00+01:00");
        outside.file_path = "../../etc/passwd";
        RecordingRow later = make_row("a", "2025-03-02T13:00:00+01:00");
        later.file_path = "2025-03-02/a.ogg";
        // The later day sorts first, so row 0 is the recording inside the archive and row 1 the
        // one whose path leads out of it.
        Tab t({later, outside});
        // With the whole archive folder gone, the action has to create the folder it is about to
        // open; the two exists() checks below rely on that.
        QDir(t.root()).removeRecursively();
        // Nothing is selected here, so the archive folder itself is opened.
        t.w._open_recording_location();
        QCOMPARE(t.v.prompts.opened_urls.value(0), QUrl::fromLocalFile(t.root()));
        QVERIFY(QDir(t.root()).exists());
        t.select({0});
        t.w._open_recording_location();
        QCOMPARE(t.v.prompts.opened_urls.value(1), QUrl::fromLocalFile(t.root() + "/2025-03-02"));
        QVERIFY(QDir(t.root() + "/2025-03-02").exists());
        // The stored path climbs out of the archive. The action must not follow it and opens the
        // archive folder instead, without a warning.
        t.select({1});
        t.w._open_recording_location();
        QCOMPARE(t.v.prompts.opened_urls.value(2), QUrl::fromLocalFile(t.root()));
        QCOMPARE(t.v.prompts.count("warning"), 0);
        // From here on opening a folder is reported as failed, and that has to reach the user as a
        // warning.
        t.v.prompts.open_url_result = false;
        t.w._open_recording_location();
        QCOMPARE(t.v.prompts.count("warning"), 1);
    }

    void change_folder_switches_the_archive()
    {
        Tab t({make_row("a", "2025-03-01T13:00:00+01:00")});
        QTemporaryDir other;
        // An empty path is what a cancelled folder dialog returns; the archive and its list must
        // stay as they were.
        t.v.prompts.file_answers.enqueue(QString());
        t.w._change_recording_folder();
        QCOMPARE(t.v.prompts.last("existing_directory")->title, QString("Choose Tarvex Recordings Folder"));
        QCOMPARE(t.listed(), QStringList{"a"});

        t.v.prompts.file_answers.enqueue(other.path());
        t.w._change_recording_folder();
        QCOMPARE(t.v.temp.settings()->value(AUDIO_HISTORY_LOCATION_KEY).toString(), other.path());
        QCOMPARE(t.ui.recording_location_label->text(), other.path());
        // The store's root is waited for, as it need not change within the call. It is compared in
        // canonical form because the temporary folder may be reached by a symbolic link, whereas
        // the setting and the label keep the path as it was chosen.
        QTRY_COMPARE(t.w.recording_store->root(), QDir(other.path()).canonicalPath());
        t.tick();
        QVERIFY(t.listed().isEmpty());
        QVERIFY(QFile::exists(QDir(other.path()).filePath("recordings.db")));
        t.w.recording_store->close();  // its cleanup is done before the folder goes
    }

    void archive_settings_start_from_the_store_data()
    {
        QTest::addColumn<QVariant>("retention");
        QTest::addColumn<QString>("retention_text");
        QTest::addColumn<QVariant>("maximum");
        QTest::addColumn<QString>("maximum_text");
        // An invalid QVariant stands for a key that is not set; the test then writes nothing and
        // the tab has to show its defaults.
        QTest::newRow("defaults") << QVariant() << "30 days" << QVariant() << "1 GB";
        QTest::newRow("never, unlimited") << QVariant(0) << "Never" << QVariant(0) << "Unlimited";
        // 14 days and 700 MB are not among the choices. The boxes show the lower neighbours, 7
        // days and 500 MB, while the stored numbers must stay as they are.
        QTest::newRow("unmatched values stay") << QVariant(14) << "7 days" << QVariant(700) << "500 MB";
    }

    void archive_settings_start_from_the_store()
    {
        QFETCH(QVariant, retention);
        QFETCH(QString, retention_text);
        QFETCH(QVariant, maximum);
        QFETCH(QString, maximum_text);
        Tab t({}, [&](QSettings& s) {
            if (retention.isValid()) {
                s.setValue(keys::AUDIO_HISTORY_RETENTION_DAYS, retention);
            }
            if (maximum.isValid()) {
                s.setValue(keys::AUDIO_HISTORY_MAXIMUM_MB, maximum);
            }
        });
        QCOMPARE(t.ui.recording_retention->currentText(), retention_text);
        QCOMPARE(t.ui.recording_storage_limit->currentText(), maximum_text);
        // Showing the values must not write them. Unset keys have to be still unset and 14 still
        // 14, or merely opening the window would shorten the retention to 7 days.
        auto stored = t.v.temp.settings();
        QCOMPARE(stored->value(keys::AUDIO_HISTORY_RETENTION_DAYS), retention);
        QCOMPARE(stored->value(keys::AUDIO_HISTORY_MAXIMUM_MB), maximum);
        // A choice made in the box is written at once, the size in megabytes: 5 GB becomes 5 *
        // 1024 = 5120.
        t.ui.recording_retention->setCurrentText("90 days");
        t.ui.recording_storage_limit->setCurrentText("5 GB");
        stored = t.v.temp.settings();
        QCOMPARE(stored->value(keys::AUDIO_HISTORY_RETENTION_DAYS).toInt(), 90);
        QCOMPARE(stored->value(keys::AUDIO_HISTORY_MAXIMUM_MB).toInt(), 5120);
    }

    void save_switch_starts_from_old_keys_and_writes_all_three_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("saveAudio off wins") << QVariantMap{{"audioHistory/saveAudio", false},
                                                           {"audioHistory/saveReceived", true}}
                                            << false;
        // One of the older keys is stored and the other is absent, which counts as on. In the next
        // row a single key that is off is enough to turn the switch off.
        QTest::newRow("older keys both on") << QVariantMap{{"audioHistory/saveReceived", true}} << true;
        QTest::newRow("older keys, one off") << QVariantMap{{"audioHistory/saveTransmitted", false}} << false;
    }

    void save_switch_starts_from_old_keys_and_writes_all_three()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, checked);
        Tab t({}, [&](QSettings& s) {
            // The newer key outranks the older ones, so a value already in the test's settings
            // would hide them. It is removed first, and the loop puts it back for the row that
            // needs it.
            s.remove("audioHistory/saveAudio");
            for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
                s.setValue(it.key(), it.value());
            }
        });
        QCOMPARE(t.ui.record_audio_check->isChecked(), checked);
        // Read before the switch is touched: building the tab alone must bring all three keys to
        // the state the switch shows.
        auto settings = t.v.temp.settings();
        for (const QString& key : {keys::AUDIO_HISTORY_SAVE_AUDIO, keys::AUDIO_HISTORY_SAVE_RECEIVED,
                                   keys::AUDIO_HISTORY_SAVE_TRANSMITTED}) {
            QCOMPARE(settings->value(key).toBool(), checked);
        }
        t.ui.record_audio_check->setChecked(!checked);
        QCOMPARE(t.w._recording_enabled(), !checked);
    }

    void first_tick_cleans_up_then_once_a_minute()
    {
        // A recording past its retention: started 40 days before the fake wall clock.
        Tab t;
        // The test makes the ticks. On a slow machine the window's own first tick can come
        // while the tab is still being built, before the old row is there: start from the
        // state before it.
        t.w.recording.recording_refresh_timer->stop();
        t.w.recording.recording_cleanup_ran = false;
        // Measured from the test's clock, which the cleanup is to go by, and not from the
        // machine's. 40 days of 86400 seconds lie beyond the default retention of 30 days.
        const QDateTime old = QDateTime::fromSecsSinceEpoch(qint64(t.v.clock.wall_time()) - 40 * 86400);
        RecordingRow r = make_row("old", format_started_at(old));
        t.add(r);
        t.w._recording_housekeeping();
        QTRY_VERIFY_WITH_TIMEOUT(t.w.recording_store->rows().isEmpty(), 20000);
        // Just as old as the first row, but added after the cleanup has run, so it shows whether a
        // later tick cleans up again.
        t.add(make_row("old2", r.started_at));
        t.v.clock.advance(30);
        t.w._recording_housekeeping();
        // Gives a cleanup that should not have started the time to finish, since its effect on the
        // rows need not be there when the handler returns.
        QTest::qWait(200);
        QCOMPARE(t.w.recording_store->rows().size(), 1);
        // 30 and 31 seconds make 61 since the first cleanup, just past the minute, so this tick
        // has to clean up again.
        t.v.clock.advance(31);
        t.w._recording_housekeeping();
        QTRY_VERIFY(t.w.recording_store->rows().isEmpty());
    }
};

TARVEX_TEST_MAIN(TestRecordingsTab)
#include "tst_recordings_tab.moc"
