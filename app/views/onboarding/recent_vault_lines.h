#pragma once
// The two lines a recent vault shows in the welcome screen and the open-vault dialog: its
// label in bold over its folder in small type.
#include <QFont>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

namespace zd {

inline QVBoxLayout *recentVaultLines(QWidget *owner, const QString &label, const QString &path,
                                     const QString &labelObjectName, const QString &pathObjectName, int spacing) {
    auto *texts = new QVBoxLayout;
    texts->setSpacing(spacing);
    auto *name = new QLabel(label, owner);
    name->setObjectName(labelObjectName);
    QFont bold = name->font();
    bold.setWeight(QFont::Bold);
    name->setFont(bold);
    texts->addWidget(name);
    auto *where = new QLabel(path, owner);
    where->setObjectName(pathObjectName);
    QFont small = where->font();
    small.setPixelSize(11);
    where->setFont(small);
    texts->addWidget(where);
    return texts;
}

} // namespace zd
