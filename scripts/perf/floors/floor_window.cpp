// floor-window: the least a Qt 6 Widgets program costs to show a window of Morvane's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("floor-window"));
    window.resize(775, 502);
    window.show();
    return QApplication::exec();
}
