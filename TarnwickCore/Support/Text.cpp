#include "Support/Text.h"

#include "Support/IcuBridge.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace tarnwick::Text {

namespace {

// ASCII without a carriage return: each character is a grapheme, a code
// point and its own normal and folded form but for its case, so the Unicode
// machinery below can be skipped for the texts most meetings hold.
bool isPlainAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80 && ch != u'\r'; });
}

} // namespace

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString lowerPosix(const QString& text)
{
    // QString's case mapping is the locale-independent Unicode mapping.
    return text.toLower();
}

QString upperPosix(const QString& text)
{
    return text.toUpper();
}

QString folded(const QString& text)
{
    if (isPlainAscii(text))
        return text.toLower();
    // Canonical decomposition only: ligatures and full-width letters are
    // width variants, not case or accent variants, and stay as they are.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        const auto category = ch.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            continue;
        out.append(ch);
    }
    // Full case folding ("ß" and "SS" both fold to "ss"); QString's own
    // folding maps one character to one.
    icu::UnicodeString unicode = IcuBridge::toIcu(out);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return IcuBridge::fromIcu(unicode).normalized(QString::NormalizationForm_C);
}

QStringList graphemes(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            clusters.append(text.mid(start, next - start));
        start = next;
    }
    return clusters;
}

qsizetype graphemeCount(const QString& text)
{
    if (isPlainAscii(text))
        return text.size();
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            ++count;
        start = next;
    }
    return count;
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (isPlainAscii(text))
        return text.left(count);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start && ++seen == count)
            return text.left(next);
        start = next;
    }
    return text;
}

int codePointCompare(const QString& a, const QString& b)
{
    if (isPlainAscii(a) && isPlainAscii(b)) {
        const int order = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    const auto left = nfc(a).toUcs4();
    const auto right = nfc(b).toUcs4();
    const auto common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

bool codePointLess(const QString& a, const QString& b)
{
    return codePointCompare(a, b) < 0;
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

QString collapsedWhitespace(const QString& text)
{
    // Already collapsed, as most titles and names are: shared, not rebuilt.
    bool previousSpace = true;
    const bool collapsed = std::all_of(text.begin(), text.end(), [&](QChar ch) {
        const bool space = ch.isSpace();
        if (space && (previousSpace || ch != u' '))
            return false;
        previousSpace = space;
        return true;
    });
    if (collapsed && !previousSpace)
        return text;
    return text.simplified();
}

QStringList alphanumericRuns(const QString& text)
{
    QStringList runs;
    QString current;
    // Walk code points, not UTF-16 units, so letters beyond the BMP count.
    for (const char32_t codePoint : text.toUcs4()) {
        const auto category = QChar::category(codePoint);
        const bool alphanumeric = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
            || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (alphanumeric) {
            current.append(QString::fromUcs4(&codePoint, 1));
            continue;
        }
        if (!current.isEmpty())
            runs.append(std::exchange(current, QString()));
    }
    if (!current.isEmpty())
        runs.append(current);
    return runs;
}

QString shortestDecimal(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Fixed notation for ordinary magnitudes, exponent notation for the very
    // small and very large, as the usual shortest-form printers do.
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
        fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

std::optional<int> hexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return std::nullopt;
}

} // namespace tarnwick::Text
