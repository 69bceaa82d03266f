#pragma once
// TEMPORARY placeholder until the request family lands.
#include <QObject>
#include <QVariantMap>
namespace tarvex {
class LoginApiRequest : public QObject {
    Q_OBJECT
public:
    LoginApiRequest(const QString&, const QString&) {}
    void start() { emit failed(QStringLiteral("Could not reach the Tarvex account service.")); }
signals:
    void succeeded(const QVariantMap&);
    void failed(const QString&);
};
class PasswordResetApiRequest : public QObject {
    Q_OBJECT
public:
    explicit PasswordResetApiRequest(const QString&) {}
    void start() { emit failed(QStringLiteral("Could not reach the Tarvex account service.")); }
signals:
    void succeeded(const QString&);
    void failed(const QString&);
};
}  // namespace tarvex
