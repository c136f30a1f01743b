#pragma once
// Answers App's handwriting recognition on "daveruz/ink_text" with Tesseract. App sends each
// line of handwriting on its own, as a grey image 48 pixels high (or as the polylines of its
// strokes); the host reads each as a single text line.
//
// Recognition is slow, so App calls this channel from a worker thread: the handler is safe to
// call from any thread and from several at once (calls are served one at a time).
#include "host/channel_hub.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zd::host {

// One Tesseract engine per language set, made on first use; every call is serialised.
class TesseractLineReader {
public:
    // `dataDir` holds the trained data files; empty for the library's default folder.
    explicit TesseractLineReader(QString dataDir = {});
    ~TesseractLineReader();
    TesseractLineReader(const TesseractLineReader &) = delete;
    TesseractLineReader &operator=(const TesseractLineReader &) = delete;

    // The engine's version as it names itself ("5.3.0").
    static QString engineVersion();
    // The installed languages among those App can ask for, in Tesseract's codes ("eng",
    // "chi_sim", "deu"), in that order.
    QStringList languages();
    // The engines kept, one per language set read with (the listing of languages keeps none).
    int startedEngines() const;

    struct Line {
        QString text;
        double confidence = 0; // 0…1
    };
    // Reads one line of text from `image` (ink dark on light paper) with the languages
    // (Tesseract codes joined by "+"). None when the engine cannot start; an empty text when
    // nothing was read.
    std::optional<Line> readLine(const QImage &image, const QString &languages);

private:
    struct Engines;
    std::unique_ptr<Engines> m_engines;
    QString m_dataDir;
};

class InkTextPlugin {
public:
    static inline const QString kChannel = QStringLiteral("daveruz/ink_text");

    static void registerPlugin(ChannelHub &hub, std::shared_ptr<TesseractLineReader> reader);
    static channel::Reply handle(const channel::MethodCall &call, TesseractLineReader &reader);

    // The Tesseract language App's language tag needs: "chi_tra" for Taiwan's tag, "chi_sim"
    // for the other Chinese one, "eng" for every other.
    static QString requiredLanguageFor(const QString &languageTag);
    // The Debian package of a Tesseract language's data ("chi_tra" → "tesseract-ocr-chi-tra").
    static QString debianPackageFor(const QString &tesseractCode);
    // The Tesseract languages for App's language tag: Chinese tags read Chinese (traditional
    // for Taiwan's tag when installed) and English, every other tag English and German (both
    // Latin script).
    static QString languagesFor(const QString &languageTag, const QStringList &installed);
    // "tesseract-" + the engine's version + "|" + the installed languages joined by "+".
    static QString recognizerVersion(const QStringList &installed);
    // The image of one request line: its grey bytes when given, else its strokes drawn as
    // App draws line images. None when the entry holds neither.
    static std::optional<QImage> lineImage(const QVariantMap &line);
};

} // namespace zd::host
