// Recording playback from the Recordings tab on a fake player, keying the radio on a
// fake serial port with fake time-outs; copies to the clipboard and a folder; the merged
// export on its thread, awaited through the window's signal.

#include "gateway/radio_gateway_controller.h"
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_recording_player.h"
#include "support/fake_serial_port.h"
#include "support/fake_timeout_timer.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "support/ui/gateway_driver.h"
#include "voice/ogg_opus_file.h"
#include "voice/opus_codec.h"
#include "voice/recording_settings.h"
#include "voice/recordings_table_model.h"
#include "voice/voice_settings.h"
#include "voice/wav_file.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <sqlite3.h>

using namespace tarvex;

namespace {

// A file that cannot be opened reads as empty bytes, just like an empty file, so tests that must
// tell the two apart also check that the file exists.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One encoder makes all the packets, so its state carries from frame to frame. The sine runs on as
// well: sample i of packet p is taken at p * OPUS_FRAME_SAMPLES + i, which leaves no jump in phase
// at a packet's edge.
QList<QByteArray> tone_packets(int count, double hz)
{
    std::unique_ptr<OpusFrameEncoder> encoder = OpusFrameEncoder::create();
    QList<QByteArray> packets;
    for (int p = 0; p < count; ++p) {
        QList<qint16> samples;
        for (int i = 0; i < OPUS_FRAME_SAMPLES; ++i) {
            // The peak of 8000 stays well within the 32767 of a qint16, so the cast cannot
            // overflow.
            samples << qint16(8000 * std::sin(2 * M_PI * hz * (p * OPUS_FRAME_SAMPLES + i) / OPUS_SAMPLE_RATE));
        }
        packets << encoder->encode(test::pcm_from_samples(samples));
    }
    return packets;
}

// The granule position of the file's last page.
quint64 last_granule(const QByteArray& ogg)
{
    // The granule position is 8 little-endian bytes at offset 6 of a page header, after the 4-byte
    // "OggS", a version byte and a flags byte. The data must hold at least one page, as a search
    // without a hit is not handled.
    const qsizetype last = ogg.lastIndexOf("OggS");
    return qFromLittleEndian<quint64>(ogg.constData() + last + 6);
}

// A window built on fakes, with a recordings folder and settings of its own. The window gets plain
// pointers to the fakes held here, so they must outlive it. Tests add rows, select them, start an
// action, and then read what the fake player, serial port and prompts have noted.
struct Playback {
    explicit Playback(bool external_ptt = true)
    {
        {
            // The settings are written before the window is built, so that it starts with this
            // folder and this state of the external PTT box. The block lets go of the handle
            // before the window comes up.
            auto store = temp.settings();
            store->setValue(AUDIO_HISTORY_LOCATION_KEY, recordings.path());
            store->setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, false);
            store->setValue(keys::AUDIO_HISTORY_PLAY_TO_EXTERNAL_PTT, external_ptt);
        }
        // The only output is also the default one; its id comes back as "device spk-1" in the
        // player's calls.
        audio.set_outputs({test::FakeAudioBackend::output("spk-1", "Desk speaker")},
                          test::FakeAudioBackend::output("spk-1", "Desk speaker"));
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.clock = &clock;
        services.audio = &audio;
        services.schedule_first_connection = false;
        services.recording_player = &player;
        services.serial_facility = serial;
        services.timeout_timers = timers.factory();
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        // The rows themselves are not needed here. Later add() opens the same database directly
        // and inserts into its recordings table, which has to exist by then.
        w().recording_store->rows();
        w().shell_ui.pages->setCurrentWidget(w().shell_ui.audio_page);
        QCoreApplication::processEvents();
        // The radio is connected only once the window stands, since its gateway belongs to the
        // window. Taking the events afterwards empties the port's history, so that rts() starts
        // with the lines a test causes and not with those of connecting.
        test::gateway_of(w()).radio().connect_serial("/dev/ttyFAKE0", 9600);
        serial->take_events();
    }
    ~Playback()
    {
        // The window goes first, while the fakes it points to are still alive. Member order would
        // give the same result, as window is declared last, but this line does not depend on that
        // order.
        window.reset();
    }

    TarvexWindow& w() { return *window; }
    QString root() { return w().recording_store->root(); }
    // The day folder is fixed and does not follow started_at, so every recording made by add()
    // must be given a start on that day to match its folder.
    QString path_of(const QString& id, const QString& extension = "ogg")
    {
        return root() + "/2025-03-01/" + id + "." + extension;
    }

    // A row of the index with its file: Ogg packets, or WAV frames for a ".wav" row.
    void add(const QString& id, const QString& started_at, const QList<QByteArray>& data = {QByteArray(60, 'p')},
             const QString& extension = "ogg")
    {
        // The index holds the path relative to the store's root, while the file is written under
        // the full path. path_of() must build the same path.
        const QString relative = "2025-03-01/" + id + "." + extension;
        // The comparison is case-sensitive: "wav" gets WAV frames, but "WAV" gets Ogg content
        // under a WAV name, which the mixed formats test relies on.
        if (extension == "wav") {
            _write_pcm_wav(root() + '/' + relative, data);
        } else {
            _write_ogg_opus(root() + '/' + relative, data);
        }
        sqlite3* db = nullptr;
        sqlite3_open(w().recording_store->database_path().toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 10000);  // the store's worker may be writing the index
        // The values go into the text as they are, so an id or a time must not contain a single
        // quote. The three-argument arg() replaces all the marks in one pass, so a percent sign
        // inside a value is not taken for a mark.
        const QString sql = QStringLiteral("INSERT INTO recordings VALUES ('%1', '%2', 'W1XYZ', 'RX', 'chn_a', 'A', "
                                           "1000, 100, '%3', '')")
                                .arg(id, started_at, relative);
        QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // The row was inserted behind the window's back, so the table has to be told to read
        // again. The wait below keeps the event loop turning until the read is in, and a test can
        // select the row as soon as add() returns.
        w()._reload_recordings_table();
        QTRY_VERIFY(!w()._recordings_read_pending());  // read off the UI thread
    }

    void select_all() { w().recordings_ui.recordings_table->selectAll(); }
    void select_ids(const QStringList& ids)
    {
        QTableView* table = w().recordings_ui.recordings_table;
        // The old selection is cleared once, and then each matching row is added to what is
        // selected, so several ids can be selected together. An id with no row is passed over.
        table->clearSelection();
        for (int row = 0; row < w().recordings_ui.recordings_model->rowCount(); ++row) {
            if (ids.contains(w().recordings_ui.recordings_model->row_at(row).recording_id)) {
                table->selectionModel()->select(w().recordings_ui.recordings_model->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        }
    }
    // Reads the port's events without taking them, so each call gives the whole history since the
    // last take_events(). That is why the tests compare against growing lists, such as "rts on"
    // and later "rts on", "rts off".
    QStringList rts() const
    {
        QStringList lines;
        for (const QString& e : serial->events()) {
            if (e.startsWith("rts")) {
                lines << e;
            }
        }
        return lines;
    }
    QString status() { return w().statusBar()->currentMessage(); }

    // The merge's result, awaited through the window's signal.
    QList<QVariant> merge(const QString& destination)
    {
        // The spy and the answer to the file dialog must both be in place before the merge starts:
        // the dialog takes its answer during the call, and the spy records only signals sent after
        // it was made.
        QSignalSpy finished(window.get(), &TarvexWindow::recording_export_finished);
        prompts.file_answers.enqueue(destination);
        w()._merge_selected_recordings();
        // The result is the destination and true, or an error text and false. An empty list means
        // that no signal came within ten seconds, which then fails the caller's comparison.
        if (!finished.wait(10000)) {
            return {};
        }
        QCoreApplication::processEvents();  // the result box, shown queued
        return finished.takeFirst();
    }

    test::TempSettings temp;
    QTemporaryDir recordings;
    test::FakePrompts prompts;
    test::FakeClock clock;
    test::FakeAudioBackend audio;
    test::FakeRecordingPlayer player;
    // Members are initialised in the order of their declaration, so clock, whose address is passed
    // here, must stay above this line.
    std::shared_ptr<test::FakeSerialFacility> serial = std::make_shared<test::FakeSerialFacility>(&clock);
    test::FakeTimeoutTimers timers;
    std::unique_ptr<TarvexWindow> window;
};

}  // namespace

// Qt Test runs each private slot as a test. Each one builds its own Playback, so settings, index
// and fakes start afresh; only things of the whole process, such as the clipboard and the working
// directory, carry over.
class TestRecordingPlayback : public QObject {
    Q_OBJECT

private slots:
    void selection_plays_oldest_first_with_the_radio_keyed_throughout()
    {
        Playback p;
        // The order of adding is neither that of time nor that of the table. Added: noon, eleven,
        // one; in the table, newest first: one, noon, eleven; to be played: eleven, noon, one.
        // Only sorting by start time gives the last.
        p.add("noon", "2025-03-01T12:00:00+01:00");
        p.add("eleven", "2025-03-01T11:00:00+01:00");
        p.add("one", "2025-03-01T13:00:00+01:00");
        p.select_all();
        QStringList rts_at_first_load;
        // Takes a snapshot of the RTS lines at the moment the first file is loaded. The word
        // "loaded" is appended even when there are no lines, so the list is no longer empty and
        // later files do not overwrite it.
        connect(&p.player, &RecordingPlayer::media_status_changed, this, [&](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia && rts_at_first_load.isEmpty()) {
                rts_at_first_load = p.rts() << "loaded";
            }
        });
        p.w()._play_selected_recording();
        QCOMPARE(rts_at_first_load, (QStringList{"rts on", "loaded"}));  // keyed before the first file
        QCOMPARE(p.rts(), QStringList{"rts on"});
        QCOMPARE(p.player.played, QStringList{p.path_of("eleven")});
        QVERIFY(p.player.calls.contains("device spk-1"));
        QVERIFY(test::gateway_of(p.w()).keyed_for_playback());
        // The newest timer is the transmit time-out armed by the keying, and it must run for the
        // gateway's own limit.
        QCOMPARE(p.timers.last()->seconds, test::gateway_of(p.w()).timeout_seconds());
        // The playing row is marked.
        RecordingsTableModel* model = p.w().recordings_ui.recordings_model;
        QCOMPARE(model->playing_id(), QString("eleven"));
        // The table shows the newest first, so the oldest of the three rows, "eleven", is row 2.
        QVERIFY(model->data(model->index(2, 0)).toString().startsWith(RecordingsTableModel::PLAYING_MARK));
        // Moving the mark changes the model's data but must not cost the user the selection.
        QCOMPARE(p.w().recordings_ui.recordings_table->selectionModel()->selectedRows().size(), 3);

        // Each end of media moves on to the next file: eleven to noon, then noon to one. The RTS
        // line must not drop in between, so there is still a single "rts on" after both.
        p.player.end_of_media();
        p.player.end_of_media();
        QCOMPARE(p.player.played, (QStringList{p.path_of("eleven"), p.path_of("noon"), p.path_of("one")}));
        QCOMPARE(p.rts(), QStringList{"rts on"});
        QCOMPARE(model->playing_id(), QString("one"));
        // The third end finds the queue empty, and only now is the radio released and the playing
        // mark removed.
        p.player.end_of_media();
        QCOMPARE(p.rts(), (QStringList{"rts on", "rts off"}));
        QVERIFY(!test::gateway_of(p.w()).keyed_for_playback());
        QVERIFY(p.w().recording.recording_current_play_path.isEmpty());
        QVERIFY(model->playing_id().isEmpty());
    }

    void without_the_box_nothing_is_keyed()
    {
        Playback p(false);
        p.add("a", "2025-03-01T12:00:00+01:00");
        p.select_all();
        p.w().recordings_ui.recording_play_button->click();
        QCOMPARE(p.player.played.size(), 1);
        p.player.end_of_media();
        QVERIFY(p.rts().isEmpty());
    }

    void missing_files_are_skipped()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.add("b", "2025-03-01T12:00:00+01:00");
        p.add("c", "2025-03-01T13:00:00+01:00");
        // Only the file goes; the row stays in the index and can still be selected, so playback
        // itself has to notice the gap.
        QFile::remove(p.path_of("b"));
        p.select_all();
        p.w()._play_selected_recording();
        p.player.end_of_media();
        QCOMPARE(p.player.played, (QStringList{p.path_of("a"), p.path_of("c")}));
        p.player.end_of_media();

        QFile::remove(p.path_of("a"));
        QFile::remove(p.path_of("c"));
        // The first half has left "rts on" and "rts off" in the history. Emptying it lets the last
        // check show that a selection without a single playable file never keys the radio.
        p.serial->take_events();
        p.w()._play_selected_recording();
        QCOMPARE(p.prompts.count("warning"), 1);
        QCOMPARE(p.prompts.last("warning")->text, QString("The selected recording file is missing."));
        QCOMPARE(p.prompts.last("warning")->title, APP_NAME);
        QCOMPARE(p.player.played.size(), 2);
        QVERIFY(p.rts().isEmpty());
    }

    void play_again_releases_then_keys_again()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.add("b", "2025-03-01T12:00:00+01:00");
        p.select_all();
        p.w()._play_selected_recording();
        // Starting again while "a" plays ends the first playback fully, release included, before
        // keying anew. The queue is built afresh and holds only what is still to come, so "b" is
        // in it once and "a" is not.
        p.w()._play_selected_recording();
        QCOMPARE(p.rts(), (QStringList{"rts on", "rts off", "rts on"}));
        QCOMPARE(p.player.played, (QStringList{p.path_of("a"), p.path_of("a")}));
        QCOMPARE(p.w().recording.recording_play_queue, QStringList{p.path_of("b")});
    }

    void unticking_releases_while_the_sound_goes_on()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.select_all();
        p.w()._play_selected_recording();
        // Starting a playback may itself stop the player first, so the calls are cleared to let
        // the check below see only what unticking does.
        p.player.calls.clear();
        p.w().recordings_ui.recording_external_ptt_check->setChecked(false);
        QCOMPARE(p.rts(), (QStringList{"rts on", "rts off"}));
        QVERIFY(!p.player.calls.contains("stop"));
        QCOMPARE(p.w().recording.recording_current_play_path, p.path_of("a"));
        QCOMPARE(p.temp.settings()->value(keys::AUDIO_HISTORY_PLAY_TO_EXTERNAL_PTT).toBool(), false);
        // Ticking during the playback does not key.
        p.w().recordings_ui.recording_external_ptt_check->setChecked(true);
        // The size stays at 2 both here and after the end of media: ticking keys nothing in
        // mid-playback, and the end does not release a second time what unticking has already
        // released.
        QCOMPARE(p.rts().size(), 2);
        p.player.end_of_media();
        QCOMPARE(p.rts().size(), 2);
    }

    void radio_keyed_by_someone_else_blocks_playback()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        // Keys the line straight through the radio, past the gateway's playback keying, as another
        // use of the radio would. Playback must neither start nor release a keying that is not its
        // own.
        test::gateway_of(p.w()).radio().key_ptt(true);
        p.select_all();
        p.w()._play_selected_recording();
        QCOMPARE(p.status(), QString("External PTT is already active; recording playback was not started."));
        QVERIFY(p.player.played.isEmpty());
        QVERIFY(!test::gateway_of(p.w()).keyed_for_playback());
        QVERIFY(test::gateway_of(p.w()).radio().ptt_active());  // still the other keying's
    }

    void failing_rts_line_blocks_playback()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.serial->fail("rts");
        p.select_all();
        p.w()._play_selected_recording();
        QVERIFY2(p.status().startsWith("Recording playback could not key external PTT: "), qPrintable(p.status()));
        QVERIFY(p.status().contains("fake rts failure"));
        QVERIFY(p.player.played.isEmpty());
        QVERIFY(!test::gateway_of(p.w()).keyed_for_playback());
        // A queue left behind would let a later end of media start a file without the radio having
        // been keyed.
        QVERIFY(p.w().recording.recording_play_queue.isEmpty());
    }

    void transmit_time_out_unkeys_and_playback_goes_on()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.add("b", "2025-03-01T12:00:00+01:00");
        p.select_all();
        p.w()._play_selected_recording();
        // The timer made last is the one the keying has just armed, hence count() - 1.
        p.timers.fire(p.timers.count() - 1);
        QCoreApplication::processEvents();
        QVERIFY(!test::gateway_of(p.w()).keyed_for_playback());
        QCOMPARE(p.rts(), (QStringList{"rts on", "rts off"}));
        // A stop is allowed before the last play, as part of starting, but not after it: the
        // time-out drops the radio and leaves the sound alone.
        QVERIFY(!p.player.calls.contains("stop") || p.player.calls.lastIndexOf("stop") < p.player.calls.lastIndexOf("play"));
        p.player.end_of_media();
        QCOMPARE(p.player.played, (QStringList{p.path_of("a"), p.path_of("b")}));
        p.player.end_of_media();
        // The next file plays without keying again, and the end adds no second "rts off". Once
        // timed out, the radio stays released for the rest of the queue.
        QCOMPARE(p.rts(), (QStringList{"rts on", "rts off"}));
    }

    void player_error_ends_the_queue_and_releases()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.add("b", "2025-03-01T12:00:00+01:00");
        p.select_all();
        p.w()._play_selected_recording();
        p.player.fail("decoder missing");
        QCOMPARE(p.rts(), (QStringList{"rts on", "rts off"}));
        QVERIFY(p.player.source().isEmpty());
        QVERIFY(p.w().recording.recording_play_queue.isEmpty());
        QVERIFY(p.w().recording.recording_current_play_path.isEmpty());
        // An end of media that comes after the error must not bring "b" into play, so the count of
        // played files stays at 1.
        p.player.end_of_media();
        QCOMPARE(p.player.played.size(), 1);
    }

    void transport_row()
    {
        Playback p(false);
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.select_all();
        p.w()._play_selected_recording();
        p.player.set_duration(25000);
        RecordingsTabWidgets& ui = p.w().recordings_ui;
        QCOMPARE(ui.recording_seek->maximum(), 25000);
        p.player.set_position(5000);
        QCOMPARE(ui.recording_seek->value(), 5000);
        // The buttons jump by 10000 ms and stay within the recording. Back from 5000 would give
        // -5000 and stops at 0; forward from 3000 gives 13000; forward from 20000 would give 30000
        // and stops at the duration, 25000.
        ui.recording_back_button->click();
        QCOMPARE(p.player.position(), 0);
        p.player.set_position(3000);
        ui.recording_forward_button->click();
        QCOMPARE(p.player.position(), 13000);
        p.player.set_position(20000);
        ui.recording_forward_button->click();
        QCOMPARE(p.player.position(), 25000);
        // The signal is sent by hand, as setValue() on a slider that is not held down does not
        // send it. Seeking thus follows the user's drag and not the slider's own progress.
        emit ui.recording_seek->sliderMoved(7000);
        QCOMPARE(p.player.position(), 7000);

        ui.recording_speed->setCurrentIndex(3);
        QCOMPARE(p.player.playback_rate(), 1.5);
        p.player.end_of_media();
        p.player.calls.clear();
        p.w()._play_selected_recording();
        // The calls were cleared before this second playback, so the slice shows its start: the
        // chosen speed is set again first, then the source, then play.
        QCOMPARE(p.player.calls.mid(p.player.calls.indexOf("rate 1.5")).mid(0, 3),
                 (QStringList{"rate 1.5", "source " + p.path_of("a"), "play"}));

        ui.recording_stop_button->click();
        QVERIFY(p.player.calls.contains("stop"));
        QCOMPARE(p.player.source(), QUrl::fromLocalFile(p.path_of("a")));  // Stop keeps the source
    }

    // While a recording plays the Play button says so, tinted; its spoken name stays "▶ Play".
    void play_button_shows_that_a_recording_plays()
    {
        Playback p(false);
        p.add("a", "2025-03-01T11:00:00+01:00");
        RecordingsTabWidgets& ui = p.w().recordings_ui;
        QToolButton* play = ui.recording_play_button;
        const auto fill = [play]() {
            const QImage picture = play->grab().toImage();
            // The point lies 3 logical pixels from the left edge at half height. The grabbed image
            // counts in device pixels, so the point is scaled: at a ratio of 2, x = 3 becomes 6.
            return picture.pixelColor(QPoint(3, play->height() / 2) * picture.devicePixelRatio());
        };
        QCOMPARE(play->text(), QString("Play"));
        const QColor idle = fill();
        p.select_all();
        p.w()._play_selected_recording();
        QCOMPARE(play->text(), QString("Playing"));
        QCOMPARE(play->accessibleName(), QString("\u25B6 Play"));
        const QColor playing = fill();
        // Saturation runs from 0 to 1. The tint is judged by a clear rise of more than 0.08, not
        // by an exact colour, which depends on the style and palette.
        QVERIFY2(playing.hsvSaturationF() > idle.hsvSaturationF() + 0.08, qPrintable(idle.name() + " " + playing.name()));
        p.player.end_of_media();
        QCOMPARE(play->text(), QString("Play"));
        QCOMPARE(fill(), idle);
        p.w()._play_selected_recording();
        QCOMPARE(play->text(), QString("Playing"));
        ui.recording_stop_button->click();
        QCOMPARE(play->text(), QString("Play"));
        QCOMPARE(play->accessibleName(), QString("\u25B6 Play"));
    }

    void deleting_the_playing_row_stops_it_first()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.select_all();
        p.w()._play_selected_recording();
        p.player.calls.clear();
        p.prompts.question_answers.enqueue(true);
        p.w()._delete_selected_recordings();
        // The player has to stop and then let go of its source before the file is deleted. "source
        // " with nothing after it is the empty source.
        QCOMPARE(p.player.calls.mid(0, 2), (QStringList{"stop", "source "}));
        QCOMPARE(p.rts(), (QStringList{"rts on", "rts off"}));
        // The file is still there when the call returns, as the deletion itself happens later; the
        // next line waits for it.
        QVERIFY(QFile::exists(p.path_of("a")));
        QTRY_VERIFY(!QFile::exists(p.path_of("a")));
    }

    void shutdown_stops_the_player()
    {
        Playback p(false);
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.select_all();
        p.w()._play_selected_recording();
        // Clears the calls made by starting, so that the stop found below can only come from
        // closing the window.
        p.player.calls.clear();
        p.w()._force_quit = true;
        p.w().close();
        QVERIFY(p.player.calls.contains("stop"));
    }

    void copy_files_puts_existing_files_on_the_clipboard()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.add("b", "2025-03-01T12:00:00+01:00");
        QFile::remove(p.path_of("b"));
        // A text of our own on the clipboard shows whether it was touched. With only the missing
        // "b" selected there is nothing to copy, and the old content must stay instead of being
        // replaced by an empty list.
        QGuiApplication::clipboard()->setText("before");
        p.select_ids({"b"});
        p.w()._copy_selected_recordings();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        p.select_all();
        p.w().recordings_ui.recording_copy_button->click();
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(p.path_of("a"))});
    }

    void export_selected_copies_with_their_times()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        p.add("b", "2025-03-01T12:00:00+01:00");
        // Two different times in the past, so that the copy's times cannot be mistaken for the
        // moment of copying or for each other.
        const QDateTime modified = QDateTime::currentDateTime().addDays(-3).addMSecs(-123);
        const QDateTime accessed = QDateTime::currentDateTime().addDays(-2).addMSecs(-456);
        {
            QFile f(p.path_of("a"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
            QVERIFY(f.setFileTime(accessed, QFileDevice::FileAccessTime));
        }
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkpath("b.ogg"));  // a folder in the way of one copy
        // A file of the same name already lies in the folder, and the export has to replace it
        // with the recording.
        QFile old(out.filePath("a.ogg"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old file of that name");
        old.close();
        p.select_all();
        p.prompts.file_answers.enqueue(out.path());
        p.w()._export_selected_recordings();
        QCOMPARE(p.prompts.last("existing_directory")->title, QString("Export Selected Recordings"));
        const QFileInfo copy(out.filePath("a.ogg"));  // before any read moves the access time
        QCOMPARE(copy.lastModified(), modified);
        QCOMPARE(copy.lastRead(), accessed);
        QCOMPARE(read_all(out.filePath("a.ogg")), read_all(p.path_of("a")));
        // One warning covers the failed copy of "b", and the failure does not keep "a" from being
        // exported.
        QCOMPARE(p.prompts.count("warning"), 1);
        QVERIFY2(p.prompts.last("warning")->text.contains("b.ogg: "), qPrintable(p.prompts.last("warning")->text));
        QVERIFY(QFileInfo(out.filePath("b.ogg")).isDir());

        // Into the recordings' own folder: the files stay as they are.
        const QByteArray before = read_all(p.path_of("a"));
        p.prompts.file_answers.enqueue(p.root() + "/2025-03-01");
        p.w()._export_selected_recordings();
        // Source and destination are the same file here. Writing the copy would destroy what it
        // reads from, so the file must be left alone, and without a further warning.
        QCOMPARE(read_all(p.path_of("a")), before);
        QCOMPARE(p.prompts.count("warning"), 1);
    }

    // Both exports open in the user's music folder, not in the working directory (the
    // source tree when started from it), and then in the folder the last export went to.
    void exports_open_in_the_music_folder_then_the_last()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00", tone_packets(10, 440));
        p.select_all();
        QTemporaryDir elsewhere;
        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        // A failed check returns from the test at once, so the guard is what restores the
        // directory in every case. It is declared after elsewhere and therefore runs before that
        // folder is removed.
        const auto back = qScopeGuard([working] { QDir::setCurrent(working); });
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        // The music folder counts only if it exists; on a machine without one the dialog is
        // expected to open in the home folder.
        const QString standard = QFileInfo(music).isDir() ? QDir::cleanPath(music) : QDir::homePath();

        QTemporaryDir out;
        p.prompts.file_answers.enqueue(out.path());
        p.w()._export_selected_recordings();
        QCOMPARE(p.prompts.last("existing_directory")->dir, standard);
        QVERIFY(QFileInfo::exists(out.filePath("a.ogg")));
        p.prompts.file_answers.enqueue(QString());  // cancelled
        p.w()._merge_selected_recordings();
        // The plain export and the merge share one remembered folder: this dialog opens where the
        // other export went, with the default file name added.
        QCOMPARE(p.prompts.last("save_file_name")->dir, QDir(out.path()).filePath("Tarvex-QSO.ogg"));

        QTemporaryDir other;
        const QString destination = QDir(other.path()).filePath("net.ogg");
        QCOMPARE(p.merge(destination), (QList<QVariant>{destination, true}));
        p.prompts.file_answers.enqueue(QString());
        p.w()._export_selected_recordings();
        // The sharing works the other way too, and from a merge it is the folder of the chosen
        // file that is remembered, not the file's path.
        QCOMPARE(p.prompts.last("existing_directory")->dir, QDir::cleanPath(other.path()));
    }

    void merge_of_two_ogg_recordings()
    {
        Playback p;
        const QList<QByteArray> first = tone_packets(100, 440);
        const QList<QByteArray> second = tone_packets(50, 660);
        // The later recording is added first, so the order of the packets below proves that the
        // merge sorts by start time.
        p.add("later", "2025-03-01T12:00:00+01:00", second);
        p.add("earlier", "2025-03-01T11:00:00+01:00", first);
        p.select_all();
        QTemporaryDir out;
        const QString destination = out.filePath("qso.ogg");
        QCOMPARE(p.merge(destination), (QList<QVariant>{destination, true}));
        QCOMPARE(p.prompts.last("save_file_name")->title, QString("Export as One Recording"));
        QCOMPARE(p.prompts.last("save_file_name")->text,
                 p.prompts.last("save_file_name")->dir + "|Ogg Opus Audio (*.ogg)");
        QCOMPARE(QFileInfo(p.prompts.last("save_file_name")->dir).fileName(), QString("Tarvex-QSO.ogg"));
        QCOMPARE(p.prompts.last("information")->text, "Recording exported to:\n" + destination);

        const QList<QByteArray> merged = _read_ogg_opus_packets(destination);
        // 100 packets of the first, 20 of the gap between them and 50 of the second make 170. The
        // packets of both recordings come through byte for byte, so they are copied and not
        // encoded again.
        QCOMPARE(merged.size(), 170);
        QCOMPARE(merged.mid(0, 100), first);
        QCOMPARE(merged.mid(100, 20), QList<QByteArray>(20, QByteArray("\xF8\xFF\xFE", 3)));
        QCOMPARE(merged.mid(120), second);
        // The expected position is 312 + 163200 = 163512: each of the 170 packets, the gap
        // included, moves it on by 960 samples. A merge that kept the sources' own positions would
        // end on a different number.
        QCOMPARE(last_granule(read_all(destination)), quint64(312 + 170 * 960));
        // A second opinion from an outside tool where it is installed; elsewhere this part is
        // passed over and the checks above stand alone.
        const QString opusinfo = QStandardPaths::findExecutable("opusinfo");
        if (!opusinfo.isEmpty()) {
            QProcess info;
            info.start(opusinfo, {destination});
            QVERIFY(info.waitForFinished(10000));
            QVERIFY2(info.exitCode() == 0, info.readAllStandardOutput().constData());
        }
    }

    void merge_of_two_wav_recordings()
    {
        Playback p;
        const QList<QByteArray> first(3, QByteArray(1920, '\x11'));
        const QList<QByteArray> second{QByteArray(1920, '\x22'), QByteArray(1000, '\x33')};
        p.add("a", "2025-03-01T11:00:00+01:00", first, "wav");
        p.add("b", "2025-03-01T12:00:00+01:00", second, "wav");
        p.select_all();
        QTemporaryDir out;
        const QString destination = out.filePath("qso.wav");
        QCOMPARE(p.merge(destination), (QList<QVariant>{destination, true}));
        QCOMPARE(p.prompts.last("save_file_name")->text, p.prompts.last("save_file_name")->dir + "|Wave Audio (*.wav)");
        QCOMPARE(QFileInfo(p.prompts.last("save_file_name")->dir).fileName(), QString("Tarvex-QSO.wav"));
        // After the header come 5760 bytes of the first recording, 38400 zero bytes and 2920 bytes
        // of the second. The gap is twenty blocks of 1920 bytes, as many as the gap packets in the
        // Ogg merge, and the short last block of 1000 bytes is not padded.
        QCOMPARE(read_all(destination).mid(WAV_HEADER_BYTES), first.join() + QByteArray(38400, '\0') + second.join());
    }

    // In each row "how" picks the way merge_failures() spoils the files, and "error" is a part of
    // the message expected from it. A new row needs a branch of its own there.
    void merge_failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::newRow("second file deleted") << "deleted" << "No such file or directory";
        QTest::newRow("destination is a source") << "onto source" << "is one of the selected recordings";
        QTest::newRow("WAV data past 4 GiB") << "huge wav" << "too large for a WAV file";
        QTest::newRow("not an Ogg file") << "broken" << "Invalid Ogg recording";
    }

    void merge_failures()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        Playback p;
        const QString ext = how == "huge wav" ? "wav" : "ogg";
        p.add("a", "2025-03-01T11:00:00+01:00", {QByteArray(60, 'a')}, ext);
        p.add("b", "2025-03-01T12:00:00+01:00", {QByteArray(60, 'b')}, ext);
        QTemporaryDir out;
        QString destination = out.filePath("qso." + ext);
        // Read before the merge, to show afterwards that a recording chosen as the destination has
        // kept its content.
        const QByteArray source_bytes = read_all(p.path_of("a", ext));
        if (how == "deleted") {
            QFile::remove(p.path_of("b"));
        } else if (how == "onto source") {
            destination = p.path_of("a");
        } else if (how == "huge wav") {
            // The header alone claims nearly 4 GiB of samples.
            QFile f(p.path_of("b", "wav"));
            // ReadWrite keeps the rest of the file, while WriteOnly would empty it; only the four
            // size bytes are to change.
            QVERIFY(f.open(QIODevice::ReadWrite));
            // In a plain 44-byte WAV header the size of the sample data stands in bytes 40 to 43,
            // little-endian.
            f.seek(40);
            char size[4];
            // 0xFFFFF000 is 4294963200, just 4096 short of 4 GiB. The 60 bytes of "a" and the gap
            // of 38400 push the sum past what 32 bits can hold. The real file stays tiny, so the
            // refusal must come from adding up the sizes in the headers.
            qToLittleEndian(quint32(0xFFFFF000u), size);
            f.write(size, 4);
        } else if (how == "broken") {
            QFile f(p.path_of("b"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The text is longer than the 27 fixed bytes of an Ogg page header, so the file is
            // refused for its content and not for being too short.
            f.write("definitely not Ogg, but long enough to hold a page header");
        }
        p.select_all();
        const QList<QVariant> result = p.merge(destination);
        QCOMPARE(result.value(1).toBool(), false);
        QVERIFY2(result.value(0).toString().contains(error), qPrintable(result.value(0).toString()));
        QCOMPARE(p.prompts.last("warning")->text,
                 "Unable to export the selected recordings: " + result.value(0).toString());
        // A failed merge leaves no partial file at the destination. When the destination is one of
        // the sources, the file must of course remain, with its bytes unchanged.
        if (how == "onto source") {
            QCOMPARE(read_all(p.path_of("a")), source_bytes);
        } else {
            QVERIFY(!QFile::exists(destination));
        }
    }

    void merge_refuses_mixed_formats()
    {
        Playback p;
        p.add("a", "2025-03-01T11:00:00+01:00");
        // The file has Ogg content under a WAV name, as add() knows only the lower-case extension.
        // The refusal therefore shows that the format is judged by the name, whatever its case.
        p.add("b", "2025-03-01T12:00:00+01:00", {QByteArray(1920, 'w')}, "WAV");
        p.select_all();
        // Called directly and not through merge(), which would wait for a signal that a refusal
        // before the file dialog does not bring.
        p.w()._merge_selected_recordings();
        QCOMPARE(p.prompts.last("information")->text,
                 QString("Ogg/Opus and WAV fallback recordings cannot be merged into one file together. Select "
                         "recordings with the same format."));
        QCOMPARE(p.prompts.count("save_file_name"), 0);
    }

    void merge_result_after_the_window_is_gone_is_dropped()
    {
        // Held by pointer so that the test can destroy the window, with everything around it, in
        // mid-test.
        auto p = std::make_unique<Playback>();
        // 500 packets in each recording give the merge some work, so that it is likely still
        // running when the window goes.
        p->add("a", "2025-03-01T11:00:00+01:00", tone_packets(500, 300));
        p->add("b", "2025-03-01T12:00:00+01:00", tone_packets(500, 400));
        p->select_all();
        QTemporaryDir out;
        p->prompts.file_answers.enqueue(out.filePath("qso.ogg"));
        p->w()._merge_selected_recordings();
        // The spy keeps its count after the window is destroyed and can still be read at the end.
        // The output folder also outlives the window, so the merge keeps a place to write to.
        QSignalSpy finished(p->window.get(), &TarvexWindow::recording_export_finished);
        p.reset();  // a log-out: the window and its archive go while the merge runs
        QTest::qWait(500);  // its result reaches the application and finds no window
        QCOMPARE(finished.count(), 0);
    }
};

// The test class has Q_OBJECT in a source file, not in a header, so the moc output has to be
// included at the end of this same file, after the class.
TARVEX_TEST_MAIN(TestRecordingPlayback)
#include "tst_recording_playback.moc"
