/*
 * Wraps the libopus encoder and decoder so that each call handles one voice frame or packet. The
 * create functions check that Opus is switched on, allocate the codec state and hand it to an
 * object that frees it on destruction. encode and decode convert between little-endian bytes and
 * native samples around the libopus call. Failures come back as a null pointer or an empty array,
 * with the reason in the optional error text.
 */
#include "voice/opus_codec.h"

#include "session/constants.h"

#include <QtEndian>
#include <array>
#include <limits>
#include <opus.h>

namespace tarvex {

namespace {

// Callers may pass null when they don't need the reason.
void set_error(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

QString opus_error_text(int code)
{
    return QString::fromUtf8(opus_strerror(code));
}

const QString kUnavailable = QStringLiteral("the Opus codec is not available");

}  // namespace

bool opus_available()
{
    return optional_libraries().opus;
}

// Takes ownership of the state, which the destructor releases. The constructor is private, so
// objects come from create and hold a state that libopus accepted.
OpusFrameEncoder::OpusFrameEncoder(::OpusEncoder* state) : state_(state) {}

OpusFrameEncoder::~OpusFrameEncoder()
{
    opus_encoder_destroy(state_);
}

std::unique_ptr<OpusFrameEncoder> OpusFrameEncoder::create(QString* error)
{
    if (!opus_available()) {
        set_error(error, kUnavailable);
        return nullptr;
    }
    int code = OPUS_OK;
    ::OpusEncoder* state = opus_encoder_create(OPUS_SAMPLE_RATE, OPUS_CHANNELS, OPUS_APPLICATION_VOIP, &code);
    if (code != OPUS_OK || !state) {
        set_error(error, opus_error_text(code));
        return nullptr;
    }
    // Wrapped before the bitrate is set, so that the early return on a failed setting still frees
    // the codec state.
    std::unique_ptr<OpusFrameEncoder> encoder(new OpusFrameEncoder(state));
    code = opus_encoder_ctl(state, OPUS_SET_BITRATE(OPUS_BITRATE));
    if (code != OPUS_OK) {
        set_error(error, opus_error_text(code));
        return nullptr;
    }
    return encoder;
}

// The encoder state carries over from one frame to the next, so one object should serve a single
// stream, with its frames in order.
QByteArray OpusFrameEncoder::encode(QByteArrayView pcm, QString* error)
{
    // Switching Opus off mid-run reaches encoders already made, as a failed encode.
    if (!opus_available()) {
        set_error(error, kUnavailable);
        return {};
    }
    // The conversion below reads a fixed number of samples from pcm, so another length would read
    // past its end or drop data.
    if (pcm.size() != OPUS_PCM_FRAME_BYTES) {
        set_error(error, QStringLiteral("a frame must be %1 bytes, not %2").arg(OPUS_PCM_FRAME_BYTES).arg(pcm.size()));
        return {};
    }
    // Copied out rather than cast: the bytes may be unaligned, and they are
    // little-endian whatever the host.
    std::array<opus_int16, OPUS_FRAME_SAMPLES * OPUS_CHANNELS> samples;
    qFromLittleEndian<qint16>(pcm.data(), static_cast<qsizetype>(samples.size()), samples.data());
    // Allocated at the largest allowed packet size, which is also passed to libopus as its output
    // limit, then cut to the length actually produced.
    QByteArray packet(MAX_VOICE_PACKET_BYTES, Qt::Uninitialized);
    const opus_int32 length = opus_encode(state_, samples.data(), OPUS_FRAME_SAMPLES,
                                          reinterpret_cast<unsigned char*>(packet.data()), MAX_VOICE_PACKET_BYTES);
    if (length < 0) {
        set_error(error, opus_error_text(length));
        return {};
    }
    packet.truncate(length);
    return packet;
}

OpusFrameDecoder::OpusFrameDecoder(::OpusDecoder* state) : state_(state) {}

OpusFrameDecoder::~OpusFrameDecoder()
{
    opus_decoder_destroy(state_);
}

std::unique_ptr<OpusFrameDecoder> OpusFrameDecoder::create(QString* error)
{
    if (!opus_available()) {
        set_error(error, kUnavailable);
        return nullptr;
    }
    int code = OPUS_OK;
    ::OpusDecoder* state = opus_decoder_create(OPUS_SAMPLE_RATE, OPUS_CHANNELS, &code);
    if (code != OPUS_OK || !state) {
        set_error(error, opus_error_text(code));
        return nullptr;
    }
    return std::unique_ptr<OpusFrameDecoder>(new OpusFrameDecoder(state));
}

// Like the encoder, the decoder keeps state between packets, so they belong in stream order.
// Unlike encode, it doesn't ask opus_available, so an existing decoder keeps working after Opus is
// switched off.
QByteArray OpusFrameDecoder::decode(QByteArrayView packet, QString* error)
{
    if (packet.isEmpty()) {
        set_error(error, QStringLiteral("empty packet"));
        return {};
    }
    // libopus takes a 32-bit length; checking first keeps the cast below from changing the value.
    if (packet.size() > std::numeric_limits<opus_int32>::max()) {
        set_error(error, opus_error_text(OPUS_INVALID_PACKET));
        return {};
    }
    std::array<opus_int16, OPUS_FRAME_SAMPLES * OPUS_CHANNELS> samples;
    // The buffer holds one 960-sample frame, and libopus reports an error for a packet that
    // decodes to more.
    const int count = opus_decode(state_, reinterpret_cast<const unsigned char*>(packet.data()),
                                  static_cast<opus_int32>(packet.size()), samples.data(), OPUS_FRAME_SAMPLES, 0);
    if (count < 0) {
        set_error(error, opus_error_text(count));
        return {};
    }
    // Sized by what was decoded, not by the full frame: 960 samples give 1920 bytes, while a 10 ms
    // packet gives 480 samples and 960 bytes.
    QByteArray pcm(qsizetype(count) * OPUS_CHANNELS * 2, Qt::Uninitialized);
    qToLittleEndian<qint16>(samples.data(), qsizetype(count) * OPUS_CHANNELS, pcm.data());
    return pcm;
}

}  // namespace tarvex
