/*
 * Checks how a byte stream is cut into lines that each hold one JSON object. Bytes go in through
 * append() in pieces of any size, and next() is then called until it reports NeedMore, since one
 * piece may complete several messages or none. Bad encoding, bad JSON, a value that is no object
 * and a line over the size cap each give an Error. A new reader is made for every row, because an
 * error ends its stream.
 */
#include "session/constants.h"
#include "session/line_reader.h"

#include <QJsonDocument>
#include <QtTest>

using namespace tarvex;

namespace {

// Every result the reader gives while the chunks arrive one by one: compact JSON for a
// message, "error: <text>" for the error that ends the stream.
QStringList read_all(const QList<QByteArray>& chunks, LineReader& reader)
{
    QStringList out;
    for (const QByteArray& chunk : chunks) {
        reader.append(chunk);
        // A chunk may hold several complete lines, so the reader is asked again until it wants
        // more bytes. Asking once per chunk would leave messages waiting.
        for (;;) {
            LineReader::Result result = reader.next();
            if (result.status == LineReader::Status::NeedMore) {
                break;
            }
            if (result.status == LineReader::Status::Error) {
                out.append(QStringLiteral("error: ") + result.error);
                // Nothing is read after an error, so the chunks that remain are dropped on
                // purpose.
                return out;
            }
            out.append(QString::fromUtf8(QJsonDocument(result.message).toJson(QJsonDocument::Compact)));
        }
    }
    return out;
}

QList<QByteArray> bytewise(const QByteArray& bytes)
{
    QList<QByteArray> out;
    for (char c : bytes) {
        // The constructor with a count and a character also keeps a zero byte, which a C string
        // would lose.
        out.append(QByteArray(1, c));
    }
    return out;
}

// A JSON object line of exactly `length` bytes before its newline.
QByteArray object_of_length(qsizetype length)
{
    const QByteArray head = "{\"type\":\"x\",\"pad\":\"";
    const QByteArray tail = "\"}";
    // Head and tail take 19 + 2 = 21 bytes and the padding fills the rest, so length must be at
    // least 21.
    return head + QByteArray(length - head.size() - tail.size(), 'a') + tail;
}

}  // namespace

class LineReaderTest : public QObject {
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("expected");
        // Bytes expected to remain in the reader afterwards; -1 means not checked, used for the
        // rows that end in an error.
        QTest::addColumn<int>("left_buffered");

        const QStringList ab{"{\"a\":1}", "{\"b\":2}"};
        QTest::newRow("two in one chunk") << QList<QByteArray>{"{\"a\":1}\n{\"b\":2}\n"} << ab << 0;
        QTest::newRow("split inside a message") << QList<QByteArray>{"{\"a\"", ":1}\n{\"b\":", "2}\n"} << ab << 0;
        // The first chunk is a whole JSON object, but it must not be delivered before its newline
        // arrives: only the newline ends a message.
        QTest::newRow("newline alone in the next chunk") << QList<QByteArray>{"{\"a\":1}", "\n", "{\"b\":2}", "\n"} << ab << 0;
        QTest::newRow("byte by byte") << bytewise("{\"a\":1}\n{\"b\":2}\n") << ab << 0;
        QTest::newRow("empty lines skipped") << QList<QByteArray>{"\n\n{\"a\":1}\n\n\n{\"b\":2}\n\n"} << ab << 0;
        // The unfinished third line {"c" is 4 bytes long, and these stay buffered for the next
        // append().
        QTest::newRow("incomplete tail kept") << QList<QByteArray>{"{\"a\":1}\n{\"b\":2}\n{\"c\""}
                                              << ab << 4;
        QTest::newRow("utf-8 text") << QList<QByteArray>{"{\"t\":\"\xc3\xa9\xe2\x82\xac\"}\n"}
                                    << QStringList{QString::fromUtf8("{\"t\":\"\xc3\xa9\xe2\x82\xac\"}")} << 0;
        // The two bytes of one character arrive in separate chunks, so decoding has to wait for
        // the complete line. Decoding each chunk by itself would reject both halves.
        QTest::newRow("multi-byte character split") << QList<QByteArray>{"{\"t\":\"\xc3", "\xa9\"}\n"}
                                                    << QStringList{QString::fromUtf8("{\"t\":\"\xc3\xa9\"}")} << 0;
        QTest::newRow("trailing CR is JSON white space") << QList<QByteArray>{"{\"a\":1}\r\n"}
                                                         << QStringList{"{\"a\":1}"} << 0;
        // Results come in stream order: the good message first, then the error for [1]. The third
        // line is never reported because the error ends the stream.
        QTest::newRow("messages before a bad line survive")
            << QList<QByteArray>{"{\"a\":1}\n[1]\n{\"b\":2}\n"}
            << QStringList{"{\"a\":1}", "error: Invalid server message"} << -1;
        // This and the next three rows are valid JSON but no object, which gives a different error
        // from text that does not parse.
        QTest::newRow("array") << QList<QByteArray>{"[1]\n"} << QStringList{"error: Invalid server message"} << -1;
        QTest::newRow("text value") << QList<QByteArray>{"\"hello\"\n"} << QStringList{"error: Invalid server message"} << -1;
        QTest::newRow("number value") << QList<QByteArray>{"42\n"} << QStringList{"error: Invalid server message"} << -1;
        QTest::newRow("null value") << QList<QByteArray>{"null\n"} << QStringList{"error: Invalid server message"} << -1;
    }

    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, expected);
        QFETCH(int, left_buffered);
        LineReader reader;
        QCOMPARE(read_all(chunks, reader), expected);
        if (left_buffered >= 0) {
            QCOMPARE(reader.buffered(), qsizetype(left_buffered));
        }
    }

    void undecodable_lines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error_start");
        // Only a line of no bytes at all is skipped. One holding a CR or a blank is handed to the
        // parser, which finds no value in it.
        QTest::newRow("bare CR") << QByteArray("\r") << QStringLiteral("Server message is not valid JSON");
        QTest::newRow("blank") << QByteArray(" ") << QStringLiteral("Server message is not valid JSON");
        QTest::newRow("plain text") << QByteArray("hello") << QStringLiteral("Server message is not valid JSON");
        QTest::newRow("cut object") << QByteArray("{\"a\":") << QStringLiteral("Server message is not valid JSON");
        // The byte FF never occurs in UTF-8. The encoding has its own error text, so it can be
        // told from a JSON mistake.
        QTest::newRow("bad byte in text") << QByteArray("{\"a\":\"\xff\"}") << QStringLiteral("Server message is not valid UTF-8");
        // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow even though the
        // byte pattern looks regular.
        QTest::newRow("lone surrogate in text") << QByteArray("{\"a\":\"\xed\xa0\x80\"}")
                                                << QStringLiteral("Server message is not valid UTF-8");
    }

    void undecodable_lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, error_start);
        LineReader reader;
        reader.append(line + '\n');
        const LineReader::Result result = reader.next();
        QCOMPARE(result.status, LineReader::Status::Error);
        // Only the start is compared, which leaves the wording after it free; the full text is
        // printed on failure.
        QVERIFY2(result.error.startsWith(error_start), qPrintable(result.error));
    }

    void size_limit_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("newline");
        QTest::addColumn<bool>("accepted");
        // Bytes per read: 4096 as a socket delivers them, or the whole line with its
        // newline at once, which only the complete line's own check can refuse.
        QTest::addColumn<qsizetype>("chunk");
        // Room for the longest line in the table, MAX_MESSAGE_BYTES + 1, and its newline, so a
        // single append() carries everything.
        const qsizetype whole = MAX_MESSAGE_BYTES + 2;
        QTest::newRow("at the cap") << MAX_MESSAGE_BYTES << true << true << qsizetype(4096);
        QTest::newRow("one over") << MAX_MESSAGE_BYTES + 1 << true << false << qsizetype(4096);
        QTest::newRow("at the cap, newline still to come") << MAX_MESSAGE_BYTES << false << true << qsizetype(4096);
        // Must be refused while the newline is still missing. Waiting for it would let a peer that
        // never sends one fill the memory.
        QTest::newRow("one over, no newline yet") << MAX_MESSAGE_BYTES + 1 << false << false << qsizetype(4096);
        QTest::newRow("at the cap, one read") << MAX_MESSAGE_BYTES << true << true << whole;
        QTest::newRow("one over, one read") << MAX_MESSAGE_BYTES + 1 << true << false << whole;
    }

    void size_limit()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, newline);
        QFETCH(bool, accepted);
        QFETCH(qsizetype, chunk);
        const QByteArray object = object_of_length(length);
        QCOMPARE(object.size(), length);
        // The newline travels with the object only if the chunk has room for both. With 4096-byte
        // reads it is sent by itself after the loop, as the last piece.
        const bool newline_in_chunks = newline && chunk > length;
        const QByteArray line = newline_in_chunks ? object + "\n" : object;

        LineReader reader;
        LineReader::Result result;
        // next() is called after each piece, as a live connection would do, and the loop stops at
        // the first piece that gives a message or an error.
        for (qsizetype at = 0; at < line.size(); at += chunk) {
            reader.append(line.mid(at, chunk));
            result = reader.next();
            if (result.status != LineReader::Status::NeedMore) {
                break;
            }
        }
        if (!newline) {
            if (accepted) {
                // A line exactly at the cap is not too long yet, so the reader has to go on
                // waiting; the newline does not count towards the cap and then completes the
                // message.
                QCOMPARE(result.status, LineReader::Status::NeedMore);
                reader.append("\n");
                result = reader.next();
            }
        } else if (result.status == LineReader::Status::NeedMore) {
            // An overlong line may have been refused in the loop already; only a reader that still
            // waits gets the newline.
            reader.append("\n");
            result = reader.next();
        }
        if (accepted) {
            QCOMPARE(result.status, LineReader::Status::Message);
            // 21 is the size of everything in the object except the padding, so no byte of it was
            // lost between the pieces.
            QCOMPARE(result.message.value("pad").toString().size(), length - 21);
            // The line and its newline are both gone from the buffer once the message is handed
            // out.
            QCOMPARE(reader.buffered(), qsizetype(0));
        } else {
            QCOMPARE(result.status, LineReader::Status::Error);
            QCOMPARE(result.error, SERVER_MESSAGE_TOO_LARGE);
        }
    }

    void big_line_followed_by_small_ones_in_one_chunk()
    {
        LineReader reader;
        // The buffer as a whole exceeds the cap here, but the cap applies to a single line, so the
        // bytes that follow must not count against the first message.
        reader.append(object_of_length(MAX_MESSAGE_BYTES) + "\n{\"b\":2}\n{\"c\":3}\n");
        QCOMPARE(reader.next().status, LineReader::Status::Message);
        QCOMPARE(reader.next().message.value("b").toInt(), 2);
        QCOMPARE(reader.next().message.value("c").toInt(), 3);
        QCOMPARE(reader.next().status, LineReader::Status::NeedMore);
    }
};

QTEST_GUILESS_MAIN(LineReaderTest)
#include "tst_line_reader.moc"
