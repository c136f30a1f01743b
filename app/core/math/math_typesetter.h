#pragma once
// The formula typesetter: LaTeX to a drawn image, in display or text style, in a colour and
// at a font size. The script typesetter runs in a JavaScript engine on a worker thread of
// its own; its SVG is drawn there too. Results are cached by source, style, colour, size and
// pixel ratio. Sources that are too long or nest too deeply, and typesetting that runs past
// the time limit, come back as errors; nothing here blocks the caller or hangs.
#include <QColor>
#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace zd {

struct QXMathTypesetRequest {
    QString latex;
    bool display = true; // display style, else text style
    QColor color = Qt::black;
    qreal fontSize = 16; // logical pixels per em
    qreal devicePixelRatio = 1;
};

struct QXMathTypesetError {
    // The typesetter's own words, without the "LaTeX: " prefix.
    QString message;
    // A source the parser could not read: the offset (UTF-16 units) where it stopped.
    bool isParseError = false;
    std::optional<int> offset;

    // The error's text form: "LaTeX: " followed by the message.
    QString text() const { return QStringLiteral("LaTeX: ") + message; }
};

struct QXMathTypesetResult {
    QImage image;       // device pixels, devicePixelRatio set; null on error
    QSizeF size;        // logical size
    qreal ascent = 0;   // logical distance from the top to the baseline
    std::optional<QXMathTypesetError> error;

    bool ok() const { return !error.has_value(); }
};

class QXMathTypesetter {
public:
    struct Limits {
        int maxSourceLength = 20'000; // UTF-16 units
        int maxNesting = 100;         // groups, \left…\right and environments inside each other
        int timeoutMs = 8'000;        // per formula, loading the script included
        int maxPixels = 40'000'000;   // of one drawn image
        qint64 cacheBytes = 64LL * 1024 * 1024; // of cached images
    };

    QXMathTypesetter();
    explicit QXMathTypesetter(Limits limits);
    ~QXMathTypesetter();
    QXMathTypesetter(const QXMathTypesetter &) = delete;
    QXMathTypesetter &operator=(const QXMathTypesetter &) = delete;

    // The process-wide typesetter the editor and its dialogs share. It closes when the
    // application object goes, before Qt's own state it relies on is torn down.
    static QXMathTypesetter &shared();

    // Stops the worker (waiting for a formula in progress); later requests get an error.
    void shutdown();

    // Typesets on the worker; a cached result comes back as a finished future.
    QFuture<QXMathTypesetResult> typeset(const QXMathTypesetRequest &request);
    // The cached result of the request, if there is one.
    std::optional<QXMathTypesetResult> cached(const QXMathTypesetRequest &request) const;

    // How many requests reached the script typesetter (cache misses), for tests and benches.
    int scriptRuns() const;

    // Checks the limits that need no typesetting: the error for a source that is too long
    // or nests too deeply, with the offset where the limit was passed.
    static std::optional<QXMathTypesetError> checkSourceLimits(const QString &latex, const Limits &limits);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace zd
