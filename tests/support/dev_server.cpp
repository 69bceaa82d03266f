/*
 * Builds the web API and the voice server around the same DevAccounts and DevTraffic objects.
 * DevServerThread creates, calls and deletes its DevServer in jobs on its own thread, and keeps
 * the URL, the voice port and the listening result as members, so a test reads them without a job.
 * test_accounts() supplies the accounts it uses by default.
 */
#include "support/dev_server.h"

#include "support/dev_web_api.h"
#include "support/fake_web_api.h"

namespace tarvex::test {

DevServer::DevServer(DevAccounts accounts) : accounts_(std::move(accounts))
{
    api_ = std::make_unique<FakeWebApi>();
    install_dev_web_api(*api_, accounts_, *traffic_);
    voice_ = std::make_unique<DevVoiceServer>(accounts_, *traffic_);
}

// Defined here because the header only declares FakeWebApi, and unique_ptr needs the full type to
// delete it. Members are destroyed in reverse order, so both servers go before the accounts and
// traffic they were given.
DevServer::~DevServer() = default;

bool DevServer::listen(quint16 api_port, quint16 voice_port, QString* error)
{
    if (!api_->listen(api_port)) {
        if (error) {
            *error = QStringLiteral("the web API cannot listen on 127.0.0.1:%1").arg(api_port);
        }
        return false;
    }
    if (!voice_->listen(voice_port)) {
        if (error) {
            *error = QStringLiteral("the voice server cannot listen on 127.0.0.1:%1").arg(voice_port);
        }
        return false;
    }
    return true;
}

QString DevServer::api_url() const
{
    return api_->base_url();
}

quint16 DevServer::voice_port() const
{
    return voice_->port();
}

DevAccounts DevServerThread::test_accounts(int extra)
{
    DevAccounts accounts;
    auto add = [&accounts](const QString& callsign, const QString& name, const QString& country) {
        DevAccount account;
        account.account_id = QStringLiteral("acct-") + callsign.toLower();
        account.email = callsign.toLower() + QStringLiteral("@example.org");
        account.callsign = callsign;
        account.country = country;
        account.location = QStringLiteral("Loopback");
        account.full_name = name;
        // DevFriends::search() lists verified accounts only, so without this the test accounts
        // would not find each other.
        account.verification_status = QStringLiteral("verified");
        account.identities = {
            DevIdentity{callsign, QStringLiteral("user"), name, account.location, country, QString()},
            DevIdentity{callsign + QStringLiteral("-L"), QStringLiteral("link"), name + QStringLiteral(" Link"),
                        account.location, country, QString()},
            DevIdentity{callsign + QStringLiteral("-R"), QStringLiteral("repeater"),
                        name + QStringLiteral(" Repeater"), account.location, country, QString()},
        };
        accounts.add_account(account);
        accounts.set_password(callsign, TEST_PASSWORD);
    };
    add(QStringLiteral("K1ALF"), QStringLiteral("Alice"), QStringLiteral("United States"));
    add(QStringLiteral("W2BRV"), QStringLiteral("Bravo"), QStringLiteral("Canada"));
    add(QStringLiteral("N3CHZ"), QStringLiteral("Charlie"), QStringLiteral("Germany"));
    for (int i = 1; i <= extra; ++i) {
        // Padded to two digits: 7 gives N0RX07, while 100 gives N0RX100.
        add(QStringLiteral("N0RX%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Receiver %1").arg(i),
            QStringLiteral("Japan"));
    }
    return accounts;
}

DevServerThread::DevServerThread(DevAccounts accounts)
{
    // The job is waited for, so it can take accounts by reference and the members are set when the
    // constructor returns. The URL and port are read after listen(), because port 0 gets its real
    // number only there.
    thread_.run([this, &accounts] {
        server_ = new DevServer(std::move(accounts));
        traffic_ = server_->traffic();
        listening_ = server_->listen();
        api_url_ = server_->api_url();
        voice_port_ = server_->voice_port();
    });
}

DevServerThread::~DevServerThread()
{
    // Qt objects belong to the thread that made them, so the server is deleted there. thread_ is a
    // member and ends after this body.
    thread_.run([this] { delete server_; });
}

void DevServerThread::run(const std::function<void(DevServer&)>& call)
{
    thread_.run([this, &call] { call(*server_); });
}

void DevServerThread::cut(const QString& station)
{
    run([&station](DevServer& server) { server.voice().cut(station); });
}

QStringList DevServerThread::stations()
{
    QStringList out;
    run([&out](DevServer& server) { out = server.voice().stations(); });
    return out;
}

}  // namespace tarvex::test
