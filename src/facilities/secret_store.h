#pragma once

#include "common/result.h"

#include <optional>
#include <string>

namespace lumendesk {

// The system's protected per-user storage of credentials. Calls may block
// (the service may ask the user to unlock a keyring): make them from a
// worker thread, never the main thread.
class SecretStore {
public:
    enum class Status {
        Ok,
        Unavailable, // no secret service on this session: nothing can persist
        Failed,      // the service answered with an error
    };

    struct Outcome {
        Status status = Status::Ok;
        std::optional<std::string> value; // get: the stored text, none when missing
        std::string error;                // Failed: the service's message
    };

    virtual ~SecretStore() = default;
    virtual Outcome get(const std::string& name) = 0;
    virtual Outcome set(const std::string& name, const std::string& value) = 0;
    virtual Outcome remove(const std::string& name) = 0;
    // Connects to the service ahead of the first call, which otherwise pays
    // for it; asks nothing of the user and reads no entry.
    virtual void connect() {}
};

} // namespace lumendesk
