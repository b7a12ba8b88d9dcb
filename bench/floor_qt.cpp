// SPDX-License-Identifier: MIT
// The reference for the window's start-up time and memory: a minimal Qt Widgets program with
// one window that shows one line of Japanese text in the CJK font the program uses, which
// brings in the font machinery that any window with such text needs.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.resize(456, 335);
    auto *label = new QLabel(QStringLiteral("受信待ち"), &window);
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"));
    font.setPixelSize(12);
    label->setFont(font);
    label->move(8, 300);
    window.show();
    return app.exec();
}
