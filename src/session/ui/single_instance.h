#pragma once
// One running instance per user: a second start asks the first to come forward.

#include <QObject>
#include <QString>

class QLocalServer;

namespace tarvex {

inline const QString SINGLE_INSTANCE_NAME = QStringLiteral("Tarvex-Desktop-Single-Instance");
inline const QByteArray ACTIVATION_MESSAGE = QByteArrayLiteral("activate");

// The socket path: inside the user's runtime folder, so users never share it.
QString single_instance_socket_path();

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Primary, Secondary, Unguarded, ActivatedOther };

    explicit SingleInstanceGuard(QObject* parent = nullptr);
    // Connects to a running instance or starts listening. With ActivatedOther the
    // caller ends the program with status 0.
    Outcome start(bool allow_multiple);
    bool is_secondary() const { return outcome_ == Outcome::Secondary; }

signals:
    // A valid activation request arrived.
    void activation_requested();

public slots:
    void activate_existing_window();

private:
    QLocalServer* server_ = nullptr;
    Outcome outcome_ = Outcome::Unguarded;
};

// Brings the program's window (or its open modal box) to the front.
void bring_application_to_front();

}  // namespace tarvex
