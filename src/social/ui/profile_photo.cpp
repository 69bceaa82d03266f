// The own profile photo: the Public Profile's picture, the editor's result saved as
// the identity's local photo, and its upload to the web API one at a time.

#include "social/ui/profile_photo.h"

#include "channels/avatar_rules.h"
#include "session/ui_scale.h"
#include "session/web_api_requests.h"
#include "social/ui/avatar_editor.h"
#include "voice/part_file_writer.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace tarvex {

// Shows, replaces and uploads the active identity's photo, with a drawn silhouette standing in
// when there is none. An accepted edit is encoded to PNG, written to the identity's local file,
// dropped from the picture cache, shown, and then handed to the upload. One request runs at a
// time: its pointer in the shared social state marks the upload as busy, and later photos wait in
// a queue. Both result handlers clear that pointer and start the next photo before they show a
// message.
QImage profile_avatar_silhouette(int side, int outline_width)
{
    const int n = std::max(1, side);
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#cbd5e1")), std::max(1, outline_width)));
    painter.setBrush(QColor(QStringLiteral("#f8fafc")));
    painter.drawEllipse(QRect(1, 1, n - 2, n - 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#94a3b8")));
    // All parts are whole-number percentages of the side. For a side of 118 the head is 31 wide at
    // (43, 23), and the body is 66 by 31 at (26, 67). The head never gets narrower than 12 pixels.
    const int head = std::max(12, n * 27 / 100);
    painter.drawEllipse(QRect((n - head) / 2, n * 20 / 100, head, head));
    const int body_width = n * 56 / 100;
    const int body_height = n * 27 / 100;
    painter.drawRoundedRect(QRectF((n - body_width) / 2, n * 57 / 100, body_width, body_height),
                            body_height / 2.0, body_height / 2.0);
    painter.end();
    return image;
}

// Safe to call before the page exists: without the label only the download request and the sidebar
// button are dealt with.
void TarvexWindow::_restore_avatar()
{
    const QString callsign = identity.active_station_callsign.trimmed();
    QPixmap photo;
    if (!callsign.isEmpty()) {
        const QString path = _profile_photo_path(callsign).trimmed();
        // Through the picture cache: a bounded decode, read once.
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            photo = channels._avatar_pictures.photo(path);
        }
    }
    if (QLabel* label = profile_ui.profile_avatar) {
        // The picture is made in device pixels and tagged with the ratio afterwards. A label of
        // 118 at ratio 1.5 gets a picture of 177 pixels, which is shown at 118 again; without the
        // tag it would appear too large.
        const double ratio = std::max(1.0, label->devicePixelRatioF());
        const QSize physical(std::max(1, int(std::lround(label->width() * ratio))),
                             std::max(1, int(std::lround(label->height() * ratio))));
        QPixmap shown;
        if (!photo.isNull()) {
            // Expanding fills the label on both sides, so a photo that is not square overhangs it:
            // 300 x 200 becomes 177 x 118 at ratio 1, and the centred label shows the middle.
            shown = photo.scaled(physical, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        } else {
            shown = QPixmap::fromImage(profile_avatar_silhouette(std::min(physical.width(), physical.height()),
                                                                 scaled_px(2)));
        }
        shown.setDevicePixelRatio(ratio);
        label->setText(QString());
        label->setPixmap(shown);
    }
    // Asked for only when nothing local could be shown and there is a callsign to ask with.
    if (photo.isNull() && !callsign.isEmpty()) {
        _request_profile_photo(callsign);
    }
    _refresh_avatar_button();
}

// The callsign is read after the dialog closes, so the photo goes to the identity active at that
// moment. Leaving the dialog without accepting, or having no callsign, changes nothing.
void TarvexWindow::_edit_profile_avatar()
{
    AvatarEditorDialog editor(prompts, this, settings.get());
    if (prompts->exec_dialog(&editor) != QDialog::Accepted) {
        return;
    }
    const QPixmap picture = editor.result_pixmap();
    if (picture.isNull()) {
        prompts->warning(this, QStringLiteral("Tarvex"), QStringLiteral("Choose a photo before saving."));
        return;
    }
    const QString callsign = identity.active_station_callsign.trimmed();
    if (callsign.isEmpty()) {
        return;
    }
    QByteArray png;
    {
        // The inner block closes the buffer before the bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QString path =
        QDir(_profile_photo_cache_folder()).filePath(avatar_safe_file_name(callsign, QStringLiteral("_local")));
    try {
        // A failed encoding leaves no bytes. Throwing sends it to the same warning as a failed
        // write, before the old photo's file is touched.
        if (png.isEmpty()) {
            throw std::runtime_error("PNG encoding failed");
        }
        // The folder is made on the way; the old photo stays whole until the new one is complete.
        write_through_part_file(path, [&png](QFile& file) { write_all(file, png); });
    } catch (const std::exception&) {
        prompts->warning(this, QStringLiteral("Tarvex"), QStringLiteral("Unable to save the profile photo."));
        return;
    }
    // The file name depends on the callsign, so a new photo reuses the old path. The cached
    // picture must go before _restore_avatar runs, or the previous photo would be shown again.
    channels._avatar_pictures.forget_photo(path);
    _set_profile_photo_path(callsign, path, true);
    _set_profile_photo_checked(callsign, QVariant());
    _restore_avatar();
    _refresh_visible_avatar_icons(callsign);
    // Comes last because the upload reads the photo back from the file.
    _upload_profile_avatar(path);
}

void TarvexWindow::_upload_profile_avatar(const QString& path)
{
    // Who and with which session are taken now: an identity switch may follow.
    const PendingProfilePhotoUpload upload{path, identity.active_station_callsign.trimmed().toUpper(), session_token};
    if (social._profile_photo_upload) {
        // Never dropped: the newest photo of each identity goes up after the running one.
        QList<PendingProfilePhotoUpload>& queue = social._profile_photo_upload_queue;
        // Replaces a waiting photo of the same identity and leaves the others. With A running and
        // A1, B1 waiting, a new A2 leaves B1, A2. The callsign was put in capitals above, so plain
        // equality is enough.
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                                   [&upload](const PendingProfilePhotoUpload& waiting) {
                                       return waiting.station_callsign == upload.station_callsign;
                                   }),
                    queue.end());
        queue.append(upload);
        return;
    }
    _start_profile_photo_upload(upload);
}

void TarvexWindow::_start_profile_photo_upload(const PendingProfilePhotoUpload& upload)
{
    QFile file(upload.path);
    QByteArray bytes;
    // The comma expression reads first and then looks at the error state, so a file that opens but
    // breaks off while being read counts as a failure too.
    const bool read = file.open(QIODevice::ReadOnly) && ((bytes = file.readAll()), file.error() == QFile::NoError);
    if (!read) {
        prompts->warning(this, QStringLiteral("Tarvex"),
                         QStringLiteral("Could not read the profile photo: ") + file.errorString());
        // No request was made, so no signal will come to move the queue on; the next photo is
        // started here. Each such call removes one entry, so a run of unreadable files ends with
        // the queue.
        if (!social._profile_photo_upload_queue.isEmpty()) {
            _start_profile_photo_upload(social._profile_photo_upload_queue.takeFirst());
        }
        return;
    }
    auto* request = new ProfilePhotoUploadRequest(upload.session_token, upload.station_callsign, bytes);
    request->setParent(this);
    // Set before start(), so that an upload asked for from now on is queued. The signals are
    // connected before start() as well, so no result can be missed.
    social._profile_photo_upload = request;
    connect(request, &ProfilePhotoUploadRequest::succeeded, this, &TarvexWindow::_profile_photo_upload_succeeded);
    connect(request, &ProfilePhotoUploadRequest::failed, this, &TarvexWindow::_profile_photo_upload_failed);
    request->start();
}

namespace {
// Ends the running upload; true when a waiting photo took its place, whose result is
// then the one shown.
bool finish_profile_photo_upload(SocialState& social, const std::function<void(const PendingProfilePhotoUpload&)>& start)
{
    if (social._profile_photo_upload) {
        // This runs inside the request's own signal, so the object may only be deleted once
        // control is back in the event loop.
        social._profile_photo_upload->deleteLater();
        social._profile_photo_upload = nullptr;
    }
    if (social._profile_photo_upload_queue.isEmpty()) {
        return false;
    }
    start(social._profile_photo_upload_queue.takeFirst());
    // Starting can fail on unreadable files and leave no request behind. The pointer tells: false
    // then lets the caller report the upload that has just ended.
    return social._profile_photo_upload != nullptr;
}
}  // namespace

// With several photos waiting, the confirmation appears once, after the last of them.
void TarvexWindow::_profile_photo_upload_succeeded(const QVariantMap&)
{
    if (finish_profile_photo_upload(social, [this](const auto& next) { _start_profile_photo_upload(next); })) {
        return;
    }
    prompts->information(this, QStringLiteral("Tarvex"),
                         QStringLiteral("Profile photo saved in high resolution and synchronized with Tarvex."));
}

// The local file was written before the upload began, so a failure here leaves the new photo in
// place on this device.
void TarvexWindow::_profile_photo_upload_failed(const QString& text)
{
    if (finish_profile_photo_upload(social, [this](const auto& next) { _start_profile_photo_upload(next); })) {
        return;
    }
    prompts->warning(this, QStringLiteral("Tarvex"),
                     QStringLiteral("The photo was saved on this device, but server sync failed.\n\n") + text);
}

}  // namespace tarvex
