// The baseline: a Qt program that shows an empty main window of zodozad-erire's start size
// (1200 x 800) and quits after its first frame, as zodozad-erire does with
// ZD_QUIT_AFTER_FIRST_FRAME=1. With ZD_REPORT_MEMORY=1 it also prints
// "memory first-frame <resident KB>" after the frame, as zodozad-erire does.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Reports once the window's first frame is painted whole and handed to the window system,
// exactly as zodozad-erire does.
class FirstFrameQuit : public QObject {
public:
    explicit FirstFrameQuit(QWidget &window) : QObject(&window), m_window(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Expose || !m_window.windowHandle() || watched != m_window.windowHandle() ||
            !m_window.windowHandle()->isExposed())
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        static_cast<QObject *>(watched)->event(event);
        std::printf("first-frame %dx%d %s\n", m_window.width(), m_window.height(),
                    qPrintable(QGuiApplication::platformName()));
        std::fflush(stdout);
        QTimer::singleShot(0, [] {
            if (qEnvironmentVariableIntValue("ZD_REPORT_MEMORY") == 1) {
                std::printf("memory first-frame %ld\n", residentKilobytes());
                std::fflush(stdout);
            }
            QCoreApplication::exit(0);
        });
        return true;
    }

private:
    QWidget &m_window;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    new FirstFrameQuit(window);
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
