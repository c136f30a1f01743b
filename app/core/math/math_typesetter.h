#pragma once
// The formula typesetter: LaTeX to a drawn image, in display or text style, in a colour and
// at a font size. The script typesetter runs in a JavaScript engine on a worker thread of
// its own; its SVG is drawn there too. Results are cached by source, style, colour, size and
// pixel ratio. Sources that are too long or nest too deeply, and typesetting that runs past
// the time limit, come back as errors; nothing here blocks the caller or hangs.
#include "core/math/math_typeset_service.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace zd {

class MathTypesetter {
public:
    struct Limits {
        int maxSourceLength = 20'000; // UTF-16 units
        int maxNesting = 100;         // groups, \left…\right and environments inside each other
        int timeoutMs = 8'000;        // per formula, loading the script included
        int maxPixels = 40'000'000;   // of one drawn image
        qint64 cacheBytes = 64LL * 1024 * 1024; // of cached images
    };

    MathTypesetter();
    explicit MathTypesetter(Limits limits);
    ~MathTypesetter();
    MathTypesetter(const MathTypesetter &) = delete;
    MathTypesetter &operator=(const MathTypesetter &) = delete;

    // The process-wide typesetter the editor and its dialogs share. It closes when the
    // application object goes, before Qt's own state it relies on is torn down.
    static MathTypesetter &shared();

    // Stops the worker (waiting for a formula in progress); later requests get an error.
    void shutdown();

    // Typesets on the worker; a cached result comes back as a finished future.
    QFuture<MathTypesetResult> typeset(const MathTypesetRequest &request);
    // The cached result of the request, if there is one.
    std::optional<MathTypesetResult> cached(const MathTypesetRequest &request) const;

    // Where the typesetter's problems are recorded when it runs inside its own library (the
    // App's diagnostics log, through the loader); unset, they go to the log linked with it.
    static void setLogSink(void (*sink)(const QString &line));

    // How many requests reached the script typesetter (cache misses), for tests and benches.
    int scriptRuns() const;

    // Checks the limits that need no typesetting: the error for a source that is too long
    // or nests too deeply, with the offset where the limit was passed.
    static std::optional<MathTypesetError> checkSourceLimits(const QString &latex, const Limits &limits);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace zd
