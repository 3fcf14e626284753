/*
 * Hands out numbers for objects the page keeps open and releases them by number. One mutex guards
 * the map and the counter, while close() on a resource runs after the lock is let go.
 */
#include "facilities/resource_table.h"

#include <vector>

namespace lumendesk {

ResourceTable::~ResourceTable()
{
    close_all();
}

Result<std::uint32_t> ResourceTable::add(std::shared_ptr<Resource> resource)
{
    std::lock_guard lock(m_mutex);
    if (m_resources.size() >= MAX_RESOURCES)
        return Error("too many open resources; close some first");
    // Zero is not given out, and after the counter wraps, numbers still in use are skipped; the
    // limit above guarantees a free one.
    while (m_next == 0 || m_resources.count(m_next))
        ++m_next;
    std::uint32_t id = m_next++;
    m_resources.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_resources.find(id);
    return found == m_resources.end() ? nullptr : found->second;
}

bool ResourceTable::close(std::uint32_t id)
{
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_resources.find(id);
        if (found == m_resources.end())
            return false;
        resource = std::move(found->second);
        m_resources.erase(found);
    }
    // Called without the lock, so a resource may use the table while it closes without a deadlock.
    resource->close();
    return true;
}

void ResourceTable::forget(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    m_resources.erase(id);
}

void ResourceTable::close_all()
{
    std::map<std::uint32_t, std::shared_ptr<Resource>> resources;
    {
        std::lock_guard lock(m_mutex);
        resources.swap(m_resources);
    }
    for (auto& [id, resource] : resources)
        resource->close();
}

} // namespace lumendesk
