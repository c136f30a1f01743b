#pragma once
// The formula typesetter as the App reaches it. It runs in a library of its own,
// libzodozad_math.so beside the App library: the script engine and the SVG renderer it needs
// (and what they pull in) load with the first formula, not with the program. When the library
// cannot be loaded, every formula answers an error and the reason is logged once.
#include <QColor>
#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct MathTypesetRequest {
    QString latex;
    bool display = true; // display style, else text style
    QColor color = Qt::black;
    qreal fontSize = 16; // logical pixels per em
    qreal devicePixelRatio = 1;
};

struct MathTypesetError {
    // The typesetter's own words, without the "LaTeX: " prefix.
    QString message;
    // A source the parser could not read: the offset (UTF-16 units) where it stopped.
    bool isParseError = false;
    std::optional<int> offset;

    // The error's text form: "LaTeX: " followed by the message.
    QString text() const { return QStringLiteral("LaTeX: ") + message; }
};

struct MathTypesetResult {
    QImage image;       // device pixels, devicePixelRatio set; null on error
    QSizeF size;        // logical size
    qreal ascent = 0;   // logical distance from the top to the baseline
    std::optional<MathTypesetError> error;

    bool ok() const { return !error.has_value(); }
};

class MathTypesetService {
public:
    virtual ~MathTypesetService() = default;
    // Typesets on the library's worker; a cached result comes back as a finished future.
    virtual QFuture<MathTypesetResult> typeset(const MathTypesetRequest &request) = 0;
    // The cached result of the request, if there is one.
    virtual std::optional<MathTypesetResult> cached(const MathTypesetRequest &request) const = 0;
};

// What the library asks of App: where its problems are recorded (called on the interface thread).
struct MathPluginHost {
    void (*log)(const QString &line) = nullptr;
};

} // namespace zd

// The library's one entry point: the service for this interface version (null for another).
#define ZD_MATH_ENTRY_SYMBOL "zd_math_plugin_create"
#define ZD_MATH_INTERFACE_VERSION 1
using ZdMathPluginCreateFn = zd::MathTypesetService *(*)(int interfaceVersion, const zd::MathPluginHost *host);

namespace zd {

// The file name of the library, and where it is looked for: $ZD_MATH_LIBRARY alone when set,
// else beside the module holding App's code, beside the program, in ../lib from it, and last
// by name through the loader's search path.
inline constexpr const char *kMathLibraryName = "libzodozad_math.so";
QStringList mathPluginCandidatePaths();

// The process's typesetter, its library loaded on the first call (a failure logged once).
MathTypesetService &mathTypesetService();

} // namespace zd
