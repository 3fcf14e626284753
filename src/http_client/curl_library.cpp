// The part of libcurl's interface the program calls, opened from the library
// the first time one of them is called instead of by the loader at start.
//
// Linked the usual way, libcurl brings a dozen libraries of its own (GnuTLS,
// LDAP, SASL, SSH, RTMP and theirs), and loading them and running their
// constructors took some 10 to 15 ms of every start before main(), on the
// way to the window, although nothing of the start-up makes a transfer or
// parses a URL. The functions below carry libcurl's own names and
// signatures, so the callers are written against <curl/curl.h> as ever; each
// hands its call to the library's function of the same name.
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>

namespace {

// The library's run-time name (its ABI has kept it since 7.16).
constexpr const char* CURL_LIBRARY_NAME = "libcurl.so.4";
constexpr const char* CURL_MISSING_TEXT = "libcurl could not be loaded";

struct CurlLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
};

template <typename Function>
void find_in(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

// Opened once, by whichever thread calls first; never closed. Without the
// library every function answers as libcurl does when it cannot start
// (no handle, CURLE_FAILED_INIT).
const CurlLibrary& curl_library()
{
    static const CurlLibrary opened = [] {
        CurlLibrary functions;
        void* library = dlopen(CURL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return functions;
        find_in(library, "curl_global_init", functions.global_init);
        find_in(library, "curl_easy_init", functions.easy_init);
        find_in(library, "curl_easy_setopt", functions.easy_setopt);
        find_in(library, "curl_easy_perform", functions.easy_perform);
        find_in(library, "curl_easy_reset", functions.easy_reset);
        find_in(library, "curl_easy_cleanup", functions.easy_cleanup);
        find_in(library, "curl_easy_getinfo", functions.easy_getinfo);
        find_in(library, "curl_easy_strerror", functions.easy_strerror);
        find_in(library, "curl_slist_append", functions.slist_append);
        find_in(library, "curl_slist_free_all", functions.slist_free_all);
        find_in(library, "curl_free", functions.free);
        find_in(library, "curl_url", functions.url);
        find_in(library, "curl_url_set", functions.url_set);
        find_in(library, "curl_url_get", functions.url_get);
        find_in(library, "curl_url_cleanup", functions.url_cleanup);
        find_in(library, "curl_url_strerror", functions.url_strerror);
        return functions;
    }();
    return opened;
}

} // namespace

// The names are in parentheses: <curl/curl.h> makes curl_easy_setopt and
// curl_easy_getinfo macros that check their arguments' types.
extern "C" {

CURLcode(curl_global_init)(long flags)
{
    auto function = curl_library().global_init;
    return function ? function(flags) : CURLE_FAILED_INIT;
}

CURL*(curl_easy_init)(void)
{
    auto function = curl_library().easy_init;
    return function ? function() : nullptr;
}

// Every option takes one argument, whose type its number's range tells.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...)
{
    auto function = curl_library().easy_setopt;
    if (!function)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = function(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = function(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = function(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = function(handle, option, va_arg(arguments, curl_off_t));
    else
        result = function(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

CURLcode(curl_easy_perform)(CURL* handle)
{
    auto function = curl_library().easy_perform;
    return function ? function(handle) : CURLE_FAILED_INIT;
}

void(curl_easy_reset)(CURL* handle)
{
    if (auto function = curl_library().easy_reset)
        function(handle);
}

void(curl_easy_cleanup)(CURL* handle)
{
    if (auto function = curl_library().easy_cleanup)
        function(handle);
}

// Every piece of information is written through one pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...)
{
    auto function = curl_library().easy_getinfo;
    if (!function)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    CURLcode result = function(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char*(curl_easy_strerror)(CURLcode code)
{
    auto function = curl_library().easy_strerror;
    return function ? function(code) : CURL_MISSING_TEXT;
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text)
{
    auto function = curl_library().slist_append;
    return function ? function(list, text) : nullptr;
}

void(curl_slist_free_all)(curl_slist* list)
{
    if (auto function = curl_library().slist_free_all)
        function(list);
}

void(curl_free)(void* pointer)
{
    if (auto function = curl_library().free)
        function(pointer);
}

CURLU*(curl_url)(void)
{
    auto function = curl_library().url;
    return function ? function() : nullptr;
}

CURLUcode(curl_url_set)(CURLU* url, CURLUPart part, const char* text, unsigned int flags)
{
    auto function = curl_library().url_set;
    return function ? function(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode(curl_url_get)(CURLU* url, CURLUPart part, char** text, unsigned int flags)
{
    auto function = curl_library().url_get;
    return function ? function(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

void(curl_url_cleanup)(CURLU* url)
{
    if (auto function = curl_library().url_cleanup)
        function(url);
}

const char*(curl_url_strerror)(CURLUcode code)
{
    auto function = curl_library().url_strerror;
    return function ? function(code) : CURL_MISSING_TEXT;
}

} // extern "C"
