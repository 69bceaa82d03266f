#pragma once
// The waveform preview of one recording: at most 80 bars, one per bucket of packets,
// as high as the bucket's mean packet size.

#include <QByteArray>
#include <QList>
#include <QWidget>

namespace tarvex {

class RecordingWaveform : public QWidget {
    Q_OBJECT
public:
    explicit RecordingWaveform(QWidget* parent = nullptr);

    void set_packets(const QList<QByteArray>& packets);
    // The same from the packets' lengths alone (a WAV preview needs no samples).
    void set_packet_lengths(const QList<qsizetype>& lengths);

    QList<double> values;  // 0.08 .. 1 each; empty: no preview

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarvex
