// The wire client's line reader (framing plus parsing, fed 4096 bytes at a time as the
// socket delivers them) against QJsonDocument::fromJson on the same lines already cut.
#include "session/constants.h"
#include "session/line_reader.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kChunk = 4096;

// About 140 bytes: a 20 ms Opus frame of 62 bytes in Base64 with its fields.
QList<QByteArray> voice_lines()
{
    QList<QByteArray> lines;
    const QByteArray audio = QByteArray(62, '\x5a').toBase64();
    for (int i = 0; i < 2000; ++i) {
        lines.append("{\"type\":\"voice\",\"station\":\"K1ABC\",\"sequence\":" + QByteArray::number(i)
                     + ",\"codec\":\"opus\",\"channel_id\":\"chn_worldwide\",\"audio\":\"" + audio + "\"}");
    }
    return lines;
}

QByteArray joined(const QList<QByteArray>& lines)
{
    QByteArray stream;
    for (const QByteArray& line : lines) {
        stream += line + '\n';
    }
    return stream;
}

// One line just under the cap, shaped like a channel update with a picture.
QByteArray big_line()
{
    const QByteArray head = "{\"type\":\"channel_updated\",\"channel\":{\"channel_id\":\"chn_1\",\"avatar_data\":\"";
    const QByteArray tail = "\"}}";
    return head + QByteArray(tarvex::MAX_MESSAGE_BYTES - head.size() - tail.size(), 'Q') + tail;
}

// warm: one reader for every iteration, as the worker keeps one for its connection;
// cold: a new reader (and a new buffer) each time.
void run_reader(benchmark::State& state, const QByteArray& stream, qsizetype expected, bool warm)
{
    tarvex::LineReader kept;
    for (auto _ : state) {
        tarvex::LineReader fresh;
        tarvex::LineReader& reader = warm ? kept : fresh;
        qsizetype messages = 0;
        for (qsizetype at = 0; at < stream.size(); at += kChunk) {
            reader.append(stream.constData() + at, std::min(kChunk, stream.size() - at));
            for (;;) {
                tarvex::LineReader::Result result = reader.next();
                if (result.status != tarvex::LineReader::Status::Message) {
                    break;
                }
                benchmark::DoNotOptimize(result.message);
                ++messages;
            }
        }
        if (messages != expected) {
            state.SkipWithError("reader lost messages");
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void run_from_json(benchmark::State& state, const QList<QByteArray>& lines, qsizetype total_bytes)
{
    for (auto _ : state) {
        for (const QByteArray& line : lines) {
            QJsonObject object = QJsonDocument::fromJson(line).object();
            benchmark::DoNotOptimize(object);
        }
    }
    state.SetBytesProcessed(state.iterations() * total_bytes);
}

void BM_ReaderVoiceStream(benchmark::State& state)
{
    static const QList<QByteArray> lines = voice_lines();
    static const QByteArray stream = joined(lines);
    run_reader(state, stream, lines.size(), true);
}
BENCHMARK(BM_ReaderVoiceStream);

void BM_FromJsonVoiceLines(benchmark::State& state)
{
    static const QList<QByteArray> lines = voice_lines();
    static const qsizetype total = joined(lines).size();
    run_from_json(state, lines, total);
}
BENCHMARK(BM_FromJsonVoiceLines);

void BM_ReaderBigLine(benchmark::State& state)
{
    static const QByteArray stream = big_line() + '\n';
    run_reader(state, stream, 1, true);
}
BENCHMARK(BM_ReaderBigLine)->Unit(benchmark::kMillisecond);

// The first big line of a connection: dominated by growing a 4 MiB buffer.
void BM_ReaderBigLineCold(benchmark::State& state)
{
    static const QByteArray stream = big_line() + '\n';
    run_reader(state, stream, 1, false);
}
BENCHMARK(BM_ReaderBigLineCold)->Unit(benchmark::kMillisecond);

void BM_FromJsonBigLine(benchmark::State& state)
{
    static const QList<QByteArray> lines{big_line()};
    run_from_json(state, lines, lines[0].size() + 1);
}
BENCHMARK(BM_FromJsonBigLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
