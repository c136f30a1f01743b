#pragma once
// The backup provider block of the AI section: the failover switch and, while it is on,
// the backup's preset, endpoint, API key, connection test and model.
#include "theme/color_scheme.h"
#include "views/settings/ai_url_field_slot.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zd {

class AiBusyRing;
struct AppSettingsPatch;
class AiSettingsState;
class AiSwitchRow;

class AiFailoverBlock : public QWidget {
    Q_OBJECT
public:
    AiFailoverBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);
    // Where the dialog puts the connection profile bar of the backup slot.
    QVBoxLayout *profileBarSlot() const { return m_profileSlot; }

private:
    void refresh();
    void applyAndReinit(const AppSettingsPatch &patch);

    AiSettingsState *m_state;
    AiSwitchRow *m_switch;
    QWidget *m_body;
    QVBoxLayout *m_profileSlot;
    QComboBox *m_provider;
    AiUrlFieldSlot m_baseUrl{nullptr, 0, nullptr, QString()};
    QWidget *m_keyRow;
    QLineEdit *m_apiKey;
    QToolButton *m_keyEye;
    QPushButton *m_detect;
    AiBusyRing *m_detectRing;
    QLabel *m_testOk;
    QLabel *m_testError;
    QComboBox *m_model;
    QLineEdit *m_manualModel;
    QToolButton *m_loadModels;
    AiBusyRing *m_loadRing;
    QString m_urlIdentity;
    QString m_presetIdentity;
};

} // namespace zd
