#pragma once
// The embedding model field of the AI section. It lists the models of the embedding source
// (the separate embedding provider's, else the chat provider's), embedding-like ones first
// (the rest folded away behind a toggle line), and falls back to a manual field while no
// list is loaded; under it a notice says where note content goes.
#include "theme/color_scheme.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace zd {

class AiBusyRing;
class AiSettingsState;

class AiEmbeddingPicker : public QWidget {
    Q_OBJECT
public:
    AiEmbeddingPicker(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);
    // The menu while it is open; null otherwise.
    QMenu *openMenu() const { return m_menu; }

private:
    void refresh();
    void toggleMenu();
    void fillMenu();
    void selectModel(const QString &id);

    AiSettingsState *m_state;
    ColorScheme m_scheme;
    QToolButton *m_field;
    QLineEdit *m_disabledField;
    QLabel *m_unsupported;
    QLabel *m_privacy;
    QToolButton *m_load;
    AiBusyRing *m_ring;
    QLineEdit *m_manual;
    QPointer<QMenu> m_menu;
    bool m_manualShown = false;
};

} // namespace zd
