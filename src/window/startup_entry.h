#pragma once
// The start-with-system entry: on Windows the value named APP_NAME in the user's Run
// key. Other platforms have no such entry and answer "not available".

#include <QString>
#include <memory>

namespace tarvex {

class StartupEntry {
public:
    virtual ~StartupEntry() = default;
    virtual bool available() const = 0;
    // Stores the command under the entry; failures are not reported.
    virtual void set(const QString& command) = 0;
    virtual void remove() = 0;
};

// The entry of this platform.
std::unique_ptr<StartupEntry> platform_startup_entry();

}  // namespace tarvex
