// The start-up benchmark's yardstick: an empty 600 x 400 main window, started
// the way NetVane's main starts its window; with BARE_WITH_TEXT it shows one
// label with some of the window's text, Chinese and Latin.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(600, 400);
#ifdef BARE_WITH_TEXT
    window.setCentralWidget(new QLabel("监听设备... Status:"));
#endif
    window.show();
    return app.exec();
}
