// The baseline of bench_footprint: a bare Qt Widgets window, built and started like the program,
// that says on standard error when it is first exposed ("window exposed").
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class ExposeReporter : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            std::fprintf(stderr, "window exposed\n");
            std::fflush(stderr);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    window.show();
    ExposeReporter reporter;
    window.windowHandle()->installEventFilter(&reporter);
    return app.exec();
}
