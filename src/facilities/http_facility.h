#pragma once

#include "facilities/facility.h"
#include "facilities/resource_table.h"

#include <cstdint>
#include <memory>

namespace lumendesk {

// The HTTP facility, with streaming bodies on libcurl. Commands:
//   fetch {method?: "GET", url, headers?: [[name, value], ...], body?: Base64,
//          timeoutMs?, maxRedirects?}                        → rid of the request
//   fetch_send {rid}    → {status, statusText, headers: [[name, value], ...], url, rid}
//                         once the final response's headers have arrived
//   fetch_read_body {rid} → Base64 of the next part of the body, null at its end
//   fetch_cancel {rid}, fetch_cancel_body {rid} → null; stops the request and
//                         releases it (so does resources|close)
// The address and every redirect hop (followed here, at most maxRedirects,
// default 10) must match the command's scope, else "url not allowed on the
// configured scope: <url>". http and https only, certificates checked;
// `timeoutMs` bounds the wait for the response headers, a body that stalls
// for a minute fails, and bodies are limited in size.
class HttpFacility final : public Facility {
public:
    struct Limits {
        std::uint64_t max_request_body = 64ull << 20;
        std::uint64_t max_response_body = 4ull << 30;
        size_t max_buffered = 4u << 20;   // body bytes held until the page reads them
        size_t max_read = 1u << 20;       // bytes answered by one fetch_read_body
        long connect_timeout_ms = 30000;
        long stall_seconds = 60;
        int default_redirects = 10;
        int max_redirects = 20;
        size_t max_in_flight = 16;
    };

    explicit HttpFacility(ResourceTable& resources);
    HttpFacility(ResourceTable& resources, Limits limits);
    ~HttpFacility() override;

    void call(FacilityCall call, Reply reply) override;

private:
    struct Shared;
    ResourceTable& m_resources;
    Limits m_limits;
    std::shared_ptr<Shared> m_shared;
};

} // namespace lumendesk
