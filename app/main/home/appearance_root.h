#pragma once
// The appearance the application's root holds rather than the settings record: the theme-
// mode preference, whether the window takes the paper's tint, and the theme's seed colour.
// The settings dialog shows them and changes them through it; each change is applied and
// saved at once.
#include <QColor>
#include <QString>

namespace zd {

class AppearanceRoot {
public:
    virtual ~AppearanceRoot() = default;
    virtual QString themeModePref() const = 0;
    virtual bool followEditorTint() const = 0;
    virtual QColor seedColor() const = 0;
    virtual void setThemeModePref(const QString &preference) = 0;
    virtual void setFollowEditorTint(bool follow) = 0;
    virtual void pickSeed(const QColor &color) = 0;
};

} // namespace zd
