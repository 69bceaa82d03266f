#pragma once
// One-frame Opus encoder and decoder for the voice path: 48000 Hz mono, one 20 ms
// frame (960 samples, 1920 bytes of little-endian PCM) per packet.
//
// optional_libraries().opus switches Opus off for the whole run; then no encoder or
// decoder can be made and callers send and play raw "pcm" frames.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

struct OpusEncoder;
struct OpusDecoder;

namespace tarvex {

// Whether Opus may be used in this run.
bool opus_available();

class OpusFrameEncoder {
public:
    // 48000 Hz, 1 channel, the VOIP application, 24000 bit/s, other settings at the
    // codec's defaults. nullptr (with *error) when Opus is unavailable or refuses.
    static std::unique_ptr<OpusFrameEncoder> create(QString* error = nullptr);
    ~OpusFrameEncoder();
    OpusFrameEncoder(const OpusFrameEncoder&) = delete;
    OpusFrameEncoder& operator=(const OpusFrameEncoder&) = delete;

    // Encodes exactly one 1920-byte frame. Empty result (with *error) on failure, also
    // once Opus has been switched off.
    QByteArray encode(QByteArrayView pcm, QString* error = nullptr);

private:
    explicit OpusFrameEncoder(::OpusEncoder* state);
    ::OpusEncoder* state_;
};

class OpusFrameDecoder {
public:
    // 48000 Hz, 1 channel. nullptr (with *error) when Opus is unavailable or refuses.
    static std::unique_ptr<OpusFrameDecoder> create(QString* error = nullptr);
    ~OpusFrameDecoder();
    OpusFrameDecoder(const OpusFrameDecoder&) = delete;
    OpusFrameDecoder& operator=(const OpusFrameDecoder&) = delete;

    // Decodes one packet into at most 960 samples, forward error correction off.
    // Returns little-endian PCM; empty (with *error) on failure. An empty packet is
    // refused: libopus would treat it as a lost packet and invent audio.
    QByteArray decode(QByteArrayView packet, QString* error = nullptr);

private:
    explicit OpusFrameDecoder(::OpusDecoder* state);
    ::OpusDecoder* state_;
};

}  // namespace tarvex
