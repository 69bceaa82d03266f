// The ordered wire writer against QJsonDocument on a voice-sized message.
#include "session/json_writer.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {
// Times building the same voice message and turning it into a newline-ended line, once per JSON
// writer. The shared audio text is made before timing starts: 62 bytes give 84 base64 characters,
// the last one padding.
const QString kAudio = QString::fromLatin1(QByteArray(62, 'x').toBase64());

void BM_OrderedWriterVoice(benchmark::State& state)
{
    for (auto _ : state) {
        tarvex::JsonObject msg{{"type", "voice"}, {"channel_id", "chn_worldwide"}, {"sequence", 1234},
                               {"codec", "opus"}, {"audio", kAudio}};
        QByteArray line = msg.to_json();
        line.append('\n');
        // Without this the compiler could drop the unread line and the work behind it.
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_OrderedWriterVoice);

void BM_QJsonDocumentVoice(benchmark::State& state)
{
    for (auto _ : state) {
        // QJsonObject sorts its keys, so the output begins with audio, not type.
        QJsonObject msg{{"type", "voice"}, {"channel_id", "chn_worldwide"}, {"sequence", 1234},
                        {"codec", "opus"}, {"audio", kAudio}};
        QByteArray line = QJsonDocument(msg).toJson(QJsonDocument::Compact);
        line.append('\n');
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_QJsonDocumentVoice);
}  // namespace

BENCHMARK_MAIN();
