// The floor of the whole-program memory benchmarks: the least a Qt Widgets
// program holds to show one translucent, frameless strip above the panel,
// as the timeline's window is, and paint it. Runs until it is ended.

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

namespace {

class Strip final : public QWidget {
public:
    Strip()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(QStringLiteral("Bare translucent window"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(outline, QColor(28, 28, 30, 200));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("09:00  Stand-up"));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Strip strip;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The timeline's default size and place: most of the width, above the panel.
    strip.setGeometry(screen.left() + screen.width() / 8, screen.bottom() - 120, screen.width() * 3 / 4, 96);
    strip.show();
    return application.exec();
}
