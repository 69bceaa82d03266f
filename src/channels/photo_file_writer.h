#pragma once
// Downloaded station photos written into the photo cache off the UI thread. Each photo
// is checked as a picture and written through a part file with one disk flush: on the
// UI thread that flush took milliseconds per photo, and a busy channel's photos arrive
// dozens a second.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

namespace tarvex {

class PhotoFileWriter : public QObject {
    Q_OBJECT
public:
    // Pictures are reported scaled down to at most `shown_side` pixels a side.
    explicit PhotoFileWriter(int shown_side, QObject* parent = nullptr);
    // Waits for the writes under way; what they report afterwards is dropped.
    ~PhotoFileWriter() override;

    // Checks `png` as a picture and writes it to `path` on the writer's thread, one
    // photo at a time in the order asked. Bytes that are no picture write nothing;
    // a failed write is left silent, as a photo can always be downloaded again.
    void write(const QString& callsign, const QString& path, const QByteArray& png);
    // Until every write asked for has ended.
    void wait();

signals:
    // On the writer's owner's thread, once the file is in place, with its picture: the
    // UI thread then neither reads nor decodes it again.
    void written(const QString& callsign, const QString& path, const QImage& picture);

private:
    const int shown_side_;
    QThreadPool pool_;
};

}  // namespace tarvex
