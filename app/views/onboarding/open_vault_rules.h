#pragma once
// The folder checks the open-vault dialog asks: whether a typed path may be opened as a
// vault (none, or the message to show), whether a folder is a vault root, and a vault's
// display label.
#include <QString>

#include <functional>
#include <optional>

namespace zd {

struct OpenVaultPathRules {
    std::function<std::optional<QString>(const QString &path)> validateOpenVaultPath;
    std::function<bool(const QString &folder)> isVaultRoot;
    std::function<QString(const QString &vaultPath)> readVaultLabel;

    bool complete() const { return validateOpenVaultPath && isVaultRoot && readVaultLabel; }
};

// The vault folder rules of the onboarding.
OpenVaultPathRules defaultOpenVaultPathRules();

} // namespace zd
