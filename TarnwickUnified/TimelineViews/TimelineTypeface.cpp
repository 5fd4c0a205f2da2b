/*
 * Registers the DejaVu faces with Qt and builds the UI and monospaced fonts from the family names
 * that result. Each of the two families is resolved once, on first request, and kept in a
 * function-local static, so later calls only read a string. Callers give sizes in logical pixels,
 * directly or through a text style, and the font builders turn them into points.
 */
#include "TimelineViews/TimelineTypeface.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include <array>
#include <utility>

namespace tarnwick::TimelineTypeface {

namespace {

// Where the Debian package fonts-dejavu-core installs the faces.
constexpr const char* fontDirectory = "/usr/share/fonts/truetype/dejavu/";
// Order matters: the first file that loads supplies the family name, so the regular face leads.
constexpr std::array fontFiles{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                               "DejaVuSans-BoldOblique.ttf", "DejaVuSans-ExtraLight.ttf"};

QString loadFamily()
{
    QString loaded;
    for (const char* file : fontFiles) {
        const QString path = QString::fromLatin1(fontDirectory) + QString::fromLatin1(file);
        if (!QFile::exists(path))
            continue;
        // A file Qt cannot load gives the id -1 and an empty family list, so it is passed over and
        // a later face may name the family.
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (loaded.isEmpty() && !families.isEmpty())
            loaded = families.front();
    }
    return loaded.isEmpty() ? QFont().family() : loaded;
}

struct StyleSize {
    TextStyle style;
    double size;
};

// The desktop's preferred sizes, in points.
constexpr std::array styleSizes{
    StyleSize{TextStyle::largeTitle, 26}, StyleSize{TextStyle::title, 22},    StyleSize{TextStyle::title2, 17},
    StyleSize{TextStyle::title3, 15},     StyleSize{TextStyle::headline, 13}, StyleSize{TextStyle::subheadline, 11},
    StyleSize{TextStyle::body, 13},       StyleSize{TextStyle::callout, 12},  StyleSize{TextStyle::footnote, 10},
    StyleSize{TextStyle::caption, 10},    StyleSize{TextStyle::caption2, 10},
};

} // namespace

QString family()
{
    // Font registration is process-wide in Qt; loading once matches it.
    static const QString loaded = loadFamily();
    return loaded;
}

double pointSize(TextStyle style)
{
    for (const auto& entry : styleSizes)
        if (entry.style == style)
            return entry.size;
    // Every current style has a table entry, so this serves only a style added to the enum without
    // a size; 13 matches body.
    return 13;
}

QFont::Weight qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

// A size that is zero, negative or NaN fails the comparison and becomes 13, which comes out as 13
// × 72 / 96 = 9.75 points.
QFont systemFont(double size, FontWeight weight, bool monospacedDigits, bool italic)
{
    Q_UNUSED(monospacedDigits);
    QFont font(family());
    // Sizes are logical pixels; Qt's points are 1/72 inch at 96 dpi.
    font.setPointSizeF((size > 0 ? size : 13) * 72.0 / 96.0);
    font.setWeight(qtWeight(weight));
    font.setItalic(italic);
    font.setKerning(true);
    return font;
}

QFont systemFont(TextStyle style, std::optional<FontWeight> weight)
{
    // An explicit weight wins even over headline's semibold.
    const FontWeight chosen =
        weight.value_or(style == TextStyle::headline ? FontWeight::semibold : FontWeight::regular);
    return systemFont(pointSize(style), chosen);
}

QString monospacedFamily()
{
    static const QString loaded = [] {
        // No existence check is needed: a missing file also ends in an empty family list, which
        // selects the desktop's fixed font.
        const int id = QFontDatabase::addApplicationFont(
            QString::fromLatin1(fontDirectory) + QStringLiteral("DejaVuSansMono.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : families.front();
    }();
    return loaded;
}

QFont monospacedFont(double size)
{
    QFont font(monospacedFamily());
    font.setStyleHint(QFont::Monospace);
    // Same conversion and fallback as systemFont, so equal sizes give equal point sizes in both
    // faces.
    font.setPointSizeF((size > 0 ? size : 13) * 72.0 / 96.0);
    return font;
}

} // namespace tarnwick::TimelineTypeface
