/*
 * Serves get, set and delete of named credentials, with a map in memory standing in when the store
 * is absent or reports Unavailable. call() checks the command and its arguments on the calling
 * thread and answers errors there, then posts the rest to a worker, because the store may block.
 * run() does that work and its result becomes the reply. The mutex guards only the map and is not
 * held across a store call.
 */
#include "facilities/secrets_facility.h"

#include "facilities/facility_args.h"

namespace lumendesk {

namespace {

// Both limits count bytes and are inclusive: a value of 1,048,576 bytes passes, one byte more is
// refused.
constexpr size_t MAX_NAME = 256;
constexpr size_t MAX_VALUE = 1u << 20;

} // namespace

SecretsFacility::SecretsFacility(SecretStore* store, WorkQueue& workers)
    : m_store(store)
    , m_workers(workers)
{
}

bool SecretsFacility::is_command(std::string_view command)
{
    return command == "get" || command == "set" || command == "delete";
}

void SecretsFacility::connect_ahead()
{
    if (m_store)
        m_workers.post([store = m_store] { store->connect(); });
}

void SecretsFacility::call(FacilityCall call, Reply reply)
{
    if (!is_command(call.command))
        return reply(not_supported(call.key));
    FacilityArgs args(call.args, call.key);
    auto name = args.text("name");
    if (!name)
        return reply(name.error());
    if (name->empty() || name->size() > MAX_NAME)
        return reply(args.invalid("name", "a name of 1 to 256 characters"));
    std::optional<std::string> value;
    if (call.command == "set") {
        auto given = args.text("value");
        if (!given)
            return reply(given.error());
        if (given->size() > MAX_VALUE)
            return reply.fail("the value is larger than the limit of 1 MiB");
        value = std::move(*given);
    }
    // The job owns the name and value, so the pointer given to run() stays valid throughout; it is
    // null except for set.
    m_workers.post([this, command = call.command, name = std::move(*name), value = std::move(value), reply] {
        reply(run(command, name, value ? &*value : nullptr));
    });
}

Result<OrderedJson> SecretsFacility::run(const std::string& command, const std::string& name, const std::string* value)
{
    using Status = SecretStore::Status;
    auto session_value = [&]() -> OrderedJson {
        std::lock_guard lock(m_mutex);
        auto found = m_session_only.find(name);
        return found == m_session_only.end() ? OrderedJson(nullptr) : OrderedJson(found->second);
    };

    if (command == "get") {
        if (!m_store)
            return session_value();
        auto outcome = m_store->get(name);
        if (outcome.status == Status::Failed)
            return Error("Failed to read the protected entry " + name + ": " + outcome.error);
        if (outcome.status == Status::Ok && outcome.value)
            return OrderedJson(*outcome.value);
        // Reached when the store lacks the entry or is unavailable; a failed read has already
        // returned its error.
        return session_value();
    }
    if (command == "set") {
        auto outcome = m_store ? m_store->set(name, *value) : SecretStore::Outcome { Status::Unavailable, {}, {} };
        if (outcome.status == Status::Failed)
            return Error("Failed to store the protected entry " + name + ": " + outcome.error);
        std::lock_guard lock(m_mutex);
        bool persistent = outcome.status == Status::Ok;
        // A stored value drops the older session copy, which get would otherwise return once the
        // store no longer has the entry.
        if (persistent)
            m_session_only.erase(name);
        else
            m_session_only[name] = *value;
        OrderedJson result = OrderedJson::object();
        result["persistent"] = persistent;
        return result;
    }
    {
        // The session copy goes first, so it is gone even when the store then fails to delete.
        std::lock_guard lock(m_mutex);
        m_session_only.erase(name);
    }
    if (m_store) {
        auto outcome = m_store->remove(name);
        if (outcome.status == Status::Failed)
            return Error("Failed to delete the protected entry " + name + ": " + outcome.error);
    }
    return OrderedJson(nullptr);
}

} // namespace lumendesk
