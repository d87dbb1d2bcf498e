// qwbook: the viewer window over the book named on the command line (or the default book).
#include <QApplication>

#include "app/main_window.h"
#include "bookfile/reader_program.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    qw::MainWindow window;
    window.setReaderProgram(qw::bookfile::readerProgram());
    if (!window.startUp(args.size() > 1 ? args.at(1) : QString(), QApplication::applicationDirPath()))
        return 0;
    window.show();
    return app.exec();
}
