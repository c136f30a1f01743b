#pragma once
// The views the home page shows in place of its workspace while no usable vault is open:
// the full-window vault gate (the welcome screen with every way into a vault, or the
// first-run screen for a user without one) and the panel of a vault locked for inactivity.
#include <QWidget>

namespace zd {

class HomePageState;

class VaultGateView : public QWidget {
    Q_OBJECT
public:
    explicit VaultGateView(HomePageState &state, QWidget *parent = nullptr);

    // Reads the default vaults folder and the recent vaults anew and shows the welcome
    // screen once both have answered; a spinner until then. An unreadable list of recent
    // vaults is said in a message and shown empty.
    void reload();
    bool loading() const { return m_loading; }

signals:
    void loaded();

private:
    void show(QWidget *content);

    HomePageState &m_state;
    QWidget *m_content = nullptr;
    int m_generation = 0;
    bool m_loading = false;
};

// "Vault Locked": the vault was locked after a period of inactivity; "Unlock" asks for its
// password again.
class AutoLockedPanel : public QWidget {
    Q_OBJECT
public:
    explicit AutoLockedPanel(HomePageState &state, QWidget *parent = nullptr);
    // Shows the open vault's label.
    void refresh();

private:
    void unlock();

    HomePageState &m_state;
    class QLabel *m_label = nullptr;
};

} // namespace zd
