#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::Text {

inline std::string toStd(const QString& text) { return text.toStdString(); }
// UTF-8 to text, keeping a leading U+FEFF: QString::fromUtf8 drops it as a
// byte-order mark, which would change a decoded value that starts with one.
inline QString fromStd(std::string_view text)
{
    QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (text.starts_with("\xEF\xBB\xBF"))
        decoded.prepend(QChar(0xFEFF));
    return decoded;
}

// Canonical composed form (NFC).
QString nfc(const QString& text);

// Lower case with the fixed, locale-independent mapping ("en_US_POSIX").
QString lowerPosix(const QString& text);
QString upperPosix(const QString& text);

// Case- and diacritic-insensitive form for comparisons: canonically
// decomposed, marks removed, fully case-folded.
QString folded(const QString& text);

// User-perceived characters (extended grapheme clusters).
QStringList graphemes(const QString& text);
qsizetype graphemeCount(const QString& text);
// The first `count` grapheme clusters.
QString graphemePrefix(const QString& text, qsizetype count);

// Orders texts by Unicode scalar value of their NFC forms; QString's own
// comparison orders UTF-16 code units, which differs above U+FFFF.
bool codePointLess(const QString& a, const QString& b);
int codePointCompare(const QString& a, const QString& b);

// The value of an ASCII hexadecimal digit (either case); none for any other
// character, so non-ASCII digits never pass.
std::optional<int> hexDigitValue(QChar c);

// Whitespace as Unicode defines it, including line breaks.
QString trimmed(const QString& text);
// Runs of whitespace collapsed to one blank, ends trimmed.
QString collapsedWhitespace(const QString& text);

// The runs of letters, marks and numbers (any script), in order; everything
// else separates them.
QStringList alphanumericRuns(const QString& text);

// The shortest decimal text that reads back as exactly `value`, always with a
// fractional part in fixed notation ("12.0", "0.1", "1e+20").
QString shortestDecimal(double value);

} // namespace tarnwick::Text
