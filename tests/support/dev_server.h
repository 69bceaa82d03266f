#pragma once
// The development server: the web API and the voice server together, both on
// 127.0.0.1, sharing one set of accounts. DevServer runs on the thread that makes it
// (the tarvex-devserver program's main thread); DevServerThread gives tests one on a
// thread of its own, so a test may block while the server answers.

#include "support/dev_accounts.h"
#include "support/dev_traffic.h"
#include "support/dev_voice_server.h"
#include "support/server_thread.h"

#include <QString>
#include <functional>
#include <memory>

namespace tarvex::test {

class FakeWebApi;

class DevServer {
public:
    explicit DevServer(DevAccounts accounts);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // 0 picks a free port. False with a reason when a port cannot be taken.
    bool listen(quint16 api_port = 0, quint16 voice_port = 0, QString* error = nullptr);
    // "http://127.0.0.1:<port>".
    QString api_url() const;
    quint16 voice_port() const;

    DevAccounts& accounts() { return accounts_; }
    DevVoiceServer& voice() { return *voice_; }
    // Readable from any thread.
    const std::shared_ptr<DevTraffic>& traffic() const { return traffic_; }

private:
    DevAccounts accounts_;
    std::shared_ptr<DevTraffic> traffic_ = std::make_shared<DevTraffic>();
    std::unique_ptr<FakeWebApi> api_;
    std::unique_ptr<DevVoiceServer> voice_;
};

class DevServerThread {
public:
    // Every test account signs in with this password.
    static inline const QString TEST_PASSWORD = QStringLiteral("loopback-only-test");

    // Accounts K1ALF, W2BRV and N3CHZ (each with a link and a repeater station), then
    // `extra` more named N0RX01, N0RX02, ...
    static DevAccounts test_accounts(int extra = 0);

    explicit DevServerThread(DevAccounts accounts = test_accounts());
    // Stops the server before the thread ends.
    ~DevServerThread();
    DevServerThread(const DevServerThread&) = delete;
    DevServerThread& operator=(const DevServerThread&) = delete;

    bool listening() const { return listening_; }
    QString api_url() const { return api_url_; }
    quint16 voice_port() const { return voice_port_; }
    DevTraffic& traffic() const { return *traffic_; }

    // Runs the call on the server's thread and waits for it.
    void run(const std::function<void(DevServer&)>& call);
    // Drops a station's connection at once.
    void cut(const QString& station);
    QStringList stations();

private:
    ServerThread thread_;
    DevServer* server_ = nullptr;  // made and deleted on thread_
    std::shared_ptr<DevTraffic> traffic_;
    bool listening_ = false;
    QString api_url_;
    quint16 voice_port_ = 0;
};

}  // namespace tarvex::test
