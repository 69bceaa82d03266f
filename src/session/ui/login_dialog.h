#pragma once
// The sign-in dialog: signs in against the web API without blocking, checks that the
// account may operate the chosen kind of station, and keeps what the boxes ask for.

#include <QDialog>
#include <QPointer>
#include <QSettings>
#include <QVariantMap>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace tarvex {

class LoginApiRequest;
class PasswordResetApiRequest;
class Prompts;

QString registration_page_url();
// The public site's channel plans page.
QString channel_plans_page_url();

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // prompts: null for Qt's own dialogs.
    explicit LoginDialog(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~LoginDialog() override;

    QVariantMap signed_in_account;
    QString signed_in_username;
    QString session_token;

    std::unique_ptr<QSettings> settings;
    LoginApiRequest* login_request = nullptr;
    PasswordResetApiRequest* password_reset_request = nullptr;

    QLineEdit* username = nullptr;
    QComboBox* station_selector = nullptr;
    QLineEdit* password = nullptr;
    QCheckBox* remember = nullptr;
    QCheckBox* keep_signed_in = nullptr;
    QPushButton* sign_in_button = nullptr;
    // Shown while a sign-in request is on its way (the service may take seconds).
    QLabel* sign_in_status = nullptr;
    QPushButton* forgot_button = nullptr;

public slots:
    void _sign_in();
    void _request_password_reset();
    void _show_registration();
    void _sign_in_succeeded(const QVariantMap& result);
    void _sign_in_failed(const QString& text);
    void _password_reset_requested(const QString& text);
    void _password_reset_failed(const QString& text);
    // Offers "Keep me signed in" when the store can keep a session; once a dialog.
    void _check_credential_store();

public:
    bool credential_store_checked() const { return credential_store_checked_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _finish_sign_in();
    void _complete_station_sign_in(const QVariantMap& result);
    void _finish_password_reset_request();
    void warn(const QString& text);

    Prompts* prompts_;
    bool credential_store_check_queued_ = false;
    bool credential_store_checked_ = false;
    std::unique_ptr<Prompts> own_prompts_;
};

}  // namespace tarvex
