#pragma once

#include "common/result.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace lumendesk {

// Something the page holds by number between calls: an open file, an HTTP
// request and its body.
class Resource {
public:
    virtual ~Resource() = default;
    // Releases what the resource holds; called once, when the page closes it
    // or when the facilities shut down.
    virtual void close() {}
};

class ResourceTable {
public:
    static constexpr size_t MAX_RESOURCES = 1024;

    ~ResourceTable();

    Result<std::uint32_t> add(std::shared_ptr<Resource> resource);
    std::shared_ptr<Resource> find(std::uint32_t id) const;
    // Removes and closes; false when no such resource is open.
    bool close(std::uint32_t id);
    // Removes without closing (the resource finished on its own).
    void forget(std::uint32_t id);
    void close_all();

    template <typename T>
    std::shared_ptr<T> find_as(std::uint32_t id) const
    {
        return std::dynamic_pointer_cast<T>(find(id));
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::shared_ptr<Resource>> m_resources;
    std::uint32_t m_next = 1;
};

} // namespace lumendesk
