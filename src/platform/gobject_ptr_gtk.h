#pragma once

#include <glib-object.h>

#include <memory>

namespace lumendesk {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <typename T>
GObjectPtr<T> adopt_gobject(T* object)
{
    return GObjectPtr<T>(object);
}

// Adds a reference of our own (for "transfer none" objects we keep).
template <typename T>
GObjectPtr<T> retain_gobject(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

} // namespace lumendesk
