/*
 * Turns the channel name fixed at build time into a settings record and then into concrete
 * addresses. The name is parsed once into a channel, the channel picks one of the static records,
 * and the getters ending in For replace an unset field with the maker's default. The getters
 * without an argument are those same calls made with the build's own channel.
 */
#include "core/channel/distribution_channel.h"

#include <QHash>

#ifndef ZD_DISTRIBUTION_CHANNEL
// Has to be a string literal, because kChannel() pastes it into QStringLiteral, which does not
// accept a variable.
#define ZD_DISTRIBUTION_CHANNEL "global"
#endif

namespace zd {

namespace {

const QString kMakerSite = QStringLiteral("https://zodozad.com");
const QString kMakerContact = QStringLiteral("support@zodozad.com");
const QString kResellerSite = QStringLiteral("https://zodozad.cn");
const QString kResellerContact = QStringLiteral("support@zodozad.cn");

// Leaves the addresses unset on purpose: an empty optional is what makes the getters below fall
// back to the maker's site and contact.
ChannelConfig makerChannel(std::optional<QString> editionLabel = std::nullopt) {
    ChannelConfig c;
    c.editionLabel = std::move(editionLabel);
    return c;
}

ChannelConfig resellerChannel() {
    ChannelConfig c;
    // Having a value here is what makes kLanguageLocked() true; the other records leave it empty.
    c.lockedLocale = QLocale(QLocale::Chinese);
    c.editionLabel = QStringLiteral("简体中文版");
    c.websiteUrl = kResellerSite + QStringLiteral("/daveruz");
    c.supportEmail = kResellerContact;
    c.termsUrl = kResellerSite + QStringLiteral("/daveruz/terms");
    c.privacyUrl = kResellerSite + QStringLiteral("/daveruz/privacy");
    c.updateFeedUrl = kResellerSite + QStringLiteral("/daveruz/releases/latest.json");
    c.multiVaultCloudSync = true;
    c.interFontEnabled = false;
    return c;
}

} // namespace

// The records are built once, on the first call, and live until the program ends, so the returned
// reference stays valid. The switch has no default label, which lets the compiler warn when a new
// channel is not handled; global leaves through the break and shares the final return.
const ChannelConfig &channelConfigFor(DistributionChannel channel) {
    static const ChannelConfig global = makerChannel();
    static const ChannelConfig sc = resellerChannel();
    static const ChannelConfig play = makerChannel();
    static const ChannelConfig student = makerChannel(QStringLiteral("学生版"));
    static const ChannelConfig edu = makerChannel(QStringLiteral("教育机构版"));
    static const ChannelConfig enterprise = makerChannel(QStringLiteral("企业版"));
    switch (channel) {
    case DistributionChannel::sc:
        return sc;
    case DistributionChannel::play:
        return play;
    case DistributionChannel::student:
        return student;
    case DistributionChannel::edu:
        return edu;
    case DistributionChannel::enterprise:
        return enterprise;
    case DistributionChannel::global:
        break;
    }
    return global;
}

std::optional<DistributionChannel> distributionChannelFromName(const QString &name) {
    static const QHash<QString, DistributionChannel> names = {
        {QStringLiteral("global"), DistributionChannel::global},   {QStringLiteral("sc"), DistributionChannel::sc},
        {QStringLiteral("play"), DistributionChannel::play},       {QStringLiteral("student"), DistributionChannel::student},
        {QStringLiteral("edu"), DistributionChannel::edu},         {QStringLiteral("enterprise"), DistributionChannel::enterprise},
    };
    // The match is exact and case-sensitive: "sc" is found, "SC" is not and gives nullopt.
    const auto it = names.constFind(name);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

// Parsed on the first call and then cached. A build name that is not in the table ends up as
// global through value_or.
DistributionChannel kChannel() {
    static const DistributionChannel channel =
        distributionChannelFromName(QStringLiteral(ZD_DISTRIBUTION_CHANNEL)).value_or(DistributionChannel::global);
    return channel;
}

const ChannelConfig &kChannelConfig() { return channelConfigFor(kChannel()); }
bool kLanguageLocked() { return kChannelConfig().lockedLocale.has_value(); }
std::optional<QString> kEditionLabel() { return kChannelConfig().editionLabel; }

QString websiteUrlFor(DistributionChannel c) { return channelConfigFor(c).websiteUrl.value_or(kMakerSite); }
QString supportEmailFor(DistributionChannel c) { return channelConfigFor(c).supportEmail.value_or(kMakerContact); }
QString termsUrlFor(DistributionChannel c) {
    // For sc this gives the record's own terms page; for play, whose field is unset, it gives the
    // maker's site followed by "/en/terms".
    return channelConfigFor(c).termsUrl.value_or(kMakerSite + QStringLiteral("/en/terms"));
}
QString privacyUrlFor(DistributionChannel c) {
    return channelConfigFor(c).privacyUrl.value_or(kMakerSite + QStringLiteral("/en/privacy"));
}
QString updateFeedUrlFor(DistributionChannel c) {
    return channelConfigFor(c).updateFeedUrl.value_or(kMakerSite + QStringLiteral("/releases/latest.json"));
}

QString kWebsiteUrl() { return websiteUrlFor(kChannel()); }
QString kSupportEmail() { return supportEmailFor(kChannel()); }
QString kTermsUrl() { return termsUrlFor(kChannel()); }
QString kPrivacyUrl() { return privacyUrlFor(kChannel()); }
QString kUpdateFeedUrl() { return updateFeedUrlFor(kChannel()); }

} // namespace zd
