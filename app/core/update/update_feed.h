#pragma once
// The update feed: one JSON object naming the newest build, read with one GET.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace zd {

// What the check keeps of the feed.
struct UpdateInfo {
    // Shown to the user, never compared; empty when the feed has none.
    QString version;
    // Decides availability; 0 when the feed has none.
    qint64 build = 0;
    // Download addresses by platform key, in the feed's order; every one is https.
    QList<QPair<QString, QString>> downloads;

    // Builds the record from the feed's text. Raises FormatError when the text is not a
    // JSON object, a field has another type than the feed promises, or a download address
    // is not an https address with a host.
    static UpdateInfo fromJson(const QByteArray &body);
    // The key of this platform's build in "downloads".
    static QString platformKey();
    // The link to offer: this platform's address, else the first, else the download page.
    QString downloadUrl() const;
};

// The maker's download page.
QString updateDownloadPageUrl();

// True for an https address with a host, the only kind the dialog hands to the browser.
bool isOfferableDownloadUrl(const QString &text);

// One GET of the feed.
struct FeedResponse {
    enum class Outcome {
        // The server answered; `status` and `body` hold its answer.
        answered,
        // No connection came about (refused, unknown host, no network).
        noConnection,
        // The time limit passed first.
        timedOut,
        // The body grew past the cap.
        tooLarge,
        // The connection broke during the answer, or the network library is missing.
        failed,
    };
    Outcome outcome = Outcome::failed;
    int status = 0;
    QByteArray body;
    QString error;
};

inline constexpr qint64 kUpdateFeedMaxBytes = 1024 * 1024;

// Sends the GET and reads at most `maxBytes` of the body within `timeoutMs` overall.
QCoro::Task<FeedResponse> fetchUpdateFeed(QUrl url, int timeoutMs, qint64 maxBytes = kUpdateFeedMaxBytes);

} // namespace zd
