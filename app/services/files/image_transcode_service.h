#pragma once
// HEIC and HEIF images turned into JPEG before they are stored; every other image passes
// through untouched.
#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <optional>

namespace zd {

struct ImageTranscodeResult {
    QString filename; // ends in ".jpg"
    QByteArray bytes; // the JPEG data
};

// True when the name's extension, lower-cased, is "heic" or "heif".
bool needsJpegTranscode(const QString &fileName);

class ImageTranscodeService {
public:
    static ImageTranscodeService &instance();

    // Pictures larger than this on a side, or in pixels all told, are not decoded.
    static constexpr int kMaxSide = 16384;
    static constexpr qint64 kMaxPixels = 100LL * 1000 * 1000;

    // The JPEG (quality 90) of the first image, or nothing when the name needs no transcoding
    // or decoding fails (logged). Never throws.
    QCoro::Task<std::optional<ImageTranscodeResult>> transcodeToJpegIfNeeded(QByteArray bytes, QString fileName);
    static QString jpegFilenameFor(const QString &fileName);

    // The side limit in pixels (at most kMaxSide); lowered by tests.
    void setMaxSide(int pixels) { m_maxSide = std::min(pixels, kMaxSide); }
    int maxSide() const { return m_maxSide; }

private:
    ImageTranscodeService() = default;
    int m_maxSide = kMaxSide;
};

} // namespace zd
