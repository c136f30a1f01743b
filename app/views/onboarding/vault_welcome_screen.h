#pragma once
// What the user sees while no vault is open: every way into a vault (create, open, reopen a
// recent one, and the ways given by the home page), the feature pillars when there are no
// recent vaults, in a compact column inside the explorer pane or on the whole window. It
// performs no vault operation itself: every action is a callback of its builder. Actions
// left empty show no button.
#include "views/onboarding/create_vault_form_host.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QPushButton;

namespace zd {

struct VaultWelcomeConfig {
    QString defaultVaultsDir;
    QStringList recentVaults;
    std::function<void()> onCreateVault;
    CreateVaultAction onCreateFirstVault; // full screen only
    std::function<void()> onOpenVault;
    std::function<QCoro::Task<void>(QString path)> onOpenRecentVault;
    std::function<void()> onSyncFromCloud;
    std::function<void()> onOpenFromHub;
    std::function<void()> onOpenExampleVault;
    std::function<void()> onImportAllVaults;
    bool fullScreen = false;
    // The label shown for a recent vault; the vault folder rules of the build when empty.
    std::function<QString(const QString &path)> readVaultLabel;
};

// The width an outlined button with an icon needs for `label` on one line in `font`.
double outlinedIconButtonWidth(const QString &label, const QFont &font);

class VaultWelcomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit VaultWelcomeScreen(VaultWelcomeConfig config, CreateVaultFormFactory factory = defaultCreateVaultFormFactory(),
                                QWidget *parent = nullptr);

    // The recent vaults that are not blank, in the given order.
    const QStringList &recentVaults() const { return m_recent; }

private:
    QWidget *buildBrandHeader();
    QWidget *buildFeaturePillars();
    QWidget *buildWelcomeActions();
    QWidget *buildRecentVaultsList(bool shrinkable);
    QWidget *buildDivider();
    QWidget *buildRecentActions();
    void showCompactCreateDialog();
    QString labelOf(const QString &path) const;

    VaultWelcomeConfig m_config;
    QStringList m_recent;
};

// The pair of outlined buttons that stand side by side while both labels fit in half the
// width, and stack otherwise.
class AdaptiveButtonPair : public QWidget {
    Q_OBJECT
public:
    AdaptiveButtonPair(QPushButton *first, QPushButton *second, QWidget *parent = nullptr);
    bool stacked() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(int width);

    QPushButton *m_first;
    QPushButton *m_second;
    QBoxLayout *m_layout;
};

} // namespace zd
