#pragma once
// The request objects of the web API: each runs one call on its own short-lived,
// named background thread (photo downloads on a few kept ones of their name) and
// reports only through its signals, which arrive on the thread that created it.
// The caller keeps the object until its last signal.
// Destroying the object (or any receiver) earlier is safe: nothing is delivered
// to it afterwards, and the thread ends on its own. A call still running when
// the program exits is abandoned and delivers nothing.

#include "session/web_api.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace tarvex {

class ResultDelivery;
using SharedCall = std::shared_ptr<const WebApiCall>;
using SharedControl = std::shared_ptr<WebApiCallControl>;
using SharedDelivery = std::shared_ptr<ResultDelivery>;

inline const QString LOGIN_THREAD_NAME = QStringLiteral("TarvexLogin");
inline const QString PASSWORD_RESET_THREAD_NAME = QStringLiteral("TarvexPasswordReset");
inline const QString ANNOUNCEMENTS_THREAD_NAME = QStringLiteral("TarvexAnnouncements");
inline const QString AVATAR_UPLOAD_THREAD_NAME = QStringLiteral("TarvexAvatarUpload");
inline const QString AVATAR_DOWNLOAD_THREAD_NAME = QStringLiteral("TarvexAvatarDownload");
// Photo downloads share this many threads of that name (the window runs at most four at once).
inline constexpr int AVATAR_DOWNLOAD_THREADS = 4;

// Also for a success reply that is not the JSON the service speaks (a portal
// page, say); the log names the cause.
inline const QString ACCOUNT_SERVICE_UNREACHABLE_TEXT = QStringLiteral("Could not reach the Tarvex account service.");

// POST "/auth/login". Exactly one of succeeded (the whole reply) and failed.
class LoginApiRequest : public QObject {
    Q_OBJECT
public:
    LoginApiRequest(const QString& identifier, const QString& password);
    void start();

signals:
    void succeeded(const QVariantMap& reply);
    void failed(const QString& message);

private:
    // The thread's body: works only on its copies, never on the object.
    static void _run(SharedCall call, SharedControl control, SharedDelivery delivery);

    const QString identifier_;
    const QString password_;
    bool started_ = false;
};

// POST "/password-reset/request". Exactly one of succeeded and failed.
class PasswordResetApiRequest : public QObject {
    Q_OBJECT
public:
    explicit PasswordResetApiRequest(const QString& identifier);
    void start();

signals:
    void succeeded(const QString& message);
    void failed(const QString& message);

private:
    static void _run(SharedCall call, SharedControl control, SharedDelivery delivery);

    const QString identifier_;
    bool started_ = false;
};

// GET "/announcements". succeeded (record items) when a list was found, then
// always finished.
class AnnouncementApiRequest : public QObject {
    Q_OBJECT
public:
    AnnouncementApiRequest() = default;
    void start();

signals:
    void succeeded(const QVariantList& announcements);
    void finished();

private:
    static void _run(SharedCall call, SharedControl control, SharedDelivery delivery);

    bool started_ = false;
};

// POST "/profile/avatar". Exactly one of succeeded (the whole reply) and failed.
class ProfilePhotoUploadRequest : public QObject {
    Q_OBJECT
public:
    ProfilePhotoUploadRequest(const QString& session_token, const QString& station_callsign,
                              const QByteArray& png_data);
    void start();
    QString station_callsign() const { return station_callsign_; }

signals:
    void succeeded(const QVariantMap& reply);
    void failed(const QString& message);

private:
    static void _run(SharedCall call, SharedControl control, SharedDelivery delivery);

    const QString session_token_;
    const QString station_callsign_;
    const QByteArray png_data_;
    bool started_ = false;
};

// GET "/profiles/{callsign}/avatar". succeeded with the PNG bytes when accepted,
// then always finished.
class ProfilePhotoDownloadRequest : public QObject {
    Q_OBJECT
public:
    ProfilePhotoDownloadRequest(const QString& callsign, const QString& session_token);
    void start();
    QString callsign() const { return callsign_; }
    // Set by `finished`: whether the server sent a status at all (a 404 too). Without
    // one (refused, reset, timed out) the next download would most likely fare the same.
    bool server_answered() const { return server_answered_; }

signals:
    void succeeded(const QString& callsign, const QByteArray& image);
    void finished(const QString& callsign, bool downloaded);

private:
    static void _run(SharedCall call, SharedControl control, SharedDelivery delivery, QString callsign);

    const QString callsign_;
    const QString session_token_;
    bool started_ = false;
    bool server_answered_ = false;
};

// The path of a station's photo: the callsign's UTF-8 bytes percent-encoded,
// everything but ASCII letters, digits and "_.-~" as "%XX".
QString profile_photo_path(const QString& callsign);
// Whether a download reply holds an acceptable photo: status below 400,
// "image/png", at most PROFILE_PHOTO_MAX_BYTES and the PNG signature.
bool profile_photo_acceptable(const WebApiReply& reply);

}  // namespace tarvex
