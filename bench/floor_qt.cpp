// The floor for memory: a minimal Qt Widgets program with one window.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.resize(456, 335);
    window.show();
    return app.exec();
}
