#include "host/app_loader.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zd::host {

namespace {

// The relocation records (DT_RELA) of the loaded object holding `symbol`: read once by the
// loader while it loads the object, never again (the lazily bound calls have records of their
// own, DT_JMPREL). Empty when they are not found.
std::pair<const void *, qsizetype> relocationRecordsOf(const void *symbol) {
    Dl_info info{};
    if (!symbol || !::dladdr(symbol, &info) || !info.dli_fbase)
        return {nullptr, 0};
    struct Search {
        const void *base;
        std::pair<const void *, qsizetype> found{nullptr, 0};
    } search{info.dli_fbase, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info *object, size_t, void *data) {
            auto &s = *static_cast<Search *>(data);
            const ElfW(Addr) base = object->dlpi_addr;
            bool holds = false;
            const ElfW(Dyn) *dynamic = nullptr;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = object->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && reinterpret_cast<const void *>(base + ph.p_vaddr) == s.base)
                    holds = true;
                if (ph.p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn) *>(base + ph.p_vaddr);
            }
            if (!holds || !dynamic)
                return 0;
            ElfW(Addr) records = 0;
            ElfW(Xword) size = 0;
            for (const ElfW(Dyn) *d = dynamic; d->d_tag != DT_NULL; ++d) {
                if (d->d_tag == DT_RELA)
                    records = d->d_un.d_ptr;
                else if (d->d_tag == DT_RELASZ)
                    size = d->d_un.d_val;
            }
            // The loader may have turned the address into an absolute one in place.
            if (records && records < base)
                records += base;
            if (records && size)
                s.found = {reinterpret_cast<const void *>(records), qsizetype(size)};
            return 1;
        },
        &search);
    return search.found;
}

// Hands the whole pages among `records` back to the system: they are clean pages of the
// library's file, read again from it should anything touch them. Returns the bytes handed back.
qsizetype releasePages(std::pair<const void *, qsizetype> records) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(records.first);
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t end = (begin + uintptr_t(records.second)) / page * page;
    if (!records.first || end <= first || ::madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED) != 0)
        return 0;
    return qsizetype(end - first);
}

} // namespace

QStringList AppLoader::candidatePaths(const QString &programDir) {
    const QString fromEnv = qEnvironmentVariable("ZD_APP_LIBRARY");
    if (!fromEnv.isEmpty())
        return {fromEnv};
    const QString name = QStringLiteral("libzodozad_app.so");
    return {QDir(programDir).filePath(name), QDir(programDir).filePath(QStringLiteral("../lib/") + name)};
}

bool AppLoader::load(const QStringList &candidates) {
    QStringList failures;
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path)) {
            failures << QStringLiteral("%1: no such file").arg(path);
            continue;
        }
        auto lib = std::make_unique<QLibrary>(path);
        lib->setLoadHints(QLibrary::ExportExternalSymbolsHint);
        if (!lib->load()) {
            failures << lib->errorString();
            continue;
        }
        auto entry = reinterpret_cast<ZdAppMainFn>(lib->resolve(ZD_APP_ENTRY_SYMBOL));
        if (!entry) {
            failures << QStringLiteral("%1: no entry point %2").arg(path, QLatin1String(ZD_APP_ENTRY_SYMBOL));
            continue;
        }
        m_library = std::move(lib);
        m_entry = entry;
        m_loadedPath = path;
        // The library's relocation records (some 2 MB, 40,000 records of its tables of
        // virtual functions and types) are dead once it is loaded: they need not stay resident
        // for as long as the program runs.
        m_relocations = relocationRecordsOf(reinterpret_cast<const void *>(entry));
        m_releasedRelocationBytes = releasePages(m_relocations);
        return true;
    }
    m_error = QStringLiteral("Cannot load the App library (%1)").arg(failures.join(QStringLiteral("; ")));
    return false;
}

int AppLoader::start(const ZdHostApi *api, const QStringList &arguments) const {
    if (!m_entry)
        return -1;
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()));
    std::vector<const char *> argv;
    for (const QString &a : arguments) {
        storage.push_back(a.toUtf8());
        argv.push_back(storage.back().constData());
    }
    argv.push_back(nullptr);
    return m_entry(api, static_cast<int>(arguments.size()), argv.data());
}

} // namespace zd::host
