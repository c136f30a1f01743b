// Qt's own dialogs and controls speak the window's language: the file dialog's Cancel button
// and a text field's context menu, built after the scope loaded German or Chinese.
#include "l10n/localization_scope.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace zd;

namespace {

// The texts without their mnemonic marks ("&Kopieren" → "Kopieren", "复制(&C)" → "复制(C)").
QStringList buttonTexts(const QWidget &root) {
    QStringList texts;
    for (const QPushButton *b : root.findChildren<QPushButton *>())
        texts << b->text().remove(QLatin1Char('&'));
    return texts;
}

QStringList menuTexts(const QMenu &menu) {
    QStringList texts;
    for (const QAction *a : menu.actions())
        texts << a->text().remove(QLatin1Char('&'));
    return texts;
}

bool anyContains(const QStringList &texts, const QString &word) {
    for (const QString &t : texts)
        if (t.contains(word))
            return true;
    return false;
}

TEST(QtDialogTexts, TheFileDialogAndATextFieldsMenuFollowTheLanguage) {
    struct Case {
        const char *language;
        const char *cancel;
        const char *copy;
    };
    const Case cases[] = {{"de", "Abbrechen", "Kopieren"}, {"zh", "\u53D6\u6D88", "\u590D\u5236"}, {"en", "Cancel", "Copy"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        QObject root;
        auto *scope = new LocalizationScope(&root);
        scope->resolveAndLoad(RequestedLocale{QString::fromLatin1(c.language), std::nullopt});

        // Qt's own file dialog (not the platform's), as the app shows it where no native one is.
        QFileDialog dialog(nullptr, QStringLiteral("pick"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QApplication::processEvents();
        const QStringList buttons = buttonTexts(dialog);
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(c.cancel))) << buttons.join(QLatin1String(" | ")).toStdString();
        dialog.hide();

        QLineEdit field;
        field.setText(QStringLiteral("text"));
        field.selectAll();
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        const QStringList entries = menuTexts(*menu);
        EXPECT_TRUE(anyContains(entries, QString::fromUtf8(c.copy))) << entries.join(QLatin1String(" | ")).toStdString();
    }
}

} // namespace
