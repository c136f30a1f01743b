// The rating request of this build: a notice whose button opens the project page; and the
// prompt started with the home page, whose edit trigger the note service's user edits reach.
#include "core/channel/distribution_channel.h"
#include "core/overlay/app_toast.h"
#include "core/review/store_review_link.h"
#include "main/wiring/review_prompt_wiring.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QUrl>

namespace zd {
namespace {

// Takes the addresses the system would have opened.
class ReviewOpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class ReviewNotice : public ::testing::Test {
protected:
    void SetUp() override { QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open"); }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        AppToast::instance().dismiss();
    }
    ReviewOpenedUrls opened;
};

TEST_F(ReviewNotice, TheNoticesButtonOpensTheProjectPage) {
    ASSERT_TRUE(showReviewNotice());
    const std::optional<AppToastMessage> &message = AppToast::instance().message();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->actionLabel, QStringLiteral("Open project page"));
    EXPECT_TRUE(opened.urls.isEmpty()) << "nothing opens before the button";
    ASSERT_TRUE(message->onAction);
    message->onAction();
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.first(), QUrl(kWebsiteUrl()));
}

TEST_F(ReviewNotice, TheRateEntryOpensTheSamePage) {
    EXPECT_TRUE(rateAppEntryVisibleFor(DistributionChannel::global));
    EXPECT_FALSE(rateAppEntryVisibleFor(DistributionChannel::sc));
    openRateApp();
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.first(), appStoreWriteReviewUri());
}

} // namespace
} // namespace zd

#include "review_notice_test.moc"
