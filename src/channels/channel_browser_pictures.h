#pragma once
// The channel browser's artwork made off the UI thread: a channel's Base64 pictures
// decoded (a full picture may be up to 4096 pixels a side, far more than one frame's
// work) and scaled to the sizes the browser shows, as QImages. Channels without
// artwork get their drawn pictures on the UI thread instead.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QVariantMap>

class QThread;

namespace tarvex {

struct ChannelArtworkImages {
    // The row icon: `avatar_data`, else the full picture, fitted into the icon's square.
    QImage thumbnail;
    // The full picture (`avatar_full_data`, else `avatar_data`) fitted into the preview.
    QImage master;
};

// Decodes and scales the artwork of one channel; safe on any thread. Null images where
// the channel has no readable artwork.
ChannelArtworkImages channel_browser_artwork(const QVariantMap& channel, int thumbnail_side, const QSize& master_size);

// A worker thread making ChannelArtworkImages in the order asked, ready to be wrapped
// in pixmaps (the thumbnail at `thumbnail_ratio`); `made` arrives on the owner's thread. Destroying it returns at once; the thread ends after the picture in
// hand and frees itself.
class ChannelBrowserPictureMaker : public QObject {
    Q_OBJECT
public:
    struct Job {
        int row = -1;  // the caller's key, given back with the pictures
        QVariantMap channel;
    };

    ChannelBrowserPictureMaker(int thumbnail_side, const QSize& master_size, double thumbnail_ratio = 1.0,
                               QObject* parent = nullptr);
    ~ChannelBrowserPictureMaker() override;

    void make(const QList<Job>& jobs);

signals:
    void made(int row, const QImage& thumbnail, const QImage& master);

private:
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;  // lives on thread_
    int thumbnail_side_ = 0;
    QSize master_size_;
    double thumbnail_ratio_ = 1.0;
};

}  // namespace tarvex
