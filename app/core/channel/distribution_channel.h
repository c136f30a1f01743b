#pragma once
// The edition this build belongs to and the settings that differ between editions.
// The channel is chosen by name when the application is built (CMake option
// ZD_DISTRIBUTION_CHANNEL, default "global") and never changes at run time.
#include <QLocale>
#include <QString>
#include <optional>

namespace zd {

enum class DistributionChannel { global, sc, play, student, edu, enterprise };

struct ChannelConfig {
    std::optional<QLocale> lockedLocale;
    std::optional<QString> editionLabel;
    std::optional<QString> websiteUrl;
    std::optional<QString> supportEmail;
    std::optional<QString> termsUrl;
    std::optional<QString> privacyUrl;
    std::optional<QString> updateFeedUrl;
    bool multiVaultCloudSync = false;
    bool interFontEnabled = true;
};

// The record of each channel.
const ChannelConfig &channelConfigFor(DistributionChannel channel);
// The channel of a build-time name; none for an unknown name.
std::optional<DistributionChannel> distributionChannelFromName(const QString &name);

// The build's channel and its record.
DistributionChannel kChannel();
const ChannelConfig &kChannelConfig();
bool kLanguageLocked();
std::optional<QString> kEditionLabel();
QString kWebsiteUrl();
QString kSupportEmail();
QString kTermsUrl();
QString kPrivacyUrl();
QString kUpdateFeedUrl();

// The same getters for any channel, the maker's defaults filling the gaps.
QString websiteUrlFor(DistributionChannel channel);
QString supportEmailFor(DistributionChannel channel);
QString termsUrlFor(DistributionChannel channel);
QString privacyUrlFor(DistributionChannel channel);
QString updateFeedUrlFor(DistributionChannel channel);

} // namespace zd
