/*
 * Turns a picture about to be inserted into the bytes and file name to store. prepare asks applies
 * first and returns the input unchanged when the rule does not match; otherwise it compresses at
 * once or waits for the user's answer, and both ways take the final name from storedFileName. An
 * empty ask falls back to the dialog, while an empty saveSettings or showMessage is skipped.
 */
#include "views/images/image_insertion.h"

#include "l10n/localization_scope.h"
#include "services/images/image_compression_service.h"

namespace zd {

bool ImageInsertionCompression::applies(const QString &fileName, qint64 byteLength) const {
    // The comparison is strict: with a threshold of 200, a file of 204800 bytes passes through and
    // one of 204801 qualifies. Widening to qint64 comes before the multiplication, so a large
    // threshold does not overflow.
    return settings.imageCompressionEnabled && ImageCompressionService::isImageFile(fileName) &&
           byteLength > qint64(settings.imageCompressionThresholdKb) * 1024;
}

// The parameters are taken by value because the coroutine needs them after it resumes; the object
// itself is reached through this and must outlive the task.
QCoro::Task<std::optional<PreparedImage>> ImageInsertionCompression::prepare(QPointer<QWidget> context,
                                                                             QString fileName, QByteArray bytes) const {
    PreparedImage out{fileName, bytes, false, std::nullopt, false};
    if (!applies(fileName, bytes.size()))
        co_return out;
    if (settings.imageAutoCompress) {
        QCoro::Task<CompressionResult> compressing =
            ImageCompressionService::instance().compress(bytes, ImageCompressionDialog::kPreviewLimit,
                                                         settings.imageCompressionQuality);
        const CompressionResult result = co_await compressing;
        out.bytes = result.bytes;
        out.compressed = result.compressed;
        out.fileName = ImageCompressionService::storedFileName(fileName, result.compressed);
        co_return out;
    }
    const ImageCompressionAsk asker = ask ? ask : ImageCompressionAsk([](QWidget *c, int q, QString n, QByteArray b) {
        return showImageCompressionDialog(c, q, std::move(n), std::move(b));
    });
    QCoro::Task<std::optional<ImageCompressionDialogResult>> asking =
        asker(context.data(), settings.imageCompressionQuality, fileName, bytes);
    const std::optional<ImageCompressionDialogResult> answer = co_await asking;
    if (!answer)
        co_return std::nullopt;
    out.bytes = answer->bytes;
    // "Compress" after a preview that did not shrink the picture hands back the input: it
    // stays what it was, under its own name.
    out.compressed = answer->compressed && answer->bytes != bytes;
    out.fileName = ImageCompressionService::storedFileName(fileName, out.compressed);
    if (answer->remember) {
        if (canSaveSettings) {
            // The new settings are returned as well as saved; this object keeps its old ones.
            out.rememberedSettings = settings.rememberCompressionChoice(answer->quality, answer->compressed);
            if (saveSettings)
                saveSettings(*out.rememberedSettings);
        } else {
            out.rememberRefused = true;
            if (showMessage)
                showMessage(S::current().imgc_remember_not_saved());
        }
    }
    co_return out;
}

} // namespace zd
