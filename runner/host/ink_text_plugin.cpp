#include "host/ink_text_plugin.h"

#include "utils/first_call/first_call_library.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <map>
#include <mutex>
#include <string>

#include <tesseract/capi.h>

ZD_DECLARE_FIRST_CALL_LIBRARY(tesseract);

namespace zd::host {

using channel::MethodCall;
using channel::Reply;

namespace {

constexpr int kLineHeight = 48;
constexpr int kMaxLineWidth = 3200;
// Room around a line and the factor it is enlarged by before it is read: the engine reads
// strokes 1.7 pixels wide on a 26-pixel line far better at twice that size with some paper
// around them.
constexpr int kMargin = 16;
constexpr int kEnlarge = 2;

const char *const kKnownLanguages[] = {"eng", "chi_sim", "chi_tra", "deu"};

QString bcp47For(const QString &tesseractCode) {
    if (tesseractCode == QLatin1String("chi_sim"))
        return QStringLiteral("zh-Hans");
    if (tesseractCode == QLatin1String("chi_tra"))
        return QStringLiteral("zh-Hant");
    if (tesseractCode == QLatin1String("deu"))
        return QStringLiteral("de-DE");
    return QStringLiteral("en-US");
}

// The recogniser's library is bound on its first call, with the first request, not loaded
// with the program: it brings some seventy libraries of its own (image formats, archives,
// network and TLS), whose loading would hold up every start-up. Reached through its C
// interface. Nothing of it is called before it is known to open, since a call that cannot be
// bound would end the host; when it cannot, the recogniser is not usable and says why.
bool recogniserOpens() {
    const std::string why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(tesseract));
    if (!why.empty())
        qWarning().noquote() << "[InkTextPlugin] the recogniser could not be loaded:" << QString::fromStdString(why);
    return why.empty();
}

} // namespace

struct TesseractLineReader::Engines {
    std::mutex lock;
    std::map<QString, TessBaseAPI *> byLanguages; // null for languages whose engine could not start
    std::optional<QStringList> installed;

    // The engine for `languages`, started on first use; nullptr when it cannot start.
    TessBaseAPI *engine(const QString &dataDir, const QString &languages) {
        auto it = byLanguages.find(languages);
        if (it != byLanguages.end())
            return it->second;
        return byLanguages.emplace(languages, start(dataDir, languages)).first->second;
    }

    // A new engine for `languages`, not kept; nullptr when it cannot start.
    static TessBaseAPI *start(const QString &dataDir, const QString &languages) {
        if (!recogniserOpens())
            return nullptr;
        TessBaseAPI *api = TessBaseAPICreate();
        const QByteArray dir = dataDir.toUtf8();
        const QByteArray langs = languages.toUtf8();
        // Its start-up chatter goes nowhere; failures come back as the return value.
        TessBaseAPISetVariable(api, "debug_file", "/dev/null");
        if (TessBaseAPIInit2(api, dataDir.isEmpty() ? nullptr : dir.constData(), langs.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
            qWarning().noquote() << "[InkTextPlugin] the recogniser could not start for" << languages;
            TessBaseAPIDelete(api);
            return nullptr;
        }
        TessBaseAPISetPageSegMode(api, tesseract::PSM_SINGLE_LINE);
        TessBaseAPISetVariable(api, "debug_file", "/dev/null");
        return api;
    }

    // With `clearCache`, the dictionaries the library keeps for later engines, process-wide,
    // go too where no engine uses them any more. Never on the way out of the process: the
    // library's cache may be gone by then.
    static void end(TessBaseAPI *api, bool clearCache) {
        TessBaseAPIEnd(api);
        if (clearCache)
            TessBaseAPIClearPersistentCache(api);
        TessBaseAPIDelete(api);
#ifdef __GLIBC__
        // Its model and dictionaries were many small blocks: their pages go back to the system.
        malloc_trim(0);
#endif
    }
};

TesseractLineReader::TesseractLineReader(QString dataDir)
    : m_engines(std::make_unique<Engines>()), m_dataDir(std::move(dataDir)) {}

TesseractLineReader::~TesseractLineReader() {
    std::lock_guard guard(m_engines->lock);
    // An engine exists only once the library is loaded: a host that read nothing does not
    // open it on its way out.
    for (auto &[langs, api] : m_engines->byLanguages)
        if (api)
            Engines::end(api, false);
}

QString TesseractLineReader::engineVersion() {
    // Why the library cannot be opened is told where an engine is asked for.
    return openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(tesseract)).empty() ? QString::fromLatin1(TessVersion()) : QString();
}

QStringList TesseractLineReader::languages() {
    std::lock_guard guard(m_engines->lock);
    if (m_engines->installed)
        return *m_engines->installed;
    QStringList out;
    // Only a started engine lists the installed data. One already started serves; else one is
    // started for the listing and ended after it: reading asks for engines of other language
    // sets ("eng+deu"), and a kept English engine would hold its model and dictionaries
    // (some 20 MB) from the vault's open on, when App asks what can be read.
    TessBaseAPI *listing = nullptr;
    for (const auto &[langs, api] : m_engines->byLanguages)
        if (api && !listing)
            listing = api;
    TessBaseAPI *const started = listing ? nullptr : Engines::start(m_dataDir, QStringLiteral("eng"));
    if (TessBaseAPI *api = listing ? listing : started) {
        QStringList available;
        if (char **names = TessBaseAPIGetAvailableLanguagesAsVector(api)) {
            for (char **name = names; *name; ++name)
                available << QString::fromUtf8(*name);
            TessDeleteTextArray(names);
        }
        for (const char *code : kKnownLanguages)
            if (available.contains(QLatin1String(code)))
                out << QString::fromLatin1(code);
    }
    if (started)
        Engines::end(started, true);
    m_engines->installed = out;
    return out;
}

int TesseractLineReader::startedEngines() const {
    std::lock_guard guard(m_engines->lock);
    return int(std::count_if(m_engines->byLanguages.begin(), m_engines->byLanguages.end(),
                             [](const auto &entry) { return entry.second != nullptr; }));
}

std::optional<TesseractLineReader::Line> TesseractLineReader::readLine(const QImage &image, const QString &languages) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return Line{};
    QImage page(image.width() * kEnlarge + 2 * kMargin, image.height() * kEnlarge + 2 * kMargin, QImage::Format_Grayscale8);
    page.fill(255);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(kMargin, kMargin, image.width() * kEnlarge, image.height() * kEnlarge),
                    image.convertToFormat(QImage::Format_Grayscale8));
    }
    std::lock_guard guard(m_engines->lock);
    TessBaseAPI *api = m_engines->engine(m_dataDir, languages);
    if (!api)
        return std::nullopt;
    TessBaseAPISetImage(api, page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    TessBaseAPISetSourceResolution(api, 150);
    char *text = TessBaseAPIGetUTF8Text(api);
    Line line;
    line.text = text ? QString::fromUtf8(text).trimmed() : QString();
    if (text)
        TessDeleteText(text);
    line.confidence = line.text.isEmpty() ? 0 : std::clamp(TessBaseAPIMeanTextConf(api) / 100.0, 0.0, 1.0);
    TessBaseAPIClear(api);
    return line;
}

// ---------------------------------------------------------------------------------- channel

void InkTextPlugin::registerPlugin(ChannelHub &hub, std::shared_ptr<TesseractLineReader> reader) {
    hub.setHostHandler(kChannel, [reader = std::move(reader)](const MethodCall &call) { return handle(call, *reader); });
}

QString InkTextPlugin::requiredLanguageFor(const QString &languageTag) {
    if (languageTag.startsWith(QLatin1String("zh")))
        return languageTag.endsWith(QLatin1String("-TW")) ? QStringLiteral("chi_tra") : QStringLiteral("chi_sim");
    return QStringLiteral("eng");
}

QString InkTextPlugin::debianPackageFor(const QString &tesseractCode) {
    QString name = tesseractCode;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    return QStringLiteral("tesseract-ocr-") + name;
}

QString InkTextPlugin::languagesFor(const QString &languageTag, const QStringList &installed) {
    QStringList wanted;
    // Traditional Chinese reads with its own data when it is installed, else the simplified.
    if (languageTag.startsWith(QLatin1String("zh")) && requiredLanguageFor(languageTag) == QLatin1String("chi_tra") &&
        installed.contains(QStringLiteral("chi_tra")))
        wanted = {QStringLiteral("chi_tra"), QStringLiteral("eng")};
    else if (languageTag.startsWith(QLatin1String("zh")))
        wanted = {QStringLiteral("chi_sim"), QStringLiteral("eng")};
    else
        wanted = {QStringLiteral("eng"), QStringLiteral("deu")};
    QStringList out;
    for (const QString &code : wanted)
        if (installed.contains(code))
            out << code;
    return out.isEmpty() ? QStringLiteral("eng") : out.join(QLatin1Char('+'));
}

QString InkTextPlugin::recognizerVersion(const QStringList &installed) {
    return QStringLiteral("tesseract-") + TesseractLineReader::engineVersion() + QLatin1Char('|') +
           installed.join(QLatin1Char('+'));
}

std::optional<QImage> InkTextPlugin::lineImage(const QVariantMap &line) {
    const QByteArray gray = line.value(QStringLiteral("gray")).toByteArray();
    const qint64 width = line.value(QStringLiteral("gw")).toLongLong();
    const qint64 height = line.value(QStringLiteral("gh")).toLongLong();
    if (!gray.isEmpty()) {
        if (width <= 0 || width > kMaxLineWidth || height <= 0 || height > kLineHeight || gray.size() != width * height)
            return std::nullopt;
        QImage image(int(width), int(height), QImage::Format_Grayscale8);
        for (int y = 0; y < int(height); ++y)
            std::memcpy(image.scanLine(y), gray.constData() + y * width, size_t(width));
        return image;
    }
    // The strokes, drawn as App draws a line image: the line's height to 26 pixels, 14 pixels
    // of paper before it, centred on the 48-pixel line.
    const QVariantList strokes = line.value(QStringLiteral("strokes")).toList();
    QList<QPolygonF> polylines;
    double left = qInf(), top = qInf(), right = -qInf(), bottom = -qInf();
    for (const QVariant &s : strokes) {
        const QVariantList xy = s.toList();
        QPolygonF poly;
        for (qsizetype i = 0; i + 1 < xy.size(); i += 2) {
            const double x = xy[i].toDouble();
            const double y = xy[i + 1].toDouble();
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            poly << QPointF(x, y);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (!poly.isEmpty())
            polylines << poly;
    }
    if (polylines.isEmpty())
        return std::nullopt;
    const QRectF bounds(QPointF(left, top), QPointF(right, bottom));
    double scale = bounds.height() > 0 ? 26.0 / bounds.height() : 1.0;
    if (bounds.width() > 0)
        scale = std::min(scale, 3172.0 / bounds.width());
    const int imageWidth = std::clamp(int(std::ceil(bounds.width() * scale + 28)), 1, kMaxLineWidth);
    QImage image(imageWidth, kLineHeight, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const auto map = [&](QPointF pt) {
        return QPointF(14 + (pt.x() - bounds.left()) * scale, 24 + (pt.y() - bounds.center().y()) * scale);
    };
    for (const QPolygonF &poly : polylines) {
        if (poly.size() == 1) {
            p.setBrush(Qt::black);
            p.setPen(Qt::NoPen);
            p.drawEllipse(map(poly.first()), 0.85, 0.85);
            p.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            continue;
        }
        QPolygonF mapped;
        for (const QPointF &pt : poly)
            mapped << map(pt);
        p.drawPolyline(mapped);
    }
    return image;
}

Reply InkTextPlugin::handle(const MethodCall &call, TesseractLineReader &reader) {
    if (call.method == QLatin1String("capability")) {
        const QStringList installed = reader.languages();
        QVariantList supported;
        for (const QString &code : installed)
            supported << bcp47For(code);
        QVariantMap answer{
            {QStringLiteral("recognizerVersion"), recognizerVersion(installed)},
            {QStringLiteral("supportedLanguages"), supported},
        };
        // Without English data nothing can be read; without the data of the language App
        // reads handwriting in, its words would come out wrong: the user is told which
        // package brings it.
        const QString language = call.arguments.value(QStringLiteral("language")).toString();
        const QString required = requiredLanguageFor(language);
        if (!installed.contains(QStringLiteral("eng"))) {
            answer.insert(QStringLiteral("available"), false);
            answer.insert(QStringLiteral("reason"), QStringLiteral("modelMissing"));
        } else if (!installed.contains(required)) {
            answer.insert(QStringLiteral("available"), false);
            answer.insert(QStringLiteral("reason"), QStringLiteral("languageMissing"));
            answer.insert(QStringLiteral("languagePackage"), debianPackageFor(required));
        } else {
            answer.insert(QStringLiteral("available"), true);
            answer.insert(QStringLiteral("reason"), QStringLiteral("none"));
        }
        return Reply::success(answer);
    }
    if (call.method != QLatin1String("recognize"))
        return Reply::notImplemented();
    const QVariantMap args = call.arguments;
    if (!args.contains(QStringLiteral("lines"))) {
        if (args.contains(QStringLiteral("blob")))
            return Reply::error(QStringLiteral("bad_args"), QStringLiteral("This recogniser reads single lines: send the lines."));
        return Reply::error(QStringLiteral("bad_args"), QStringLiteral("The lines are required."));
    }
    const QVariant linesValue = args.value(QStringLiteral("lines"));
    if (linesValue.typeId() != QMetaType::QVariantList)
        return Reply::error(QStringLiteral("bad_args"), QStringLiteral("The lines must be a list."));
    const QStringList installed = reader.languages();
    if (installed.isEmpty())
        return Reply::error(QStringLiteral("unavailable"), QStringLiteral("No handwriting recognition data is installed."));
    const QString languages = languagesFor(args.value(QStringLiteral("language")).toString(), installed);
    QVariantList texts;
    QVariantList scores;
    for (const QVariant &entry : linesValue.toList()) {
        const std::optional<QImage> image = lineImage(entry.toMap());
        if (!image) {
            texts << QString();
            scores << 0.0;
            continue;
        }
        const std::optional<TesseractLineReader::Line> line = reader.readLine(*image, languages);
        if (!line)
            return Reply::error(QStringLiteral("recognize_failed"),
                                QStringLiteral("The recogniser could not start for ") + languages);
        texts << line->text;
        scores << line->confidence;
    }
    return Reply::success(QVariantMap{
        {QStringLiteral("texts"), texts},
        {QStringLiteral("scores"), scores},
        {QStringLiteral("recognizerVersion"), recognizerVersion(installed)},
    });
}

} // namespace zd::host
