/*
 * Puts a centred text label into a new widget and hands that widget to the window, as the central
 * widget of a QMainWindow or otherwise as a child, then shows the window.
 */
#include "main/startup_root.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace zd {

void runStartupRoot(QWidget &window) {
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("startupRoot"));
    auto *layout = new QVBoxLayout(root);
    auto *label = new QLabel(QStringLiteral("Zodozad Erire"), root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    if (auto *main = qobject_cast<QMainWindow *>(&window))
        main->setCentralWidget(root);
    else
        root->setParent(&window);
    window.show();
}

} // namespace zd
