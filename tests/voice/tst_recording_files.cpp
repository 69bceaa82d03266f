// Ogg Opus and WAV recording files: exact bytes, the reader, failure paths, and
// real peers (libogg's checksum-verifying parser, opus-tools, sox).
#include "session/constants.h"
#include "voice/ogg_opus_file.h"
#include "voice/recording_errors.h"
#include "voice/wav_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <ogg/ogg.h>
#include <opus.h>
#include <thread>

using namespace tarvex;

namespace {

// One page as an independent parser sees it.
struct Page {
    quint8 version = 0;
    quint8 flags = 0;
    // Samples counted up to the end of the page's last packet, the 312 of pre-skip included: 1272
    // after one packet of 960.
    quint64 granule = 0;
    quint32 serial = 0;
    quint32 sequence = 0;
    // The checksum as stored in the page; parse_pages does not verify it, so the tests recompute
    // it from raw.
    quint32 crc = 0;
    // One length value per segment. A packet runs on through values of 255 and ends at the first
    // smaller one.
    QByteArray lacing;
    QByteArray body;
    QByteArray raw;
};

// Splits a file into pages without using the code under test. A wrong magic, fewer than 27 bytes
// left or a short body gives an empty list, so the page count checked by the callers fails before
// they index a page.
QList<Page> parse_pages(const QByteArray& data)
{
    QList<Page> pages;
    qsizetype offset = 0;
    while (offset < data.size()) {
        if (data.size() - offset < 27 || data.mid(offset, 4) != "OggS")
            return {};
        Page p;
        const auto* h = reinterpret_cast<const uchar*>(data.constData() + offset);
        p.version = h[4];
        p.flags = h[5];
        p.granule = qFromLittleEndian<quint64>(h + 6);
        p.serial = qFromLittleEndian<quint32>(h + 14);
        p.sequence = qFromLittleEndian<quint32>(h + 18);
        p.crc = qFromLittleEndian<quint32>(h + 22);
        // Byte 26 holds the number of lacing values, so the table starts at byte 27 and the body
        // at 27 + n.
        const int n = h[26];
        p.lacing = data.mid(offset + 27, n);
        qsizetype body = 0;
        // The header has no body length; it is the sum of the lacing values. Without the cast a
        // value of 0xFF would count as -1 where char is signed.
        for (char c : p.lacing)
            body += static_cast<uchar>(c);
        p.body = data.mid(offset + 27 + n, body);
        p.raw = data.mid(offset, 27 + n + body);
        // mid() stops at the end of the data instead of failing, so a truncated body shows only as
        // a shorter array.
        if (p.body.size() != body)
            return {};
        pages.append(p);
        offset += 27 + n + body;
    }
    return pages;
}

// A file that can't be opened gives the same empty array as an empty file.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A failed check in here marks the running test as failed but returns from this helper only, so
// the caller carries on.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Builds filler, not valid Opus. Byte j of packet i is (31i + 7j) mod 256, so packet 0 starts 0,
// 7, 14 and packet 1 starts 31, 38, 45. A swapped or shifted packet then shows up, and a second
// call with the same sizes gives equal packets to compare with.
QList<QByteArray> packets_of_sizes(const QList<int>& sizes)
{
    QList<QByteArray> packets;
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray p(sizes[i], Qt::Uninitialized);
        for (int j = 0; j < p.size(); ++j)
            p[j] = char((i * 31 + j * 7) & 0xFF);
        packets.append(p);
    }
    return packets;
}

// The count comes first: repeat(51, 60) stands for 51 packets of 60 bytes.
QList<int> repeat(int count, int size)
{
    return QList<int>(count, size);
}

// Real 20 ms Opus packets of a 440 Hz tone, from the same encoder settings as the transmit path.
QList<QByteArray> encode_tone(int frames)
{
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(OPUS_SAMPLE_RATE, OPUS_CHANNELS, OPUS_APPLICATION_VOIP, &error);
    if (!enc || error != OPUS_OK)
        return {};
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(OPUS_BITRATE));
    QList<QByteArray> packets;
    std::vector<opus_int16> pcm(OPUS_FRAME_SAMPLES);
    unsigned char out[4000];
    for (int f = 0; f < frames; ++f) {
        // The sample index runs on across frames (f * OPUS_FRAME_SAMPLES + i), so the sine has no
        // jump where one packet ends and the next begins.
        for (int i = 0; i < OPUS_FRAME_SAMPLES; ++i)
            pcm[i] = opus_int16(8000 * std::sin(2 * M_PI * 440 * double(f * OPUS_FRAME_SAMPLES + i) / OPUS_SAMPLE_RATE));
        const int n = opus_encode(enc, pcm.data(), OPUS_FRAME_SAMPLES, out, sizeof out);
        // An encoder error ends the loop early; the caller notices it by the number of packets.
        if (n <= 0)
            break;
        packets.append(QByteArray(reinterpret_cast<const char*>(out), n));
    }
    opus_encoder_destroy(enc);
    return packets;
}

// Builds pages the writer would not produce, such as one that ends inside a packet. Granule,
// sequence and checksum stay zero. The lacing table can have at most 255 entries, as its size goes
// into one byte.
QByteArray hand_page(quint8 flags, const QByteArray& lacing, const QByteArray& body)
{
    QByteArray page("OggS");
    page.append(char(0));
    page.append(char(flags));
    page.append(QByteArray(8, 0));
    // Serial 1 in little-endian order. The explicit length keeps the zero bytes, at which a plain
    // C string would end.
    page.append(QByteArray("\x01\x00\x00\x00", 4));
    page.append(QByteArray(4, 0));
    page.append(QByteArray(4, 0));
    page.append(char(lacing.size()));
    page.append(lacing);
    page.append(body);
    return page;
}

// Gives an empty string when the program is not found, which the peer tests take as the reason to
// skip.
QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

}  // namespace

class RecordingFilesTest : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole test object, so files of earlier tests are still there. Tests
    // that list the folder filter by their own file name, and a new test needs a name that no such
    // filter matches.
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // The expected values fix the variant: polynomial 0x04C11DB7, highest bit first, start value 0
    // and no final inversion, hence 0 for empty input. The single bit of 0x01 reaches the top only
    // at the eighth shift, which leaves exactly the polynomial.
    void crc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("crc");
        QTest::newRow("check string") << QByteArray("123456789") << 0x89A1897Fu;
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("one bit: the polynomial") << QByteArray("\x01", 1) << 0x04C11DB7u;
        QTest::newRow("high byte") << QByteArray("\x80", 1) << 0x690CE0EEu;
    }

    void crc()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, crc);
        QCOMPARE(_ogg_crc(data), crc);
    }

    // Pins the smallest recording byte by byte: a page for each of the two headers, then one audio
    // page. Only the serial is free, so it is checked for its range and for being the same on the
    // three pages.
    void one_packet_gives_three_exact_pages()
    {
        const QString file = path("one.ogg");
        const QByteArray packet = packets_of_sizes({60}).first();
        _write_ogg_opus(file, {packet});
        const QList<Page> pages = parse_pages(read_all(file));
        QCOMPARE(pages.size(), 3);

        // Version 1, one channel, pre-skip 0x0138 = 312, rate 0x0000BB80 = 48000, gain 0 and
        // mapping family 0. That is 8 + 11 = 19 bytes, given explicitly because of the zeros
        // inside.
        const QByteArray head("OpusHead\x01\x01\x38\x01\x80\xBB\x00\x00\x00\x00\x00", 19);
        // 0x0E is the length of the 14-byte vendor string, and the last four bytes say that no
        // comments follow: 8 + 4 + 14 + 4 = 30.
        const QByteArray tags("OpusTags\x0E\x00\x00\x00Tarvex Desktop\x00\x00\x00\x00", 30);
        struct Expected {
            quint8 flags;
            quint64 granule;
            QByteArray lacing;
            QByteArray body;
        };
        // Flag 2 marks the first page of the stream and 4 the last. The header pages have granule
        // 0; the audio page has 312 + 960 = 1272.
        const Expected expected[] = {
            {2, 0, QByteArray(1, char(19)), head},
            {0, 0, QByteArray(1, char(30)), tags},
            {4, 1272, QByteArray(1, char(60)), packet},
        };
        for (int i = 0; i < 3; ++i) {
            const Page& p = pages[i];
            QCOMPARE(p.version, quint8(0));
            QCOMPARE(p.sequence, quint32(i));
            QCOMPARE(p.flags, expected[i].flags);
            QCOMPARE(p.granule, expected[i].granule);
            QCOMPARE(p.lacing, expected[i].lacing);
            QCOMPARE(p.body, expected[i].body);
            QCOMPARE(p.serial, pages[0].serial);
            QByteArray zeroed = p.raw;
            // The checksum covers the whole page with its own field, bytes 22 to 25, set to zero,
            // so that field must be cleared before recomputing.
            zeroed.replace(22, 4, QByteArray(4, 0));
            QCOMPARE(p.crc, _ogg_crc(zeroed));
        }
        // The upper limit is the largest signed 32-bit value, so the serial stays positive in
        // parsers that return it as an int, as libogg does.
        QVERIFY(pages[0].serial >= 1u && pages[0].serial <= 2147483647u);
        QVERIFY(!QFile::exists(file + ".part"));
        // The wildcard also catches a temporary file left under some other suffix.
        QCOMPARE(QDir(dir_.path()).entryList({"one.ogg*"}, QDir::Files), QStringList{"one.ogg"});
    }

    // A page closes after 50 packets, or earlier if the next packet would push its lacing table
    // past 255 values. The granule is 312 + 960 times the packets so far: 48312 after 50, 49272
    // after 51 and 96312 after 100. The last audio page carries the end flag 4.
    void audio_page_layout_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        // Per audio page: packets on it, granule, flags.
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QList<qulonglong>>("granules");
        QTest::addColumn<QList<int>>("flags");
        QTest::newRow("51 packets") << repeat(51, 60) << QList<int>{50, 1} << QList<qulonglong>{48312, 49272}
                                    << QList<int>{0, 4};
        // A full last page gets the end flag itself; no empty page follows it.
        QTest::newRow("exactly 50") << repeat(50, 60) << QList<int>{50} << QList<qulonglong>{48312} << QList<int>{4};
        QTest::newRow("100 packets") << repeat(100, 60) << QList<int>{50, 50} << QList<qulonglong>{48312, 96312}
                                     << QList<int>{0, 4};
        // 1275 is 5 x 255, so a packet takes five values of 255 and a closing 0. 42 packets use
        // 252 values and a 43rd would need 258. The first page therefore ends at 312 + 42 x 960 =
        // 40632.
        QTest::newRow("50 x 1275 bytes: lacing closes the page at 252 values")
            << repeat(50, 1275) << QList<int>{42, 8} << QList<qulonglong>{40632, 48312} << QList<int>{0, 4};
        // One byte less needs only five values (four of 255 and one of 254), so 50 packets take
        // 250 and the packet limit closes the page.
        QTest::newRow("50 x 1274 bytes: 250 values fit") << repeat(50, 1274) << QList<int>{50}
                                                         << QList<qulonglong>{48312} << QList<int>{4};
        // 65024 = 254 x 255 + 254 fills the table with exactly 255 values, which makes it the
        // largest packet that fits on one page.
        QTest::newRow("largest packets, one per page") << repeat(2, 65024) << QList<int>{1, 1}
                                                       << QList<qulonglong>{1272, 2232} << QList<int>{0, 4};
        QTest::newRow("no packets: headers only, no end flag")
            << QList<int>{} << QList<int>{} << QList<qulonglong>{} << QList<int>{};
    }

    void audio_page_layout()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, counts);
        QFETCH(QList<qulonglong>, granules);
        QFETCH(QList<int>, flags);
        const QString file = path("layout.ogg");
        const QList<QByteArray> packets = packets_of_sizes(sizes);
        _write_ogg_opus(file, packets);
        const QList<Page> pages = parse_pages(read_all(file));
        // Guards the indexing below: a file that doesn't parse gives no pages and stops the test
        // here.
        QCOMPARE(pages.size(), 2 + counts.size());
        QCOMPARE(pages[0].flags, quint8(2));
        QCOMPARE(pages[1].flags, quint8(0));

        int next = 0;
        for (int i = 0; i < counts.size(); ++i) {
            const Page& p = pages[2 + i];
            QCOMPARE(p.sequence, quint32(2 + i));
            QCOMPARE(int(p.flags), flags[i]);
            QCOMPARE(p.granule, quint64(granules[i]));
            QVERIFY(p.lacing.size() <= 255);
            // The body must be the page's packets joined with nothing between them; next marks the
            // first packet not yet seen on a page.
            QByteArray body;
            for (int k = 0; k < counts[i]; ++k)
                body += packets[next + k];
            QCOMPARE(p.body, body);
            next += counts[i];
            // A page never ends inside a packet: its last lacing value is below 255.
            QVERIFY(static_cast<uchar>(p.lacing.back()) < 255);
        }
        // Catches a mistake in the row itself: its counts have to add up to the packets written.
        QCOMPARE(next, packets.size());
        QCOMPARE(_read_ogg_opus_packets(file), packets);
    }

    // A packet of n bytes gets n / 255 values of 255 and then n % 255, even when that is 0.
    // Without this closing zero a packet of 255 bytes would look continued. An empty packet is a
    // single 0.
    void lacing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("lacing");
        QTest::newRow("60") << 60 << QByteArray("\x3C", 1);
        QTest::newRow("254") << 254 << QByteArray("\xFE", 1);
        QTest::newRow("255") << 255 << QByteArray("\xFF\x00", 2);
        QTest::newRow("256") << 256 << QByteArray("\xFF\x01", 2);
        QTest::newRow("510") << 510 << QByteArray("\xFF\xFF\x00", 3);
        QTest::newRow("empty packet") << 0 << QByteArray("\x00", 1);
    }

    void lacing()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, lacing);
        const QString file = path("lacing.ogg");
        const QList<QByteArray> packets = packets_of_sizes({size});
        _write_ogg_opus(file, packets);
        const QList<Page> pages = parse_pages(read_all(file));
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[2].lacing, lacing);
        // Reading back covers the empty packet too: it has to return as an empty entry, not
        // vanish.
        QCOMPARE(_read_ogg_opus_packets(file), packets);
    }

    void random_packets_round_trip_and_libogg_agrees()
    {
        // The fixed seed gives the same sizes on each run, so a failure can be repeated.
        QRandomGenerator rng(7);
        QList<int> sizes;
        // The upper bound of bounded() is exclusive; the + 1 lets the largest allowed packet
        // occur.
        for (int i = 0; i < 300; ++i)
            sizes.append(int(rng.bounded(1, MAX_VOICE_PACKET_BYTES + 1)));
        const QList<QByteArray> packets = packets_of_sizes(sizes);
        const QString file = path("random.ogg");
        _write_ogg_opus(file, packets);
        QCOMPARE(_read_ogg_opus_packets(file), packets);

        // libogg checks every page's checksum and drops a page that fails it.
        const QByteArray data = read_all(file);
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, data.size());
        memcpy(buffer, data.constData(), data.size());
        ogg_sync_wrote(&sync, data.size());
        ogg_stream_state stream;
        bool stream_ready = false;
        ogg_page page;
        ogg_packet op;
        QList<QByteArray> seen;
        int page_count = 0;
        int result = 0;
        long last_granule = -1;
        bool saw_eos = false;
        // The whole file is already in the buffer, so 0 (more data needed) means the end. A
        // negative result means that libogg had to skip bytes to find a page.
        while ((result = ogg_sync_pageout(&sync, &page)) != 0) {
            QVERIFY2(result == 1, "libogg skipped bytes: a page failed its checksum");
            // A libogg stream belongs to one serial, known only once the first page is out. Pages
            // with another serial would make ogg_stream_pagein fail below.
            if (!stream_ready) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                stream_ready = true;
            }
            QCOMPARE(ogg_page_bos(&page) != 0, page_count == 0);
            // Overwritten on each page, so after the loop it tells whether the last page had the
            // end flag.
            saw_eos = ogg_page_eos(&page) != 0;
            last_granule = long(ogg_page_granulepos(&page));
            QCOMPARE(ogg_stream_pagein(&stream, &page), 0);
            // The packet points into libogg's own buffers, so its bytes are copied before the next
            // call.
            while (ogg_stream_packetout(&stream, &op) == 1)
                seen.append(QByteArray(reinterpret_cast<const char*>(op.packet), int(op.bytes)));
            ++page_count;
        }
        QVERIFY(saw_eos);
        QCOMPARE(last_granule, long(312 + 960 * packets.size()));
        // The two extra packets are the headers; mid(2) skips them below.
        QCOMPARE(seen.size(), packets.size() + 2);
        QCOMPARE(seen.mid(2), packets);
        if (stream_ready)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }

    void each_file_draws_its_own_serial()
    {
        QSet<quint32> serials;
        for (int i = 0; i < 4; ++i) {
            const QString file = path(QString("serial%1.ogg").arg(i));
            _write_ogg_opus(file, packets_of_sizes(repeat(60, 20)));
            const QList<Page> pages = parse_pages(read_all(file));
            // 60 packets make audio pages of 50 and 10, plus the two header pages.
            QCOMPARE(pages.size(), 4);
            for (const Page& p : pages)
                QCOMPARE(p.serial, pages[0].serial);
            serials.insert(pages[0].serial);
        }
        // Two different serials among the four are enough, so a chance repeat does not fail the
        // test.
        QVERIFY(serials.size() > 1);
    }

    // The reader does not compare checksums: the changed byte comes back as it stands in the file.
    // Detecting it is left to the parser that verifies them.
    void changed_body_byte_breaks_checksum_but_still_reads()
    {
        const QString file = path("tampered.ogg");
        const QList<QByteArray> packets = packets_of_sizes({40, 40});
        _write_ogg_opus(file, packets);
        QByteArray data = read_all(file);
        // The file ends with the body of its last page, so this is byte 39 of the second packet.
        // XOR with a nonzero value is sure to change it.
        data[data.size() - 1] = char(data[data.size() - 1] ^ 0x5A);
        write_bytes(file, data);
        const Page last = parse_pages(data).last();
        QByteArray zeroed = last.raw;
        zeroed.replace(22, 4, QByteArray(4, 0));
        QVERIFY(_ogg_crc(zeroed) != last.crc);
        QList<QByteArray> expected = packets;
        expected[1][39] = char(expected[1][39] ^ 0x5A);
        QCOMPARE(_read_ogg_opus_packets(file), expected);
    }

    // Fewer than 27 bytes at the end can't hold a page header and are ignored. From 27 on they are
    // read as one, so stray bytes fail on the magic, while a page that promises more than is there
    // counts as incomplete.
    void reader_framing_data()
    {
        QTest::addColumn<QByteArray>("suffix");       // appended to a valid two-packet file
        QTest::addColumn<int>("cut");                 // bytes removed from the end first
        QTest::addColumn<QString>("error");           // empty: reads the two packets
        QTest::newRow("26 stray bytes ignored") << QByteArray(26, 'x') << 0 << QString();
        QTest::newRow("1 stray byte ignored") << QByteArray(1, 'x') << 0 << QString();
        QTest::newRow("27 stray bytes") << QByteArray(27, 'x') << 0 << "Invalid Ogg recording";
        QTest::newRow("cut inside the last body") << QByteArray() << 10 << "Incomplete Ogg recording";
        // 4 + 22 + 1 bytes make a complete header that announces 200 lacing values, but only 3
        // follow.
        QTest::newRow("page header whose table runs past the end")
            << QByteArray("OggS").append(QByteArray(22, 0)).append(char(200)).append(QByteArray(3, 0)) << 0
            << "Incomplete Ogg recording";
    }

    void reader_framing()
    {
        QFETCH(QByteArray, suffix);
        QFETCH(int, cut);
        QFETCH(QString, error);
        const QString file = path("framing.ogg");
        const QList<QByteArray> packets = packets_of_sizes({100, 300});
        _write_ogg_opus(file, packets);
        QByteArray data = read_all(file);
        // The cut comes before the suffix, so a row using both would damage the recording itself
        // and not the added bytes.
        data.chop(cut);
        data.append(suffix);
        write_bytes(file, data);
        if (error.isEmpty()) {
            QCOMPARE(_read_ogg_opus_packets(file), packets);
            return;
        }
        // Caught by hand because the message matters here as well as the type: it tells the two
        // kinds of damage apart.
        try {
            _read_ogg_opus_packets(file);
            QFAIL("the reader accepted a broken file");
        } catch (const InvalidRecordingError& e) {
            QCOMPARE(QString(e.what()), error);
        }
    }

    void reader_joins_continued_packets_and_rejects_other_files()
    {
        // A packet continued on the next page is joined; one never completed is dropped.
        const QByteArray a(255 + 10, 'a');
        const QByteArray b(255, 'b');
        // The only lacing value is 255, so the page ends with the packet still open after 255 of
        // its 265 bytes.
        QByteArray data = hand_page(2, QByteArray("\xFF", 1), a.left(255));
        // Flag 1 marks a page that starts inside a packet. The value 0x0A ends the first packet
        // with its last 10 bytes; 0xFF opens the second one, which no later page completes.
        data += hand_page(1, QByteArray("\x0A\xFF", 2), a.mid(255) + b);
        const QString file = path("continued.ogg");
        write_bytes(file, data);
        QCOMPARE(_read_ogg_opus_packets(file), QList<QByteArray>{a});

        const QString wav = path("not-ogg.wav");
        _write_pcm_wav(wav, {QByteArray(OPUS_PCM_FRAME_BYTES, 0)});
        QVERIFY_THROWS_EXCEPTION(InvalidRecordingError, _read_ogg_opus_packets(wav));
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, _read_ogg_opus_packets(path("missing.ogg")));
    }

    void refused_writes_leave_the_old_file()
    {
        const QString ogg = path("kept.ogg");
        _write_ogg_opus(ogg, packets_of_sizes({50}));
        const QByteArray before = read_all(ogg);
        // 65025 = 255 x 255 needs 256 lacing values, one too many for a page. The first packet is
        // fine, so the refusal must come without the good part replacing the old file.
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, _write_ogg_opus(ogg, packets_of_sizes({10, 65025})));
        QCOMPARE(read_all(ogg), before);

        // Past 4 GiB of data the 32-bit sizes would wrap; the frames share one buffer.
        const QString wav = path("kept.wav");
        _write_pcm_wav(wav, {QByteArray(OPUS_PCM_FRAME_BYTES, 1)});
        const QByteArray wav_before = read_all(wav);
        // 65 x 64 MiB is 4362076160 bytes, which would wrap to 67108864 in 32 bits and leave a
        // plausible but wrong header.
        const QList<QByteArray> huge(65, QByteArray(64 * 1024 * 1024, 0));
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, _write_pcm_wav(wav, huge));
        QCOMPARE(read_all(wav), wav_before);
        QCOMPARE(QDir(dir_.path()).entryList({"kept.*.part"}, QDir::Files), QStringList());
    }

    void file_system_failures_throw_and_spare_the_target()
    {
        // The parent "folder" is a regular file.
        const QString blocker = path("blocker");
        write_bytes(blocker, "x");
        // A folder can't be created below a regular file, whatever rights the user has, so this
        // failure does not depend on permissions.
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, _write_ogg_opus(blocker + "/a.ogg", packets_of_sizes({5})));
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, _write_pcm_wav(blocker + "/sub/a.wav", {QByteArray(4, 0)}));

        // The target is a folder that holds a file: the rename fails, the folder stays.
        const QString target = path("target.ogg");
        QVERIFY(QDir().mkpath(target));
        write_bytes(target + "/inside", "keep");
        QVERIFY_THROWS_EXCEPTION(RecordingFileError, _write_ogg_opus(target, packets_of_sizes({5})));
        QCOMPARE(read_all(target + "/inside"), QByteArray("keep"));
    }

    void missing_folders_are_created_and_old_files_replaced()
    {
        const QString file = path("deep/er/2025-03-01/x.ogg");
        _write_ogg_opus(file, packets_of_sizes({5}));
        // The shorter second recording must replace the first, not be appended to it; the listing
        // below also shows that no temporary file stays behind.
        _write_ogg_opus(file, packets_of_sizes({7, 8}));
        QCOMPARE(_read_ogg_opus_packets(file), packets_of_sizes({7, 8}));
        QCOMPARE(QDir(path("deep/er/2025-03-01")).entryList(QDir::Files), QStringList{"x.ogg"});
    }

    // Both threads replace the same file 40 times. Which one finishes last is open, but the result
    // must be one writer's data in full and no write may fail because of the other.
    void concurrent_writers_of_one_path_never_mix()
    {
        const QString file = path("shared.wav");
        const QByteArray a(OPUS_PCM_FRAME_BYTES * 20, 'a');
        const QByteArray b(OPUS_PCM_FRAME_BYTES * 20, 'b');
        std::atomic<int> failures{0};
        auto writer = [&](const QByteArray& frame) {
            for (int i = 0; i < 40; ++i) {
                // An exception that leaves a thread's function ends the whole program, so it is
                // counted here and checked after the joins.
                try {
                    _write_pcm_wav(file, {frame});
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        };
        std::thread t1(writer, a);
        std::thread t2(writer, b);
        t1.join();
        t2.join();
        QCOMPARE(failures.load(), 0);
        const QByteArray data = read_all(file).mid(WAV_HEADER_BYTES);
        QVERIFY(data == a || data == b);
        QCOMPARE(QDir(dir_.path()).entryList({"shared.wav*"}, QDir::Files), QStringList{"shared.wav"});
    }

    void wav_bytes_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("three frames") << 3;
        QTest::newRow("no frames") << 0;
    }

    // Compares the complete 44-byte header and the samples after it. With no frames the file is
    // the header alone, with a data size of 0.
    void wav_bytes()
    {
        QFETCH(int, frames);
        QList<QByteArray> list;
        QByteArray joined;
        for (int i = 0; i < frames; ++i) {
            QByteArray f(OPUS_PCM_FRAME_BYTES, char(i + 1));
            list.append(f);
            joined += f;
        }
        const QString file = path("frames.wav");
        _write_pcm_wav(file, list);
        const QByteArray data = read_all(file);
        const quint32 size = quint32(joined.size());
        QByteArray header("RIFF");
        header.append(QByteArray(4, 0));
        // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36 of the 44
        // header bytes.
        qToLittleEndian(36 + size, header.data() + 4);
        // A 16-byte format block: PCM, one channel, 48000 Hz, 0x17700 = 96000 bytes per second, 2
        // bytes per sample, 16 bits. The literal is split before the data tag because its d and a
        // would otherwise be read as digits of the hex escape.
        header.append(QByteArray("WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xBB\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00"
                                 "data",
                                 32));
        header.append(QByteArray(4, 0));
        qToLittleEndian(size, header.data() + 40);
        QCOMPARE(data.size(), 44 + joined.size());
        QCOMPARE(data.left(44), header);
        QCOMPARE(data.mid(44), joined);
        // Plain numbers, so a change of the frame constant is noticed: 3 x 1920 = 5760 of data,
        // 5796 with 36 added, 5804 with the full header.
        if (frames == 3) {
            QCOMPARE(data.size(), 5804);
            QCOMPARE(qFromLittleEndian<quint32>(data.constData() + 4), 5796u);
            QCOMPARE(qFromLittleEndian<quint32>(data.constData() + 40), 5760u);
        }
    }

    // Needs packets that really decode, so it uses the encoder and not the filler of the other
    // tests.
    void opus_tools_accept_and_decode_our_files()
    {
        if (tool("opusinfo").isEmpty() || tool("opusdec").isEmpty() || tool("soxi").isEmpty())
            QSKIP("opus-tools or sox missing: run scripts/setup");
        const QList<QByteArray> packets = encode_tone(100);
        QCOMPARE(packets.size(), 100);
        const QString file = path("tone.ogg");
        _write_ogg_opus(file, packets);

        QProcess info;
        info.start(tool("opusinfo"), {file});
        // Also false when the program could not be started or ran for more than ten seconds.
        QVERIFY(info.waitForFinished(10000));
        const QString report = QString::fromUtf8(info.readAllStandardOutput() + info.readAllStandardError());
        QVERIFY2(info.exitCode() == 0, qPrintable(report));
        QVERIFY2(report.contains("Tarvex Desktop"), qPrintable(report));
        QVERIFY2(!report.contains("WARNING"), qPrintable(report));

        // All 100 x 960 decoded samples come out but the 312 of the pre-skip.
        const QString decoded = path("tone-decoded.wav");
        QProcess dec;
        // Decoding at 48000 Hz keeps one output sample per coded sample, so the count can be
        // compared exactly: 96000 - 312 = 95688.
        dec.start(tool("opusdec"), {"--quiet", "--rate", "48000", file, decoded});
        QVERIFY(dec.waitForFinished(10000));
        QVERIFY2(dec.exitCode() == 0, dec.readAllStandardError().constData());
        QProcess soxi;
        soxi.start(tool("soxi"), {"-s", decoded});
        QVERIFY(soxi.waitForFinished(10000));
        QCOMPARE(soxi.readAllStandardOutput().trimmed(), QByteArray::number(100 * 960 - 312));

        // A truncated copy is refused by the peer as it is by the reader.
        QByteArray cut = read_all(file);
        cut.chop(20);
        write_bytes(path("cut.ogg"), cut);
        QProcess bad;
        bad.start(tool("opusinfo"), {path("cut.ogg")});
        QVERIFY(bad.waitForFinished(10000));
        QVERIFY(bad.exitCode() != 0);
    }

    // A second program reads the header fields; 3 frames of 960 samples give the 2880 expected
    // below.
    void sox_reads_our_wav()
    {
        if (tool("soxi").isEmpty())
            QSKIP("sox missing: run scripts/setup");
        const QString file = path("sox.wav");
        _write_pcm_wav(file, QList<QByteArray>(3, QByteArray(OPUS_PCM_FRAME_BYTES, 3)));
        QProcess soxi;
        soxi.start(tool("soxi"), {file});
        QVERIFY(soxi.waitForFinished(10000));
        QCOMPARE(soxi.exitCode(), 0);
        const QString out = QString::fromUtf8(soxi.readAllStandardOutput());
        QVERIFY2(out.contains(QRegularExpression("Channels\\s*:\\s*1")), qPrintable(out));
        QVERIFY2(out.contains(QRegularExpression("Sample Rate\\s*:\\s*48000")), qPrintable(out));
        QVERIFY2(out.contains(QRegularExpression("Precision\\s*:\\s*16-bit")), qPrintable(out));
        QVERIFY2(out.contains("2880 samples"), qPrintable(out));
    }
};

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(RecordingFilesTest)
#include "tst_recording_files.moc"
