#include "platform/secret_store_linux.h"

#include "platform/gobject_ptr_gtk.h"

#include <libsecret/secret.h>

#include <mutex>

namespace lumendesk {

namespace {

const SecretSchema* credential_schema()
{
    static const SecretSchema schema = {
        "com.quorvanta.lumendesk.Credential",
        SECRET_SCHEMA_NONE,
        {
            { "name", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// No bus, no service on the bus, a service that cannot be started, or a
// keyring the user would not unlock: nothing can persist in this session.
SecretStore::Outcome outcome_of(GError* error)
{
    SecretStore::Outcome outcome;
    bool unavailable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
    outcome.status = unavailable ? SecretStore::Status::Unavailable : SecretStore::Status::Failed;
    outcome.error = error->message ? error->message : "unknown error";
    g_error_free(error);
    return outcome;
}

class LinuxSecretStore final : public SecretStore {
public:
    // The service object, with its session for passing secrets, is the one
    // every later call of libsecret uses while it lives; a failure here
    // (no bus, no service) leaves the calls to find and report it.
    void connect() override
    {
        GError* error = nullptr;
        GObjectPtr<SecretService> service = adopt_gobject(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (error)
            g_error_free(error);
        std::lock_guard lock(m_mutex);
        m_service = std::move(service);
    }

    Outcome get(const std::string& name) override
    {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(credential_schema(), nullptr, &error, "name", name.c_str(), nullptr);
        if (error)
            return outcome_of(error);
        Outcome outcome;
        if (value) {
            outcome.value = std::string(value);
            secret_password_free(value);
        }
        return outcome;
    }

    Outcome set(const std::string& name, const std::string& value) override
    {
        GError* error = nullptr;
        std::string label = "Lumendesk: " + name;
        gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
            nullptr, &error, "name", name.c_str(), nullptr);
        if (error)
            return outcome_of(error);
        if (!stored)
            return { Status::Unavailable, {}, "the keyring did not store the entry" };
        return {};
    }

    Outcome remove(const std::string& name) override
    {
        GError* error = nullptr;
        secret_password_clear_sync(credential_schema(), nullptr, &error, "name", name.c_str(), nullptr);
        if (error)
            return outcome_of(error);
        return {};
    }

private:
    std::mutex m_mutex;
    GObjectPtr<SecretService> m_service;
};

} // namespace

std::unique_ptr<SecretStore> make_linux_secret_store()
{
    return std::make_unique<LinuxSecretStore>();
}

} // namespace lumendesk
