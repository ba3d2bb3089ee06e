#include "app/language.h"
#include "window/netvane.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Before the window, which writes its texts as it is made.
    installTranslations(app);
    netVane window;
    window.setWindowTitle("NetVane");
    window.setWindowIcon(QIcon(":/resources/1.ico"));
    window.show();
    return app.exec();
}
