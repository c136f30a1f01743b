/*
 * Turns an ink blob into lines of text by asking a recogniser over a host channel, checking the
 * loosely typed replies field by field. recognize sends either the whole blob or, with per-line
 * recognition, strokes cut into chunks whose texts are joined into lines again. capability caches
 * its answer and, when recognition is available, sets the languages that whole-blob requests send,
 * so it has to finish before recognize for the preferred languages to be used. Versions in
 * capability and results are built by the same helpers, so that they can be compared.
 */
#include "core/ink_text/ink_text_bridge.h"

#include "core/ink/ink_line_rasterizer.h"
#include "core/ink/ink_line_segmenter.h"
#include "core/ink/ink_model.h"
#include "core/platform/host_channels.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrent>
#include <QCoroFuture>

namespace zd {

using channel::Reply;

namespace {

QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

double realOr0(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return 0;
    }
}

// Strict on purpose of type: the number 1 and the string "true" are not true here, although toBool
// would accept them.
bool isTrue(const QVariant &v) {
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// A language code as a language, after the replacement of deprecated codes.
QLocale::Language languageOf(const QString &code) {
    const QString lower = code.toLower();
    if (lower == QLatin1String("iw"))
        return QLocale::Hebrew;
    if (lower == QLatin1String("in"))
        return QLocale::Indonesian;
    if (lower == QLatin1String("ji"))
        return QLocale::Yiddish;
    return QLocale::codeToLanguage(lower);
}

QLocale::Territory territoryOf(const QString &code) {
    return QLocale::codeToTerritory(code.toUpper());
}

// Script or territory is enough by itself, so a locale for Taiwan counts even when its script is
// not looked at.
bool traditionalChinese(const QLocale &l) {
    const auto t = l.territory();
    return l.script() == QLocale::TraditionalHanScript || t == QLocale::Taiwan || t == QLocale::HongKong ||
           t == QLocale::Macao;
}

} // namespace

// ---------------------------------------------------------------------------------- values

InkTextCapability InkTextCapability::platformUnsupported() {
    return {false, QStringLiteral("platformUnsupported"), {}, false, {}};
}

InkTextCapability InkTextCapability::bridgeMissing() {
    return {false, QStringLiteral("bridgeMissing"), {}, false, {}};
}

QString InkTextCapability::toString() const {
    return QStringLiteral("InkTextCapability(available=") + boolText(available) + QStringLiteral(", reason=") + reason +
           QStringLiteral(", v=") + version + (needsModel ? QStringLiteral(", needsModel") : QString()) +
           QLatin1Char(')');
}

// A line without non-empty text is refused; missing numbers only become 0. The box is built from
// two corners, so x 10 and w 30 give a right edge of 40.
std::optional<InkTextLine> InkTextLine::fromMap(const QVariantMap &map) {
    const QVariant text = map.value(QStringLiteral("text"));
    if (text.typeId() != QMetaType::QString || text.toString().isEmpty())
        return std::nullopt;
    InkTextLine line;
    line.text = text.toString();
    line.confidence = realOr0(map.value(QStringLiteral("confidence")));
    const double x = realOr0(map.value(QStringLiteral("x")));
    const double y = realOr0(map.value(QStringLiteral("y")));
    line.box = QRectF(QPointF(x, y), QPointF(x + realOr0(map.value(QStringLiteral("w"))),
                                             y + realOr0(map.value(QStringLiteral("h")))));
    return line;
}

// Writes the keys that fromMap reads, so a line with text survives the round trip.
QVariantMap InkTextLine::toJson() const {
    return {{QStringLiteral("text"), text},  {QStringLiteral("confidence"), confidence},
            {QStringLiteral("x"), box.x()},  {QStringLiteral("y"), box.y()},
            {QStringLiteral("w"), box.width()}, {QStringLiteral("h"), box.height()}};
}

InkModelNotReadyException::InkModelNotReadyException(bool failed)
    : ZdError(QStringLiteral("InkModelNotReadyException(failed=") + boolText(failed) + QLatin1Char(')')),
      m_failed(failed) {}

QString InkModelNotReadyException::toString() const {
    return message();
}

QStringList inkRecognitionNativeLicenses() {
    return {};
}

// ---------------------------------------------------------------------------------- bridge

InkTextChannel InkTextBridge::hostChannel() {
    // The host call runs on a thread-pool thread, so the awaiting thread is not held up. The
    // parameters are taken by value because they must live across the suspension, and the lambda
    // captures nothing because a coroutine does not keep its closure object alive.
    return [](QString method, QVariantMap arguments) -> QCoro::Task<Reply> {
        auto call = QtConcurrent::run([method, arguments] {
            return HostChannels::instance().invoke(kChannel, method, arguments);
        });
        co_return co_await call;
    };
}

InkTextPlatform InkTextBridge::thisPlatform() {
    return InkTextPlatform{};
}

// Keeps the system's order of preference, which matters because appleRecognitionLanguages looks at
// the first locale alone.
QList<QLocale> InkTextBridge::systemLocales() {
    QList<QLocale> out;
    for (const QString &name : QLocale::system().uiLanguages())
        out << QLocale(name);
    return out;
}

InkTextBridge::InkTextBridge(InkTextChannel channel, InkTextPlatform platform, std::optional<QLocale> fixedLocale,
                             QList<QLocale> preferredLocales, QLocale current)
    : m_channel(std::move(channel)), m_platform(platform), m_fixedLocale(std::move(fixedLocale)),
      m_preferred(std::move(preferredLocales)), m_current(std::move(current)) {}

// Only a fixed Chinese locale forces Chinese; without a fixed locale the preferred list decides.
bool InkTextBridge::appleChinese() const {
    return m_fixedLocale && m_fixedLocale->language() == QLocale::Chinese;
}

// Puts the language list into the version, so results read with other languages count as another
// version: "5" with zh-Hans and en-US becomes "5|zh-Hans,en-US+auto". An empty version stays
// empty, and nothing is added before capability has set the languages.
QString InkTextBridge::appleVersion(const QString &version) const {
    if (version.isEmpty() || !m_languages)
        return version;
    return version + QLatin1Char('|') + m_languages->join(QLatin1Char(',')) + QStringLiteral("+auto");
}

// Has to be applied to the versions of capability and of results alike, and after appleVersion, or
// the two strings would not match. An empty version stays empty rather than becoming a bare
// suffix.
QString InkTextBridge::withPrepVersion(const QString &version) {
    return version.isEmpty() ? QString() : version + QStringLiteral("+marks1");
}

// The first answer is kept and returned to later calls, and that includes the unsupported and the
// bridge-missing ones.
QCoro::Task<InkTextCapability> InkTextBridge::capability() {
    // Returned through a local: g++ 12 moves from any lvalue a coroutine returns, which
    // would empty the cached one.
    if (m_cachedCapability) {
        InkTextCapability cached = *m_cachedCapability;
        co_return cached;
    }
    if (!m_platform.recognitionSupported) {
        m_cachedCapability = InkTextCapability::platformUnsupported();
        InkTextCapability cap = *m_cachedCapability;
        co_return cap;
    }
    // The language handwriting will be read in: the recogniser answers whether it has the
    // data for it.
    auto asking = m_channel(QStringLiteral("capability"), {{QStringLiteral("language"), languageTag()}});
    const Reply reply = co_await std::move(asking);
    if (reply.kind != Reply::Kind::Success) {
        if (reply.kind == Reply::Kind::Error)
            qWarning().noquote() << QStringLiteral("[InkText] the recogniser answered %1: %2").arg(reply.errorCode, reply.errorMessage);
        m_cachedCapability = InkTextCapability::bridgeMissing();
        InkTextCapability missing = *m_cachedCapability;
        co_return missing;
    }
    // A reply that is not a map converts to an empty one, which reads as not available with the
    // reason "osTooOld".
    const QVariantMap m = reply.value.toMap();
    InkTextCapability cap;
    cap.available = isTrue(m.value(QStringLiteral("available")));
    const QVariant version = m.value(QStringLiteral("recognizerVersion"));
    cap.version = version.typeId() == QMetaType::QString ? version.toString() : QString();
    if (cap.available) {
        QStringList supported;
        for (const QVariant &v : m.value(QStringLiteral("supportedLanguages")).toList())
            if (v.typeId() == QMetaType::QString)
                supported << v.toString();
        // Set only when recognition is available; until then recognizeWholeBlob falls back to its
        // own default pair.
        m_languages = appleRecognitionLanguages(appleChinese(), m_preferred, supported);
        // The per-line form sends no languages and its results carry the host's version
        // alone: the languages go into the version only where they are sent, or every
        // result would look stale against the capability.
        if (!m_platform.perLineRecognition)
            cap.version = appleVersion(cap.version);
    }
    const QVariant reason = m.value(QStringLiteral("reason"));
    // A host that gives no reason gets one that agrees with `available`.
    cap.reason = reason.typeId() == QMetaType::QString ? reason.toString()
                                                       : (cap.available ? QStringLiteral("none") : QStringLiteral("osTooOld"));
    cap.needsModel = isTrue(m.value(QStringLiteral("needsModel")));
    const QVariant package = m.value(QStringLiteral("languagePackage"));
    if (package.typeId() == QMetaType::QString)
        cap.languagePackage = package.toString();
    cap.version = withPrepVersion(cap.version);
    m_cachedCapability = cap;
    co_return cap;
}

QCoro::Task<InkModelState> InkTextBridge::modelState() {
    co_return InkModelState::ready;
}

QCoro::Task<bool> InkTextBridge::downloadModel() {
    co_return true;
}

// Picks the recogniser's language, with en-US as the second or only entry. Among the supported
// tags a match of language and territory wins over the first match of language alone: fr_CA
// against fr-FR, fr-CA passes over fr-FR and returns fr-CA, en-US.
QStringList InkTextBridge::appleRecognitionLanguages(bool chinese, const QList<QLocale> &preferred,
                                                     const QStringList &supported) {
    QLocale locale = preferred.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates) : preferred.first();
    // A preferred locale that is Chinese already is kept, so zh_TW still leads to zh-Hant; an
    // English one is replaced and leads to zh-Hans.
    if (chinese && locale.language() != QLocale::Chinese)
        locale = QLocale(QLocale::Chinese, QLocale::China);
    if (locale.language() == QLocale::Chinese)
        return {traditionalChinese(locale) ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans"), QStringLiteral("en-US")};
    if (locale.language() == QLocale::English)
        return {QStringLiteral("en-US")};
    std::optional<QString> byLanguage;
    for (const QString &candidate : supported) {
        const QStringList parts = candidate.split(QLatin1Char('-'));
        if (languageOf(parts.first()) != locale.language())
            continue;
        // The size test keeps a bare "fr" from being read as the territory FR.
        if (parts.size() > 1 && territoryOf(parts.last()) == locale.territory())
            return {candidate, QStringLiteral("en-US")};
        if (!byLanguage)
            byLanguage = candidate;
    }
    if (byLanguage)
        return {*byLanguage, QStringLiteral("en-US")};
    return {QStringLiteral("en-US")};
}

// All languages but Chinese are read as en-US here, unlike in appleRecognitionLanguages, which
// looks for the locale's own language.
QString InkTextBridge::inkLanguageTagFor(const QLocale &locale) {
    if (locale.language() != QLocale::Chinese)
        return QStringLiteral("en-US");
    return traditionalChinese(locale) ? QStringLiteral("zh-Hani-TW") : QStringLiteral("zh-Hani-CN");
}

QString InkTextBridge::languageTag() {
    if (!m_cachedLanguageTag)
        m_cachedLanguageTag = inkLanguageTagFor(m_current);
    return *m_cachedLanguageTag;
}

// Sends the blob undecoded in one request. Host errors and replies of the wrong type are thrown as
// InkChannelError, while single malformed lines are left out.
QCoro::Task<InkTextResult> InkTextBridge::recognizeWholeBlob(QByteArray blob) {
    QVariantList languages;
    for (const QString &l : m_languages.value_or(QStringList{QStringLiteral("zh-Hans"), QStringLiteral("en-US")}))
        languages << l;
    const QVariantMap args{{QStringLiteral("blob"), blob},
                           {QStringLiteral("scale"), 3.0},
                           {QStringLiteral("languages"), languages},
                           {QStringLiteral("autoDetect"), true}};
    auto asking = m_channel(QStringLiteral("recognize"), args);
    const Reply reply = co_await std::move(asking);
    if (reply.kind == Reply::Kind::NotImplemented)
        throw InkChannelError(QStringLiteral("not_implemented"), QStringLiteral("The host has no handwriting recogniser."));
    if (reply.kind == Reply::Kind::Error)
        throw InkChannelError(reply.errorCode, reply.errorMessage);
    InkTextResult result;
    // A null reply means no lines and leaves the version empty, unlike a map without lines, which
    // still brings its version.
    if (!reply.value.isValid() || reply.value.isNull()) {
        co_return result;
    }
    if (reply.value.typeId() != QMetaType::QVariantMap)
        throw InkChannelError(QStringLiteral("bad_reply"), QStringLiteral("The recogniser's reply is not a map."));
    const QVariantMap m = reply.value.toMap();
    const QVariant lines = m.value(QStringLiteral("lines"));
    if (lines.typeId() == QMetaType::QVariantList)
        for (const QVariant &entry : lines.toList())
            if (entry.typeId() == QMetaType::QVariantMap)
                if (auto line = InkTextLine::fromMap(entry.toMap()))
                    result.lines << *line;
    const QVariant version = m.value(QStringLiteral("recognizerVersion"));
    // The same two steps in the same order as in capability, giving for example
    // "5|en-US+auto+marks1" on both sides.
    result.recognizerVersion = withPrepVersion(appleVersion(version.typeId() == QMetaType::QString ? version.toString() : QString()));
    co_return result;
}

QCoro::Task<InkTextResult> InkTextBridge::recognize(QByteArray blob) {
    if (m_platform.perLineRecognition)
        co_return co_await recognizeByLines(std::move(blob));
    co_return co_await recognizeWholeBlob(std::move(blob));
}

// Decodes the blob, groups its strokes into lines, cuts these into chunks and sends one entry per
// chunk. The reply is matched to the chunks by position alone, so the entries must keep their
// order and number.
QCoro::Task<InkTextResult> InkTextBridge::recognizeByLines(QByteArray blob) {
    QList<StrokeEntityPtr> strokes;
    try {
        // Entities other than strokes, such as text boxes and fills, are passed over.
        for (const InkEntityPtr &entity : decodeEntityBlob(blob))
            if (auto stroke = std::dynamic_pointer_cast<const StrokeEntity>(entity))
                strokes << stroke;
    } catch (const std::exception &e) {
        throw InkChannelError(QStringLiteral("decode_failed"), errorMessage(e));
    }
    const QList<InkLine> lines = segmentInkLines(strokes);
    const QList<InkLineChunk> chunks = capInkLinesForMlkit(lines);
    if (chunks.isEmpty())
        co_return InkTextResult{};

    QVariantList entries;
    if (m_platform.lineImages) {
        QList<InkLine> chunkLines;
        for (const InkLineChunk &c : chunks)
            chunkLines << c.line;
        // One reference height is worked out over all chunks before any is drawn, and each drawing
        // gets the same one.
        const double reference = inkLineReferenceHeight(chunkLines);
        // All drawings are created before the first is awaited, so they need not wait for each
        // other; awaiting them in list order keeps the entries in chunk order.
        std::vector<QCoro::Task<std::optional<InkLineImage>>> drawing;
        for (const InkLineChunk &c : chunks)
            drawing.push_back(rasterizeInkLine(c.line, reference));
        for (auto &task : drawing) {
            const std::optional<InkLineImage> image = co_await std::move(task);
            // A chunk without an image still gets an entry, with empty bytes and width 0. Leaving
            // it out would shift the texts after it to the wrong chunks.
            entries << QVariantMap{{QStringLiteral("gray"), image ? image->gray : QByteArray()},
                                   {QStringLiteral("gw"), image ? image->width : 0},
                                   {QStringLiteral("gh"), kInkLineImageHeight}};
        }
    } else {
        for (const InkLineChunk &c : chunks) {
            QVariantList polylines;
            for (const StrokeEntityPtr &stroke : c.line.strokes) {
                // Points are flattened: (1,2), (3,4) become 1, 2, 3, 4.
                QVariantList xy;
                for (const InkPoint &p : inkStrokePoints(stroke))
                    xy << double(p.x) << double(p.y);
                // The QVariant wrapper keeps each stroke a nested list; appending the bare list
                // would splice its numbers into `polylines`.
                polylines << QVariant(xy);
            }
            entries << QVariantMap{{QStringLiteral("w"), c.line.bounds.width()},
                                   {QStringLiteral("h"), c.line.bounds.height()},
                                   {QStringLiteral("ctxSep"), QStringLiteral(" ")},
                                   {QStringLiteral("strokes"), polylines}};
        }
    }
    const QString tag = languageTag();
    const QVariantMap args{{QStringLiteral("language"), tag}, {QStringLiteral("lines"), entries}};
    auto asking = m_channel(QStringLiteral("recognize"), args);
    const Reply reply = co_await std::move(asking);
    if (reply.kind == Reply::Kind::NotImplemented)
        throw InkChannelError(QStringLiteral("not_implemented"), QStringLiteral("The host has no handwriting recogniser."));
    if (reply.kind == Reply::Kind::Error)
        throw InkChannelError(reply.errorCode, reply.errorMessage);
    if (!reply.value.isValid() || reply.value.isNull())
        co_return InkTextResult{};
    if (reply.value.typeId() != QMetaType::QVariantMap)
        throw InkChannelError(QStringLiteral("bad_reply"), QStringLiteral("The recogniser's reply is not a map."));
    QList<int> lineOfChunk;
    for (const InkLineChunk &c : chunks)
        lineOfChunk << c.lineIndex;
    QList<QRectF> bounds;
    for (const InkLine &l : lines)
        bounds << l.bounds;
    co_return linesFromPerLineReply(reply.value.toMap(), lineOfChunk, bounds, tag);
}

InkTextResult InkTextBridge::linesFromPerLineReply(const QVariantMap &reply, const QList<int> &lineOfChunk,
                                                  const QList<QRectF> &lineBounds, const QString &languageTag) {
    InkTextResult result;
    const QVariant version = reply.value(QStringLiteral("recognizerVersion"));
    // No languages are added to the version, just as capability adds none with per-line
    // recognition.
    result.recognizerVersion = withPrepVersion(version.typeId() == QMetaType::QString ? version.toString() : QString());
    const QVariant textsValue = reply.value(QStringLiteral("texts"));
    if (textsValue.typeId() != QMetaType::QVariantList)
        return result;
    const QVariantList texts = textsValue.toList();
    const QVariant scoresValue = reply.value(QStringLiteral("scores"));
    const QVariantList scores = scoresValue.typeId() == QMetaType::QVariantList ? scoresValue.toList() : QVariantList{};
    QList<QStringList> textsOfLine(lineBounds.size());
    QList<double> scoreOfLine(lineBounds.size(), 0);
    // The host may return more or fewer texts than there were chunks; the surplus on either side
    // is ignored.
    const qsizetype n = std::min(texts.size(), lineOfChunk.size());
    for (qsizetype j = 0; j < n; ++j) {
        const int line = lineOfChunk[j];
        if (line < 0 || line >= lineBounds.size())
            continue;
        if (texts[j].typeId() != QMetaType::QString || texts[j].toString().trimmed().isEmpty())
            continue;
        // The line takes the score of its first non-blank chunk, or 0 if that has none. This must
        // run before the text is appended, as the empty list is what marks the first.
        if (textsOfLine[line].isEmpty())
            scoreOfLine[line] = j < scores.size() ? realOr0(scores[j]) : 0;
        textsOfLine[line] << texts[j].toString();
    }
    // Chinese chunks are joined without a space, others with one.
    const QString glue = languageTag.startsWith(QLatin1String("zh")) ? QString() : QStringLiteral(" ");
    for (qsizetype i = 0; i < lineBounds.size(); ++i) {
        if (textsOfLine[i].isEmpty())
            continue;
        InkTextLine line;
        // A lone text is kept exactly as received; only joined pieces are trimmed, so that the
        // glue alone separates them.
        if (textsOfLine[i].size() == 1) {
            line.text = textsOfLine[i].first();
        } else {
            QStringList trimmed;
            for (const QString &t : textsOfLine[i])
                trimmed << t.trimmed();
            line.text = trimmed.join(glue);
        }
        line.confidence = scoreOfLine[i];
        line.box = lineBounds[i];
        result.lines << line;
    }
    return result;
}

} // namespace zd
