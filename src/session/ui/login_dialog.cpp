/*
 * Runs the sign-in dialog: it collects the user name, station kind and password, sends them to the
 * account service and, on success, stores the outcome and accepts. Requests run asynchronously and
 * answer through signals; each answer first goes through a _finish_ method that frees the request
 * and restores the cursor. A good sign-in passes two stages, a check of the reply and then the
 * match with the chosen station kind, before anything is saved. The credential store is asked
 * once, after the first paint or at the first sign-in, whichever comes sooner. Password recovery
 * and the link to the registration page work independently of sign-in.
 */
#include "session/ui/login_dialog.h"

#include "session/constants.h"
#include "session/credential_store.h"
#include "session/session_keys.h"
#include "session/settings.h"
#include "session/ui/brand.h"
#include "session/ui/screen_fit.h"
#include "session/ui_scale.h"
#include "session/web_api_requests.h"
#include "window/ui/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvex {

namespace {
// One public-site base for every page; a configured trailing "/" is dropped.
QString public_web_page_url(const QString& path)
{
    QString base = PUBLIC_WEB_URL;
    // A loop, so a base ending in "//" loses both slashes; the paths passed in bring their own
    // leading one.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + path;
}
}  // namespace

QString registration_page_url()
{
    return public_web_page_url(QStringLiteral("/register"));
}

QString channel_plans_page_url()
{
    return public_web_page_url(QStringLiteral("/channel-subscriptions"));
}

namespace {
// The roles that count as a station. They match the data values of the station selector and are
// compared in lower case.
const QStringList kRoles = {QStringLiteral("user"), QStringLiteral("link"), QStringLiteral("repeater")};

// The name shown to the user for a role; anything but "link" and "repeater" reads as a personal
// station.
QString kind_name(const QString& role)
{
    if (role == QLatin1String("link")) {
        return QStringLiteral("Link Station");
    }
    if (role == QLatin1String("repeater")) {
        return QStringLiteral("Repeater Station");
    }
    return QStringLiteral("Personal Station");
}

// A missing or differently typed entry gives an empty list, so callers can loop over the result
// without checking it.
QVariantList identity_list(const QVariantMap& account)
{
    const QVariant value = account.value(QStringLiteral("station_identities"));
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}
}  // namespace

LoginDialog::LoginDialog(Prompts* prompts, QWidget* parent)
    : QDialog(parent), settings(open_settings()), prompts_(prompts)
{
    // Prompts passed in stay the caller's and must outlive the dialog; the fallback made here
    // belongs to own_prompts_.
    if (!prompts_) {
        own_prompts_ = std::make_unique<QtPrompts>();
        prompts_ = own_prompts_.get();
    }
    setWindowTitle(APP_NAME + QStringLiteral(" Sign In"));
    setModal(true);
    setWindowIcon(QIcon(_build_brand_pixmap(64)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled_px(34), scaled_px(30), scaled_px(34), scaled_px(30));
    layout->setSpacing(scaled_px(14));

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setFixedSize(scaled_px(96), scaled_px(96));
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(_build_brand_pixmap(scaled_px(96)));
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto* tagline = new QLabel(APP_TAGLINE, this);
    tagline->setObjectName(QStringLiteral("PageSubtitle"));
    tagline->setAlignment(Qt::AlignCenter);
    layout->addWidget(tagline);
    layout->addSpacing(scaled_px(8));

    // The remembered callsign both fills the user name and, further down, decides whether
    // "Remember station" starts ticked.
    const QString remembered = settings->value(keys::LOGIN_REMEMBERED_CALLSIGN).toString();
    username = new QLineEdit(this);
    username->setPlaceholderText(QStringLiteral("Username"));
    username->setMaxLength(254);
    username->setText(remembered);
    layout->addWidget(username);

    auto* sign_in_as = new QLabel(QStringLiteral("Sign in as"), this);
    sign_in_as->setObjectName(QStringLiteral("PageSubtitle"));
    layout->addWidget(sign_in_as);

    station_selector = new QComboBox(this);
    station_selector->addItem(QStringLiteral("Personal Station"), QStringLiteral("user"));
    station_selector->addItem(QStringLiteral("Link Station"), QStringLiteral("link"));
    station_selector->addItem(QStringLiteral("Repeater Station"), QStringLiteral("repeater"));
    const QString stored_role =
        settings->value(keys::IDENTITY_ACTIVE_ROLE, QStringLiteral("user")).toString().trimmed().toLower();
    // findData gives -1 for a stored role that is not in the list, and the first entry, the
    // personal station, is selected then.
    const int role_index = station_selector->findData(stored_role);
    station_selector->setCurrentIndex(role_index >= 0 ? role_index : 0);
    layout->addWidget(station_selector);

    password = new QLineEdit(this);
    password->setPlaceholderText(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    password->setMaxLength(72);
    _add_password_visibility_action(password);
    // Enter in the password field signs in through this connection. The buttons turn autoDefault
    // off, because QDialog would otherwise also press one of them on Enter.
    connect(password, &QLineEdit::returnPressed, this, &LoginDialog::_sign_in);
    layout->addWidget(password);

    remember = new QCheckBox(QStringLiteral("Remember station"), this);
    remember->setChecked(!remembered.isEmpty());
    layout->addWidget(remember);

    keep_signed_in = new QCheckBox(QStringLiteral("Keep me signed in securely on this device"), this);
    // Offered once the credential store has answered (_check_credential_store).
    keep_signed_in->setEnabled(false);
    layout->addWidget(keep_signed_in);

    sign_in_button = new QPushButton(QStringLiteral("Sign In"), this);
    sign_in_button->setObjectName(QStringLiteral("PrimaryButton"));
    sign_in_button->setMinimumHeight(scaled_px(42));
    sign_in_button->setAutoDefault(false);
    connect(sign_in_button, &QPushButton::clicked, this, &LoginDialog::_sign_in);
    layout->addWidget(sign_in_button);

    sign_in_status = new QLabel(QStringLiteral("Signing in, waiting for the account service…"), this);
    sign_in_status->setTextFormat(Qt::PlainText);
    sign_in_status->setAlignment(Qt::AlignCenter);
    // Hidden until a request runs; showing it makes the dialog taller, which _finish_sign_in
    // undoes.
    sign_in_status->setVisible(false);
    layout->addWidget(sign_in_status);

    auto* create_button = new QPushButton(QStringLiteral("Create Account"), this);
    create_button->setObjectName(QStringLiteral("SecondaryButton"));
    create_button->setAutoDefault(false);
    connect(create_button, &QPushButton::clicked, this, &LoginDialog::_show_registration);
    layout->addWidget(create_button);

    forgot_button = new QPushButton(QStringLiteral("Forgot Callsign or Password?"), this);
    forgot_button->setObjectName(QStringLiteral("LinkButton"));
    forgot_button->setAutoDefault(false);
    connect(forgot_button, &QPushButton::clicked, this, &LoginDialog::_request_password_reset);
    layout->addWidget(forgot_button, 0, Qt::AlignHCenter);

    // At scale 2 on a laptop screen the column is taller than the screen: it scrolls
    // there, and Create Account and Forgot stay within reach.
    QScrollArea* fitted = fit_dialog_to_screen(this);
    // Never narrower than the check box's text: at the smallest scale the fixed width
    // cut "Keep me signed in securely on this device".
    keep_signed_in->ensurePolished();
    const QMargins margins = layout->contentsMargins();
    // The contents widget, not the dialog, is watched, because its first paint starts the
    // credential store check in eventFilter.
    fitted->widget()->installEventFilter(this);
    // The style sheet's font counts in the size hint only once the check box is polished, hence
    // the call above. Where scaled_px leaves numbers as they are, a box 380 wide needs 380 + 34 +
    // 34 = 448, which wins over 430.
    fitted->widget()->setFixedWidth(
        std::max(scaled_px(430), keep_signed_in->sizeHint().width() + margins.left() + margins.right()));
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Asking the credential store can take a good part of a second (a bus, a keyring
    // job): asked in the constructor, it held the dialog off the screen that long. The
    // first paint of the contents (they cover the whole dialog) asks it instead.
    if (event->type() == QEvent::Paint && !credential_store_check_queued_) {
        // Set before the timer fires, since more paint events can arrive in between and each would
        // queue another check. The zero timer lets the current paint finish first.
        credential_store_check_queued_ = true;
        QTimer::singleShot(0, this, &LoginDialog::_check_credential_store);
    }
    return QDialog::eventFilter(watched, event);
}

// Enables "Keep me signed in" if the credential store can be used, or explains in its tooltip why
// it stays disabled. The box starts ticked only when a session is already kept for the remembered
// callsign.
void LoginDialog::_check_credential_store()
{
    // Reached both from the timer and from _sign_in. The first call does the work; a later one
    // must not tick the box again after the user has cleared it.
    if (credential_store_checked_) {
        return;
    }
    credential_store_checked_ = true;
    QString store_failure;
    // An empty store_failure after a refusal selects the general advice on installing a store;
    // otherwise the store's own reason is shown.
    if (secure_session_offered(&store_failure)) {
        keep_signed_in->setEnabled(true);
        const QString remembered = settings->value(keys::LOGIN_REMEMBERED_CALLSIGN).toString();
        if (!remembered.isEmpty() && !_load_secure_session(remembered).isEmpty()) {
            keep_signed_in->setChecked(true);
        }
    } else {
        keep_signed_in->setToolTip(
            store_failure.isEmpty()
                ? QStringLiteral("Secure sign-in needs the desktop credential store (a Secret Service such as GNOME "
                                 "Keyring or KWallet with its keyring set up) to be installed and running.")
                : QStringLiteral("The desktop credential store could not keep the session earlier: %1")
                      .arg(store_failure));
    }
}

// Override cursors form a stack and each request pushed one, so each request still running pops
// its own. With both running, two are restored; otherwise the wait cursor would outlive the
// dialog.
LoginDialog::~LoginDialog()
{
    // A request still in flight reports to nobody once it is deleted.
    if (login_request) {
        QApplication::restoreOverrideCursor();
        delete login_request;
    }
    if (password_reset_request) {
        QApplication::restoreOverrideCursor();
        delete password_reset_request;
    }
}

void LoginDialog::warn(const QString& text)
{
    prompts_->warning(this, APP_NAME, text);
}

// Validates the fields, then starts the login request and shows the waiting state. The answer
// arrives in _sign_in_succeeded or _sign_in_failed, and both undo that state through
// _finish_sign_in.
void LoginDialog::_sign_in()
{
    // Signed in before the dialog was painted: the box's state comes first.
    _check_credential_store();
    const QString identifier = username->text().trimmed();
    if (identifier.isEmpty() || identifier.size() > 254) {
        warn(QStringLiteral("Enter your callsign or registered email."));
        return;
    }
    // Not trimmed, unlike the user name: spaces may be part of a password and are sent as typed.
    if (password->text().isEmpty()) {
        warn(QStringLiteral("Enter a password."));
        return;
    }
    // The disabled button stops a second click, but Enter in the password field still gets here
    // while a request runs.
    if (login_request) {
        return;
    }
    sign_in_button->setEnabled(false);
    sign_in_status->setVisible(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Created without a parent: _finish_sign_in or the destructor frees it. The signals are
    // connected before start(), so an early answer is not missed.
    login_request = new LoginApiRequest(identifier, password->text());
    connect(login_request, &LoginApiRequest::succeeded, this, &LoginDialog::_sign_in_succeeded);
    connect(login_request, &LoginApiRequest::failed, this, &LoginDialog::_sign_in_failed);
    login_request->start();
}

// Returns the dialog to its idle state. Both answer slots call it before anything else, so
// messages appear with the normal cursor and a new attempt can start.
void LoginDialog::_finish_sign_in()
{
    if (login_request) {
        QApplication::restoreOverrideCursor();
        // Called from the request's own signal: free it once that returns.
        login_request->deleteLater();
        // Cleared at once, though the object lives until the event loop runs again: _sign_in and
        // the destructor take a set pointer to mean a request in flight.
        login_request = nullptr;
    }
    sign_in_status->setVisible(false);
    sign_in_button->setEnabled(true);
    // The waiting line grew the dialog; a window never shrinks by itself once its
    // contents need less, so it goes back to the height of what it shows now.
    adjustSize();
}

void LoginDialog::_sign_in_failed(const QString& text)
{
    _finish_sign_in();
    password->clear();
    password->setFocus();
    warn(text);
}

// Checks the reply before any of it is used: it needs an account map, a session token that is not
// empty and at least one usable identity. Which identity is used is decided in
// _complete_station_sign_in.
void LoginDialog::_sign_in_succeeded(const QVariantMap& result)
{
    _finish_sign_in();
    const QVariant account = result.value(QStringLiteral("account"));
    if (account.typeId() != QMetaType::QVariantMap || result.value(QStringLiteral("session_token")).toString().isEmpty()) {
        warn(QStringLiteral("The account service returned an invalid response."));
        return;
    }
    bool authorised = false;
    for (const QVariant& item : identity_list(account.toMap())) {
        if (item.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap identity = item.toMap();
        const QString role = identity.value(QStringLiteral("role")).toString().trimmed().toLower();
        // Usable means a callsign that is not blank and a known role. The role was trimmed and
        // lowered above, so " Repeater " passes as "repeater". One such entry is enough, hence the
        // break.
        if (!identity.value(QStringLiteral("callsign")).toString().trimmed().isEmpty() && kRoles.contains(role)) {
            authorised = true;
            break;
        }
    }
    if (!authorised) {
        warn(QStringLiteral("No authorized station identities are available for this account."));
        return;
    }
    _complete_station_sign_in(result);
}

// Picks the first identity of the chosen kind and, only if there is one, records the sign-in,
// saves the settings and accepts the dialog. Without a match nothing is stored and the dialog
// stays open for another choice.
void LoginDialog::_complete_station_sign_in(const QVariantMap& result)
{
    QString chosen_role = station_selector->currentData().toString().toLower();
    if (chosen_role.isEmpty()) {
        chosen_role = QStringLiteral("user");
    }
    const QVariantMap account = result.value(QStringLiteral("account")).toMap();
    const QVariantList identities = identity_list(account);
    QVariantMap chosen;
    bool found = false;
    for (const QVariant& item : identities) {
        if (item.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap identity = item.toMap();
        const QVariant role_value = identity.value(QStringLiteral("role"));
        // An identity without a role counts as a personal station; the same rule is applied again
        // below to the role that is saved.
        const QString role = role_value.isNull() ? QStringLiteral("user") : role_value.toString().trimmed().toLower();
        if (role == chosen_role) {
            chosen = identity;
            found = true;
            break;
        }
    }
    if (!found) {
        warn(QStringLiteral("This account does not have an authorized %1.").arg(kind_name(chosen_role)));
        // The request is already finished, so another kind can be tried, but the password has to
        // be typed again.
        password->clear();
        password->setFocus();
        return;
    }
    signed_in_account = account;
    // Taken from the account, not from the input: someone who signs in by email is still
    // remembered by callsign, in upper case.
    signed_in_username = account.value(QStringLiteral("callsign")).toString().toUpper();
    session_token = result.value(QStringLiteral("session_token")).toString();

    // Keeping the session implies remembering the station, because at the next start
    // _check_credential_store looks the session up by the remembered callsign.
    if (keep_signed_in->isChecked()) {
        remember->setChecked(true);
        // The sign-in goes on; the user learns now, not at the next start, that it was not kept.
        QString store_failure;
        if (!_store_secure_session(signed_in_username, session_token, &store_failure) && !store_failure.isEmpty()) {
            warn(QStringLiteral("You are signed in, but this device could not keep you signed in (%1). "
                                "You will be asked for your password at the next start.")
                     .arg(store_failure));
        }
    } else {
        // Signing in with the box cleared also withdraws a session kept earlier under this
        // callsign.
        _delete_secure_session(signed_in_username);
    }
    const QVariant role_value = chosen.value(QStringLiteral("role"));
    const QString role = role_value.isNull() ? QStringLiteral("user") : role_value.toString().trimmed().toLower();
    if (remember->isChecked()) {
        settings->setValue(keys::LOGIN_REMEMBERED_CALLSIGN, signed_in_username);
    } else {
        settings->remove(keys::LOGIN_REMEMBERED_CALLSIGN);
    }
    // The chosen kind reaches the window only through this key, remembered or not.
    settings->setValue(keys::IDENTITY_ACTIVE_ROLE, role);
    // The whole list is cached, not just the chosen identity. Anything that is not a list is
    // stored as an empty array, which replaces what an earlier account left there.
    const QVariant raw_identities = account.value(QStringLiteral("station_identities"));
    const QJsonArray cached = raw_identities.typeId() == QMetaType::QVariantList
                                  ? QJsonArray::fromVariantList(raw_identities.toList())
                                  : QJsonArray();
    write_json_setting(*settings, keys::LOGIN_CACHED_STATION_IDENTITIES, cached);
    // Written out before accept(), so the role and the cached identities are in place when the
    // dialog reports success.
    settings->sync();
    password->clear();
    accept();
}

// Asks for an email address or callsign, with the typed user name filled in, and sends the
// recovery request. Cancelling and a blank answer both end it quietly, and only one such request
// runs at a time.
void LoginDialog::_request_password_reset()
{
    if (password_reset_request) {
        return;
    }
    QString answer;
    if (!prompts_->get_text(this, QStringLiteral("Recover callsign or password"),
                            QStringLiteral("Enter your registered email address (or a known callsign):"),
                            username->text().trimmed(), &answer)) {
        return;
    }
    answer = answer.trimmed();
    if (answer.isEmpty()) {
        return;
    }
    forgot_button->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    password_reset_request = new PasswordResetApiRequest(answer);
    connect(password_reset_request, &PasswordResetApiRequest::succeeded, this,
            &LoginDialog::_password_reset_requested);
    connect(password_reset_request, &PasswordResetApiRequest::failed, this, &LoginDialog::_password_reset_failed);
    password_reset_request->start();
}

// The counterpart of _finish_sign_in: restores the cursor and frees the request after its signal
// returns. The null pointer is what lets _request_password_reset run again.
void LoginDialog::_finish_password_reset_request()
{
    if (password_reset_request) {
        QApplication::restoreOverrideCursor();
        password_reset_request->deleteLater();
        password_reset_request = nullptr;
    }
    forgot_button->setEnabled(true);
}

void LoginDialog::_password_reset_requested(const QString& text)
{
    _finish_password_reset_request();
    prompts_->information(this, QStringLiteral("Check your email"), text);
}

void LoginDialog::_password_reset_failed(const QString& text)
{
    _finish_password_reset_request();
    warn(text);
}

// Accounts are created on the website, so this only offers to open the page. If the browser does
// not start, the message carries the address for the user to open by hand.
void LoginDialog::_show_registration()
{
    const QString text = QStringLiteral(
        "Tarvex accounts are created securely on the Tarvex website so every client uses the same registration "
        "and validation process.\n\nOpen the Create Account page in your web browser?");
    if (!prompts_->question(this, QStringLiteral("Create your Tarvex account"), text, true)) {
        return;
    }
    const QString address = registration_page_url();
    if (!prompts_->open_url(QUrl(address))) {
        warn(QStringLiteral("The browser could not be opened. Visit ") + address);
    }
}

}  // namespace tarvex
