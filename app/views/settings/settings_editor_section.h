#pragma once
// The editor page of the settings dialog: the daily greeting, page handwriting with its
// stylus and finger behaviour and its recognition, sections, the footer status bar, link
// previews, tag suggestions, the numbering of ordered lists, the whiteboard and the
// compression of inserted images; in developer mode also multi-tab, the preview, the choice
// of editor with its Markdown export and the layout mode.
#include "views/settings/settings_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSlider;

namespace zd {

class InkTextService;
class SettingsSwitchTile;

class SettingsEditorSection : public SettingsPage {
public:
    SettingsEditorSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);
    // The handwriting service the page reads (the shared one unless a test gives its own).
    static void setInkTextServiceForTesting(InkTextService *service);

private:
    SettingsSwitchTile *addSwitch(const QString &name, const QString &title, const QString &subtitle,
                                  std::function<AppSettings(const AppSettings &, bool)> store);
    void rebuildInkStatus();

    QVBoxLayout *m_body = nullptr;
    InkTextService &m_ink;
    QList<std::pair<SettingsSwitchTile *, std::function<bool(const AppSettings &)>>> m_switches;
    SettingsSwitchTile *m_pencilKit = nullptr;
    SettingsSwitchTile *m_stylus = nullptr;
    QWidget *m_fingerRow = nullptr;
    QComboBox *m_finger = nullptr;
    SettingsSwitchTile *m_recognition = nullptr;
    QLabel *m_recognitionDesc = nullptr;
    QWidget *m_inkStatusHolder = nullptr;
    QWidget *m_inkStatus = nullptr;
    SettingsSwitchTile *m_undoBridge = nullptr;
    SettingsSwitchTile *m_smartPunctuation = nullptr;
    SettingsSwitchTile *m_linkHover = nullptr;
    SettingsSwitchTile *m_multiTab = nullptr;
    QWidget *m_devGroup = nullptr;
    QRadioButton *m_modeMarkdown = nullptr;
    QRadioButton *m_modeRich = nullptr;
    QComboBox *m_exportPolicy = nullptr;
    QSlider *m_exportIdle = nullptr;
    QLabel *m_exportIdleValue = nullptr;
    QLabel *m_exportTip = nullptr;
    QRadioButton *m_layoutClassic = nullptr;
    QRadioButton *m_layoutModern = nullptr;
    QComboBox *m_listStyle = nullptr;
    QComboBox *m_listBreak = nullptr;
    QComboBox *m_canvasLayout = nullptr;
    QRadioButton *m_imageAsk = nullptr;
    QRadioButton *m_imageAlways = nullptr;
    QRadioButton *m_imageNever = nullptr;
    QWidget *m_imageDetails = nullptr;
    QSlider *m_imageQuality = nullptr;
    QLabel *m_imageQualityValue = nullptr;
    QComboBox *m_imageThreshold = nullptr;
};

} // namespace zd
