#include "startup.h"
#include "startwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    configureApplication(argc, argv);

    int result = 0;
    {
        // Lives for the whole run; after a connection it is only hidden.
        StartWindow startWindow;
        startWindow.show();
        result = app.exec();
    }
    return result;
}
