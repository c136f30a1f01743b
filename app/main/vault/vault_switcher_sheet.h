#pragma once
// The vault switcher: a sheet that lists the open vault and the other recent vaults. From it
// the user opens another vault (asked for its password as usual), opens a folder that is not
// listed, creates a vault, renames one, shows one's folder in the file browser or forgets one
// (its folder stays on disk). The sheet gathers its list once when it opens; every action
// closes it first and then runs on the home page.
#include "theme/color_scheme.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace zd {

class HomePage;

// A square tile that stands for a vault: the first character of its label on a rounded fill,
// in the primary colour for the open vault and a muted surface for the others.
class VaultMonogram : public QWidget {
public:
    VaultMonogram(const QString &label, bool active, int size, const ColorScheme &scheme, QWidget *parent);

    // The first user-perceived character of the trimmed label, upper-cased; "?" when blank.
    static QString letterFor(const QString &label);
    QString letter() const { return m_letter; }
    bool active() const { return m_active; }
    QColor fill() const;
    QColor ink() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_letter;
    bool m_active;
    ColorScheme m_scheme;
};

// What the sheet lists, gathered once when it opens.
struct VaultSwitcherListing {
    std::optional<QString> currentPath;
    QString currentLabel;
    // Recent vaults whose folder exists, most recent first, without the entry whose text
    // equals the open vault's path.
    QStringList otherPaths;
};

// The recent list read through the vault registry and filtered as above.
QCoro::Task<VaultSwitcherListing> gatherVaultSwitcherListing(std::optional<QString> currentPath);

// What the sheet closed with: the action and the vault folder it concerns.
struct VaultSwitcherChoice {
    enum class Action { open, rename, openDir, remove, openOther, create };
    Action action = Action::open;
    QString path;

    QVariant toVariant() const;
    static std::optional<VaultSwitcherChoice> fromVariant(const std::optional<QVariant> &value);
};

// The sheet's content: header, the open vault's card, the other vaults' rows and the footer.
// Each control closes the sheet's route with its choice.
class VaultSwitcherSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 480;
    static constexpr int kListMaxHeight = 252;
    static constexpr int kMonogramSize = 36;

    VaultSwitcherSheet(const VaultSwitcherListing &listing, const ColorScheme &scheme, QWidget *parent);

    int rowCount() const { return m_rows; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildCurrentCard(const VaultSwitcherListing &listing, const ColorScheme &scheme);
    QWidget *buildVaultSwitchRow(const QString &path, const ColorScheme &scheme);
    void openRowMenu(QWidget *anchor, const QString &path, bool current, const ColorScheme &scheme);
    void choose(VaultSwitcherChoice choice);
    void placeFooterButtons();

    int m_rows = 0;
    QWidget *m_footer = nullptr;
    QWidget *m_openOther = nullptr;
    QWidget *m_create = nullptr;
};

// Shows the sheet over the page and runs what it closed with. Completes when the sheet has
// closed and its action has run.
QCoro::Task<void> showExplorerVaultSwitcherSheet(QPointer<HomePage> page);
// Opens the vault at `path`: "Vault directory does not exist" when its folder is gone, else
// the library activity is selected and the vault re-opened in place, asking for its password
// as needed.
QCoro::Task<void> explorerUnlockVault(QPointer<HomePage> page, QString path);
// Shows the folder in the system file browser; false (logged) when the system took none.
bool openVaultFolderInFileBrowser(const QString &path);

} // namespace zd
