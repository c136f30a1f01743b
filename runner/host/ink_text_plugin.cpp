#include "host/ink_text_plugin.h"

#include "abi/library_symbols.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QVariantList>

#include <cmath>
#include <map>
#include <mutex>

#include <tesseract/capi.h>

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

const char *const kKnownLanguages[] = {"eng", "chi_sim", "deu"};

QString bcp47For(const QString &tesseractCode) {
    if (tesseractCode == QLatin1String("chi_sim"))
        return QStringLiteral("zh-Hans");
    if (tesseractCode == QLatin1String("deu"))
        return QStringLiteral("de-DE");
    return QStringLiteral("en-US");
}

// The recogniser's library is opened with the first request, not with the program: it brings
// some seventy libraries of its own (image formats, archives, network and TLS), whose loading
// would hold up every start-up. Reached through its C interface.
struct TesseractApi {
    decltype(&TessVersion) version = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessDeleteTextArray) deleteTextArray = nullptr;
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPIInit2) init = nullptr;
    decltype(&TessBaseAPIGetAvailableLanguagesAsVector) availableLanguages = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) utf8Text = nullptr;
    decltype(&TessBaseAPIMeanTextConf) meanTextConf = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;
    bool usable = false;
};

const TesseractApi &tesseractApi() {
    static const TesseractApi api = [] {
        TesseractApi a;
        LibrarySymbols library("libtesseract.so.5");
        library.bind(a.version, "TessVersion");
        library.bind(a.deleteText, "TessDeleteText");
        library.bind(a.deleteTextArray, "TessDeleteTextArray");
        library.bind(a.create, "TessBaseAPICreate");
        library.bind(a.destroy, "TessBaseAPIDelete");
        library.bind(a.setVariable, "TessBaseAPISetVariable");
        library.bind(a.init, "TessBaseAPIInit2");
        library.bind(a.availableLanguages, "TessBaseAPIGetAvailableLanguagesAsVector");
        library.bind(a.setPageSegMode, "TessBaseAPISetPageSegMode");
        library.bind(a.setImage, "TessBaseAPISetImage");
        library.bind(a.setSourceResolution, "TessBaseAPISetSourceResolution");
        library.bind(a.utf8Text, "TessBaseAPIGetUTF8Text");
        library.bind(a.meanTextConf, "TessBaseAPIMeanTextConf");
        library.bind(a.clear, "TessBaseAPIClear");
        library.bind(a.end, "TessBaseAPIEnd");
        a.usable = library.usable();
        if (!a.usable)
            qWarning().noquote() << "[InkTextPlugin] the recogniser could not be loaded:" << QString::fromStdString(library.error());
        return a;
    }();
    return api;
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
        const TesseractApi &tess = tesseractApi();
        if (!tess.usable)
            return byLanguages.emplace(languages, nullptr).first->second;
        TessBaseAPI *api = tess.create();
        const QByteArray dir = dataDir.toUtf8();
        const QByteArray langs = languages.toUtf8();
        // Its start-up chatter goes nowhere; failures come back as the return value.
        tess.setVariable(api, "debug_file", "/dev/null");
        if (tess.init(api, dataDir.isEmpty() ? nullptr : dir.constData(), langs.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
            qWarning().noquote() << "[InkTextPlugin] the recogniser could not start for" << languages;
            tess.destroy(api);
            return byLanguages.emplace(languages, nullptr).first->second;
        }
        tess.setPageSegMode(api, tesseract::PSM_SINGLE_LINE);
        tess.setVariable(api, "debug_file", "/dev/null");
        return byLanguages.emplace(languages, api).first->second;
    }
};

TesseractLineReader::TesseractLineReader(QString dataDir)
    : m_engines(std::make_unique<Engines>()), m_dataDir(std::move(dataDir)) {}

TesseractLineReader::~TesseractLineReader() {
    std::lock_guard guard(m_engines->lock);
    // An engine exists only once the library is loaded: a host that read nothing does not
    // open it on its way out.
    for (auto &[langs, api] : m_engines->byLanguages)
        if (api) {
            const TesseractApi &tess = tesseractApi();
            tess.end(api);
            tess.destroy(api);
        }
}

QString TesseractLineReader::engineVersion() {
    const TesseractApi &tess = tesseractApi();
    return tess.usable ? QString::fromLatin1(tess.version()) : QString();
}

QStringList TesseractLineReader::languages() {
    std::lock_guard guard(m_engines->lock);
    if (m_engines->installed)
        return *m_engines->installed;
    QStringList out;
    if (TessBaseAPI *api = m_engines->engine(m_dataDir, QStringLiteral("eng"))) {
        const TesseractApi &tess = tesseractApi();
        QStringList available;
        if (char **names = tess.availableLanguages(api)) {
            for (char **name = names; *name; ++name)
                available << QString::fromUtf8(*name);
            tess.deleteTextArray(names);
        }
        for (const char *code : kKnownLanguages)
            if (available.contains(QLatin1String(code)))
                out << QString::fromLatin1(code);
    }
    m_engines->installed = out;
    return out;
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
    const TesseractApi &tess = tesseractApi();
    tess.setImage(api, page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    tess.setSourceResolution(api, 150);
    char *text = tess.utf8Text(api);
    Line line;
    line.text = text ? QString::fromUtf8(text).trimmed() : QString();
    if (text)
        tess.deleteText(text);
    line.confidence = line.text.isEmpty() ? 0 : std::clamp(tess.meanTextConf(api) / 100.0, 0.0, 1.0);
    tess.clear(api);
    return line;
}

// ---------------------------------------------------------------------------------- channel

void InkTextPlugin::registerPlugin(ChannelHub &hub, std::shared_ptr<TesseractLineReader> reader) {
    hub.setHostHandler(kChannel, [reader = std::move(reader)](const MethodCall &call) { return handle(call, *reader); });
}

QString InkTextPlugin::languagesFor(const QString &languageTag, const QStringList &installed) {
    QStringList wanted;
    if (languageTag.startsWith(QLatin1String("zh")))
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
        const bool available = installed.contains(QStringLiteral("eng"));
        QVariantList supported;
        for (const QString &code : installed)
            supported << bcp47For(code);
        return Reply::success(QVariantMap{
            {QStringLiteral("available"), available},
            {QStringLiteral("reason"), available ? QStringLiteral("none") : QStringLiteral("modelMissing")},
            {QStringLiteral("recognizerVersion"), recognizerVersion(installed)},
            {QStringLiteral("supportedLanguages"), supported},
        });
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
