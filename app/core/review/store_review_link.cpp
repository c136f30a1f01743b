/*
 * Offers the rate entry according to the distribution channel and passes the website address to
 * the system's URL handler.
 */
#include "core/review/store_review_link.h"

#include "core/diagnostics/diagnostic_log.h"

#include <QDesktopServices>

namespace zd {

bool rateAppEntryVisibleFor(DistributionChannel channel) { return channel == DistributionChannel::global; }

bool rateAppEntryVisible() {
    static const bool visible = rateAppEntryVisibleFor(kChannel());
    return visible;
}

QUrl appStoreWriteReviewUri() { return QUrl(kWebsiteUrl()); }

bool openAppStoreWriteReview() {
    const QUrl url = appStoreWriteReviewUri();
    if (QDesktopServices::openUrl(url))
        return true;
    // The log entry carries just the host, not the whole address.
    DiagnosticLog::instance().record(QStringLiteral("[RateApp] open failed: ") + url.host());
    return false;
}

} // namespace zd
