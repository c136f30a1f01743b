#pragma once
// The application's side of the host's handwriting recogniser: what the host can do, ink sent
// for recognition and the lines of text that come back, with the recogniser version that tells
// fresh cached results from stale ones.
#include "abi/message_codec.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace zd {

struct InkTextCapability {
    bool available = false;
    QString reason = QStringLiteral("none");
    QString version;
    bool needsModel = false;
    // With the reason "languageMissing": the system package that installs the recogniser's
    // data for the language (empty when the recogniser does not name one).
    QString languagePackage;

    static InkTextCapability platformUnsupported();
    static InkTextCapability bridgeMissing();
    // "InkTextCapability(available=true, reason=none, v=…)".
    QString toString() const;
    bool operator==(const InkTextCapability &) const = default;
};

struct InkTextLine {
    QString text;
    double confidence = 0;
    QRectF box;

    // A line from a host's reply map; none without a non-empty "text".
    static std::optional<InkTextLine> fromMap(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const InkTextLine &) const = default;
};

struct InkTextResult {
    QList<InkTextLine> lines;
    QString recognizerVersion;
};

enum class InkModelState { ready, absent, downloading, failed };

// Recognition was asked for while the recogniser's model is missing.
class InkModelNotReadyException : public ZdError {
public:
    explicit InkModelNotReadyException(bool failed);
    bool failed() const { return m_failed; }
    // "InkModelNotReadyException(failed=true)".
    QString toString() const;

private:
    bool m_failed;
};

// An error the host answered on the recogniser's channel (or "decode_failed" when the ink
// could not be read here); `code` is the host's.
class InkChannelError : public ZdError {
public:
    InkChannelError(QString code, const QString &message) : ZdError(message), m_code(std::move(code)) {}
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

// A call on the recogniser's channel: method and arguments in, the host's reply out.
using InkTextChannel = std::function<QCoro::Task<channel::Reply>(QString method, QVariantMap arguments)>;

// How this platform's build talks to its recogniser.
struct InkTextPlatform {
    // Whether any recogniser can exist; false gives "platformUnsupported" without asking.
    bool recognitionSupported = true;
    // Lines are found here and sent one by one (else the whole blob goes to the host).
    bool perLineRecognition = true;
    // Each line goes as a grey image (else as the polylines of its strokes).
    bool lineImages = true;
};

class InkTextBridge {
public:
    static inline const QString kChannel = QStringLiteral("daveruz/ink_text");

    // The host's channel, called on a worker thread: the host reads lines synchronously.
    static InkTextChannel hostChannel();
    // Per-line grey images, as the host of this platform reads them.
    static InkTextPlatform thisPlatform();

    // `fixedLocale` is the build's own locale when its edition fixes one; `preferredLocales`
    // the system's, first one first.
    explicit InkTextBridge(InkTextChannel channel = hostChannel(), InkTextPlatform platform = thisPlatform(),
                           std::optional<QLocale> fixedLocale = std::nullopt,
                           QList<QLocale> preferredLocales = systemLocales(), QLocale current = QLocale::system());

    QCoro::Task<InkTextCapability> capability();
    QCoro::Task<InkModelState> modelState();
    QCoro::Task<bool> downloadModel();
    // Recognises an ink stroke blob in this platform's request form; channel errors (and
    // "decode_failed" for a blob that does not read) reach the caller as InkChannelError.
    QCoro::Task<InkTextResult> recognize(QByteArray blob);
    // Sends the whole blob and lets the host find its lines.
    QCoro::Task<InkTextResult> recognizeWholeBlob(QByteArray blob);
    // Finds the lines here and sends them one entry each.
    QCoro::Task<InkTextResult> recognizeByLines(QByteArray blob);

    // The per-line form's language tag ("zh-Hani-TW", "zh-Hani-CN" or "en-US"), worked out once.
    QString languageTag();
    static QString inkLanguageTagFor(const QLocale &locale);
    static QStringList appleRecognitionLanguages(bool chinese, const QList<QLocale> &preferred,
                                                 const QStringList &supported);
    bool appleChinese() const;
    QString appleVersion(const QString &version) const;
    static QString withPrepVersion(const QString &version);

    // The lines of a per-line reply: `lineOfChunk` names the source line of each request
    // entry, `lineBounds` the bounds of every source line in segmenter order.
    static InkTextResult linesFromPerLineReply(const QVariantMap &reply, const QList<int> &lineOfChunk,
                                               const QList<QRectF> &lineBounds, const QString &languageTag);

    const std::optional<QStringList> &languages() const { return m_languages; }
    const InkTextPlatform &platform() const { return m_platform; }
    InkTextChannel channel() const { return m_channel; }

private:
    static QList<QLocale> systemLocales();

    InkTextChannel m_channel;
    InkTextPlatform m_platform;
    std::optional<QLocale> m_fixedLocale;
    QList<QLocale> m_preferred;
    QLocale m_current;
    std::optional<InkTextCapability> m_cachedCapability;
    std::optional<QStringList> m_languages;
    std::optional<QString> m_cachedLanguageTag;
};

// The open-source notices of native recognition libraries for the licence page.
QStringList inkRecognitionNativeLicenses();

} // namespace zd
