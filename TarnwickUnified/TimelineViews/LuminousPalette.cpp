/*
 * Turns a meeting's colour and style into the set of colours a tile is drawn with. colors() is the
 * way in: it takes either a resolved MeetingStylePalette or luminousColors(), which matches a
 * category colour exactly and otherwise picks a category by hue. The category palettes are built
 * on first use from the seeds and work(), and do not change afterwards.
 */
#include "TimelineViews/LuminousPalette.h"

#include "DomainModel/HexColor.h"
#include "DomainModel/MeetingStylePalette.h"
#include "DomainModel/TitleColorKind.h"
#include "TimelineViews/TimelineColor.h"

#include <array>
#include <cmath>

namespace tarnwick::LuminousPalette {

namespace {

struct Seed {
    TitleColorKind kind;
    const char* primary;
    const char* secondary;
    const char* highlight;
    const char* shadow;
};

// Work has no entry here, because its colours are written out in work() instead of being mixed.
constexpr std::array seeds{
    Seed{TitleColorKind::people, "8250ED", "6335CD", "D7BDFF", "281455"},
    Seed{TitleColorKind::daily, "009B99", "008183", "84F5EC", "004647"},
    Seed{TitleColorKind::lunch, "75A16A", "3D683B", "DEEDAD", "20391F"},
    Seed{TitleColorKind::focus, "CC7D21", "AD6008", "FFE0A0", "593008"},
    Seed{TitleColorKind::leadership, "DF7868", "91443B", "FFD1BC", "501D1B"},
    Seed{TitleColorKind::interview, "6D94B8", "325678", "CDE6FF", "172B43"},
    Seed{TitleColorKind::celebration, "C461A2", "7D3668", "FFC6E7", "481B3D"},
};

// The fill runs from primary to secondary; for people the second stop is 7D4CE8, 15 % of the way
// from 8250ED to 6335CD. The border begins and ends with the highlight so the angular gradient
// closes without a seam.
Colors derived(const Seed& seed)
{
    const QString p = QString::fromLatin1(seed.primary);
    const QString s = QString::fromLatin1(seed.secondary);
    const QString h = QString::fromLatin1(seed.highlight);
    return {
        .fill = {p, mix(p, s, 0.15), mix(p, s, 0.30), s},
        .highlight = h,
        .border = {h, mix(h, p, 0.25), mix(h, s, 0.5), mix(p, s, 0.75), mix(h, p, 0.15), h},
        .shadow = QString::fromLatin1(seed.shadow),
        .ink = QStringLiteral("F6FAFF"),
        .secondaryInk = QStringLiteral("DCEAFF"),
    };
}

Colors work()
{
    return {
        .fill = {"0B90FF", "137BF3", "245ED7", "2B4DB7"},
        .highlight = "A7EEFF",
        .border = {"8FDFFF", "AAA0FF", "459BF2", "3677D8", "72CDFF", "8FDFFF"},
        .shadow = "061B56",
        .ink = "F6FAFF",
        .secondaryInk = "DCEAFF",
    };
}

// The eight palettes in TitleColorKind order, built once.
const std::array<Colors, 8>& palettes()
{
    static const std::array<Colors, 8> all = [] {
        // Indexed by the enum's value, so a new kind needs both a larger array and a seed; without
        // a seed its palette would be left with empty colours.
        std::array<Colors, 8> built;
        built[size_t(TitleColorKind::work)] = work();
        for (const auto& seed : seeds)
            built[size_t(seed.kind)] = derived(seed);
        return built;
    }();
    return all;
}

const Colors& palette(TitleColorKind kind) { return palettes()[size_t(kind)]; }

} // namespace

// Text that does not parse counts as black. Mixing 000000 and FFFFFF at 0.5 gives 127.5 per
// channel, rounded to 128, hence 808080. Keep t between 0 and 1: the mask does not clamp a channel
// that leaves its range.
QString mix(const QString& a, const QString& b, double t)
{
    const quint32 x = HexColor::parse(a).value_or(0);
    const quint32 y = HexColor::parse(b).value_or(0);
    quint32 out = 0;
    for (const int shift : {16, 8, 0}) {
        const double ca = (x >> shift) & 0xFF;
        const double cb = (y >> shift) & 0xFF;
        const auto v = quint32(std::round((1 - t) * ca + t * cb)); // std::round: halves away from zero
        out |= (v & 0xFF) << shift;
    }
    return QStringLiteral("%1").arg(out, 6, 16, QChar(u'0')).toUpper();
}

// The hue runs from 0 to 1 and the tests must stay in rising order, as each relies on the one
// before for its lower bound. Red lies at both ends of the circle, so 0.02 and 0.98 both give
// leadership, while pure blue at 0.667 gives work.
TitleColorKind kindForHue(double h, double saturation)
{
    if (saturation < 0.15)
        return TitleColorKind::interview;
    if (h < 0.055 || h >= 0.97)
        return TitleColorKind::leadership;
    if (h < 0.17)
        return TitleColorKind::focus;
    if (h < 0.40)
        return TitleColorKind::lunch;
    if (h < 0.55)
        return TitleColorKind::daily;
    if (h < 0.69)
        return TitleColorKind::work;
    if (h < 0.81)
        return TitleColorKind::people;
    return TitleColorKind::celebration;
}

Colors luminousColors(const QString& color)
{
    const QString upper = color.toUpper();
    // Exact matches come first, so a category's own colour keeps its palette even if its hue would
    // fall into another band.
    for (const TitleColorKind kind : {TitleColorKind::people, TitleColorKind::daily, TitleColorKind::work,
                                      TitleColorKind::lunch, TitleColorKind::focus, TitleColorKind::leadership,
                                      TitleColorKind::interview, TitleColorKind::celebration})
        if (upper == hex(kind))
            return palette(kind);
    const quint32 value = HexColor::parse(color).value_or(0x4A94EB);
    const QColor rgb = QColor::fromRgbF(float(((value >> 16) & 0xFF) / 255.0), float(((value >> 8) & 0xFF) / 255.0),
                                        float((value & 0xFF) / 255.0));
    float h = 0, s = 0, v = 0;
    rgb.getHsvF(&h, &s, &v);
    // Qt reports a hue of -1 for greys; their saturation of 0 selects the interview palette
    // anyway.
    return palette(kindForHue(h < 0 ? 0 : h, s));
}

Colors colors(const QString& color, MeetingBlockStyle style, bool preserveSourceColor)
{
    // Repeats the highlight six times to fill the six border stops the tile draws.
    const auto resolved = [&](bool preserve) {
        const MeetingStylePalette p = MeetingStylePalette::resolve(style, color, preserve);
        return Colors{
            .fill = p.fill,
            .highlight = p.highlight,
            .border = QStringList(6, p.highlight),
            .shadow = QStringLiteral("10243A"),
            .ink = QStringLiteral("FFFFFF"),
            .secondaryInk = QStringLiteral("FFFFFF"),
        };
    };
    // The monochrome style ignores a request to keep the source colour and goes on to the tests
    // below.
    if (preserveSourceColor && style != MeetingBlockStyle::monochromeBlue)
        return resolved(true);
    if (usesNativeTile(style) && style != MeetingBlockStyle::luminous)
        return resolved(false);
    return luminousColors(color);
}

// Each channel becomes 0.6 c + 0.4, so 0.5 turns into 0.7; alpha is kept.
QColor hoverRingColor(const QColor& color, bool highContrast)
{
    if (highContrast)
        return Qt::white;
    const QColor c = color.toRgb();
    return QColor::fromRgbF(c.redF() * 0.6f + 0.4f, c.greenF() * 0.6f + 0.4f, c.blueF() * 0.6f + 0.4f, c.alphaF());
}

} // namespace tarnwick::LuminousPalette
