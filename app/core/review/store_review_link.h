#pragma once
// The explicit rate-the-app action of the settings dialog and the help menu. This build is
// not sold through a store: the action opens the project's page, where a word about the
// application can be left.
#include "core/channel/distribution_channel.h"

#include <QUrl>

namespace zd {

// Whether the rate entry is offered in this build's edition (worked out once).
bool rateAppEntryVisible();
// Whether an edition offers the rate entry: only the maker's own one.
bool rateAppEntryVisibleFor(DistributionChannel channel);
// The page the rate action opens.
QUrl appStoreWriteReviewUri();
// Opens that page in the browser; false when the system could not open it (logged).
bool openAppStoreWriteReview();

} // namespace zd
