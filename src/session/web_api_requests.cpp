/*
 * Runs the account, announcement and profile photo calls of the web API away from the caller's
 * thread and turns their replies into Qt signals. A start() builds the call, hands it to a
 * background thread together with a control and a delivery, and returns. There the static _run
 * performs the call, a judge function or the photo check reduces the reply to a small result, and
 * a posted lambda emits the signals on the object. The request objects are one-shot: the first
 * start() sets started_ and nothing clears it. _run gets no pointer to the object, so what it
 * needs travels in the call or as an argument.
 */
#include "session/web_api_requests.h"

#include "session/constants.h"
#include "session/json_writer.h"
#include "session/record_fields.h"
#include "session/web_api_thread.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tarvex {

namespace {

const QString kSignInFailed = QStringLiteral("Sign in failed.");
const QString kResetUnavailable = QStringLiteral("Password recovery is temporarily unavailable.");
const QString kResetDefaultMessage = QStringLiteral("Check your registered email.");
const QString kUploadFailed = QStringLiteral("Profile photo upload failed.");
// Ends in a colon and a space because judge_record_reply appends the cause straight to it.
const QString kUploadUnreachable = QStringLiteral("Could not upload the profile photo: ");
const QByteArray kPngSignature = QByteArray::fromHex("89504e470d0a1a0a");

// What a judge function keeps of a reply for the signals. Test ok before reading the rest: message
// is the failure text, but judge_password_reset fills it on success too and then leaves reply
// empty.
struct Verdict {
    bool ok = false;
    QVariantMap reply;  // the whole reply, on success
    QString message;
};

// A member read as text; the fallback when it is missing or blank.
QString member_text(const QJsonObject& reply, const QString& key, const QString& fallback)
{
    if (!reply.contains(key)) {
        return fallback;
    }
    const QString text = field_text(reply.value(key).toVariant());
    // Trimming only decides whether the text counts as blank: "   " gives the fallback, while a
    // text with visible characters is returned with its outer spaces kept.
    return text.trimmed().isEmpty() ? fallback : text;
}

bool ok_record(const QJsonValue& value)
{
    // An array, string or number at the top level is refused before the member is looked up. A
    // record without ok yields an undefined value here, so the outcome then rests on json_truthy.
    return value.isObject() && json_truthy(value.toObject().value(QStringLiteral("ok")));
}

// Why a reply that arrived is refused, for the log: its status or its shape, never
// its text.
QString refusal_cause(const WebApiReply& reply, const QJsonValue& value)
{
    // The status has to be tested first: judge_password_reset does not parse the body of an error
    // status and passes a null value, which would otherwise be logged as a wrong shape.
    if (reply.http_error()) {
        return QStringLiteral("HTTP %1").arg(reply.status);
    }
    return value.isObject() ? QStringLiteral("HTTP %1 without a true ok").arg(reply.status)
                            : QStringLiteral("The reply is not a record");
}

// The login and the upload read an error status's body like an ordinary reply,
// so the server's `error` text reaches the user; an error status never succeeds.
// A network failure, or a success body that is not UTF-8 JSON, gives the
// unreachable text (with `describe` set, followed by the cause). Every failure
// leaves its cause in the log; run_web_api_call logs the network failures.
Verdict judge_record_reply(const WebApiReply& reply, const QString& path, const QString& refused_text,
                           const QString& unreachable_text, bool describe)
{
    if (reply.network_error()) {
        return {false, {}, describe ? unreachable_text + reply.error : unreachable_text};
    }
    QJsonValue value;
    if (reply.http_error()) {
        // The body may turn out not to be a record; the last return then falls back to
        // refused_text.
        value = error_reply_json(reply.body);
    } else {
        QString parse_error;
        const auto parsed = parse_json_reply(reply.body, &parse_error);
        if (!parsed) {
            log_web_api_failure("POST", path, parse_error);
            return {false, {}, describe ? unreachable_text + parse_error : unreachable_text};
        }
        value = *parsed;
        // Only this branch can succeed, so a 401 whose body says {"ok": true} still fails. A 200
        // with {"ok": false, "error": "Locked"} drops out of the branch, is logged as lacking a
        // true ok, and fails with the text of its error member.
        if (ok_record(value)) {
            return {true, value.toObject().toVariantMap(), QString()};
        }
    }
    log_web_api_failure("POST", path, refusal_cause(reply, value));
    return {false, {},
            value.isObject() ? member_text(value.toObject(), QStringLiteral("error"), refused_text) : refused_text};
}

// Differs from judge_record_reply in that the server's own error text is not passed on: an error
// status and a reply without a true ok both end in the same fixed message, and only the log tells
// them apart.
Verdict judge_password_reset(const WebApiReply& reply)
{
    if (reply.network_error()) {
        return {false, {}, ACCOUNT_SERVICE_UNREACHABLE_TEXT};
    }
    QJsonValue value;
    if (!reply.http_error()) {
        QString parse_error;
        const auto parsed = parse_json_reply(reply.body, &parse_error);
        if (!parsed) {
            log_web_api_failure("POST", WEB_API_PASSWORD_RESET_PATH, parse_error);
            return {false, {}, ACCOUNT_SERVICE_UNREACHABLE_TEXT};
        }
        value = *parsed;
        if (ok_record(value)) {
            // The success text comes from the server if it sent one that is not blank, otherwise
            // from the default.
            return {true, {}, member_text(value.toObject(), QStringLiteral("message"), kResetDefaultMessage)};
        }
    }
    log_web_api_failure("POST", WEB_API_PASSWORD_RESET_PATH, refusal_cause(reply, value));
    return {false, {}, kResetUnavailable};
}

// nullopt: nothing to report but `finished`.
std::optional<QVariantList> judge_announcements(const WebApiReply& reply)
{
    if (!reply.succeeded()) {
        return std::nullopt;
    }
    const auto value = parse_json_reply(reply.body);
    if (!value) {
        return std::nullopt;
    }
    // An empty list is a result, nullopt is none. A JSON reply that is no record, or a record
    // without the member, still leads to succeeded with no items; a member that is there but is
    // not an array, null included, leads to finished alone.
    if (!value->isObject()) {
        return QVariantList();
    }
    const QJsonObject record = value->toObject();
    if (!record.contains(QStringLiteral("announcements"))) {
        return QVariantList();
    }
    const QJsonValue list = record.value(QStringLiteral("announcements"));
    if (!list.isArray()) {
        return std::nullopt;
    }
    QVariantList out;
    for (const QJsonValue& item : list.toArray()) {
        // Items of another kind are skipped without spoiling the list: [{"id": 1}, 5, {"id": 2}]
        // gives two entries, in their order.
        if (item.isObject()) {
            out.append(item.toObject().toVariantMap());
        }
    }
    return out;
}

}  // namespace

QString profile_photo_path(const QString& callsign)
{
    // A slash within the callsign is encoded as well, so "AB/1" gives "/profiles/AB%2F1/avatar"
    // and cannot add a path segment. The encoded bytes are plain ASCII, so fromLatin1 loses
    // nothing. Trimming and upper-casing are left to the caller; the download's constructor does
    // both.
    return QStringLiteral("/profiles/") + QString::fromLatin1(callsign.toUtf8().toPercentEncoding())
        + QStringLiteral("/avatar");
}

bool profile_photo_acceptable(const WebApiReply& reply)
{
    // A body of exactly the maximum size passes. The content type alone is not enough: the bytes
    // must also begin with the signature, so an error page labelled as an image is refused.
    return reply.succeeded() && !reply.body_over_limit && reply.body.size() <= PROFILE_PHOTO_MAX_BYTES
        && media_type(reply.content_type) == "image/png" && reply.body.startsWith(kPngSignature);
}

// Each start() hands copies of everything the call needs to a new thread; the
// thread reports through the delivery, which reaches the object only while it exists.

// LoginApiRequest

LoginApiRequest::LoginApiRequest(const QString& identifier, const QString& password)
    : identifier_(identifier), password_(password)
{
}

void LoginApiRequest::start()
{
    // A second start() does nothing, even after the call has ended; a retry needs a new object.
    if (started_) {
        return;
    }
    started_ = true;
    const JsonObject body{{QStringLiteral("identifier"), identifier_},
                          {QStringLiteral("password"), password_},
                          {QStringLiteral("client_name"), QStringLiteral("Tarvex Desktop ") + VERSION}};
    // The call is const once shared, so the thread can read it without a lock.
    SharedCall call =
        std::make_shared<const WebApiCall>(WebApiCall::post_json(WEB_API_LOGIN_PATH, body, WEB_API_LOGIN_TIMEOUT_MS));
    SharedControl control = std::make_shared<WebApiCallControl>();
    SharedDelivery delivery = ResultDelivery::create(this, control);
    // The lambda is mutable so that the captured pointers can be moved into _run. With plain
    // copies the lambda would keep its own reference, and the reset of the call in _run would not
    // release it.
    start_web_api_thread(LOGIN_THREAD_NAME, control, [call, control, delivery]() mutable {
        _run(std::move(call), std::move(control), std::move(delivery));
    });
}

void LoginApiRequest::_run(SharedCall call, SharedControl control, SharedDelivery delivery)
{
    const WebApiReply reply = run_web_api_call(*call, control);
    call.reset();  // the password goes with it
    const Verdict verdict = judge_record_reply(reply, WEB_API_LOGIN_PATH, kSignInFailed, ACCOUNT_SERVICE_UNREACHABLE_TEXT, false);
    // The verdict is captured by value because _run may have returned by the time the lambda runs.
    // The cast is valid only as long as start() creates the delivery with an object of this same
    // class.
    delivery->post([verdict](QObject* target) {
        auto* self = static_cast<LoginApiRequest*>(target);
        if (verdict.ok) {
            emit self->succeeded(verdict.reply);
        } else {
            emit self->failed(verdict.message);
        }
    });
}

// PasswordResetApiRequest

PasswordResetApiRequest::PasswordResetApiRequest(const QString& identifier) : identifier_(identifier) {}

void PasswordResetApiRequest::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    const JsonObject body{{QStringLiteral("identifier"), identifier_}};
    SharedCall call = std::make_shared<const WebApiCall>(
        WebApiCall::post_json(WEB_API_PASSWORD_RESET_PATH, body, WEB_API_PASSWORD_RESET_TIMEOUT_MS));
    SharedControl control = std::make_shared<WebApiCallControl>();
    SharedDelivery delivery = ResultDelivery::create(this, control);
    start_web_api_thread(PASSWORD_RESET_THREAD_NAME, control, [call, control, delivery]() mutable {
        _run(std::move(call), std::move(control), std::move(delivery));
    });
}

void PasswordResetApiRequest::_run(SharedCall call, SharedControl control, SharedDelivery delivery)
{
    // The reply is a temporary that is gone after this statement; the verdict carries its own copy
    // of the text.
    const Verdict verdict = judge_password_reset(run_web_api_call(*call, control));
    delivery->post([verdict](QObject* target) {
        auto* self = static_cast<PasswordResetApiRequest*>(target);
        if (verdict.ok) {
            // Here message is the text to show on success, not an error.
            emit self->succeeded(verdict.message);
        } else {
            emit self->failed(verdict.message);
        }
    });
}

// AnnouncementApiRequest

void AnnouncementApiRequest::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    SharedCall call = std::make_shared<const WebApiCall>(
        WebApiCall::get(WEB_API_ANNOUNCEMENTS_PATH, "application/json", WEB_API_ANNOUNCEMENTS_TIMEOUT_MS));
    SharedControl control = std::make_shared<WebApiCallControl>();
    SharedDelivery delivery = ResultDelivery::create(this, control);
    start_web_api_thread(ANNOUNCEMENTS_THREAD_NAME, control, [call, control, delivery]() mutable {
        _run(std::move(call), std::move(control), std::move(delivery));
    });
}

void AnnouncementApiRequest::_run(SharedCall call, SharedControl control, SharedDelivery delivery)
{
    const auto announcements = judge_announcements(run_web_api_call(*call, control));
    delivery->post([announcements](QObject* target) {
        auto* self = static_cast<AnnouncementApiRequest*>(target);
        // Tests whether there is a list, not whether it has items: an empty one is still reported
        // through succeeded.
        if (announcements) {
            emit self->succeeded(*announcements);
        }
        // Must stay the last signal, outside the condition: callers may let go of the object once
        // it arrives, and after a failure it is the only one they get.
        emit self->finished();
    });
}

// ProfilePhotoUploadRequest

ProfilePhotoUploadRequest::ProfilePhotoUploadRequest(const QString& session_token, const QString& station_callsign,
                                                     const QByteArray& png_data)
    : session_token_(session_token), station_callsign_(station_callsign.trimmed().toUpper()), png_data_(png_data)
{
}

void ProfilePhotoUploadRequest::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    // Base64 turns three bytes into four characters, so a 3000-byte image travels as 4000
    // characters in the JSON body.
    const JsonObject body{{QStringLiteral("session_token"), session_token_},
                          {QStringLiteral("station_callsign"), station_callsign_},
                          {QStringLiteral("image_base64"), QString::fromLatin1(png_data_.toBase64())}};
    SharedCall call = std::make_shared<const WebApiCall>(
        WebApiCall::post_json(WEB_API_AVATAR_UPLOAD_PATH, body, WEB_API_AVATAR_UPLOAD_TIMEOUT_MS));
    SharedControl control = std::make_shared<WebApiCallControl>();
    SharedDelivery delivery = ResultDelivery::create(this, control);
    start_web_api_thread(AVATAR_UPLOAD_THREAD_NAME, control, [call, control, delivery]() mutable {
        _run(std::move(call), std::move(control), std::move(delivery));
    });
}

void ProfilePhotoUploadRequest::_run(SharedCall call, SharedControl control, SharedDelivery delivery)
{
    const WebApiReply reply = run_web_api_call(*call, control);
    // Drops this thread's hold on the call, and with it the encoded image, before the reply is
    // judged; nothing below reads the call.
    call.reset();
    // With describe set, the user sees the cause after the unreachable text, which the login
    // leaves out.
    const Verdict verdict = judge_record_reply(reply, WEB_API_AVATAR_UPLOAD_PATH, kUploadFailed, kUploadUnreachable, true);
    delivery->post([verdict](QObject* target) {
        auto* self = static_cast<ProfilePhotoUploadRequest*>(target);
        if (verdict.ok) {
            emit self->succeeded(verdict.reply);
        } else {
            emit self->failed(verdict.message);
        }
    });
}

// ProfilePhotoDownloadRequest

ProfilePhotoDownloadRequest::ProfilePhotoDownloadRequest(const QString& callsign, const QString& session_token)
    : callsign_(callsign.trimmed().toUpper()), session_token_(session_token)
{
}

void ProfilePhotoDownloadRequest::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    WebApiCall get = WebApiCall::get(profile_photo_path(callsign_), "image/png", WEB_API_AVATAR_DOWNLOAD_TIMEOUT_MS);
    get.authorization = QByteArray("Bearer ") + session_token_.toUtf8();
    // Lets the transfer stop early instead of fetching a huge body first. The Qt exchange reads at
    // most one byte past the limit: with a limit of 100, the 101st byte marks the reply as over
    // the limit and aborts it.
    get.max_body_bytes = PROFILE_PHOTO_MAX_BYTES;
    SharedCall call = std::make_shared<const WebApiCall>(std::move(get));
    SharedControl control = std::make_shared<WebApiCallControl>();
    SharedDelivery delivery = ResultDelivery::create(this, control);
    // A busy channel downloads photos one after another: its threads are kept for the next.
    start_web_api_pooled(AVATAR_DOWNLOAD_THREAD_NAME, AVATAR_DOWNLOAD_THREADS, control,
                         [call, control, delivery, callsign = callsign_]() mutable {
                             // The callsign goes along as a copy, since _run needs it for the
                             // signals but must not reach into the object.
                             _run(std::move(call), std::move(control), std::move(delivery), callsign);
                         });
}

void ProfilePhotoDownloadRequest::_run(SharedCall call, SharedControl control, SharedDelivery delivery,
                                       QString callsign)
{
    const WebApiReply reply = run_web_api_call(*call, control);
    const bool downloaded = profile_photo_acceptable(reply);
    // Separate from downloaded: a 404 gives answered true and downloaded false, while a call that
    // got no status has 0 here and gives false for both.
    const bool answered = reply.status > 0;
    QByteArray image = downloaded ? reply.body : QByteArray();
    delivery->post([callsign, downloaded, answered, image = std::move(image)](QObject* target) {
        auto* self = static_cast<ProfilePhotoDownloadRequest*>(target);
        if (downloaded) {
            emit self->succeeded(callsign, image);
        }
        // Set before finished is emitted, so its slots can read server_answered(). A slot of
        // succeeded runs earlier and still sees the initial false. The member is written here
        // rather than in _run, which keeps the thread off the object.
        self->server_answered_ = answered;
        emit self->finished(callsign, downloaded);
    });
}

}  // namespace tarvex
