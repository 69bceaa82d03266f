// "Save Profile": the field checks, the synchronous POST "/profile" and the local copy
// of what the service accepted.

#include "session/session_keys.h"
#include "session/web_api.h"
#include "social/ui/profile_country_combo.h"
#include "social/ui/profile_page.h"
#include "window/connection_rules.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>

#include <optional>

namespace tarvex {

bool profile_email_address_form(const QString& text)
{
    // Over the whole text: non-blank, non-"@" runs around an "@" and a later full stop.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")),
        QRegularExpression::UseUnicodePropertiesOption);
    return form.match(text).hasMatch();
}

namespace {

// A missing "error", or one that is not a string, comes out as empty text, which the callers take
// as the sign to use their own wording.
QString reply_error_text(const QJsonObject& reply)
{
    return reply.value(QStringLiteral("error")).toString().trimmed();
}

// The failure's own description: the error reply's "error", else its status, else
// what the network reported. A success status saves nothing by itself: the body must
// be a JSON object whose "ok" is true, as every web API reply is judged; a refusal
// gives its "error".
std::optional<QJsonObject> profile_reply_object(const WebApiReply& reply, QString* error)
{
    // The order of the tests matters: the status is looked at only once the network has delivered
    // a reply, and the body is parsed as an answer only once the status is no error.
    if (reply.network_error()) {
        *error = reply.error;
        return std::nullopt;
    }
    if (reply.http_error()) {
        // A body that is not a JSON object turns into an empty object here, so a bare 503 page is
        // reported as "HTTP 503".
        const QString text = reply_error_text(error_reply_json(reply.body).toObject());
        *error = text.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : text;
        return std::nullopt;
    }
    QString parse_error;
    const std::optional<QJsonValue> value = parse_json_reply(reply.body, &parse_error);
    if (!value) {
        *error = parse_error;
        return std::nullopt;
    }
    if (!value->isObject()) {
        *error = QStringLiteral("the reply is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = value->toObject();
    // A reply of {"ok": false, "error": " Name taken "} ends here with the text "Name taken", even
    // though its status was a success.
    if (!json_truthy(object.value(QStringLiteral("ok")))) {
        const QString text = reply_error_text(object);
        *error = text.isEmpty() ? QStringLiteral("the service did not confirm the save") : text;
        return std::nullopt;
    }
    return object;
}

// The reply's text for key (trimmed) when present, else the sent value.
QString replied(const QJsonObject& reply, const QString& key, const QString& sent)
{
    // An empty string counts as present, so the service can blank a value that was sent. Null, a
    // number or a missing key leaves the sent value in force.
    const QJsonValue value = reply.value(key);
    return value.isString() ? value.toString().trimmed() : sent;
}

}  // namespace

// Each failed check or failed request returns before anything is stored, so the settings, the
// account record and the page fields keep what they held. Only an accepted answer reaches the
// second half, which writes the settings and the records in memory first and then redraws what
// shows them.
void TarvexWindow::_save_profile_settings()
{
    ProfilePageWidgets& w = profile_ui;
    // Without the page's widgets there is nothing to read, so the call ends silently.
    if (!w.profile_display_name || !w.profile_city_state || !w.profile_country || !w.profile_account_email
        || !w.profile_public_email) {
        return;
    }
    // Only tells the user and moves the focus; each check must still return by itself to stop the
    // save.
    const auto refuse = [this](QWidget* field, const QString& text) {
        prompts->warning(this, QStringLiteral("Tarvex"), text);
        field->setFocus();
    };
    // Everything is taken before the request: the dispatcher runs while it waits.
    const QString display_name = w.profile_display_name->text().simplified();
    // Inner runs of blanks shrink as well as the outer ones: "  New   York " becomes "New York",
    // and blanks alone become empty and are refused below.
    const QString city_state = w.profile_city_state->text().simplified();
    const QString country = w.profile_country->selected_country();
    const QString account_email = w.profile_account_email->text().trimmed().toLower();
    const QString public_email = w.profile_public_email->text().trimmed().toLower();
    // This copy names the identity being saved throughout: in the request, in the settings keys
    // and in the search of the identities. Reading the active callsign again after the wait could
    // file the answer under another station.
    const QString callsign = identity.active_station_callsign.trimmed().toUpper();
    if (display_name.isEmpty()) {
        refuse(w.profile_display_name, QStringLiteral("Display Name is required."));
        return;
    }
    if (city_state.isEmpty()) {
        refuse(w.profile_city_state, QStringLiteral("City / State is required because it is shown as your location."));
        return;
    }
    if (country.isEmpty()) {
        refuse(w.profile_country, QStringLiteral("Select the correct country from the Country dropdown before saving."));
        w.profile_country->showPopup();
        return;
    }
    if (!profile_email_address_form(account_email)) {
        refuse(w.profile_account_email, QStringLiteral("Enter a valid Account E-Mail address."));
        return;
    }
    // Empty is allowed here and is sent as it is, which is how a public address is removed.
    if (!public_email.isEmpty() && !profile_email_address_form(public_email)) {
        refuse(w.profile_public_email, QStringLiteral("Enter a valid Public E-Mail address or leave it empty."));
        return;
    }

    const JsonObject body{{QStringLiteral("session_token"), session_token},
                          {QStringLiteral("station_callsign"), callsign},
                          {QStringLiteral("account_email"), account_email},
                          {QStringLiteral("display_name"), display_name},
                          {QStringLiteral("city_state"), city_state},
                          {QStringLiteral("country"), country},
                          {QStringLiteral("public_email"), public_email}};
    // Holds this method until the reply is in or the call has failed, while other events are still
    // handled.
    const WebApiReply reply =
        run_web_api_call(WebApiCall::post_json(WEB_API_PROFILE_PATH, body, WEB_API_PROFILE_TIMEOUT_MS));
    QString error;
    const std::optional<QJsonObject> answer = profile_reply_object(reply, &error);
    if (!answer) {
        prompts->warning(this, QStringLiteral("Tarvex"), QStringLiteral("Unable to save the public profile: ") + error);
        return;
    }

    // One set of values everywhere, so the record and the settings never disagree.
    const QString saved_public_email = replied(*answer, QStringLiteral("public_email"), public_email).toLower();
    // Lower-cased again because the service's own spelling may differ from the one sent.
    const QString saved_account_email = replied(*answer, QStringLiteral("account_email"), account_email).toLower();
    const QString saved_display_name = replied(*answer, QStringLiteral("display_name"), display_name);
    const QString saved_city_state = replied(*answer, QStringLiteral("city_state"), city_state);
    const QString saved_country = replied(*answer, QStringLiteral("country"), country);

    signed_in_account.insert(QStringLiteral("email"), saved_account_email);
    settings->setValue(keys::ACCOUNT_EMAIL, saved_account_email);
    // The callsign is case-folded for the key, so "AB1C" is stored under "ab1c/" after the prefix.
    // Code that reads these values has to fold it the same way.
    const QString prefix = keys::PROFILE_IDENTITY_PREFIX + callsign.toCaseFolded() + QLatin1Char('/');
    settings->setValue(prefix + QStringLiteral("display_name"), saved_display_name);
    settings->setValue(prefix + QStringLiteral("city_state"), saved_city_state);
    settings->setValue(prefix + QStringLiteral("country"), saved_country);
    settings->setValue(prefix + QStringLiteral("public_email"), saved_public_email);
    // Taken by reference so that the stored entry itself changes. The first entry with this
    // callsign, in any case, is updated; with no match the list stays as it was.
    for (QVariantMap& entry : station_identities) {
        if (entry.value(QStringLiteral("callsign")).toString().compare(callsign, Qt::CaseInsensitive) == 0) {
            entry.insert(QStringLiteral("display_name"), saved_display_name);
            entry.insert(QStringLiteral("city_state"), saved_city_state);
            entry.insert(QStringLiteral("country"), saved_country);
            entry.insert(QStringLiteral("public_email"), saved_public_email);
            break;
        }
    }
    // The page shows what is stored, unless the operating identity changed meanwhile.
    if (identity.active_station_callsign.trimmed().compare(callsign, Qt::CaseInsensitive) == 0) {
        // cross-write: the saved display name is the operating identity's name from now on.
        identity.active_station_display_name = saved_display_name;
        w.profile_account_email->setText(saved_account_email);
        w.profile_display_name->setText(saved_display_name);
        w.profile_city_state->setText(saved_city_state);
        w.profile_public_email->setText(saved_public_email);
        // MatchFixedString ignores case, so "canada" finds "Canada". A country that is not in the
        // list gives -1 and leaves the selection alone.
        const int found = w.profile_country->findText(saved_country, Qt::MatchFixedString);
        if (found >= 0 && found != w.profile_country->currentIndex()) {
            w.profile_country->setCurrentIndex(found);
            w.profile_country->confirm_current_country();
        }
    }
    // Writes the pending settings out now instead of leaving it to a later turn of the event loop.
    settings->sync();
    _refresh_avatar_button();
    if (QTableView* table = dashboard_ui.dashboard_channels_table) {
        // With no current cell the row is -1. The upper bound guards the lookup when the table and
        // the channel list differ in length.
        const int row = table->currentIndex().row();
        if (row >= 0 && row < channels._dashboard_visible_channels.size()) {
            _show_dashboard_channel_details(channels._dashboard_visible_channels.at(row).toMap());
        }
    }
    prompts->information(this, QStringLiteral("Tarvex"), QStringLiteral("Profile saved locally."));
}

}  // namespace tarvex
