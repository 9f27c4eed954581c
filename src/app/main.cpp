#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kalkulation"));
    window.resize(1063, 629);
    window.show();
    return app.exec();
}
