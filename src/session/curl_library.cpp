/*
 * Opens libcurl at run time and hands out a table of its functions. The first call to
 * curl_functions runs load(), which opens the library, resolves each symbol and initialises curl,
 * in that order; later calls reuse the stored outcome, be it the table or the error text.
 */
#include "session/curl_library.h"

#include <QLibrary>

namespace tarvex {

namespace {

struct Loaded {
    CurlFunctions functions = {};
    QString error;
    bool ok = false;
};

template <typename F>
bool resolve_symbol(QLibrary& library, const char* name, F& into)
{
    // The cast is unchecked: the compiler cannot tell whether the name and the field belong
    // together, so each pair in load() must match by hand.
    into = reinterpret_cast<F>(library.resolve(name));
    return into != nullptr;
}

Loaded load()
{
    Loaded loaded;
    QLibrary library(QStringLiteral("libcurl.so.4"));
    if (!library.load()) {
        loaded.error = QStringLiteral("libcurl could not be loaded: %1").arg(library.errorString());
        return loaded;
    }
    CurlFunctions& f = loaded.functions;
    const char* missing = nullptr;
    const auto need = [&](const char* name, auto& into) {
        // Stops at the first missing symbol, which is the one the error names; the fields after it
        // stay null.
        if (!missing && !resolve_symbol(library, name, into)) {
            missing = name;
        }
    };
    need("curl_global_init", f.global_init);
    need("curl_easy_init", f.easy_init);
    need("curl_easy_setopt", f.easy_setopt);
    need("curl_easy_getinfo", f.easy_getinfo);
    need("curl_easy_strerror", f.easy_strerror);
    need("curl_easy_cleanup", f.easy_cleanup);
    need("curl_multi_init", f.multi_init);
    need("curl_multi_setopt", f.multi_setopt);
    need("curl_multi_add_handle", f.multi_add_handle);
    need("curl_multi_remove_handle", f.multi_remove_handle);
    need("curl_multi_socket_action", f.multi_socket_action);
    need("curl_multi_info_read", f.multi_info_read);
    need("curl_multi_strerror", f.multi_strerror);
    need("curl_multi_cleanup", f.multi_cleanup);
    need("curl_slist_append", f.slist_append);
    need("curl_slist_free_all", f.slist_free_all);
    if (missing) {
        loaded.error = QStringLiteral("libcurl could not be loaded: %1 not found in %2")
                           .arg(QString::fromLatin1(missing), library.fileName());
        return loaded;
    }
    // Runs inside the one-time initialisation of `loaded`, so no two threads enter it through here
    // at once.
    const CURLcode init = f.global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) {
        loaded.error = QStringLiteral("libcurl could not be initialised (code %1)").arg(int(init));
        return loaded;
    }
    // The QLibrary going out of scope leaves the library loaded.
    loaded.ok = true;
    return loaded;
}

}  // namespace

const CurlFunctions* curl_functions(QString* error)
{
    // A failure is kept as well: the library is not tried again in this process, and each later
    // call reports the same error.
    static const Loaded loaded = load();  // thread-safe one-time initialisation
    if (!loaded.ok) {
        if (error) {
            *error = loaded.error;
        }
        return nullptr;
    }
    // Points into the static object, so callers may keep the pointer and must not free it.
    return &loaded.functions;
}

}  // namespace tarvex
