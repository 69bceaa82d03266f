#pragma once
// The one error type of the radio gateway: the serial facility, command parsing and the
// controller all raise it, and callers show or log its text.

#include <QString>
#include <stdexcept>

namespace tarvex {

class GatewayError : public std::runtime_error {
public:
    explicit GatewayError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

}  // namespace tarvex
