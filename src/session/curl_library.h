// libcurl, opened on the first plain http call rather than linked: loading it and the
// libraries it needs (TLS, LDAP, Kerberos, ...) cost every start tens of milliseconds
// before main(), for calls most runs never make.

#pragma once

#include <QString>
#include <curl/curl.h>

namespace tarvex {

// The functions the plain http transfer calls, resolved from the loaded library.
struct CurlFunctions {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// Loaded and initialised once, from any thread; never unloaded. Null when it cannot
// be, with `error` then saying why.
const CurlFunctions* curl_functions(QString* error);

}  // namespace tarvex
