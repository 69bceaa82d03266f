#pragma once
// A start-with-system entry that records what the window asks of it.

#include "window/startup_entry.h"

#include <QStringList>

namespace tarvex::test {

class FakeStartupEntry final : public StartupEntry {
public:
    explicit FakeStartupEntry(bool available = true) : available_(available) {}
    bool available() const override { return available_; }
    void set(const QString& command) override { calls << QStringLiteral("set ") + command; }
    void remove() override { calls << QStringLiteral("remove"); }

    QStringList calls;

private:
    bool available_;
};

}  // namespace tarvex::test
