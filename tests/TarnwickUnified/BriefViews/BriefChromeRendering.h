#pragma once

// Off-screen renders of the brief chrome: a dark reader palette, a widget
// drawn over a known background, and counts of pixels of a kind.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace tarnwick::testing {

// White text on a near-black reader, a pure blue accent.
inline QPalette darkReaderPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(20, 22, 28));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    palette.setColor(QPalette::Link, QColor(0x9F, 0xC7, 0xFF));
    return palette;
}

// The widget as it draws itself over `background`, unpremultiplied.
inline QImage renderOver(QWidget& widget, const QColor& background)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Saved for a look by hand when PELLMOOR_SAVE_RENDERS names a folder; always
// written to `folder` so that a render that cannot be encoded fails.
inline bool saveRender(const QImage& image, const QString& folder, const QString& name)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_SAVE_RENDERS"))
        image.save(QDir(qEnvironmentVariable("PELLMOOR_SAVE_RENDERS")).filePath(name));
    return image.save(QDir(folder).filePath(name));
}

inline int countPixels(const QImage& image, const QRect& box, const std::function<bool(const QColor&)>& kind)
{
    int count = 0;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += int(kind(image.pixelColor(x, y)));
    return count;
}

inline bool orangeish(const QColor& c) { return c.red() > 150 && c.green() > 70 && c.green() < c.red() - 50 && c.blue() < 60; }
inline bool reddish(const QColor& c) { return c.red() > 150 && c.green() < 70 && c.blue() < 70; }
inline bool greyish(const QColor& c)
{
    return c.red() > 60 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
}

} // namespace tarnwick::testing
