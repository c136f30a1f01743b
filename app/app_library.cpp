// The one symbol libzodozad_app.so exports: the host calls it after loading the library.
#include "abi/zd_host_abi.h"
#include "main/app_main.h"

#include <QStringList>

extern "C" __attribute__((visibility("default"))) int zd_app_main(const ZdHostApi *host, int argc,
                                                                  const char *const *argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    return zd::appMain(host, args);
}
