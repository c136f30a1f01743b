#pragma once
// A C library opened at run time, on first use, and its functions bound by name: all of
// them or the library counts as unusable. The library stays loaded for the rest of the
// process (what it made is used until the process ends).
#include <dlfcn.h>

#include <string>

namespace zd {

class LibrarySymbols {
public:
    explicit LibrarySymbols(const char *soname) : m_soname(soname), m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
        if (!m_handle) {
            const char *why = ::dlerror();
            m_error = why ? why : "cannot be loaded";
        }
    }

    // Binds `fn` to the library's function `name`; null when the library or the name is missing.
    template <typename Fn>
    void bind(Fn &fn, const char *name) {
        fn = m_handle ? reinterpret_cast<Fn>(::dlsym(m_handle, name)) : nullptr;
        if (!fn && m_handle && m_error.empty())
            m_error = m_soname + " lacks " + name;
    }

    // Whether the library loaded and every function asked for was found.
    bool usable() const { return m_handle && m_error.empty(); }
    // Why it is not usable; empty when it is.
    const std::string &error() const { return m_error; }

private:
    std::string m_soname;
    void *m_handle;
    std::string m_error;
};

} // namespace zd
