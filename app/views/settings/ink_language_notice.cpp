/*
 * Decides whether the missing-language notice applies and builds its tile, a warning icon beside a
 * text that names the package to install.
 */
#include "views/settings/ink_language_notice.h"

#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "views/settings/settings_views.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zd {

// `reason` is read only for a known capability that is unavailable; one not yet known, or one that
// is available, gives false whatever its reason says.
bool inkLanguageMissing(const std::optional<InkTextCapability> &capability) {
    if (!capability || capability->available)
        return false;
    return capability->reason == QLatin1String("languageMissing");
}

InkLanguageMissingTile::InkLanguageMissingTile(const InkTextCapability &capability, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("inkLanguageMissing"));
    // The colours come from the parent, the widget the tile is placed in, so a null parent is
    // passed on to `settingsSchemeFor` as it is.
    const ColorScheme scheme = settingsSchemeFor(parent);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto *icon = new QLabel(MaterialIcons::text(0xE002), this);
    icon->setFont(MaterialIcons::font(20));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColor::warning(scheme, scheme.surface, 3.0).name()));
    row->addWidget(icon, 0, Qt::AlignTop);
    // The package of the recogniser's data; without one from the recogniser, the package of
    // the recogniser's language data in general.
    const QString package =
        capability.languagePackage.isEmpty() ? QStringLiteral("tesseract-ocr-all") : capability.languagePackage;
    QLabel *text = settingsHint(S::current().settings_ink_language_missing(package), this, 12);
    text->setObjectName(QStringLiteral("inkLanguageMissingText"));
    // Lets the user select the package name and copy it.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
}

} // namespace zd
