// zodozad-erire: loads the host runtime (the host and Qt) and runs it. Linking no Qt, it
// starts at once and reads the system font configuration on a thread beside the loading
// of the runtime's libraries, which takes most of a start-up.
#include "abi/zd_host_launch.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <cstdio>

#ifdef ZD_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

class FontConfiguration {
public:
    FontConfiguration()
        : m_reader([] {
#ifdef ZD_HAVE_FONTCONFIG
              FcInit();
#endif
          }) {}
    ~FontConfiguration() { wait(); }
    void wait() {
        std::call_once(m_joined, [this] { m_reader.join(); });
    }
    static void waitThunk(void *ctx) { static_cast<FontConfiguration *>(ctx)->wait(); }

private:
    std::thread m_reader;
    std::once_flag m_joined;
};

// The folder of this program: from the running file, else from how it was called.
std::string programDir(const char *argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string p = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv0 ? argv0 : "");
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

} // namespace

int main(int argc, char *argv[]) {
    FontConfiguration fonts;
    const std::string dir = programDir(argc > 0 ? argv[0] : nullptr);
    std::string errors;
    for (const std::string &path : {dir + "/libzodozad_host.so", dir + "/../lib/libzodozad_host.so"}) {
        // Bound lazily and shared like the libraries of an executable.
        void *runtime = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
        if (!runtime) {
            errors += (errors.empty() ? "" : "; ") + std::string(dlerror());
            continue;
        }
        auto entry = reinterpret_cast<ZdHostMainFn>(dlsym(runtime, ZD_HOST_ENTRY_SYMBOL));
        if (!entry) {
            errors += (errors.empty() ? "" : "; ") + path + ": no entry point " ZD_HOST_ENTRY_SYMBOL;
            continue;
        }
        const ZdHostLaunch launch{&fonts, &FontConfiguration::waitThunk};
        const int exitCode = entry(argc, argv, &launch);
        fonts.wait();
        return exitCode;
    }
    std::fprintf(stderr, "zodozad-erire: cannot load the host runtime (%s)\n", errors.c_str());
    return 2;
}
