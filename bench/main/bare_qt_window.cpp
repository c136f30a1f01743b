// The baseline: a Qt program that shows an empty main window of zodozad-erire's start size
// (1200 x 800) and quits after its first frame, as zodozad-erire does with
// ZD_QUIT_AFTER_FIRST_FRAME=1.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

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
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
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
