#pragma once

#include "facilities/facility.h"
#include "facilities/secret_store.h"
#include "facilities/work_queue.h"

#include <map>
#include <mutex>
#include <string>

namespace lumendesk {

// Protected storage of the account credentials, by entry name:
//   get {name}          → the stored text or null
//   set {name, value}   → {persistent}: false when no secret service runs, in
//                         which case the entry lives in memory for this
//                         session only (never in a file or local storage)
//   delete {name}       → null
// Values never appear in logs or error texts.
class SecretsFacility final : public Facility {
public:
    SecretsFacility(SecretStore* store, WorkQueue& workers);
    void call(FacilityCall call, Reply reply) override;
    // Connects to the protected storage on a worker, ahead of the first call.
    void connect_ahead();

    static bool is_command(std::string_view command);

private:
    Result<OrderedJson> run(const std::string& command, const std::string& name, const std::string* value);

    SecretStore* m_store;
    WorkQueue& m_workers;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_session_only;
};

} // namespace lumendesk
